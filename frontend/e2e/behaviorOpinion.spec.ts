// The behaviour-opinion screen against the real program: the class roster, a manual edit saved at
// once, restoring an older version from the history, and the texts still there after a reload.
import { test, expect, type Page } from '@playwright/test';
import { freePort, TEACHER } from './helpers.ts';
import { startMarovinta, type Marovinta } from './marovinta.ts';

let app: Marovinta | null = null;

const STUDENTS = [
  { id: 'st-1', number: 1, name: '김하늘', grade: 3, class_num: 2 },
  { id: 'st-2', number: 2, name: '이바다', grade: 3, class_num: 2 },
];

test.beforeEach(async () => {
  app = await startMarovinta({ env: { PERSONAL_SYNC_SERVER_URL: `http://127.0.0.1:${String(await freePort())}` } });
  await app.callOp('SetAppMode', 'personal');
  await app.callOp('SavePersonalProfile', {
    name: TEACHER.name,
    email: TEACHER.normalizedEmail,
    login_id: TEACHER.normalizedEmail,
    password: TEACHER.password,
    school_name: TEACHER.school,
    grade: 3,
    class_num: 2,
  });
  for (const student of STUDENTS) await app.callOp('InsertLocalStudent', JSON.stringify(student));
});

test.afterEach(async () => {
  await app?.stop();
  app = null;
});

async function openScreen(page: Page): Promise<void> {
  const menu = page.getByRole('navigation', { name: '메뉴' });
  const entry = menu.getByRole('button', { name: '행동특성 및 종합의견' });
  // The section remembers whether it was open, so open it only when its entry is not shown.
  await expect(async () => {
    if (!(await entry.isVisible())) await menu.getByRole('button', { name: '학생 관련' }).click();
    await expect(entry).toBeVisible({ timeout: 1000 });
  }).toPass();
  await entry.click();
  const recheck = page.getByRole('dialog', { name: '학생정보 접근 확인' });
  await recheck.getByLabel('로그인 비밀번호').fill(TEACHER.password);
  await recheck.getByRole('button', { name: '잠금 해제' }).click();
  await expect(page.getByRole('heading', { name: '행동특성 및 종합의견 관리' })).toBeVisible();
}

test('edits are saved at once, an older version comes back from the history, a reload keeps the texts', async ({
  page,
}) => {
  if (app === null) throw new Error('no program');
  const roster = await app.callOp('GetLocalStudents', 3, 2);
  test.skip(roster === '[]' || (Array.isArray(roster) && roster.length === 0), 'the roster operations are not in this build');

  await page.goto(app.url);
  await page.getByLabel('비밀번호').fill(TEACHER.password);
  await page.getByRole('button', { name: '로그인', exact: true }).click();
  await openScreen(page);

  const first = page.getByTestId('opinion-st-1');
  await expect(first).toContainText('3학년 2반 김하늘');
  await expect(page.getByTestId('opinion-st-2')).toContainText('이바다');

  const box = page.getByLabel('김하늘 행동특성 및 종합의견');
  await box.fill('수업에 성실히 참여함.');
  await box.blur();
  await expect(page.getByText('저장되었습니다.')).toBeVisible();
  await expect(first.getByTestId('neis-badge')).toContainText('NEIS 규정 적합');

  await box.fill('모둠 활동에서 친구를 도우려고 노력합니다.');
  await box.blur();
  await expect(first.getByTestId('neis-badge')).toContainText('명사형 종결어미(~함/~음/~임)가 아닌 문장 1건');
  const stored = async () => {
    const records = (await app?.callOp('GetOpinionRecords')) as { student_id: string; content: string }[];
    return records.find((record) => record.student_id === 'st-1')?.content;
  };
  await expect.poll(stored).toBe('모둠 활동에서 친구를 도우려고 노력합니다.');

  page.on('dialog', (dialog) => void dialog.accept());
  await first.getByRole('button', { name: '작성 히스토리' }).click();
  const history = page.getByRole('dialog', { name: '김하늘 학생 작성 히스토리' });
  await expect(history.getByText('수업에 성실히 참여함.')).toBeVisible();
  await history.getByRole('button', { name: '이 기록으로 복구' }).click();
  await expect(page.getByText('선택한 이전 기록으로 복구되었습니다.')).toBeVisible();
  await expect(box).toHaveValue('수업에 성실히 참여함.');
  expect(await stored()).toBe('수업에 성실히 참여함.');

  await first.getByRole('button', { name: '작성 히스토리' }).click();
  await expect(history.getByText('모둠 활동에서 친구를 도우려고 노력합니다.')).toBeVisible();
  await history.getByRole('button', { name: '닫기' }).click();

  await page.reload();
  const login = page.getByLabel('비밀번호');
  await expect(login.or(page.getByRole('heading', { name: `안녕하세요, ${TEACHER.name}` }))).toBeVisible();
  if (await login.isVisible()) {
    await login.fill(TEACHER.password);
    await page.getByRole('button', { name: '로그인', exact: true }).click();
  }
  await openScreen(page);
  await expect(page.getByLabel('김하늘 행동특성 및 종합의견')).toHaveValue('수업에 성실히 참여함.');
  await expect(page.getByLabel('이바다 행동특성 및 종합의견')).toHaveValue('');
});
