// The sign-in cards, the shell and the behaviour-opinion screen at both window sizes: every button can
// be reached, nothing is cut off or covered, Korean words stay whole, and emoji are drawn as glyphs.
import { chmod, mkdtemp, readFile, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { test, expect, type Page } from '@playwright/test';
import { saveScreenshot } from './artifacts.ts';
import { SCHOOL_PORT, startFakePeers, type FakePeers } from './fakePeers.ts';
import { answerNextDialog, freePort, openStudentPage, seedClass, TEACHER } from './helpers.ts';
import { startMarovinta, type Marovinta } from './marovinta.ts';
import { colourfulPixels, expectReachable, expectWholeWordButtons, overlap, WINDOW_SIZES } from './windowSizes.ts';

let apps: Marovinta[] = [];
let peers: FakePeers[] = [];

test.afterEach(async () => {
  for (const app of apps) await app.stop();
  for (const fake of peers) await fake.stop();
  apps = [];
  peers = [];
});

/** Every enabled button of the screen can be scrolled to and is not covered. */
async function expectAllButtonsReachable(page: Page): Promise<void> {
  const buttons = page.locator('main button:visible');
  const count = await buttons.count();
  expect(count).toBeGreaterThan(0);
  for (let index = 0; index < count; index += 1) await expectReachable(page, buttons.nth(index));
  await expectWholeWordButtons(page);
}

/** No text box or label shows a word cut in two: Korean text breaks only between words. */
async function expectKeepAll(page: Page): Promise<void> {
  const styles = await page.evaluate(() => {
    const sample = document.querySelector('main p, main label, main h1') ?? document.body;
    const style = getComputedStyle(sample);
    return { wordBreak: style.wordBreak, overflowWrap: style.overflowWrap };
  });
  expect(styles).toEqual({ wordBreak: 'keep-all', overflowWrap: 'anywhere' });
}

async function schoolLogin(page: Page, app: Marovinta, fake: FakePeers, email: string): Promise<void> {
  await page.goto(app.url);
  await page.getByRole('button', { name: '학교용으로 시작' }).click();
  await page.getByLabel('서버 접속 주소 (IP)').fill(fake.schoolUrl);
  await expect(page.getByRole('status').filter({ hasText: '연결됨' })).toBeVisible();
  await page.getByLabel('이메일 또는 전화번호').fill(email);
  await page.getByLabel('비밀번호', { exact: true }).fill('marovinta1234');
  await page.getByRole('button', { name: '로그인', exact: true }).click();
}

for (const size of WINDOW_SIZES) {
  test.describe(`at ${size.name}`, () => {
    test.use({ viewport: { width: size.width, height: size.height } });

    test('every button of the sign-in cards can be reached', async ({ page }) => {
      const app = await startMarovinta({ env: { PERSONAL_SYNC_SERVER_URL: `http://127.0.0.1:${String(await freePort())}` } });
      apps.push(app);
      await page.goto(app.url);
      await expect(page.getByRole('button', { name: '학교용으로 시작' })).toBeVisible();
      await expectKeepAll(page);
      await expectAllButtonsReachable(page);
      await saveScreenshot(page, `mode-choice-${size.name}`);

      await page.getByRole('button', { name: '회원 가입' }).click();
      await expect(page.getByRole('button', { name: '회원 가입', exact: true })).toBeDisabled();
      // A disabled button says what it waits for.
      await expect(page.getByText('버튼을 누르려면 다음 항목을 채워 주세요: ')).toBeVisible();
      await expectAllButtonsReachable(page);
      await saveScreenshot(page, `personal-signup-${size.name}`);

      await page.getByRole('button', { name: '로그인 화면으로' }).click();
      await expectAllButtonsReachable(page);
      await saveScreenshot(page, `personal-login-${size.name}`);

      await page.getByRole('button', { name: '모드 다시 선택' }).click();
      await page.getByRole('button', { name: '학교용으로 시작' }).click();
      await expect(page.getByLabel('서버 접속 주소 (IP)')).toBeVisible();
      await expectAllButtonsReachable(page);
      // The example in the identifier field is shown whole.
      const placeholderFits = await page.getByLabel('이메일 또는 전화번호').evaluate((input) => {
        const field = input as HTMLInputElement;
        const style = getComputedStyle(field);
        const canvas = document.createElement('canvas').getContext('2d');
        if (canvas === null) return false;
        canvas.font = `${style.fontSize} ${style.fontFamily}`;
        const room = field.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight);
        return canvas.measureText(field.placeholder).width <= room;
      });
      expect(placeholderFits, 'the identifier example is not cut off').toBe(true);
      // Sent empty, the form marks the fields it needs.
      await page.getByRole('button', { name: '로그인', exact: true }).click();
      await expect(page.getByLabel('이메일 또는 전화번호')).toHaveAttribute('aria-invalid', 'true');
      await expect(page.getByLabel('비밀번호', { exact: true })).toHaveAttribute('aria-invalid', 'true');
      await saveScreenshot(page, `school-login-${size.name}`);

      await page.getByRole('button', { name: '회원 가입' }).click();
      await expect(page.getByRole('button', { name: '회원 가입', exact: true })).toBeVisible();
      await expectAllButtonsReachable(page);
      await saveScreenshot(page, `school-signup-${size.name}`);
    });

    test('the profile completion can be finished or left, and marks a missing name', async ({ page }) => {
      const fake = await startFakePeers({ schoolPort: SCHOOL_PORT });
      peers.push(fake);
      const app = await startMarovinta();
      apps.push(app);
      await schoolLogin(page, app, fake, 'new@marovinta.test');
      await expect(page.getByRole('heading', { name: '프로필 작성' })).toBeVisible();
      await expectAllButtonsReachable(page);
      await expectReachable(page, page.getByLabel('담당 학년 (선택)'));
      await expectReachable(page, page.getByLabel('담당 반 (선택)'));
      await page.getByRole('button', { name: '시작하기' }).click();
      await expect(page.getByLabel('이름')).toHaveAttribute('aria-invalid', 'true');
      await expect(page.getByText('이름을 입력해주세요').first()).toBeVisible();
      await saveScreenshot(page, `complete-profile-${size.name}`);

      answerNextDialog(page);
      await page.getByRole('button', { name: '로그아웃 (다른 계정으로 로그인)' }).click();
      await expect(page.getByLabel('이메일 또는 전화번호')).toBeVisible();
    });

    test('the shell: the footer shows the school whole, the offline banner leaves the header free', async ({ page }) => {
      const fake = await startFakePeers({ schoolPort: SCHOOL_PORT });
      peers.push(fake);
      const app = await startMarovinta();
      apps.push(app);
      await page.clock.install();
      await schoolLogin(page, app, fake, 'teacher@marovinta.test');
      await expect(page.getByRole('heading', { name: '안녕하세요, 김교사' })).toBeVisible();
      const role = page.locator('.user-role');
      await expect(role).toHaveText('마로빈타초등학교 · 교사');
      expect(await role.evaluate((line) => line.scrollWidth <= line.clientWidth)).toBe(true);

      // The server stops answering (the probe is answered here, so no other test's server on the shared
      // port can answer it); the banner comes up once it is armed.
      await page.route('**/api/op/CheckConnection', (route) => route.fulfill({ json: { result: false } }));
      await page.clock.runFor(9_000);
      await page.evaluate(() => window.dispatchEvent(new Event('server-offline')));
      const banner = page.getByText('서버 연결 실패. 백그라운드에서 자동 재시도 중입니다.');
      await expect(banner).toBeVisible();
      const help = page.getByRole('button', { name: '설명서' });
      expect(await overlap(page.locator('.offline-banner'), help)).toBe(false);
      await expectReachable(page, help);
      await saveScreenshot(page, `offline-banner-${size.name}`);
      // It tells a signed-in teacher what still works, and keeps off the page's own buttons.
      await expect(page.getByText('서버가 연결되지 않아도 로그인이 가능합니다.')).toHaveCount(0);
      const add = page.getByRole('button', { name: '+ 새 할 일 추가' });
      await openStudentPage(page, '투두리스트', add, undefined, '업무 관련');
      expect(await overlap(page.locator('.offline-banner'), add)).toBe(false);
      await expectReachable(page, add);
      await saveScreenshot(page, `offline-banner-todo-${size.name}`);

      // A collapsed sidebar still reaches the favourites (here the default one).
      await page.getByRole('button', { name: '사이드바 접기' }).click();
      await expectReachable(page, page.getByRole('navigation', { name: '메뉴' }).getByRole('button', { name: '전자문서/서명' }));
      await saveScreenshot(page, `collapsed-sidebar-${size.name}`);
    });

    test('the help dialog fits and opens the built-in manual PDF', async ({ page }) => {
      // The program opens files through MAROVINTA_OPENER when it is set: here a script that notes the path.
      const folder = await mkdtemp(join(tmpdir(), 'marovinta-opener-'));
      const opener = join(folder, 'open.sh');
      const opened = join(folder, 'opened.txt');
      await writeFile(opener, `#!/bin/sh\nprintf '%s\\n' "$1" >> '${opened}'\n`);
      await chmod(opener, 0o755);
      try {
        const app = await startMarovinta({
          env: { MAROVINTA_OPENER: opener, PERSONAL_SYNC_SERVER_URL: `http://127.0.0.1:${String(await freePort())}` },
        });
        apps.push(app);
        await app.callOp('SetAppMode', 'personal');
        await app.callOp('SavePersonalProfile', { name: TEACHER.name, email: TEACHER.normalizedEmail, password: TEACHER.password });
        await page.goto(app.url);
        await page.getByLabel('비밀번호').fill(TEACHER.password);
        await page.getByRole('button', { name: '로그인', exact: true }).click();
        await page.getByRole('button', { name: '설명서' }).click();
        const help = page.getByRole('dialog', { name: '통합 검색/문서작성 — 사용 설명' });
        await expect(help).toBeVisible();
        await saveScreenshot(page, `help-dialog-${size.name}`);
        const open = help.getByRole('button', { name: '전체 설명서(PDF) 열기' });
        await expectReachable(page, open);
        await open.click();
        await expect.poll(async () => readFile(opened, 'utf8').catch(() => '')).toContain('pellarine-manual.pdf');
        const path = (await readFile(opened, 'utf8')).trim();
        expect(path).toBe(join(app.dirs.config, 'Marovinta', 'manuals', 'pellarine-manual.pdf'));
        const pdf = await readFile(path);
        expect(pdf.subarray(0, 5).toString('latin1')).toBe('%PDF-');
        expect(pdf.includes('NanumGothic')).toBe(true);
        await expect(page.getByText('사용 설명서를 여는 중 오류가 발생했습니다.')).toHaveCount(0);
      } finally {
        await rm(folder, { recursive: true, force: true });
      }
    });

    test('the behaviour-opinion screen draws its emoji as glyphs', async ({ page }) => {
      const app = await startMarovinta({ env: { PERSONAL_SYNC_SERVER_URL: `http://127.0.0.1:${String(await freePort())}` } });
      apps.push(app);
      await app.callOp('SetAppMode', 'personal');
      await app.callOp('SavePersonalProfile', {
        name: TEACHER.name,
        email: TEACHER.normalizedEmail,
        password: TEACHER.password,
        grade: 3,
        class_num: 2,
      });
      await seedClass(app, [{ id: 'st-1', number: 1, name: '김하늘', grade: 3, class_num: 2 }]);
      await app.callOp('SaveOpinionHistory', 'st-1', '예전에 쓴 글.');
      await page.goto(app.url);
      await page.getByLabel('비밀번호').fill(TEACHER.password);
      await page.getByRole('button', { name: '로그인', exact: true }).click();
      const menu = page.getByRole('navigation', { name: '메뉴' });
      await menu.getByRole('button', { name: '학생 관련' }).click();
      await menu.getByRole('button', { name: '행동특성 및 종합의견' }).click();
      const recheck = page.getByRole('dialog', { name: '학생정보 접근 확인' });
      await recheck.getByLabel('로그인 비밀번호').fill(TEACHER.password);
      await recheck.getByRole('button', { name: '잠금 해제' }).click();
      await expect(page.getByRole('heading', { name: '행동특성 및 종합의견 관리' })).toBeVisible();
      await expectKeepAll(page);
      await expectWholeWordButtons(page);
      await saveScreenshot(page, `behavior-opinion-${size.name}`);
      expect(await colourfulPixels(page, await page.getByRole('button', { name: '나이스 자동 클립보드 OFF' }).screenshot())).toBeGreaterThan(20);

      await page.getByRole('button', { name: '작성 히스토리' }).click();
      const remove = page.getByRole('dialog', { name: '김하늘 학생 작성 히스토리' }).getByRole('button', { name: '기록 삭제' });
      await expect(remove).toBeVisible();
      await saveScreenshot(page, `opinion-history-${size.name}`);
      // The wastebasket is a colour glyph, not an empty box.
      expect(await colourfulPixels(page, await remove.screenshot())).toBeGreaterThan(20);
    });
  });
}
