// The roster screen in school mode against the real program and the fake school server: the class merged
// with the server's list on opening, the parents' consent column of the parent plug-in (and what the
// screen shows when the plug-in or the server cannot be read), and "서버와 동기화" replacing the class
// with the server's list, or saying why it could not.
import { test, expect, type Page } from '@playwright/test';
import { saveScreenshot } from './artifacts.ts';
import { SCHOOL_PORT, startFakePeers, type FakePeers } from './fakePeers.ts';
import { openStudentPage, postJson, SCHOOL_TEACHER, seedSchoolClass, signInToSchool } from './helpers.ts';
import { startMarovinta, type Marovinta } from './marovinta.ts';
import { WINDOW_SIZES, expectReachable } from './windowSizes.ts';

let program: Marovinta | null = null;
let fakes: FakePeers | null = null;

test.afterEach(async () => {
  await program?.stop();
  program = null;
  await fakes?.stop();
  fakes = null;
});

// On this computer before the screen opens (the server's class 3-2 is 1 김하늘 "st-1", 2 이바다 "st-2",
// 3 박가람 "st-3"; its parent plug-in has consenting parents for odd numbers):
const LOCAL = [
  // entered here while offline: the server's 이바다 takes its place
  { id: 'local_twin', number: 2, name: '이바다', grade: 3, class_num: 2, is_active: true },
  // entered here, not yet on the server, with the code its parents were given
  { id: 'local_new', number: 4, name: '최하나', grade: 3, class_num: 2, is_active: true, parent_consent_code: '123456' },
  // once on the server, since removed there: a merge keeps it, a replace does not
  { id: 'st-9', number: 5, name: '정떠남', grade: 3, class_num: 2, is_active: true },
];

const rows = (page: Page) => page.getByTestId(/^roster-row-/);
const row = (page: Page, number: number) => page.getByTestId(`roster-row-${String(number)}`);
const consentHeader = (page: Page) => page.getByRole('columnheader', { name: '개인정보동의 (인증코드)' });
const storage = (page: Page, key: string) => page.evaluate((name) => window.localStorage.getItem(name), key);

async function chooseClass(page: Page, grade: number, classNum: number): Promise<void> {
  await page.getByLabel('학년 선택').selectOption(String(grade));
  await page.getByLabel('반 선택').selectOption(String(classNum));
}

/**
 * Switches to `classNum` of grade 3 and waits for the last of the plug-in reads the screen makes on the
 * way: the plug-in list, or the class's consent links when `links` is set. Gives that answer's status.
 */
async function switchClass(page: Page, classNum: number, links = false): Promise<number> {
  const last = links ? `/api/parent/student-links?grade=3&class_num=${String(classNum)}` : '/api/core/plugins';
  const answer = page.waitForResponse((response) => response.request().method() === 'GET' && response.url().endsWith(last));
  await page.getByLabel('반 선택').selectOption(String(classNum));
  return (await answer).status();
}

