// The record-items screen against the real program in school mode: a NEIS volunteer workbook made here
// previews with each row matched to its student, imports, an entry is added and another removed, and the
// local NEIS bridge serves the students' volunteer lines in number order.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { test, expect, type Page } from '@playwright/test';
import { saveScreenshot } from './artifacts.ts';
import { startFakePeers, type FakePeers } from './fakePeers.ts';
import { acceptEveryDialog, bridgeGet, freePort, openStudentPage, SCHOOL_TEACHER, signInToSchool } from './helpers.ts';
import { startMarovinta, type Marovinta } from './marovinta.ts';

const SCHOOL_PORT = 5200;
const FRONTEND_DIR = resolve(dirname(fileURLToPath(import.meta.url)), '..');
let program: Marovinta | null = null;
let fakes: FakePeers | null = null;
let workDir = '';

test.beforeEach(() => {
  workDir = mkdtempSync(join(tmpdir(), 'marovinta-record-items-'));
});

test.afterEach(async () => {
  await program?.stop();
  program = null;
  await fakes?.stop();
  fakes = null;
  rmSync(workDir, { recursive: true, force: true });
});

/** A workbook as NEIS exports volunteer work: a title row, a blank row, then the header and the rows. */
function volunteerWorkbook(rows: string[][]): string {
  const file = join(workDir, '봉사활동실적.xlsx');
  const tool = process.env.MAROVINTA_MAKE_WORKBOOK ?? resolve(FRONTEND_DIR, '..', 'build', 'dev', 'tests', 'tools', 'make_workbook');
  execFileSync(tool, [file, JSON.stringify(rows)]);
  return file;
}

async function chooseStudent(page: Page, label: string) {
  await page.getByLabel('학생', { exact: true }).selectOption({ label });
}

test('a NEIS volunteer workbook previews, imports and reaches NEIS through the bridge', async ({ page }) => {
  test.setTimeout(90_000);
  fakes = await startFakePeers({ schoolPort: SCHOOL_PORT });
  const bridgePort = await freePort();
  const app = await startMarovinta({ env: { MAROVINTA_NEIS_BRIDGE_PORT: String(bridgePort) } });
  program = app;
  await signInToSchool(page, app.url, fakes.schoolUrl);
  await page.setViewportSize({ width: 1280, height: 800 });

  const heading = page.getByRole('heading', { name: '목록형 기재 (수상·자격증·독서·봉사)' });
  await openStudentPage(page, '수상·자격·독서·봉사', heading, SCHOOL_TEACHER.password);
  await expect(page.getByText('학생을 선택하세요.')).toBeVisible();
  await expect(page.getByRole('option', { name: '3 박가람' })).toHaveCount(1);

  const workbook = volunteerWorkbook([
    ['2026학년도 봉사활동실적'],
    [],
    ['번호', '성명', '봉사일자', '장소 또는 주관기관', '활동내용', '시간'],
    ['3', '박가람', '2026-4-2', '시립도서관', '도서 정리', '2시간'],
    ['1', '김하늘\u00a0', '2026.04.01', '구청', '환경정화', '4시간'],
    ['', '홍길동', '2026.04.03', '', '급식 도우미', '1시간'],
  ]);

  await page.getByRole('tab', { name: '봉사 실적' }).click();
  const chooser = page.waitForEvent('filechooser');
  await page.getByRole('button', { name: '📥 NEIS 봉사활동실적 엑셀 불러오기' }).click();
  await (await chooser).setFiles(workbook);

  const dialog = page.getByRole('dialog', { name: 'NEIS 봉사활동실적 가져오기' });
  await expect(dialog.getByText('매칭 2건')).toBeVisible();
  await expect(dialog.getByText('미매칭 1건 (가져오기 제외)')).toBeVisible();
  const rows = dialog.getByRole('row');
  await expect(rows).toHaveCount(4);
  await expect(rows.nth(1)).toContainText('3-2 3번 박가람');
  await expect(rows.nth(2)).toContainText('3-2 1번 김하늘');
  await expect(rows.nth(3)).toContainText('미매칭');
  await saveScreenshot(page, 'record-items-import-1280');

  const alerts = acceptEveryDialog(page);
  await dialog.getByRole('button', { name: '확인' }).click();
  await expect(dialog).toBeHidden();
  await expect.poll(() => alerts).toEqual(['2건 추가, 0건 건너뜀']);

  // The imported entry shows as its NEIS line; one more is added by hand and removed again.
  await chooseStudent(page, '1 김하늘');
  const panel = page.getByRole('region', { name: '봉사활동 실적' });
  await expect(panel.getByText('환경정화 4시간 (구청)')).toBeVisible();
  await expect(panel.getByTestId('neis-badge')).toContainText('byte');
  await panel.getByLabel('활동내용').fill('교실 화단 가꾸기');
  await panel.getByLabel('시간(예: 4시간)').fill('1시간');
  await panel.getByLabel('장소/주관').press('Enter');
  await expect(panel.getByText('교실 화단 가꾸기 1시간')).toBeVisible();
  await expect(panel.getByLabel('활동내용')).toHaveValue('');
  await panel.getByRole('listitem').filter({ hasText: '환경정화' }).getByRole('button', { name: '삭제' }).click();
  await expect(panel.getByText('환경정화 4시간 (구청)')).toBeHidden();

  // Other item types keep their own lists for the same student.
  await page.getByRole('tab', { name: '수상경력' }).click();
  await expect(page.getByRole('region', { name: '수상경력 (교내상만)' }).getByText('등록된 항목이 없습니다.')).toBeVisible();
  await expect(page.getByRole('region', { name: '수상경력 (교내상만)' }).getByRole('button', { name: '추가', exact: true })).toBeDisabled();
  await page.getByRole('tab', { name: '봉사 실적' }).click();

  await page.setViewportSize({ width: 900, height: 600 });
  await saveScreenshot(page, 'record-items-900');

  const served = await bridgeGet(bridgePort, '/api/neis/opinions?type=volunteer');
  expect(served.status).toBe(200);
  expect(JSON.parse(served.body)).toEqual([
    { number: 1, name: '김하늘', text: '교실 화단 가꾸기 1시간' },
    { number: 3, name: '박가람', text: '도서 정리 2시간 (시립도서관)' },
  ]);

  // The same workbook again adds nothing.
  const again = page.waitForEvent('filechooser');
  await page.getByRole('button', { name: '📥 NEIS 봉사활동실적 엑셀 불러오기' }).click();
  await (await again).setFiles(workbook);
  await dialog.getByRole('button', { name: '확인' }).click();
  await expect.poll(() => alerts.at(-1)).toBe('1건 추가, 1건 건너뜀');
});
