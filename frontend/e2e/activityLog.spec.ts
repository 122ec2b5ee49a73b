// The activity-log screen against the real program in school mode: the password gate checked through the
// school server's login (a wrong password shows nothing), the roster changes made before listed with the
// students' names masked, the CSV export through the save dialog and the print page, both masked and
// escaped.
import { chmod, mkdtemp, readFile, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { test, expect, type Page } from '@playwright/test';
import { saveScreenshot } from './artifacts.ts';
import { SCHOOL_PORT, startFakePeers, type FakePeers } from './fakePeers.ts';
import { SCHOOL_TEACHER, seedSchoolClass, signInToSchool } from './helpers.ts';
import { startMarovinta, type Marovinta } from './marovinta.ts';
import { WINDOW_SIZES, expectReachable } from './windowSizes.ts';

let program: Marovinta | null = null;
let fakes: FakePeers | null = null;
let folder: string | null = null;

test.afterEach(async () => {
  await program?.stop();
  program = null;
  await fakes?.stop();
  fakes = null;
  if (folder !== null) await rm(folder, { recursive: true, force: true });
  folder = null;
});

const STUDENTS = [
  { id: 'st-1', number: 1, name: '김하늘', grade: 3, class_num: 2, is_active: true, parent_phone: '010-2222-3333' },
  { id: 'st-2', number: 2, name: '이바다', grade: 3, class_num: 2, is_active: true },
];

async function openActivityLog(page: Page): Promise<void> {
  const menu = page.getByRole('navigation', { name: '메뉴' });
  const entry = menu.getByRole('button', { name: '활동 기록', exact: true });
  await expect(async () => {
    if (!(await entry.isVisible())) await menu.getByRole('button', { name: '지원' }).click();
    await expect(entry).toBeVisible({ timeout: 1000 });
  }).toPass();
  await entry.click();
  await expect(page.getByRole('heading', { name: '활동 기록 접근 제한' })).toBeVisible();
}

test('the password opens the masked list, which exports to CSV and prints', async ({ page }) => {
  test.setTimeout(120_000);
  folder = await mkdtemp(join(tmpdir(), 'marovinta-activity-'));
  // The print page goes to the system's default program: here a script that keeps a copy of it.
  const opener = join(folder, 'open.sh');
  const printed = join(folder, 'printed.html');
  await writeFile(opener, `#!/bin/sh\ncp "$1" '${printed}'\n`);
  await chmod(opener, 0o755);

  fakes = await startFakePeers({ schoolPort: SCHOOL_PORT });
  const app = await startMarovinta({ env: { MAROVINTA_OPENER: opener } });
  program = app;
  await signInToSchool(page, app.url, fakes.schoolUrl);
  await seedSchoolClass(app, STUDENTS);

  await openActivityLog(page);
  await page.getByLabel('계정 비밀번호').fill('wrong-password');
  await page.getByRole('button', { name: '잠금 해제' }).click();
  await expect(page.getByRole('alert')).toHaveText('비밀번호가 올바르지 않습니다.');
  await expect(page.getByRole('table')).toHaveCount(0);
  await expect(page.getByText('김*늘')).toHaveCount(0);

  await page.getByLabel('계정 비밀번호').fill(SCHOOL_TEACHER.password);
  await page.getByRole('button', { name: '잠금 해제' }).click();
  await expect(page.getByRole('heading', { name: '활동 기록 (감사 로그)' })).toBeVisible();
  const rows = page.getByRole('table').getByRole('row');
  await expect(rows).toHaveCount(3);
  await expect(rows.nth(1)).toContainText('학생 추가');
  await expect(rows.nth(1)).toContainText('3학년 2반 2번 이*다');
  await expect(rows.nth(2)).toContainText('3학년 2반 1번 김*늘');
  await expect(rows.nth(2)).toContainText('****');
  await expect(page.getByText('김하늘')).toHaveCount(0);
  await expect(page.getByText('총 2건 중 1-2건 표시')).toBeVisible();

  // Times in the computer's own date and time, in the Korean form.
  await expect(rows.nth(1).getByRole('cell').nth(1)).toHaveText(/^\d{4}\. \d{1,2}\. \d{1,2}\. (오전|오후) \d{1,2}:\d\d:\d\d$/);

  // The search narrows the list; the date range of today (the day the screen shows) keeps both, that of
  // yesterday none.
  await page.getByLabel('작업/내용 검색').fill('이*다');
  await expect(rows).toHaveCount(2);
  await page.getByRole('button', { name: '필터 초기화' }).click();
  await expect(rows).toHaveCount(3);
  const day = (offset: number) =>
    page.evaluate((back) => {
      const d = new Date(Date.now() - back * 86_400_000);
      return `${String(d.getFullYear())}-${String(d.getMonth() + 1).padStart(2, '0')}-${String(d.getDate()).padStart(2, '0')}`;
    }, offset);
  await page.getByLabel('시작일').fill(await day(1));
  await page.getByLabel('종료일').fill(await day(1));
  await expect(page.getByText('조건에 일치하는 활동 기록이 없습니다.')).toBeVisible();
  await page.getByLabel('시작일').fill(await day(0));
  await page.getByLabel('종료일').fill(await day(0));
  await expect(rows).toHaveCount(3);
  await expect(page.getByLabel('시작일')).toHaveJSProperty('value', await day(0));
  // The browser runs in Korean, so its date fields read as a Korean teacher's do (year. month. day.).
  await saveScreenshot(page, 'activity-log-date-range');
  await page.getByRole('button', { name: '필터 초기화' }).click();
  await expect(rows).toHaveCount(3);

  for (const size of WINDOW_SIZES) {
    await page.setViewportSize({ width: size.width, height: size.height });
    await expectReachable(page, page.getByRole('button', { name: 'Excel 내보내기' }));
    await saveScreenshot(page, `activity-log-${size.name}`);
  }

  const csvPath = join(folder, 'activity.csv');
  await app.answerDialogs(csvPath);
  await page.getByRole('button', { name: 'Excel 내보내기' }).click();
  await expect(page.getByText('Excel(CSV) 내보내기가 완료되었습니다. (개인정보 마스킹 처리됨)')).toBeVisible();
  const csv = await readFile(csvPath, 'utf8');
  const lines = csv.split('\n');
  expect(lines[0]).toBe('\uFEFF번호(No),발생 시각(Time),작업명(Action),대상 ID(Resource ID),상세 내용(Details)');
  expect(lines).toHaveLength(3);
  expect(lines[1]).toMatch(/^1,\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ,학생 추가,\*\*\*\*,"3학년 2반 2번 이\*다"$/);
  expect(csv).not.toContain('김하늘');

  await page.getByRole('button', { name: '인쇄 / PDF' }).click();
  await expect(page.getByText('인쇄 페이지가 성공적으로 열렸습니다. (개인정보 마스킹 처리됨)')).toBeVisible();
  await expect.poll(async () => readFile(printed, 'utf8').catch(() => '')).toContain('활동 감사 기록 보고서');
  const html = await readFile(printed, 'utf8');
  expect(html).toContain('<td>3학년 2반 1번 김*늘</td>');
  expect(html).toContain('대상 건수: 2건');
  expect(html).not.toContain('김하늘');
});
