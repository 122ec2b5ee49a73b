// The subject-learning screen against the real program: the curriculum pulled from the fake sync
// service into the standards dialog, two standards picked for 국어, a class of three drafted by the local
// model (through the fake model server), checked against the NEIS rules, saved, and there again after a
// reload and a restart.
import { test, expect, type Page } from '@playwright/test';
import { saveScreenshot } from './artifacts.ts';
import { startFakePeers, type FakePeers } from './fakePeers.ts';
import {
  acceptEveryDialog, freePort, localChatPrompts as chatPrompts, openStudentPage, preparePersonalTeacher, signInWithPassword as signIn, TEACHER,
} from './helpers.ts';
import { startMarovinta, type Marovinta } from './marovinta.ts';
import { expectReachable, WINDOW_SIZES } from './windowSizes.ts';

let program: Marovinta | null = null;
let fakes: FakePeers | null = null;

test.afterEach(async () => {
  await program?.stop();
  program = null;
  await fakes?.stop();
  fakes = null;
});

const CLASS = [
  { id: 'st-1', number: 1, name: '김하늘', grade: 3, class_num: 2, is_active: true },
  { id: 'st-2', number: 2, name: '이바다', grade: 3, class_num: 2, is_active: true },
  { id: 'st-3', number: 3, name: '박가람', grade: 3, class_num: 2, is_active: true },
];

// One answer per student: the drafting prompt names the student's variation strategy (by position), and
// every later prompt (proof-reading, the local model's own passes) carries the text, which comes back as it is.
const DRAFTS = [
  '모둠 토의에서 친구의 말을 끝까지 경청하고 자신의 생각을 근거와 함께 차분하게 발표함. 글을 읽고 중심 생각을 정확하게 파악하는 힘이 뛰어남.',
  '대화 상황에 알맞은 표정과 말투로 자신의 경험을 생생하게 전달함. 문단의 중심 문장을 찾아 내용을 간추리는 활동에 꾸준히 참여함.',
  '이야기 속 인물의 마음을 헤아리며 느낌을 솔직하게 표현함. 회의에서 다른 의견을 존중하며 자신의 의견을 조리 있게 말하는 태도가 돋보임.',
];
const STRATEGIES = ['문장 순서를 재배열하고 연결어를 바꾸는 방식', '핵심 동사와 형용사를 유사어로 교체하는 방식', '문장 구조(주어-서술어 배치)를 바꾸는 방식'];
const RULES = [
  ...STRATEGIES.map((strategy, index) => ({ contains: `이번 학생의 변형 관점: [${strategy}]`, reply: `[평어 본문]: "${DRAFTS[index] ?? ''}"` })),
  ...DRAFTS.map((text) => ({ contains: text, reply: text })),
];
const BASE = ['듣기·말하기 활동에 적극적으로 참여함.', '글의 중심 생각을 파악함.', '자신의 생각을 글로 표현함.'];
const PICKED = [
  '[4국01-01] 대화의 즐거움을 알고 상대를 존중하며 대화를 나눈다.',
  '[4국02-01] 문단과 글의 중심 생각을 파악한다.',
];

async function setUp(peers: FakePeers): Promise<Marovinta> {
  const started = await startMarovinta({
    env: {
      OLLAMA_HOST: peers.modelHost,
      FORCE_SYNC_URL: peers.syncUrl,
      // The teacher signs in with this computer's password, not an account of the fake service.
      PERSONAL_SYNC_SERVER_URL: `http://127.0.0.1:${String(await freePort())}`,
    },
  });
  program = started;
  await preparePersonalTeacher(started, TEACHER.school, CLASS);
  return started;
}

async function openSubjectScreen(page: Page): Promise<void> {
  await openStudentPage(page, '교과학습발달상황', page.getByRole('heading', { name: '교과학습발달상황', exact: true }));
}

