// What a teacher must be able to rely on, at both window sizes: signing in again keeps the profile's
// class, the account reset and the school sign-out keep or delete the records only as they say, the
// lock cannot be typed past, and leaving a running AI batch asks first.
import { test, expect, type Page, type Route } from '@playwright/test';
import { saveScreenshot } from './artifacts.ts';
import { SCHOOL_PORT, startFakePeers, type FakePeers } from './fakePeers.ts';
import {
  answerNextDialog, field, freePort, greeting, openOpinionScreen, personalProfile, seedClass, signInToSchool, TEACHER,
} from './helpers.ts';
import { startMarovinta, type Marovinta } from './marovinta.ts';
import { expectWholeWordButtons, WINDOW_SIZES } from './windowSizes.ts';

let apps: Marovinta[] = [];
let peers: FakePeers[] = [];

test.afterEach(async () => {
  for (const app of apps) await app.stop();
  for (const fake of peers) await fake.stop();
  apps = [];
  peers = [];
});

const CLASS_3_2 = [
  { id: 'st-1', number: 1, name: '김하늘', grade: 3, class_num: 2, is_active: true },
  { id: 'st-2', number: 2, name: '이바다', grade: 3, class_num: 2, is_active: true },
];
const OTHER_CLASS = { id: 'st-9', number: 1, name: '최다른', grade: 4, class_num: 1, is_active: true };

async function students(app: Marovinta): Promise<unknown[]> {
  const answer = await app.callOp('GetLocalStudents', 0, 0);
  const list: unknown = typeof answer === 'string' ? JSON.parse(answer) : answer;
  return Array.isArray(list) ? (list as unknown[]) : [];
}

/** A personal teacher of class 3-2 with a local password; no sync service answers unless given. */
async function personalTeacher(env: Record<string, string> = {}): Promise<Marovinta> {
  const app = await startMarovinta({
    env: { PERSONAL_SYNC_SERVER_URL: `http://127.0.0.1:${String(await freePort())}`, ...env },
  });
  apps.push(app);
  await app.callOp('SetAppMode', 'personal');
  await app.callOp('SavePersonalProfile', personalProfile({ school_name: TEACHER.school, grade: 3, class_num: 2 }));
  await seedClass(app, [...CLASS_3_2, OTHER_CLASS]);
  return app;
}

async function personalSignIn(page: Page, url?: string): Promise<void> {
  if (url !== undefined) await page.goto(url);
  await page.getByLabel('비밀번호').fill(TEACHER.password);
  await page.getByRole('button', { name: '로그인', exact: true }).click();
  await expect(greeting(page)).toBeVisible();
}


