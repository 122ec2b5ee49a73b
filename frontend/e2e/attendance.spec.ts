// The attendance screen against the real program in school mode with the fake school server: the class
// comes from the server, a Friday-to-Tuesday illness registers three school days, its reason changes,
// the remarks are staged and read back through the local NEIS bridge, and shortening the event by a day
// (and deleting another event) changes what the bridge serves.
import { test, expect, type Page } from '@playwright/test';
import { saveScreenshot } from './artifacts.ts';
import { startFakePeers, type FakePeers } from './fakePeers.ts';
import { answerNextDialog, bridgeGet, freePort, openStudentPage, SCHOOL_TEACHER, seedSchoolClass, signInToSchool } from './helpers.ts';
import { startMarovinta, type Marovinta } from './marovinta.ts';

// The fake school server's teacher and its class (grade 3, class 2: 김하늘, 이바다, 박가람).
const TEACHER = SCHOOL_TEACHER;
const SCHOOL_PORT = 5200;

let program: Marovinta | null = null;
let fakes: FakePeers | null = null;

test.afterEach(async () => {
  await program?.stop();
  program = null;
  await fakes?.stop();
  fakes = null;
});

async function servedRemarks(port: number): Promise<unknown> {
  const served = await bridgeGet(port, '/api/neis/opinions?type=attendance');
  expect(served.status).toBe(200);
  return JSON.parse(served.body) as unknown;
}

async function openScreen(page: Page): Promise<void> {
  await openStudentPage(page, '출결', page.getByRole('navigation', { name: '월 선택' }), TEACHER.password);
}

async function register(page: Page, student: string, kind: string, first: string, last: string, reason: string, days: number) {
  await page.getByRole('button', { name: '출결 등록', exact: true }).click();
  const dialog = page.getByRole('dialog', { name: '📅 출결 등록' });
  await dialog.getByLabel('학생').selectOption({ label: student });
  await dialog.getByLabel('결석 유형').selectOption(kind);
  await dialog.getByLabel('시작일').fill(first);
  await dialog.getByLabel('종료일').fill(last);
  await dialog.getByLabel('사유').fill(reason);
  await expect(dialog.getByRole('status')).toHaveText(`총 결석 예상 일수: ${String(days)}일 (주말/공휴일 제외)`);
  return dialog;
}

