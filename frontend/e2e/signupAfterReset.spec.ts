// A sign-up after "계정 초기화" against the real program and the loopback sync service: the account that
// last used this computer keeps its students; another account asks before a previous teacher's records
// are deleted, and "취소" keeps them and stores no session; an empty computer is prepared as always.
import { test, expect, type Page } from '@playwright/test';
import { startFakePeers, type FakePeers } from './fakePeers.ts';
import { fillSignup, TEACHER } from './helpers.ts';
import { startMarovinta, type Marovinta } from './marovinta.ts';

let app: Marovinta | null = null;
let peers: FakePeers | null = null;

test.afterEach(async () => {
  await app?.stop();
  app = null;
  await peers?.stop();
  peers = null;
});

const OTHER = { ...TEACHER, email: 'Park.Sora@School.example.kr', normalizedEmail: 'park.sora@school.example.kr', name: '박소라' };

const CLASS_3_2 = [
  { id: 'st-1', number: 1, name: '김하늘', grade: 3, class_num: 2, is_active: true },
  { id: 'st-2', number: 2, name: '이바다', grade: 3, class_num: 2, is_active: true },
];

/**
 * The teacher's computer: TEACHER's account signed in here last and left `students` on the roster; the
 * page then resets the account from the login screen and opens the sign-up form.
 */
async function resetComputer(page: Page, students: typeof CLASS_3_2): Promise<Marovinta> {
  peers = await startFakePeers();
  const started = await startMarovinta({ env: { PERSONAL_SYNC_SERVER_URL: peers.syncUrl } });
  app = started;
  await started.callOp('SetAppMode', 'personal');
  await started.callOp('SavePersonalProfile', {
    name: TEACHER.name,
    email: TEACHER.normalizedEmail,
    login_id: TEACHER.normalizedEmail,
    password: TEACHER.password,
    school_name: TEACHER.school,
  });
  await started.callOp('SavePersonalSession', { token: 'earlier-session', email: TEACHER.normalizedEmail, name: TEACHER.name });
  for (const student of students) await started.callOp('InsertLocalStudent', JSON.stringify(student));
  if (students.length > 0) await started.callOp('SaveOpinionRecord', 'st-1', '성실하게 참여함.');

  await page.goto(started.url);
  page.once('dialog', (dialog) => void dialog.accept());
  await page.getByRole('button', { name: '계정 초기화' }).click();
  await expect(page.getByRole('button', { name: '회원 가입', exact: true })).toBeVisible();
  return started;
}

async function enterCode(page: Page, teacher: typeof TEACHER): Promise<void> {
  await fillSignup(page, teacher);
  await page.getByLabel('인증 코드').fill('123456');
  await page.getByRole('button', { name: '인증 완료 및 로그인' }).click();
}

async function studentCount(program: Marovinta): Promise<number> {
  const answer = await program.callOp('GetLocalStudents', 0, 0);
  const list: unknown = typeof answer === 'string' ? JSON.parse(answer) : answer;
  return Array.isArray(list) ? list.length : -1;
}

/** Every question the page asks, answered with `accept`. */
function answerQuestions(page: Page, accept: boolean): string[] {
  const asked: string[] = [];
  page.on('dialog', (dialog) => {
    asked.push(dialog.message());
    void (accept ? dialog.accept() : dialog.dismiss());
  });
  return asked;
}

test('the same e-mail as the last account keeps the students without asking', async ({ page }) => {
  const program = await resetComputer(page, CLASS_3_2);
  const asked = answerQuestions(page, false);
  await enterCode(page, TEACHER);
  await expect(page.getByRole('heading', { name: `안녕하세요, ${TEACHER.name}` })).toBeVisible();
  expect(asked).toEqual([]);
  expect(await studentCount(program)).toBe(2);
  expect(JSON.stringify(await program.callOp('GetOpinionRecords'))).toContain('성실하게 참여함.');
});

test('another e-mail asks first: "취소" keeps everything and stores no session, confirming wipes', async ({ page }) => {
  const program = await resetComputer(page, CLASS_3_2);
  const asked = answerQuestions(page, false);
  await enterCode(page, OTHER);
  await expect.poll(() => asked).toEqual(['이 PC에 저장된 학생 2명과 기록이 삭제됩니다. 계속하시겠습니까?']);
  await expect(page.getByRole('button', { name: '인증 완료 및 로그인' })).toBeEnabled();
  expect(await studentCount(program)).toBe(2);
  expect(JSON.stringify(await program.callOp('GetOpinionRecords'))).toContain('성실하게 참여함.');
  expect(await program.callOp('GetPersonalSession')).not.toHaveProperty('token');
  expect(await program.callOp('HasPersonalCredentials')).toBe(false);

  page.removeAllListeners('dialog');
  const confirmed = answerQuestions(page, true);
  await page.getByRole('button', { name: '인증 완료 및 로그인' }).click();
  await expect(page.getByRole('heading', { name: `안녕하세요, ${OTHER.name}` })).toBeVisible();
  expect(confirmed).toHaveLength(1);
  expect(await studentCount(program)).toBe(0);
  expect(await program.callOp('GetPersonalSession')).toMatchObject({ email: OTHER.normalizedEmail });
});

test('another e-mail on a computer without records signs up without a question', async ({ page }) => {
  const program = await resetComputer(page, []);
  const asked = answerQuestions(page, false);
  await enterCode(page, OTHER);
  await expect(page.getByRole('heading', { name: `안녕하세요, ${OTHER.name}` })).toBeVisible();
  expect(asked).toEqual([]);
  expect(await program.callOp('GetPersonalSession')).toMatchObject({ email: OTHER.normalizedEmail });
});
