// Handing the class's texts to NEIS from the page, against the real program and its local NEIS bridge:
// the behaviour-opinion bookmarklet fills a stand-in NEIS screen served under a NEIS origin, a value with
// an apostrophe does not break the script, a page of another origin gets nothing, and the input helper on
// the attendance screen copies the staged texts one by one and reports that the Ctrl+V mode needs a
// desktop display.
import { test, expect, type BrowserContext, type Page } from '@playwright/test';
import { buildNeisBookmarklet } from '../src/lib/neis/inputHelper.ts';
import { saveScreenshot } from './artifacts.ts';
import { startFakeNeisPage, type FakeNeisPage } from './fakeNeisPage.ts';
import { startFakePeers, type FakePeers } from './fakePeers.ts';
import {
  answerNextDialog, freePort, openOpinionScreen, openStudentPage, seedClass, seedSchoolClass, signInToSchool, signInWithPassword, TEACHER,
} from './helpers.ts';
import { startMarovinta, type Marovinta } from './marovinta.ts';

let program: Marovinta | null = null;
let neis: FakeNeisPage | null = null;
let fakes: FakePeers | null = null;

test.afterEach(async () => {
  await program?.stop();
  program = null;
  await neis?.stop();
  neis = null;
  await fakes?.stop();
  fakes = null;
});

const CLASS = [
  { id: 'st-1', number: 1, name: '김하늘', grade: 3, class_num: 2, is_active: true },
  { id: 'st-2', number: 2, name: '이바다', grade: 3, class_num: 2, is_active: true },
  { id: 'st-3', number: 3, name: '박가람', grade: 3, class_num: 2, is_active: true },
];
const OPINIONS: Record<string, string> = {
  'st-1': '수업에 성실히 참여함.',
  'st-2': "친구의 의견을 존중함. 'Good job' 칭찬을 자주 함 <b>&</b>.",
  'st-3': '맡은 일을 끝까지 책임감 있게 수행함.',
};
const NEIS_ROWS = [
  { number: '1번', name: '김하늘' },
  { number: '2', name: '이바다' },
  { number: '3번', name: '박가람' },
  { number: '3번', name: '최다른' },
];

/**
 * The NEIS origins serve the stand-in page, and the bookmarklet's requests to the bridge's fixed address
 * reach the program's bridge on its test port, with the page's own headers (and so its Origin).
 */
async function routeNeis(context: BrowserContext, fake: FakeNeisPage, bridgePort: number): Promise<void> {
  for (const origin of ['https://sen.neis.go.kr', 'https://evil.example'])
    await context.route(`${origin}/**`, async (route) => {
      const path = new URL(route.request().url()).pathname;
      await route.fulfill({ response: await route.fetch({ url: `${fake.url}${path}` }) });
    });
  await context.route('http://localhost:5205/**', async (route) => {
    const url = new URL(route.request().url());
    url.port = String(bridgePort);
    const headers = await route.request().allHeaders();
    headers.host = `localhost:${String(bridgePort)}`;
    await route.fulfill({ response: await route.fetch({ url: url.toString(), headers }) });
  });
}

/** Runs a bookmarklet in the stand-in NEIS page and gives back the alert it showed. */
async function runBookmarklet(page: Page, address: string): Promise<string> {
  const shown = page.waitForEvent('dialog');
  await page.evaluate(decodeURIComponent(address.slice('javascript:'.length)));
  const dialog = await shown;
  const message = dialog.message();
  await dialog.accept();
  return message;
}

async function neisFields(page: Page): Promise<string[]> {
  const sub = page.frame({ url: /\/sub$/ });
  if (sub === null) throw new Error('the NEIS sub-frame is not there');
  return sub.locator('textarea').evaluateAll((areas) => areas.map((area) => (area as HTMLTextAreaElement).value));
}

async function openNeis(context: BrowserContext, origin: string): Promise<Page> {
  const page = await context.newPage();
  await page.goto(`${origin}/`);
  await expect.poll(() => page.frame({ url: /\/sub$/ })?.locator('textarea').count() ?? 0).toBe(NEIS_ROWS.length);
  return page;
}