test('a Friday-to-Tuesday illness is three school days, and NEIS gets its remark as it changes', async ({ page }) => {
  test.setTimeout(90_000);
  fakes = await startFakePeers({ schoolPort: SCHOOL_PORT });
  const bridgePort = await freePort();
  const app = await startMarovinta({ env: { MAROVINTA_NEIS_BRIDGE_PORT: String(bridgePort) } });
  program = app;
  await signInToSchool(page, app.url, fakes.schoolUrl);

  // Only two of the class are on this computer; the screen brings the third from the school server.
  await seedSchoolClass(app, [
    { id: 'st-1', number: 1, name: '김하늘', grade: 3, class_num: 2, is_active: true },
    { id: 'st-2', number: 2, name: '이바다', grade: 3, class_num: 2, is_active: true },
  ]);

  await page.setViewportSize({ width: 1280, height: 800 });
  await openScreen(page);
  await page.getByRole('navigation', { name: '월 선택' }).getByRole('button', { name: '4월', exact: true }).click();
  await expect(page.getByText('해당 월에 등록된 출결/결석 내역이 없습니다.')).toBeVisible();
  await expect(page.getByText('우측 상단의 [출결 등록] 버튼을 눌러 추가해보세요.')).toBeVisible();

  // The dialog opens with nobody chosen and records nothing until a student is picked.
  await page.getByRole('button', { name: '출결 등록', exact: true }).click();
  const unchosen = page.getByRole('dialog', { name: '📅 출결 등록' });
  await expect(unchosen.getByLabel('학생')).toHaveValue('');
  await expect(unchosen.getByLabel('학생').locator('option:checked')).toHaveText('학생 선택');
  await unchosen.getByRole('button', { name: '출결 등록' }).click();
  await expect(page.getByText('학생을 선택해주세요.')).toBeVisible();
  await expect(unchosen).toBeVisible();
  expect((await app.callOp('GetMonthAttendanceRecords', '2026-04')) ?? []).toEqual([]);
  await unchosen.getByRole('button', { name: '취소' }).click();

  // A weekend alone registers nothing.
  let dialog = await register(page, '1번 김하늘', '질병결석', '2026-04-11', '2026-04-12', '', 0);
  await dialog.getByRole('button', { name: '출결 등록' }).click();
  await expect(page.getByText('선택한 기간이 모두 주말(휴일)이어서 등록되지 않았습니다.')).toBeVisible();
  await dialog.getByRole('button', { name: '취소' }).click();

  // Friday 10 April to Tuesday 14 April: Friday, Monday and Tuesday.
  dialog = await register(page, '1번 김하늘', '질병결석', '2026-04-10', '2026-04-14', '독감', 3);
  await expect(dialog.getByRole('option', { name: '3번 박가람' })).toHaveCount(1);
  await saveScreenshot(page, 'attendance-register-1280');
  await dialog.getByRole('button', { name: '출결 등록' }).click();
  await expect(page.getByText('3일 치 출결이 정상 등록되었습니다.')).toBeVisible();
  await expect(dialog).toHaveCount(0);

  const kim = page.getByTestId('attendance-st-1');
  await expect(kim.getByRole('heading')).toHaveText('1번 김하늘');
  await expect(kim.getByRole('button', { name: '김하늘 기간 2026-04-10 ~ 2026-04-14' })).toBeVisible();
  await expect(kim.getByLabel('김하늘 일수')).toHaveValue('3');
  await expect(kim.getByLabel('김하늘 결석 유형')).toHaveValue('질병결석');
  const rows = (await app.callOp('GetMonthAttendanceRecords', '2026-04')) as { date: string; remark: string }[];
  expect(rows.map((row) => row.date).sort()).toEqual(['2026-04-10', '2026-04-13', '2026-04-14']);

  // The reason changes for every day of the event.
  const reason = kim.getByLabel('김하늘 사유');
  await expect(reason).toHaveValue('독감');
  await reason.fill('장염');
  await reason.press('Enter');
  await expect(page.getByText('비고가 저장되었습니다.')).toBeVisible();
  await expect.poll(async () => ((await app.callOp('GetSchoolYearRecords', 2026)) as { remark: string }[]).map((row) => row.remark))
    .toEqual(['장염', '장염', '장염']);

  // One day of off-campus learning for another student, with its yearly count and its papers.
  dialog = await register(page, '2번 이바다', '교외체험학습', '2026-04-15', '2026-04-15', '', 1);
  await expect(dialog.getByText('교외체험학습 최근 출결 지침 안내')).toBeVisible();
  await expect(dialog.getByText('해당 학생 현재 누적: 0일')).toBeVisible();
  await dialog.getByRole('button', { name: '출결 등록' }).click();
  await expect(page.getByText('1일 치 출결이 정상 등록되었습니다.')).toBeVisible();
  const lee = page.getByTestId('attendance-st-2');
  await expect(lee.getByText('누적: 1일')).toBeVisible();
  await expect(lee.getByLabel('이바다 사유')).toHaveValue('교외체험학습');
  await lee.getByRole('checkbox', { name: '신청서 제출' }).click();
  await expect(lee.getByRole('checkbox', { name: '신청서 제출' })).toBeChecked();
  await expect(kim.getByRole('checkbox', { name: '결석신고서 (또는 기타 증빙) 제출' })).not.toBeChecked();

  await page.getByRole('button', { name: '출결 특기사항 생성 → NEIS 버퍼' }).click();
  await expect(page.getByText('출결 특기사항 3명 생성 → NEIS 입력 버퍼에 반영(북마클릿 type=attendance).')).toBeVisible();
  expect(await servedRemarks(bridgePort)).toEqual([
    { number: 1, name: '김하늘', text: '질병결석 3일(장염)' },
    { number: 2, name: '이바다', text: '교외체험학습 1일(교외체험학습)' },
    { number: 3, name: '박가람', text: '개근' },
  ]);
  await saveScreenshot(page, 'attendance-month-1280');
  await page.setViewportSize({ width: 900, height: 600 });
  await saveScreenshot(page, 'attendance-month-900');

  // Shortening the event to Friday and Monday leaves two rows; the other event is deleted.
  await kim.getByRole('button', { name: '김하늘 기간 2026-04-10 ~ 2026-04-14' }).click();
  const edit = page.getByRole('dialog', { name: '📝 출결 기록 수정' });
  await expect(edit.getByLabel('학생')).toBeDisabled();
  await expect(edit.getByLabel('사유')).toHaveValue('장염');
  await edit.getByLabel('종료일').fill('2026-04-13');
  await expect(edit.getByRole('status')).toHaveText('총 결석 예상 일수: 2일 (주말/공휴일 제외)');
  await saveScreenshot(page, 'attendance-edit-900');
  await edit.getByRole('button', { name: '수정 완료' }).click();
  await expect(page.getByText('출결 기록이 수정되었습니다.')).toBeVisible();
  await expect(kim.getByRole('button', { name: '김하늘 기간 2026-04-10 ~ 2026-04-13' })).toBeVisible();
  await expect(kim.getByLabel('김하늘 일수')).toHaveValue('2');

  const asked = answerNextDialog(page);
  await lee.getByRole('button', { name: '이바다 2026-04-15 삭제' }).click();
  await expect(page.getByText('기록이 삭제되었습니다.')).toBeVisible();
  expect(asked()).toBe('해당 기록을 일괄 삭제(정상출석 처리)하시겠습니까?');
  await expect(lee).toHaveCount(0);

  await page.getByRole('button', { name: '출결 특기사항 생성 → NEIS 버퍼' }).click();
  await expect(page.getByText('출결 특기사항 3명 생성 → NEIS 입력 버퍼에 반영(북마클릿 type=attendance).').first()).toBeVisible();
  await expect.poll(() => servedRemarks(bridgePort)).toEqual([
    { number: 1, name: '김하늘', text: '질병결석 2일(장염)' },
    { number: 2, name: '이바다', text: '개근' },
    { number: 3, name: '박가람', text: '개근' },
  ]);

  // Counting the two days as one and a half shares it over both rows; the remark follows.
  const days = kim.getByLabel('김하늘 일수');
  await days.fill('1.5');
  await days.press('Enter');
  await expect(page.getByText('결석 일수가 수정되었습니다.')).toBeVisible();
  await expect(days).toHaveValue('1.5');
  expect(((await app.callOp('GetMonthAttendanceRecords', '2026-04')) as { counted_days: number }[]).map((row) => row.counted_days))
    .toEqual([0.75, 0.75]);
  await page.getByRole('button', { name: '출결 특기사항 생성 → NEIS 버퍼' }).click();
  await expect.poll(async () => ((await servedRemarks(bridgePort)) as { text: string }[])[0]?.text).toBe('질병결석 1.5일(장염)');
});
