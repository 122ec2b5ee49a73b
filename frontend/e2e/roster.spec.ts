// The roster screen against the real program: students added by the dialog, two more classes imported
// from a spreadsheet, one edited and one deleted, the consent letters printed with one QR code per
// student, the roster saved to a backup file and brought back after a class was emptied, and the
// behaviour-opinion screen listing the class.
import { test, expect, type Page } from '@playwright/test';
import ExcelJS from 'exceljs';
import { chmod, mkdtemp, readFile, readdir, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { execFileSync } from 'node:child_process';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { startFakePeers, type FakePeers } from './fakePeers.ts';
import {
  answerNextDialog, freePort, openOpinionScreen, openStudentPage, personalProfile, postJson, signInWithEmail, signInWithPassword, TEACHER,
} from './helpers.ts';
import { startMarovinta, type Marovinta } from './marovinta.ts';
import { saveScreenshot } from './artifacts.ts';
import { WINDOW_SIZES } from './windowSizes.ts';

let program: Marovinta | null = null;
let scratch: string | null = null;
let second: Marovinta | null = null;
let peers: FakePeers | null = null;

test.afterEach(async () => {
  await program?.stop();
  program = null;
  await second?.stop();
  second = null;
  await peers?.stop();
  peers = null;
  if (scratch !== null) await rm(scratch, { recursive: true, force: true });
  scratch = null;
});

async function twoClassWorkbook(file: string): Promise<void> {
  const book = new ExcelJS.Workbook();
  const sheet = book.addWorksheet('명단');
  sheet.addRow(['학년', '반', '번', '이름', '성별', '연락처1']);
  const names = ['강가람', '노나래', '도다솜', '류라온', '문마루', '박바다'];
  names.forEach((name, i) => sheet.addRow([3, i < 3 ? 3 : 4, (i % 3) + 1, name, i % 2 === 0 ? '남' : '여', '010-1000-000' + String(i)]));
  await writeFile(file, new Uint8Array(await book.xlsx.writeBuffer()));
}

async function chooseClass(page: Page, grade: number, classNum: number): Promise<void> {
  await page.getByLabel('학년 선택').selectOption(String(grade));
  await page.getByLabel('반 선택').selectOption(String(classNum));
}

async function shootBothSizes(page: Page, name: string): Promise<void> {
  for (const size of WINDOW_SIZES) {
    await page.setViewportSize({ width: size.width, height: size.height });
    await saveScreenshot(page, `${name}-${size.name}`);
  }
  await page.setViewportSize({ width: 1280, height: 800 });
}

async function confirmToast(page: Page): Promise<void> {
  await page.getByRole('button', { name: '삭제', exact: true }).click();
}

test('a class by hand, two by spreadsheet, edit, delete, letters, backup file and the opinion screen', async ({ page }) => {
  scratch = await mkdtemp(join(tmpdir(), 'marovinta-roster-'));
  const printed = join(scratch, 'printed');
  const opener = join(scratch, 'open.sh');
  await writeFile(opener, `#!/bin/sh\nmkdir -p '${printed}' && cp "$1" '${printed}/'\n`);
  await chmod(opener, 0o755);
  const app = await startMarovinta({
    env: { MAROVINTA_OPENER: opener, PERSONAL_SYNC_SERVER_URL: `http://127.0.0.1:${String(await freePort())}` },
  });
  program = app;
  await app.callOp('SetAppMode', 'personal');
  await app.callOp('SavePersonalProfile', personalProfile({ school_name: TEACHER.school, grade: 3, class_num: 2 }));

  await signInWithPassword(page, app.url);
  await openStudentPage(page, '학생관리', page.getByText('관리할 학급'));
  await expect(page.getByText('등록된 학생이 없습니다.')).toBeVisible();

  // Three students by the dialog.
  for (const [number, name] of [['1', '김하나'], ['2', '이두리'], ['3', '최세찬']] as const) {
    await page.getByRole('button', { name: '학생 1명 추가' }).click();
    const dialog = page.getByRole('dialog', { name: '학생 추가' });
    await dialog.getByLabel('번호').fill(number);
    await dialog.getByLabel('이름').fill(name);
    if (number === '1') await shootBothSizes(page, 'roster-add-dialog');
    await dialog.getByRole('button', { name: '등록', exact: true }).click();
    await expect(dialog).toBeHidden();
  }
  await expect(page.getByTestId(/^roster-row-/)).toHaveCount(3);

  // Six more in two classes from one spreadsheet.
  const workbook = join(scratch, '명단.xlsx');
  await twoClassWorkbook(workbook);
  await page.locator('input[type=file]').setInputFiles(workbook);
  const preview = page.getByRole('dialog', { name: '반별 미리보기' });
  // The workbook library is loaded on first use: on a busy machine that takes a while.
  await expect(preview.getByText('3학년 3반 · 3명')).toBeVisible({ timeout: 30_000 });
  await expect(preview.getByText('3학년 4반 · 3명')).toBeVisible();
  await shootBothSizes(page, 'roster-import-preview');
  await preview.getByRole('button', { name: '이대로 등록' }).click();
  await expect(page.getByText('총 6명 중 6명 등록 완료 / 0명 건너뜀')).toBeVisible();
  await expect(page.getByRole('button', { name: '3학년 3반 · 전담', exact: true })).toBeVisible();
  await expect(page.getByRole('button', { name: '3학년 4반 · 전담', exact: true })).toBeVisible();
  expect(await app.callOp('CountLocalStudents')).toBe(9);

  // Edit one, delete another, in class 3-2.
  await chooseClass(page, 3, 2);
  await expect(page.getByTestId(/^roster-row-/)).toHaveCount(3);
  await page.getByLabel('이두리 선택').check();
  await page.getByRole('button', { name: '수정', exact: true }).click();
  const edit = page.getByRole('dialog', { name: '학생 정보 수정' });
  await edit.getByLabel('이름').fill('이두리나');
  await edit.getByRole('button', { name: '정보 수정완료' }).click();
  await expect(page.getByRole('cell', { name: '이두리나', exact: true })).toBeVisible();
  await page.getByLabel('이두리나 선택').uncheck();
  await page.getByLabel('최세찬 선택').check();
  await expect(page.getByRole('dialog', { name: '학생 정보 수정' })).toBeHidden();
  await page.getByRole('button', { name: '선택 삭제' }).click();
  await confirmToast(page);
  await expect(page.getByTestId(/^roster-row-/)).toHaveCount(2);
  await shootBothSizes(page, 'roster-class');

  // Consent letters: one QR per student on the print page, drawn in the page.
  await page.getByRole('button', { name: '동의 안내장 (QR)' }).click();
  const letters = page.getByRole('dialog', { name: '📢 학부모 동의 안내장 일괄 배부' });
  await shootBothSizes(page, 'roster-letters-dialog');
  await letters.getByRole('button', { name: '인쇄 (A4)' }).click();
  await expect.poll(async () => (await readdir(printed).catch(() => [])).length).toBe(1);
  const [pageFile] = await readdir(printed);
  const html = await readFile(join(printed, pageFile ?? ''), 'utf8');
  expect(html.match(/class="student-qr"/g)).toHaveLength(2);
  expect(html).toContain('이두리나');
  expect(html).not.toMatch(/src="https?:/);
  await letters.getByRole('button', { name: '닫기' }).click();

  // The roster to a backup file, class 3-3 emptied, the file brought back.
  const backup = join(scratch, 'roster.mvt');
  await app.answerDialogs(backup);
  await page.getByRole('button', { name: '명단 백업 파일 저장' }).click();
  await expect(page.getByText('학생 8명 정보를 암호화하여 저장했습니다.')).toBeVisible();
  await chooseClass(page, 3, 3);
  await expect(page.getByTestId(/^roster-row-/)).toHaveCount(3);
  await page.getByRole('checkbox', { name: '전체 선택' }).check();
  await page.getByRole('button', { name: '전체 삭제' }).click();
  await confirmToast(page);
  await expect(page.getByText('등록된 학생이 없습니다.')).toBeVisible();
  await app.answerDialogs(backup);
  answerNextDialog(page);
  await page.getByRole('button', { name: '명단 백업 파일 불러오기' }).click();
  await expect(page.getByText('학생 8명 정보를 복구했습니다.')).toBeVisible();
  await expect(page.getByTestId(/^roster-row-/)).toHaveCount(3);

  // The record screens see the class.
  await openOpinionScreen(page);
  await expect(page.getByText('김하나', { exact: true })).toBeVisible();
  await expect(page.getByText('이두리나', { exact: true })).toBeVisible();
});

test('personal mode: students added on one computer come back on a fresh one, pulled twice without duplicates', async ({ page, browser }) => {
  peers = await startFakePeers();
  const env = { PERSONAL_SYNC_SERVER_URL: peers.syncUrl };
  const first = await startMarovinta({ env });
  program = first;
  expect(await first.callOp('PersonalSignup', TEACHER.normalizedEmail, TEACHER.password, TEACHER.name)).toMatchObject({ success: true });
  await signInWithEmail(page, first.url);
  await page.getByLabel('인증 코드').fill('123456');
  await page.getByRole('button', { name: '인증 완료 및 로그인' }).click();
  await expect(page.getByRole('heading', { name: `안녕하세요, ${TEACHER.name}` })).toBeVisible();
  await openStudentPage(page, '학생관리', page.getByText('관리할 학급'));
  await chooseClass(page, 5, 1);
  for (const [number, name] of [['1', '한가을'], ['2', '서겨울']] as const) {
    await page.getByRole('button', { name: '학생 1명 추가' }).click();
    const dialog = page.getByRole('dialog', { name: '학생 추가' });
    await dialog.getByLabel('번호').fill(number);
    await dialog.getByLabel('이름').fill(name);
    const pushed = page.waitForResponse((response) => response.url().endsWith('/api/op/PushPersonalSync'));
    await dialog.getByRole('button', { name: '등록', exact: true }).click();
    expect(await (await pushed).json()).toMatchObject({ result: { success: true } });
  }

  const fresh = await startMarovinta({ env });
  second = fresh;
  const other = await browser.newPage();
  const pulled = other.waitForResponse((response) => response.url().endsWith('/api/op/PullPersonalSync'));
  await signInWithEmail(other, fresh.url);
  expect(await (await pulled).json()).toMatchObject({ result: { success: true, message: '학생 데이터 복구 성공' } });
  await openStudentPage(other, '학생관리', other.getByText('관리할 학급'));
  await chooseClass(other, 5, 1);
  await expect(other.getByRole('cell', { name: '한가을', exact: true })).toBeVisible();
  await expect(other.getByRole('cell', { name: '서겨울', exact: true })).toBeVisible();
  expect(await fresh.callOp('PullPersonalSync')).toMatchObject({ success: true });
  expect(await fresh.callOp('CountLocalStudents')).toBe(2);
  await other.close();
});

/** A workbook from rows of cell texts, written by the test tool. */
function makeWorkbook(file: string, rows: string[][]): string {
  const frontend = resolve(dirname(fileURLToPath(import.meta.url)), '..');
  const tool = process.env.MAROVINTA_MAKE_WORKBOOK ?? resolve(frontend, '..', 'build', 'dev', 'tests', 'tools', 'make_workbook');
  execFileSync(tool, [file, JSON.stringify(rows)]);
  return file;
}

const CLASS_3_2 = [[1, '김하나'], [2, '이두리'], [3, '최세찬'], [4, '박네온'], [5, '정다섯']] as const;

test('refusals, dialogs, the device column and an import previewed with its changes and a snapshot', async ({ page }) => {
  test.setTimeout(120_000);
  scratch = await mkdtemp(join(tmpdir(), 'marovinta-roster-'));
  peers = await startFakePeers();
  const app = await startMarovinta({ env: { FORCE_SYNC_URL: peers.syncUrl, PERSONAL_SYNC_SERVER_URL: `http://127.0.0.1:${String(await freePort())}` } });
  program = app;
  await app.callOp('SetAppMode', 'personal');
  await app.callOp('SavePersonalProfile', {
    name: TEACHER.name, email: TEACHER.normalizedEmail, login_id: TEACHER.normalizedEmail,
    password: TEACHER.password, school_name: TEACHER.school, grade: 3, class_num: 2,
  });
  for (const [number, name] of CLASS_3_2)
    await app.callOp('InsertLocalStudent', JSON.stringify({ id: `local_${String(number)}`, number, name, grade: 3, class_num: 2, is_active: true }));
  // Without a school login the screen asks for the demo school's devices.
  await postJson(`${peers.syncUrl}/__fake/pin-status`, { school_code: 'demo_school', status: { '3_2_1_김하나': true } });

  const asked: string[] = [];
  page.on('request', (request) => { asked.push(request.url()); });
  await page.goto(app.url);
  await page.getByLabel('비밀번호').fill(TEACHER.password);
  await page.getByRole('button', { name: '로그인', exact: true }).click();
  await openStudentPage(page, '학생관리', page.getByText('관리할 학급'));
  await expect(page.getByTestId(/^roster-row-/)).toHaveCount(5);

  // The device column comes from the sync service through the core.
  await expect(page.getByTestId('roster-row-1').getByRole('button', { name: '등록완료' })).toBeVisible();
  await expect(page.getByTestId('roster-row-2').getByText('등록필요')).toBeVisible();

  // Hand entry: out-of-range number, over-long name and a number taken, each refused with its reason.
  await page.getByRole('button', { name: '학생 1명 추가' }).click();
  const add = page.getByRole('dialog', { name: '학생 추가' });
  for (const [number, name, message] of [
    ['12345678901234567890', '새학생', '번호는 1부터 99까지의 숫자로 입력해 주세요.'],
    ['100', '새학생', '번호는 1부터 99까지의 숫자로 입력해 주세요.'],
    ['6', '가'.repeat(256), '이름은 255자 이내로 입력해 주세요.'],
    ['2', '새학생', '같은 반에 이미 2번 이두리 학생이 있습니다.'],
  ] as const) {
    await add.getByLabel('번호').fill(number);
    await add.getByLabel('이름').fill(name);
    await add.getByRole('button', { name: '등록', exact: true }).click();
    await expect(add.getByRole('alert')).toHaveText(message);
  }
  await shootBothSizes(page, 'roster-add-refused');
  // The two buttons stand apart.
  const cancelBox = await add.getByRole('button', { name: '취소' }).boundingBox();
  const registerBox = await add.getByRole('button', { name: '등록', exact: true }).boundingBox();
  expect((registerBox?.x ?? 0) - ((cancelBox?.x ?? 0) + (cancelBox?.width ?? 0))).toBeGreaterThanOrEqual(6);
  await page.keyboard.press('Escape');
  await expect(add).toBeHidden();
  expect(await app.callOp('CountLocalStudents')).toBe(5);

  // Ticking a box opens nothing; the edit dialog refuses a taken number.
  await page.getByLabel('김하나 선택').check();
  await expect(page.getByRole('dialog')).toHaveCount(0);
  await page.getByRole('button', { name: '수정', exact: true }).click();
  const edit = page.getByRole('dialog', { name: '학생 정보 수정' });
  await edit.getByLabel('번호').fill('3');
  await edit.getByRole('button', { name: '정보 수정완료' }).click();
  await expect(edit.getByRole('alert')).toHaveText('같은 반에 이미 3번 최세찬 학생이 있습니다.');
  await page.keyboard.press('Escape');
  await expect(edit).toBeHidden();
  await page.getByLabel('김하나 선택').uncheck();

  // A workbook with three bad rows lists every bad cell and saves nothing.
  const bad = makeWorkbook(join(scratch, '잘못된명단.xlsx'), [
    ['학년', '반', '번호', '이름', '성별'],
    ['3', '2', '100', '가', '남'],
    ['3', '2', '7', '나', '?'],
    ['3', '2', '8', '다'.repeat(256), '여'],
  ]);
  await page.locator('input[type=file]').setInputFiles(bad);
  const outcome = page.locator('.roster-outcome');
  await expect(outcome).toContainText("2행 '번호' 열: 1부터 99까지의 정수로 적어 주세요 (입력값: 100)", { timeout: 30_000 });
  await expect(outcome).toContainText("3행 '성별' 열: 남 또는 여로 적어 주세요 (입력값: ?)");
  await expect(outcome).toContainText("4행 '이름' 열: 255자 이내로 적어 주세요");
  expect(await app.callOp('CountLocalStudents')).toBe(5);

  // A file of three rows: one kept, one renamed, one new; three students it lacks are to go.
  const file = makeWorkbook(join(scratch, '3학년2반.xlsx'), [
    ['학년', '반', '번호', '이름'],
    ['3', '2', '1', '김하나'],
    ['3', '2', '2', '이두리나'],
    ['3', '2', '6', '신입생'],
  ]);
  const previewOnce = async () => {
    await page.locator('input[type=file]').setInputFiles(file);
    const dialog = page.getByRole('dialog', { name: '반별 미리보기' });
    const section = dialog.getByRole('region', { name: '3학년 2반 · 3명' });
    await expect(section.getByText('새로 추가 1명')).toBeVisible();
    await expect(section).toContainText('6번 신입생');
    await expect(section.getByText('2번 이두리 → 이두리나')).toBeVisible();
    await expect(section.getByText('엑셀에 없는 3명은 삭제됩니다')).toBeVisible();
    await expect(section).toContainText('3번 최세찬, 4번 박네온, 5번 정다섯');
    return dialog;
  };
  let preview = await previewOnce();
  await shootBothSizes(page, 'roster-import-changes');
  await preview.getByRole('button', { name: '취소' }).click();
  await expect(preview).toBeHidden();
  expect(await app.callOp('CountLocalStudents')).toBe(5);
  expect(await app.callOp('GetLocalStudentBackupBatches')).toEqual([]);

  preview = await previewOnce();
  await preview.getByRole('button', { name: '이대로 등록' }).click();
  await expect(page.getByText('총 3명 중 3명 등록 완료 / 0명 건너뜀')).toBeVisible();
  await expect(page.getByTestId(/^roster-row-/)).toHaveCount(3);
  await expect(page.getByRole('cell', { name: '이두리나', exact: true })).toBeVisible();
  const batches = await app.callOp('GetLocalStudentBackupBatches') as { reason: string; student_count: number; classes: string }[];
  expect(batches).toEqual([expect.objectContaining({ reason: 'excel_import', student_count: 5, classes: '3-2' })]);
  await shootBothSizes(page, 'roster-after-import');

  // Personal mode asks no school route and nothing outside the program but through it.
  expect(asked.filter((url) => url.includes('/api/core/users') || url.includes('/api/sync/'))).toEqual([]);
});
