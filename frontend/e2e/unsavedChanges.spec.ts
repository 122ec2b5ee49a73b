// Typed text that is not saved yet, against the real program in personal mode: the counselling form (another
// student, another page), the subject screen's base sentences (while the store refuses them), the feedback
// form and the settings' profile each ask before they are left; "취소" keeps the text, agreeing drops it,
// and a saved or untouched form lets the teacher go without a question.
import { test, expect, type Page } from '@playwright/test';
import { saveScreenshot } from './artifacts.ts';
import { startFakePeers, type FakePeers } from './fakePeers.ts';
import { field, freePort, openStudentPage, preparePersonalTeacher, signInWithPassword, TEACHER } from './helpers.ts';
import { startMarovinta, type Marovinta } from './marovinta.ts';
import { expectReachable, expectWholeWordButtons, WINDOW_SIZES } from './windowSizes.ts';

const UNSAVED = '저장하지 않은 내용이 있습니다. 이 화면을 떠나시겠습니까?';
const CLASS = [
  { id: 'st-1', number: 1, name: '김하늘', grade: 3, class_num: 2, is_active: true },
  { id: 'st-2', number: 2, name: '이바다', grade: 3, class_num: 2, is_active: true },
];

let program: Marovinta | null = null;
let fakes: FakePeers | null = null;

test.afterEach(async () => {
  await program?.stop();
  program = null;
  await fakes?.stop();
  fakes = null;
});

/** Every question the page asks, answered by `answers` in turn ("dismiss" is the dialog's 취소). */
function answerQuestions(page: Page) {
  const asked: string[] = [];
  const answers: ('accept' | 'dismiss')[] = [];
  page.on('dialog', (dialog) => {
    asked.push(dialog.message());
    void (answers.shift() === 'accept' ? dialog.accept() : dialog.dismiss());
  });
  return {
    asked,
    next: (answer: 'accept' | 'dismiss') => {
      answers.push(answer);
    },
  };
}

const menu = (page: Page) => page.getByRole('navigation', { name: '메뉴' });