test('the behaviour bookmarklet fills the NEIS rows of matching number and name, and nothing for a foreign page', async ({
  page,
  context,
}) => {
  const bridgePort = await freePort();
  const app = await startMarovinta({
    env: {
      MAROVINTA_NEIS_BRIDGE_PORT: String(bridgePort),
      PERSONAL_SYNC_SERVER_URL: `http://127.0.0.1:${String(await freePort())}`,
    },
  });
  program = app;
  await app.callOp('SetAppMode', 'personal');
  await app.callOp('SavePersonalProfile', {
    name: TEACHER.name, email: TEACHER.normalizedEmail, login_id: TEACHER.normalizedEmail, password: TEACHER.password,
    school_name: TEACHER.school, grade: 3, class_num: 2,
  });
  await seedClass(app, CLASS);
  for (const [id, text] of Object.entries(OPINIONS)) await app.callOp('SaveOpinionRecord', id, text);
  neis = await startFakeNeisPage(NEIS_ROWS);
  await routeNeis(context, neis, bridgePort);

  // The screen's button opens the installation dialog with the bookmarklet to drag.
  await signInWithPassword(page, app.url);
  await openOpinionScreen(page);
  await page.getByRole('button', { name: '나이스 일괄 자동입력' }).click();
  const dialog = page.getByRole('dialog', { name: '🚀 NEIS 일괄 자동입력 (북마클릿 방식)' });
  await expect(dialog).toContainText('현재 조회된 학생 3명의 행동특성 초안 데이터가 로컬 브릿지 서버(port 5205)를 통해 즉각 제공될 준비가 완료되었습니다.');
  for (const size of [{ width: 1280, height: 800 }, { width: 900, height: 600 }]) {
    await page.setViewportSize(size);
    await saveScreenshot(page, `behavior-bookmarklet-${String(size.width)}`);
  }
  const link = dialog.getByRole('link', { name: '✨ 나이스 일괄입력 (북마크로 드래그)' });
  const address = (await link.getAttribute('href')) ?? '';
  expect(address.startsWith('javascript:')).toBe(true);
  // A click inside the program only explains how to install it.
  const note = answerNextDialog(page);
  await link.click();
  await expect.poll(note).toBe(
    '이 버튼을 브라우저 상단의 북마크바(즐겨찾기 바)로 드래그해서 끌어다 놓아주세요!\n\n그 후 나이스 화면에서 해당 북마크를 클릭하면 자동 입력이 수행됩니다.',
  );
  await dialog.getByRole('button', { name: '닫기' }).last().click();
  await expect(dialog).toHaveCount(0);

  const neisPage = await openNeis(context, 'https://sen.neis.go.kr');
  expect(await runBookmarklet(neisPage, address)).toBe('총 3명의 학생 의견이 입력되었습니다. 꼭 검토 후 저장하세요!');
  expect(await neisFields(neisPage)).toEqual([OPINIONS['st-1'], OPINIONS['st-2'], OPINIONS['st-3'], '']);

  // A value with an apostrophe, and a label with one, go in as data: the general bookmarklet still works.
  await app.callOp('SaveNeisDraft', 'st-2', 'club', "Tom's 독서반", '책을 즐겨 읽음.');
  const clubPage = await openNeis(context, 'https://sen.neis.go.kr');
  expect(await runBookmarklet(clubPage, buildNeisBookmarklet('club', "Tom's 독서반", "동아리 '특기'"))).toBe(
    '동아리 특기: 총 1명 입력됨. 반드시 검토 후 저장하세요!',
  );
  expect(await neisFields(clubPage)).toEqual(['', '책을 즐겨 읽음.', '', '']);

  // The same page under an origin that is not NEIS's is refused by the bridge and fills nothing.
  const foreign = await openNeis(context, 'https://evil.example');
  expect(await runBookmarklet(foreign, address)).toBe('오류: status 403\n교사앱 기동 상태를 확인하세요.');
  expect(await neisFields(foreign)).toEqual(['', '', '', '']);
});

test('the attendance screen’s input helper copies the staged remarks one by one; Ctrl+V mode needs a display', async ({
  page,
  context,
}) => {
  test.setTimeout(90_000);
  fakes = await startFakePeers({ schoolPort: 5200 });
  const bridgePort = await freePort();
  const app = await startMarovinta({ env: { MAROVINTA_NEIS_BRIDGE_PORT: String(bridgePort) } });
  program = app;
  await signInToSchool(page, app.url, fakes.schoolUrl);
  neis = await startFakeNeisPage([]);
  await routeNeis(context, neis, bridgePort);
  await seedSchoolClass(app, CLASS.slice(0, 2));
  await app.callOp('SaveNeisDraft', 'st-2', 'attendance', '', '질병결석 2일(독감).');
  await app.callOp('SaveNeisDraft', 'st-1', 'attendance', '', '교외체험학습 1일.');
  await context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: app.origin });

  await openStudentPage(page, '출결', page.getByRole('navigation', { name: '월 선택' }), 'marovinta1234');
  const helper = page.getByRole('region', { name: 'NEIS 입력 보조 — 출결 특기사항' });
  await expect(helper).toBeVisible();

  // Headless there is no desktop to watch: the start fails with the reason and no session runs.
  await helper.getByRole('button', { name: '시작' }).click();
  await expect(helper.getByRole('alert')).toHaveText('세션 시작 실패: 이 화면에서는 Ctrl+V를 감지할 수 없습니다 (X11 디스플레이 없음)');
  expect(await app.callOp('NeisPasteSessionStatus')).toEqual({ active: false });

  await helper.getByText('학생별 수동 복사 (단축키가 막힐 때)').click();
  await helper.getByRole('button', { name: '채택본 불러오기' }).click();
  const card = helper.getByTestId('neis-helper-card');
  await expect(card).toContainText('1 / 2');
  await expect(card).toContainText('1번 김하늘');
  await expect(card).toContainText('10자');
  for (const size of [{ width: 1280, height: 800 }, { width: 900, height: 600 }]) {
    await page.setViewportSize(size);
    await helper.scrollIntoViewIfNeeded();
    await saveScreenshot(page, `attendance-neis-helper-${String(size.width)}`);
  }
  await helper.getByRole('button', { name: '복사 + 다음 ▶ (Space)' }).click();
  await expect(helper).toContainText('1번 김하늘 복사됨 → NEIS 칸 클릭 후 Ctrl+V');
  expect(await page.evaluate(() => navigator.clipboard.readText())).toBe('교외체험학습 1일.');
  await expect(card).toContainText('2번 이바다');
  // The focus stays on the copy button, so the space bar copies the next one.
  await page.keyboard.press('Space');
  await expect(helper).toContainText('✓ 2명 모두 복사 완료.');
  expect(await page.evaluate(() => navigator.clipboard.readText())).toBe('질병결석 2일(독감).');
  await helper.getByRole('button', { name: '처음부터' }).click();
  await expect(card).toContainText('1 / 2');
});