for (const size of WINDOW_SIZES) {
  test.describe(`at ${size.name}`, () => {
    test.use({ viewport: { width: size.width, height: size.height } });

    test('signing out and in online keeps the class of the profile: only class 3-2 is listed', async ({ page }) => {
      const fake = await startFakePeers();
      peers.push(fake);
      const app = await startMarovinta({ env: { PERSONAL_SYNC_SERVER_URL: fake.syncUrl } });
      apps.push(app);
      await page.goto(app.url);
      await page.getByRole('button', { name: '회원 가입' }).click();
      await field(page, '이메일').fill(TEACHER.email);
      await field(page, '이름').fill(TEACHER.name);
      await field(page, '전화번호').fill(TEACHER.phone);
      await field(page, '교직 구분').fill(TEACHER.position);
      await field(page, '학교명').fill(TEACHER.school);
      await page.getByLabel('담당 학년 (선택)').fill('3');
      await page.getByLabel('담당 반 (선택)').fill('2');
      await field(page, '암호').fill(TEACHER.password);
      await field(page, '암호 확인').fill(TEACHER.password);
      await page.getByRole('checkbox').check();
      await page.getByRole('button', { name: '회원 가입', exact: true }).click();
      await page.getByLabel('인증 코드').fill('123456');
      await page.getByRole('button', { name: '인증 완료 및 로그인' }).click();
      await expect(greeting(page)).toBeVisible();
      await seedClass(app, [...CLASS_3_2, OTHER_CLASS]);

      await page.getByRole('button', { name: '로그아웃' }).click();
      // The service answers this login with the e-mail and name only.
      await personalSignIn(page);
      expect(await app.callOp('GetPersonalProfile')).toMatchObject({
        grade: 3,
        class_num: 2,
        position: TEACHER.position,
        phone: TEACHER.phone,
      });

      await openOpinionScreen(page);
      await expect(page.getByLabel('김하늘 행동특성 및 종합의견')).toBeVisible();
      await expect(page.getByLabel('이바다 행동특성 및 종합의견')).toBeVisible();
      await expect(page.getByText('최다른')).toHaveCount(0);
    });

    test('the account reset keeps the students and opinions, as its question promises', async ({ page }) => {
      const app = await personalTeacher();
      await app.callOp('SaveOpinionRecord', 'st-1', '성실하게 참여함.');
      await page.goto(app.url);
      const asked = answerNextDialog(page);
      await page.getByRole('button', { name: '계정 초기화' }).click();
      await expect(page.getByRole('button', { name: '회원 가입', exact: true })).toBeVisible();
      expect(asked()).toContain('로컬에 저장된 학생 정보 등은 유지됩니다.');
      expect(await students(app)).toHaveLength(3);
      expect(JSON.stringify(await app.callOp('GetOpinionRecords'))).toContain('성실하게 참여함.');
      expect(await app.callOp('HasPersonalCredentials')).toBe(false);
    });

    test('Tab from the lock dialog never reaches the page, and typing behind it saves nothing', async ({ page }) => {
      const app = await personalTeacher();
      await app.callOp('SetLockTimeout', 1);
      await page.clock.install();
      await personalSignIn(page, app.url);

      // The re-check of a student page first.
      const menu = page.getByRole('navigation', { name: '메뉴' });
      const entry = menu.getByRole('button', { name: '행동특성 및 종합의견' });
      if (!(await entry.isVisible())) await menu.getByRole('button', { name: '학생 관련' }).click();
      await entry.click();
      const recheck = page.getByRole('dialog', { name: '학생정보 접근 확인' });
      await expect(recheck).toBeVisible();
      await expectFocusStaysIn(page, 'lock-title');
      await recheck.getByLabel('로그인 비밀번호').fill(TEACHER.password);
      await recheck.getByRole('button', { name: '잠금 해제' }).click();
      const box = page.getByLabel('김하늘 행동특성 및 종합의견');
      await box.fill('수업에 집중함.');

      // Then the idle lock over the screen.
      const saves: string[] = [];
      page.on('request', (request) => {
        if (request.url().includes('/api/op/SaveOpinion')) saves.push(request.postData() ?? '');
      });
      await page.clock.runFor(61_000);
      const lock = page.getByRole('dialog', { name: '화면이 잠겼습니다' });
      await expect(lock).toBeVisible();
      await expect(page.locator('#root')).toHaveJSProperty('inert', true);
      await expectFocusStaysIn(page, 'lock-title');
      const before = saves.length;
      await page.keyboard.type('xyz');
      await page.keyboard.press('Escape');
      await page.mouse.click(5, 5);
      await page.keyboard.type('q');
      await saveScreenshot(page, `lock-${size.name}`);
      await expect(box).not.toHaveValue(/[xyzq]/);
      expect(saves.slice(before).join('')).not.toMatch(/[xyz]/);

      await lock.getByLabel('로그인 비밀번호').fill(TEACHER.password);
      await lock.getByRole('button', { name: '잠금 해제' }).click();
      await expect(lock).toHaveCount(0);
      await expect(page.locator('#root')).toHaveJSProperty('inert', false);
    });

    test('leaving a running AI batch asks first, stops it, and the screen says so on return', async ({ page }) => {
      const fake = await startFakePeers();
      peers.push(fake);
      const app = await personalTeacher({ OLLAMA_HOST: fake.modelHost });
      await personalSignIn(page, app.url);
      await openOpinionScreen(page);

      // The first draft is held until the teacher has left the screen.
      let release: () => void = () => undefined;
      const held = new Promise<void>((done) => {
        release = done;
      });
      let generations = 0;
      await page.route('**/api/op/GenerateAISync*', async (route: Route) => {
        generations += 1;
        await held;
        await route.continue();
      });
      answerNextDialog(page);
      await page.getByRole('button', { name: 'AI 일괄 자동 생성' }).click();
      await expect(page.getByText('실시간 개별 생성 중... (1/2 - 김하늘)')).toBeVisible();

      const menu = page.getByRole('navigation', { name: '메뉴' });
      const studentsEntry = menu.getByRole('button', { name: '학생관리' });
      const asked = answerNextDialog(page, 'dismiss');
      await studentsEntry.click();
      expect(asked()).toBe('AI 답변 생성이 진행 중입니다. 다른 메뉴로 이동하면 생성이 즉시 중단됩니다. 그래도 이동하시겠습니까?');
      await expect(page.getByText('실시간 개별 생성 중... (1/2 - 김하늘)')).toBeVisible();

      answerNextDialog(page);
      await studentsEntry.click();
      await expect(page.getByRole('heading', { name: '학생관리', level: 1 })).toBeVisible();
      release();

      await openOpinionScreen(page);
      await expect(page.getByRole('status').filter({ hasText: '다른 메뉴로 이동하여 AI 일괄 자동 생성이 중단되었습니다.' })).toBeVisible();
      await expectWholeWordButtons(page);
      await saveScreenshot(page, `opinion-stopped-${size.name}`);
      // The student in flight is still saved; no other is started.
      await expect(page.getByLabel('김하늘 행동특성 및 종합의견')).not.toHaveValue('');
      expect(generations).toBe(1);
      await expect(page.getByLabel('이바다 행동특성 및 종합의견')).toHaveValue('');
    });
  });
}

