// The assessment-records screen against the real program in school mode, with the fake school server
// and the fake model server: a student's record written as one text from key words, another as the
// achievement and remarks parts, an automatic grading result (as the performance-assessment screen
// keeps it) imported for a second student, and every saved feedback read back through the local NEIS
// bridge as the subject's text.
import { test, expect, type Page } from '@playwright/test';
import { saveScreenshot } from './artifacts.ts';
import { startFakePeers, type FakePeers } from './fakePeers.ts';
import { answerNextDialog, bridgeGet, freePort, openPageById, postJson, seedSchoolClass, signInToSchool, toastsGone } from './helpers.ts';
import { startMarovinta, type Marovinta } from './marovinta.ts';
import { expectReachable, WINDOW_SIZES } from './windowSizes.ts';

const SCHOOL_PORT = 5200;

let program: Marovinta | null = null;
let fakes: FakePeers | null = null;

test.afterEach(async () => {
  await program?.stop();
  program = null;
  await fakes?.stop();
  fakes = null;
});

const BLEND_ANSWER = '비유 표현의 효과를 이해하고 감정을 이입하여 시를 실감 나게 낭송함.';
const ACHIEVEMENT = '비유 표현의 효과를 이해하고 시의 분위기를 파악함.';
const REMARKS = '감정을 살려 시를 낭송하며 친구들의 발표를 경청하는 태도가 돋보임.';
const SEPARATE_ANSWER = `[성취수준] ${ACHIEVEMENT}\n[특이사항] ${REMARKS}`;
// The first prompt of each mode gets its answer; the local model's proof-reading passes carry the
// answer and get it back unchanged.
const RULES = [
  { contains: SEPARATE_ANSWER, reply: SEPARATE_ANSWER },
  { contains: BLEND_ANSWER, reply: BLEND_ANSWER },
  { contains: '[생성 결과]:', reply: SEPARATE_ANSWER },
  { contains: '[생성된 문장]:', reply: BLEND_ANSWER },
];

const GRADED_FEEDBACK = '제시문의 핵심 내용을 200자 안에 정확히 요약하여 주제 파악 능력이 우수함.';
// What the performance-assessment screen keeps after grading 이바다's answer.
const GRADING_RESULTS = {
  'st-2': {
    subject: '국어',
    title: '글을 읽고 요약하기 수행평가',
    score: '89',
    feedback: GRADED_FEEDBACK,
    criteria: '1. 주제 파악 능력 (40%)\n2. 문장의 자연스러운 연결 (30%)\n3. 띄어쓰기 및 맞춤법 (30%)',
    items: ['1. 주제 파악 능력 (40%)', '2. 문장의 자연스러운 연결 (30%)', '3. 띄어쓰기 및 맞춤법 (30%)'],
    at: '2026-06-20T09:00:00.000Z',
  },
};

/** The progress overlay of the sentence job reports success and is closed. */
async function confirmAiDone(page: Page): Promise<void> {
  const overlay = page.getByRole('alertdialog', { name: '교과세특 AI 생성' });
  await expect(overlay.getByText('AI 작업이 완료되었습니다')).toBeVisible();
  await overlay.getByRole('button', { name: '확인' }).click();
  await expect(overlay).toHaveCount(0);
}

/** The last message of every chat the model side received, on the local route and through the AI proxy. */
async function chatPrompts(modelUrl: string): Promise<string[]> {
  const prompts: string[] = [];
  for (const path of ['/api/chat', '/api/ai/proxy/chat']) {
    const response = await fetch(`${modelUrl}/__fake/requests?path=${path}`);
    const recorded = (await response.json()) as { body: string }[];
    for (const entry of recorded) prompts.push((JSON.parse(entry.body) as { messages?: { content: string }[] }).messages?.at(-1)?.content ?? '');
  }
  return prompts;
}

async function served(port: number): Promise<{ number: number; name: string; text: string }[]> {
  const answer = await bridgeGet(port, `/api/neis/opinions?type=subject&subject=${encodeURIComponent('국어')}`);
  expect(answer.status).toBe(200);
  const list = JSON.parse(answer.body) as { number: number; name: string; text: string }[] | null;
  return (list ?? []).sort((a, b) => a.number - b.number || a.text.localeCompare(b.text));
}

/** The screen has no menu entry of its own: other screens open it by the shell's page request. */
async function openScreen(page: Page): Promise<void> {
  await openPageById(page, 'curriculum');
  await expect(page.getByText('왼쪽에서 학생을 선택하면 수행평가 기록을 확인하고 추가할 수 있습니다.')).toBeVisible();
}