test('merge on opening, the consent column and its plug-in rules, and the replace by "서버와 동기화"', async ({ page }) => {
  test.setTimeout(120_000);
  fakes = await startFakePeers({ schoolPort: SCHOOL_PORT });
  const app = await startMarovinta();
  program = app;
  await signInToSchool(page, app.url, fakes.schoolUrl);
  // Queued roster calls hold every merge back; these belong to the fixture, not to the test.
  await seedSchoolClass(app, LOCAL);

  await openStudentPage(page, '학생관리', page.getByText('관리할 학급'), SCHOOL_TEACHER.password);
  await expect(page.getByLabel('학년 선택')).toHaveValue('3');
  await expect(page.getByLabel('반 선택')).toHaveValue('2');

  // Merged: the server's rows by number, the local twin gone, the local newcomer and the row the server
  // no longer lists kept.
  await expect(row(page, 2)).toContainText('이바다');
  await expect(rows(page)).toHaveCount(5);
  const ids = (await app.callOp('GetLocalStudents', 3, 2)) as string;
  expect((JSON.parse(ids) as { id: string }[]).map((s) => s.id).sort()).toEqual(['local_new', 'st-1', 'st-2', 'st-3', 'st-9']);

  // The consent column: a consenting parent in green, a waiting one in amber with the code.
  await expect(consentHeader(page)).toBeVisible();
  const consent = (number: number) => row(page, number).getByRole('cell').nth(6);
  await expect(consent(1)).toHaveText('김하늘 보호자 동의완료');
  await expect(consent(1)).toHaveCSS('color', 'rgb(134, 239, 172)');
  await expect(consent(3)).toHaveText('박가람 보호자 동의완료');
  await expect(consent(2)).toHaveText('동의 대기 —');
  await expect(consent(4)).toHaveText('동의 대기 123-456');
  await expect(consent(4)).toHaveCSS('color', 'rgb(253, 224, 71)');
  expect(await storage(page, 'parent_plugin_enabled')).toBe('true');
  const cached = JSON.parse((await storage(page, 'parent_status_cache_3_2')) ?? '{}') as Record<string, unknown>;
  expect(cached['st-1']).toEqual({ student_id: 'st-1', has_parent: true, parents: [{ name: '김하늘 보호자' }] });
  expect(cached['st-2']).toEqual({ student_id: 'st-2', has_parent: false, parents: [] });

  for (const size of WINDOW_SIZES) {
    await page.setViewportSize({ width: size.width, height: size.height });
    await expectReachable(page, page.getByRole('button', { name: '서버와 동기화' }));
    await saveScreenshot(page, `roster-school-${size.name}`);
  }
  await page.setViewportSize({ width: 1280, height: 800 });

  // The plug-in is there only when its consent links answer: a server without it hides the column.
  expect(await switchClass(page, 1, true)).toBe(200);
  await postJson(`${fakes.schoolUrl}/__fake/fail`, { path: '/api/parent/student-links', status: 404, body: '{"error":"not found"}' });
  expect(await switchClass(page, 2)).toBe(200);
  await expect(rows(page)).toHaveCount(5);
  await expect(consentHeader(page)).toHaveCount(0);
  await expect.poll(() => storage(page, 'parent_plugin_enabled')).toBe('false');

  // Plug-ins that cannot be read: the saved "false" keeps it hidden ...
  await postJson(`${fakes.schoolUrl}/__fake/fail`, { path: '/api/core/plugins', status: 500, body: '{}' });
  expect(await switchClass(page, 1)).toBe(500);
  await expect(consentHeader(page)).toHaveCount(0);
  // ... anything else shows the column, from the class's cache when the links cannot be read either.
  await page.evaluate(() => {
    window.localStorage.setItem('parent_plugin_enabled', 'true');
  });
  await postJson(`${fakes.schoolUrl}/__fake/fail`, { path: '/api/core/plugins', status: 500, body: '{}' });
  await postJson(`${fakes.schoolUrl}/__fake/fail`, { path: '/api/parent/student-links', status: 500, body: '{}' });
  expect(await switchClass(page, 2, true)).toBe(500);
  await expect(consentHeader(page)).toBeVisible();
  await expect(consent(1)).toHaveText('김하늘 보호자 동의완료');
  await expect(consent(4)).toHaveText('동의 대기 123-456');

  // "서버와 동기화" with a server that fails: its status and answer, the class unchanged.
  await postJson(`${fakes.schoolUrl}/__fake/fail`, { path: '/api/core/users', status: 503, body: '{"error":"점검 중입니다"}' });
  await page.getByRole('button', { name: '서버와 동기화' }).click();
  await expect(page.getByText('서버 동기화 실패 (오류 코드: 503). 서버 상태를 확인해 주세요. {"error":"점검 중입니다"}')).toBeVisible();
  await expect(rows(page)).toHaveCount(5);

  // The server's class changed: the replace takes it whole and keeps only what was entered here.
  await postJson(`${fakes.schoolUrl}/__fake/students`, [
    { id: 'st-1', number: 1, name: '김하늘', grade: 3, class_num: 2, gender: '여' },
    { id: 'st-2', number: 2, name: '이바다솔', grade: 3, class_num: 2, gender: '남' },
    { id: 'st-3', number: 3, name: '박가람', grade: 3, class_num: 2, gender: '여' },
  ]);
  await page.getByRole('button', { name: '서버와 동기화' }).click();
  await expect(page.getByText('3학년 2반 학생 정보 3명이 서버와 성공적으로 동기화되었습니다.')).toBeVisible();
  await expect(rows(page)).toHaveCount(4);
  await expect(row(page, 2)).toContainText('이바다솔');
  await expect(row(page, 4)).toContainText('최하나');
  await expect(row(page, 5)).toHaveCount(0);
  await expect(page.getByRole('button', { name: '서버와 동기화' })).toBeEnabled();
  await saveScreenshot(page, 'roster-school-synced');

  // An empty class on the server replaces nothing.
  await postJson(`${fakes.schoolUrl}/__fake/students`, []);
  await page.getByRole('button', { name: '서버와 동기화' }).click();
  await expect(page.getByText('서버에 등록된 학생 정보가 존재하지 않습니다. (빈 명단)')).toBeVisible();
  await expect(rows(page)).toHaveCount(4);
});

test('with no class chosen the sync button is off and says why', async ({ page }) => {
  fakes = await startFakePeers({ schoolPort: SCHOOL_PORT });
  const app = await startMarovinta();
  program = app;
  await signInToSchool(page, app.url, fakes.schoolUrl);
  await openStudentPage(page, '학생관리', page.getByText('관리할 학급'), SCHOOL_TEACHER.password);
  await expect(rows(page)).toHaveCount(3);
  await chooseClass(page, 0, 0);
  const sync = page.getByRole('button', { name: '서버와 동기화' });
  await expect(sync).toBeDisabled();
  await expect(sync).toHaveAttribute('title', '학년과 반을 선택해주세요.');
});