/** Tab and Shift+Tab, many times, keep the focus inside the dialog titled by `titleId`. */
async function expectFocusStaysIn(page: Page, titleId: string): Promise<void> {
  for (const key of ['Tab', 'Tab', 'Tab', 'Tab', 'Tab', 'Shift+Tab', 'Shift+Tab', 'Shift+Tab', 'Shift+Tab']) {
    await page.keyboard.press(key);
    const inside = await page.evaluate((id) => {
      const dialog = document.getElementById(id)?.closest('[role="dialog"]');
      return dialog?.contains(document.activeElement) === true;
    }, titleId);
    expect(inside, `focus after ${key}`).toBe(true);
  }
}

test.describe('school mode', () => {
  for (const size of WINDOW_SIZES) {
    test(`signing out asks first, naming what is deleted; 취소 keeps everything (${size.name})`, async ({ page }) => {
      await page.setViewportSize({ width: size.width, height: size.height });
      const fake = await startFakePeers({ schoolPort: SCHOOL_PORT });
      peers.push(fake);
      const app = await startMarovinta();
      apps.push(app);
      await signInToSchool(page, app.url, fake.schoolUrl);
      await seedClass(app, CLASS_3_2);
      await app.callOp('SaveOpinionRecord', 'st-1', '성실하게 참여함.');

      const asked = answerNextDialog(page, 'dismiss');
      await page.getByRole('button', { name: '로그아웃' }).click();
      for (const part of ['학생 명단', '행동특성 및 종합의견', '상담·관찰 기록', '출결 기록', '삭제됩니다']) expect(asked()).toContain(part);
      await expect(page.getByRole('heading', { name: '안녕하세요, 김교사' })).toBeVisible();
      expect(await students(app)).toHaveLength(2);
      expect(JSON.stringify(await app.callOp('GetOpinionRecords'))).toContain('성실하게 참여함.');

      answerNextDialog(page);
      await page.getByRole('button', { name: '로그아웃' }).click();
      await expect(page.getByLabel('이메일 또는 전화번호')).toBeVisible();
      expect(await students(app)).toHaveLength(0);
    });
  }
});