test('records written from key words in both modes and an imported grading result reach NEIS as the subject text', async ({ page }) => {
  test.setTimeout(120_000);
  fakes = await startFakePeers({ schoolPort: SCHOOL_PORT });
  const bridgePort = await freePort();
  const app = await startMarovinta({ env: { OLLAMA_HOST: fakes.modelHost, MAROVINTA_NEIS_BRIDGE_PORT: String(bridgePort) } });
  program = app;
  await signInToSchool(page, app.url, fakes.schoolUrl);
  await seedSchoolClass(app, [
    { id: 'st-1', number: 1, name: '김하늘', grade: 3, class_num: 2, is_active: true },
    { id: 'st-2', number: 2, name: '이바다', grade: 3, class_num: 2, is_active: true },
  ]);
  await postJson(`${fakes.modelUrl}/__fake/reply-rules`, { rules: RULES });
  await page.evaluate((results) => { localStorage.setItem('perf_autograde_results', JSON.stringify(results)); }, GRADING_RESULTS);

  await page.setViewportSize({ width: 1280, height: 800 });
  await openScreen(page);
  await expect(page.getByRole('heading', { name: /^학생 목록 \(\d+명\)$/ })).toBeVisible();
  await expect(page.getByText('AI 생성 콘텐츠는 오류가 있을 수 있으니 사용 전 반드시 확인하시기 바랍니다.', { exact: false })).toBeVisible();

  await page.getByRole('button', { name: '1번 김하늘' }).click();
  await expect(page.getByRole('heading', { name: '김하늘 학생 수행평가 기록' })).toBeVisible();
  await expect(page.getByText('3학년 2반 1번')).toBeVisible();
  await expect(page.getByText('아직 수행평가 기록이 없습니다.')).toBeVisible();
  await page.getByRole('button', { name: '수행평가에서 가져오기' }).click();
  await expect(page.getByText('이 학생의 수행평가 자동채점 결과가 없습니다. (수행평가 화면에서 먼저 채점)')).toBeVisible();

  // One text, made from key words by the local model.
  await page.getByRole('button', { name: '평가 추가' }).click();
  const form = page.getByRole('form', { name: '새 수행평가 기록' });
  await expect(form.getByLabel('교과목')).toHaveValue('국어');
  await expect(form.getByLabel('자연스러운 줄글로 혼합 작성')).toBeChecked();
  await form.getByRole('button', { name: '저장' }).click();
  await expect(page.getByText('평가명과 점수를 입력해주세요.')).toBeVisible();
  const generate = form.getByRole('button', { name: /문장 자동 생성/ });
  await expect(generate).toBeDisabled();
  await form.getByLabel('평가명 *').fill('시 감상문 쓰기');
  await form.getByLabel('점수 (100점 만점)').fill('95');
  await form.getByLabel('성취도 (상/중/하)').selectOption('상');
  const memo = form.getByLabel('메모 (성취수준 및 특이사항 통합 기재)');
  await memo.fill('비유 표현, 감정 이입, 낭송');
  await generate.click();
  await expect(page.getByText('단어가 문장으로 변환되었습니다.').last()).toBeVisible();
  await confirmAiDone(page);
  await expect(memo).toHaveValue(BLEND_ANSWER);
  await form.getByRole('button', { name: '저장' }).click();
  await expect(page.getByText('수행평가 기록이 저장되었습니다.').last()).toBeVisible();
  await expect(form).toHaveCount(0);
  const rows = page.locator('tbody tr');
  await expect(rows).toHaveCount(1);
  await expect(rows.first()).toContainText(BLEND_ANSWER);
  await expect(rows.first()).toContainText('95점');
  await expect(rows.first().getByText('상', { exact: true })).toBeVisible();

  // Two parts: the button waits for either part, the answer is split into both.
  await page.getByRole('button', { name: '평가 추가' }).click();
  await expect(form.getByLabel('자연스러운 줄글로 혼합 작성')).toBeChecked();
  await form.getByLabel('성취수준과 특기사항 분리 작성 (별도 입력)').check();
  await expect(generate).toBeDisabled();
  const achievement = form.getByLabel('성취수준 및 이수 상황 (과목별 성취기준 이수 상황 명)');
  const remarks = form.getByLabel('특이사항 및 피드백');
  await achievement.fill('비유 표현 이해');
  await expect(generate).toBeEnabled();
  await remarks.fill('낭송 태도');
  await form.getByLabel('평가명 *').fill('시 낭송 평가');
  await form.getByLabel('점수 (100점 만점)').fill('88');
  await generate.click();
  await confirmAiDone(page);
  await expect(achievement).toHaveValue(ACHIEVEMENT);
  await expect(remarks).toHaveValue(REMARKS);
  const prompts = await chatPrompts(fakes.modelUrl);
  const separatePrompt = prompts.find((prompt) => prompt.includes('[생성 결과]:')) ?? '';
  expect(separatePrompt).toContain('- 과목: 국어\n- 주제: 시 낭송 평가\n- 키워드(단어): 성취수준 키워드: 비유 표현 이해, 특이사항 키워드: 낭송 태도');
  expect(prompts.find((prompt) => prompt.includes('[생성된 문장]:'))).toContain('- 키워드(단어): 비유 표현, 감정 이입, 낭송');
  await form.getByRole('button', { name: '저장' }).click();
  await expect(page.getByText('수행평가 기록이 저장되었습니다.').last()).toBeVisible();
  await expect(rows).toHaveCount(2);
  const twoBlocks = rows.filter({ hasText: '시 낭송 평가' });
  await expect(twoBlocks.getByText('성취수준 및 이수 상황', { exact: true })).toBeVisible();
  await expect(twoBlocks.getByText(ACHIEVEMENT, { exact: true })).toBeVisible();
  await expect(twoBlocks.getByText('특이사항 및 피드백', { exact: true })).toBeVisible();
  await expect(twoBlocks.getByText(REMARKS, { exact: true })).toBeVisible();
  await expect(twoBlocks).toContainText('-');

  // The grading result of the performance-assessment screen fills 이바다's form.
  await page.getByRole('button', { name: '2번 이바다' }).click();
  await expect(page.getByRole('heading', { name: '이바다 학생 수행평가 기록' })).toBeVisible();
  await page.getByRole('button', { name: '수행평가에서 가져오기' }).click();
  await expect(page.getByText('수행평가 채점 결과를 불러와 자동으로 채웠습니다. 내용을 확인 후 저장하세요.')).toBeVisible();
  await expect(form.getByLabel('교과목')).toHaveValue('국어');
  await expect(form.getByLabel('평가명 *')).toHaveValue('글을 읽고 요약하기 수행평가');
  await expect(form.getByLabel('점수 (100점 만점)')).toHaveValue('89');
  await expect(form.getByLabel('성취도 (상/중/하)')).toHaveValue('중');
  await expect(form.getByLabel('메모 (성취수준 및 특이사항 통합 기재)')).toHaveValue(GRADED_FEEDBACK);
  await form.getByLabel('성취수준과 특기사항 분리 작성 (별도 입력)').check();
  await expect(achievement).toHaveValue('평가 항목: 1. 주제 파악 능력 (40%), 2. 문장의 자연스러운 연결 (30%), 3. 띄어쓰기 및 맞춤법 (30%)');
  await form.getByLabel('자연스러운 줄글로 혼합 작성').check();
  await toastsGone(page);
  for (const size of WINDOW_SIZES) {
    await page.setViewportSize({ width: size.width, height: size.height });
    await expectReachable(page, form.getByRole('button', { name: '저장' }));
    await expectReachable(page, page.getByRole('button', { name: '수행평가에서 가져오기' }));
    await saveScreenshot(page, `curriculum-form-${size.name}`);
  }
  await page.setViewportSize({ width: 1280, height: 800 });
  await form.getByRole('button', { name: '저장' }).click();
  await expect(page.getByText('수행평가 기록이 저장되었습니다.').last()).toBeVisible();
  await expect(rows).toHaveCount(1);
  await expect(rows.first()).toContainText(GRADED_FEEDBACK);

  // NEIS gets each saved feedback as 국어's subject text.
  const separateStored = `[성취수준] ${ACHIEVEMENT} [특이사항] ${REMARKS}`;
  expect(await served(bridgePort)).toEqual([
    { number: 1, name: '김하늘', text: separateStored },
    { number: 1, name: '김하늘', text: BLEND_ANSWER },
    { number: 2, name: '이바다', text: GRADED_FEEDBACK },
  ].sort((a, b) => a.number - b.number || a.text.localeCompare(b.text)));

  // A deleted record is gone from the list and from NEIS.
  await page.getByRole('button', { name: '1번 김하늘' }).click();
  await expect(rows).toHaveCount(2);
  const asked = answerNextDialog(page);
  await page.getByRole('button', { name: '시 감상문 쓰기 삭제' }).click();
  await expect(page.getByText('삭제되었습니다.')).toBeVisible();
  expect(asked()).toBe('이 수행평가 기록을 삭제하시겠습니까?');
  await expect(rows).toHaveCount(1);
  expect((await served(bridgePort)).map((entry) => entry.text)).toEqual([separateStored, GRADED_FEEDBACK]);

  // The list at both sizes, once the toasts have gone.
  await toastsGone(page);
  for (const size of WINDOW_SIZES) {
    await page.setViewportSize({ width: size.width, height: size.height });
    await expectReachable(page, page.getByRole('button', { name: '시 낭송 평가 삭제' }));
    await expectReachable(page, page.getByRole('button', { name: '평가 추가' }));
    await saveScreenshot(page, `curriculum-list-${size.name}`);
  }
});