test('each form with typed text asks before it is left and keeps the text on 취소', async ({ page }) => {
  test.setTimeout(120_000);
  fakes = await startFakePeers();
  const app = await startMarovinta({
    env: { PERSONAL_SYNC_SERVER_URL: `http://127.0.0.1:${String(await freePort())}`, ENDPOINTS_METADATA_URL: fakes.metadataUrl },
  });
  program = app;
  await preparePersonalTeacher(app, TEACHER.school, CLASS);
  const questions = answerQuestions(page);
  await signInWithPassword(page, app.url);

  // ---- Counselling: another student, then another page.
  await openStudentPage(page, '상담 및 관찰 기록', page.getByRole('heading', { name: '상담 및 관찰 기록 학생목록' }));
  await page.getByRole('button', { name: '1 김하늘' }).click();
  await page.getByRole('button', { name: '새 상담 및 관찰 기록 추가' }).click();
  const note = page.getByLabel('내용');
  await note.fill('쉬는 시간에 친구와 다툰 일로 상담함.');
  questions.next('dismiss');
  await page.getByRole('button', { name: '2 이바다' }).click();
  await expect.poll(() => questions.asked.length).toBe(1);
  await expect(page.getByRole('heading', { name: '김하늘 학생 상담 및 관찰 기록' })).toBeVisible();
  await expect(note).toHaveValue('쉬는 시간에 친구와 다툰 일로 상담함.');
  questions.next('dismiss');
  await menu(page).getByRole('button', { name: '생활기록', exact: true }).click();
  await expect.poll(() => questions.asked.length).toBe(2);
  await expect(page.getByRole('heading', { name: '상담 및 관찰 기록', level: 1 })).toBeVisible();
  await expect(note).toHaveValue('쉬는 시간에 친구와 다툰 일로 상담함.');
  for (const size of WINDOW_SIZES) {
    await page.setViewportSize({ width: size.width, height: size.height });
    await expectReachable(page, page.getByRole('button', { name: '저장하기' }));
    await expectWholeWordButtons(page);
    await saveScreenshot(page, `unsaved-counseling-${size.name}`);
  }
  await page.setViewportSize({ width: 1280, height: 800 });
  // Agreeing drops the text and shows the other student.
  questions.next('accept');
  await page.getByRole('button', { name: '2 이바다' }).click();
  await expect(page.getByRole('heading', { name: '이바다 학생 상담 및 관찰 기록' })).toBeVisible();
  await expect(note).toHaveCount(0);
  expect(questions.asked).toEqual([UNSAVED, UNSAVED, UNSAVED]);

  // ---- Subject base sentences: while the store refuses them they are not saved, so leaving asks.
  let refused = 0;
  await page.route('**/api/op/SaveSubjectTemplate', (route) => {
    refused += 1;
    return route.fulfill({ json: { error: '저장 실패' } });
  });
  await openStudentPage(page, '교과학습발달상황', page.getByRole('heading', { name: '교과학습발달상황', exact: true }));
  expect(questions.asked).toHaveLength(3);
  const sentence = page.getByLabel('기본 문장 1', { exact: true });
  await sentence.fill('글의 중심 생각을 파악함.');
  await expect.poll(() => refused).toBeGreaterThan(0);
  questions.next('dismiss');
  await menu(page).getByRole('button', { name: '상담 및 관찰 기록', exact: true }).click();
  await expect.poll(() => questions.asked.length).toBe(4);
  await expect(sentence).toHaveValue('글의 중심 생각을 파악함.');
  // Once the store takes them, leaving asks nothing.
  await page.unroute('**/api/op/SaveSubjectTemplate');
  await sentence.fill('글의 중심 생각을 파악하여 요약함.');
  await expect.poll(async () => JSON.stringify(await app.callOp('GetSubjectTemplate', 3, 2, '국어'))).toContain('요약함');
  await menu(page).getByRole('button', { name: '상담 및 관찰 기록', exact: true }).click();
  await expect(page.getByRole('heading', { name: '상담 및 관찰 기록', level: 1 })).toBeVisible();
  expect(questions.asked).toHaveLength(4);

  // ---- Feedback: a typed report.
  const feedbackEntry = menu(page).getByRole('button', { name: '의견/오류 접수', exact: true });
  await openStudentPage(page, '의견/오류 접수', page.getByRole('heading', { name: '의견/오류 접수', level: 2 }), undefined, '지원');
  await page.getByLabel('제목').fill('출결 저장이 안 됩니다');
  questions.next('dismiss');
  await page.getByRole('button', { name: '설정' }).click();
  await expect.poll(() => questions.asked.length).toBe(5);
  await expect(page.getByLabel('제목')).toHaveValue('출결 저장이 안 됩니다');
  for (const size of WINDOW_SIZES) {
    await page.setViewportSize({ width: size.width, height: size.height });
    await expectReachable(page, page.getByRole('button', { name: '접수하기' }));
    await saveScreenshot(page, `unsaved-feedback-${size.name}`);
  }
  await page.setViewportSize({ width: 1280, height: 800 });
  questions.next('accept');
  await page.getByRole('button', { name: '설정' }).click();
  await expect(page.getByRole('heading', { name: '설정', level: 1 })).toBeVisible();
  expect(questions.asked).toHaveLength(6);

  // ---- Settings: the profile's name changed but not saved.
  await expect(field(page, '이름')).toHaveValue(TEACHER.name);
  await feedbackEntry.click();
  await expect(page.getByRole('heading', { name: '의견/오류 접수', level: 2 })).toBeVisible();
  expect(questions.asked).toHaveLength(6);
  await page.getByRole('button', { name: '설정' }).click();
  await field(page, '이름').fill('박마로');
  questions.next('dismiss');
  await feedbackEntry.click();
  await expect.poll(() => questions.asked.length).toBe(7);
  await expect(field(page, '이름')).toHaveValue('박마로');
  questions.next('accept');
  await feedbackEntry.click();
  await expect(page.getByRole('heading', { name: '의견/오류 접수', level: 2 })).toBeVisible();
  expect(await app.callOp('GetPersonalProfile')).toMatchObject({ name: TEACHER.name });
  expect(questions.asked).toEqual(Array.from({ length: 8 }, () => UNSAVED));
});