test('standards pulled and picked, a class of three drafted, checked, saved and kept over a restart', async ({ page }) => {
  test.setTimeout(120_000);
  fakes = await startFakePeers();
  const app = await setUp(fakes);
  const rules = await fetch(`${fakes.modelUrl}/__fake/reply-rules`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ rules: RULES }),
  });
  expect(rules.status).toBe(200);

  await signIn(page, app.url);
  await openSubjectScreen(page);
  await expect(page.getByLabel('과목', { exact: true })).toHaveValue('국어');
  for (const [index, sentence] of BASE.entries()) {
    if (index > 0) await page.getByRole('button', { name: '+ 문장 추가' }).click();
    await page.getByLabel(`기본 문장 ${String(index + 1)}`, { exact: true }).fill(sentence);
  }

  await page.getByRole('button', { name: 'DB에서 불러오기' }).click();
  const dialog = page.getByRole('dialog', { name: '국가교육과정 성취기준 불러오기' });
  await expect(dialog.getByText('조건에 맞는 성취기준이 없습니다. 검색어를 변경해 보세요.')).toBeVisible();
  await dialog.getByRole('button', { name: '동기화' }).click();
  await expect(page.getByText(/^성취기준 \d+건 동기화 완료$/)).toBeVisible();
  await expect(page.getByText(/^평가기준 \d+건 동기화 완료$/)).toBeVisible();
  await expect(dialog.getByLabel('과목')).toHaveValue('국어');
  await expect(dialog.getByRole('listitem').filter({ hasText: '4국01-01' })).toBeVisible();
  // An elementary school's teacher sees only elementary standards.
  await expect(dialog.getByRole('listitem').filter({ hasText: '9국' })).toHaveCount(0);
  await saveScreenshot(page, 'subject-standards-1280');
  await dialog.getByRole('listitem').filter({ hasText: '4국01-01' }).getByRole('checkbox').check();
  await dialog.getByLabel('성취기준 내용 또는 코드(예: 9국01) 검색...').fill('4국02-01');
  await dialog.getByRole('listitem').filter({ hasText: '4국02-01' }).getByRole('checkbox').check();
  await expect(dialog.getByText('선택됨: 2개')).toBeVisible();
  await dialog.getByRole('button', { name: '선택 완료' }).click();
  await expect(page.getByText('2개의 성취기준이 추가되었습니다.')).toBeVisible();
  await expect(page.getByLabel('성취기준 1', { exact: true })).toHaveValue(PICKED[0] ?? '');
  await expect(page.getByLabel('성취기준 2', { exact: true })).toHaveValue(PICKED[1] ?? '');

  await saveScreenshot(page, 'subject-settings-1280x800');

  acceptEveryDialog(page);
  await page.getByRole('button', { name: '생성 시작 (3명)' }).click();
  await expect(page.getByText('3명 교과학습발달상황 생성 완료!')).toBeVisible({ timeout: 60_000 });

  for (const [index, student] of CLASS.entries()) {
    const row = page.getByTestId(`subject-${student.id}`);
    await expect(row.getByLabel(`${student.name} 교과학습발달상황`)).toHaveValue(DRAFTS[index] ?? '');
    await expect(row.getByText(/^완료 \d+자$/)).toBeVisible();
    const badge = row.getByTestId('neis-badge');
    await expect(badge).toContainText('/ 1,500 byte');
    await expect(badge).toContainText('NEIS 규정 적합');
  }
  await expect(page.getByText('3명 완료 / 전체 3명')).toBeVisible();

  // Every drafting prompt carried the picked standards; later students were shown the earlier texts.
  const drafting = (await chatPrompts(fakes.modelUrl)).filter((prompt) => prompt.includes('이번 학생의 변형 관점'));
  expect(drafting).toHaveLength(3);
  for (const prompt of drafting) {
    expect(prompt).toContain(`1. ${PICKED[0] ?? ''}`);
    expect(prompt).toContain(`2. ${PICKED[1] ?? ''}`);
    expect(prompt).toContain('[교과목]: 국어');
  }
  expect(drafting[2]).toContain('[이미 생성된 다른 학생 문장들');

  const savedTexts = async () => {
    const listed = JSON.parse(String(await app.callOp('GetAllSubjectResults', 3, 2))) as { subject: string; results_json: string }[];
    const korean = listed.find((entry) => entry.subject === '국어');
    return korean === undefined ? {} : (JSON.parse(korean.results_json) as Record<string, string>);
  };
  await expect.poll(savedTexts).toEqual({ 'st-1': DRAFTS[0], 'st-2': DRAFTS[1], 'st-3': DRAFTS[2] });
  await expect.poll(async () => JSON.parse(String(await app.callOp('GetSubjectTemplate', 3, 2, '국어'))) as unknown).toEqual(BASE);

  // The toasts of the run have gone before the layout is looked at.
  await expect(page.getByText('3명 교과학습발달상황 생성 완료!')).toBeHidden();
  await expect(page.getByText('2개의 성취기준이 추가되었습니다.')).toBeHidden();
  for (const size of WINDOW_SIZES) {
    await page.setViewportSize({ width: size.width, height: size.height });
    await expectReachable(page, page.getByRole('button', { name: '나이스 순서 클립보드 OFF' }));
    await expectReachable(page, page.getByTestId('subject-st-3').getByRole('button', { name: '재생성' }));
    await saveScreenshot(page, `subject-learning-${size.name}`);
  }

  // A restart of the program keeps the texts, the base sentences and the picked standards.
  await app.stop({ keepDirs: true });
  program = null;
  const again = await startMarovinta({
    reuse: app,
    env: { OLLAMA_HOST: fakes.modelHost, PERSONAL_SYNC_SERVER_URL: `http://127.0.0.1:${String(await freePort())}` },
  });
  program = again;
  const listed = JSON.parse(String(await again.callOp('GetAllSubjectResults', 3, 2))) as { subject: string; results_json: string }[];
  expect(listed.map((entry) => entry.subject)).toEqual(['국어']);
  expect(JSON.parse(listed[0]?.results_json ?? '{}')).toEqual({ 'st-1': DRAFTS[0], 'st-2': DRAFTS[1], 'st-3': DRAFTS[2] });

  await signIn(page, again.url);
  await openSubjectScreen(page);
  await expect(page.getByText('저장된 문장 불러옴')).toBeVisible();
  await expect(page.getByLabel('기본 문장 3', { exact: true })).toHaveValue(BASE[2] ?? '');
  await expect(page.getByLabel('성취기준 2', { exact: true })).toHaveValue(PICKED[1] ?? '');
  await expect(page.getByLabel('이바다 교과학습발달상황')).toHaveValue(DRAFTS[1] ?? '');
  await expectReachable(page, page.getByRole('button', { name: 'DB에서 불러오기' }));
  await expectReachable(page, page.getByRole('button', { name: '과목 추가' }));
  await saveScreenshot(page, 'subject-settings-900x600');
});
