// The performance-assessment screen against the real program: a plan document written by LibreOffice is
// uploaded and read into its assessments and criteria, which are kept as plans; three answers are graded
// by the fake model (an answer without a score leaves its student ungraded); the results are recorded;
// the assessment is published once on the fake student web site.
import { mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { test, expect, type Page } from '@playwright/test';
import { saveScreenshot } from './artifacts.ts';
import { SCHOOL_PORT, startFakePeers, type FakePeers } from './fakePeers.ts';
import {
  bridgeGet, freePort, openPageById, openStudentPage, postJson, preparePersonalTeacher, SCHOOL_TEACHER, seedSchoolClass, signInToSchool,
  signInWithPassword, TEACHER,
} from './helpers.ts';
import { startMarovinta, type Marovinta } from './marovinta.ts';
import { makeDocx } from './officeDocument.ts';
import { expectReachable, expectWholeWordButtons, WINDOW_SIZES } from './windowSizes.ts';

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

const CLASS = [
  { id: 'st-1', number: 1, name: '김하늘', grade: 3, class_num: 2, is_active: true },
  { id: 'st-2', number: 2, name: '이바다', grade: 3, class_num: 2, is_active: true },
  { id: 'st-3', number: 3, name: '박가람', grade: 3, class_num: 2, is_active: true },
];

const PLAN_HTML = `<html><head><meta charset="utf-8"></head><body>
<h1>2026학년도 3학년 1학기 수행평가 계획</h1>
<p>아래 일정에 따라 수행평가를 실시합니다.</p>
<table border="1">
<tr><th>교과</th><th>평가과제</th><th>평가방법</th><th>평가기준</th><th>시기</th></tr>
<tr><td>국어</td><td>글 요약하기</td><td>서술형</td><td>핵심 내용 요약</td><td>6월</td></tr>
<tr><td>국어</td><td>글 요약하기</td><td>서술형</td><td>맞춤법 정확성</td><td>6월</td></tr>
<tr><td>과학</td><td>실험 보고서</td><td>보고서</td><td>가설과 결과 정리</td><td>9월</td></tr>
</table>
</body></html>`;

// Each answer names its own marker, and the fake model answers by marker. The local model's later passes
// (proof-reading) carry the grading answer itself, which comes back as it is.
const ANSWERS = [
  { marker: '첫째 답안', reply: '[점수] <92> [피드백] <핵심 내용을 빠짐없이 요약함.>' },
  { marker: '둘째 답안', reply: '[점수] 75\n[피드백] 문장 연결이 다소 어색함.' },
  { marker: '셋째 답안', reply: '전반적으로 잘 썼으나 근거가 부족함.' },
];
const RULES = [
  ...ANSWERS.map((answer) => ({ contains: answer.marker, reply: answer.reply })),
  ...ANSWERS.map((answer) => ({ contains: answer.reply, reply: answer.reply })),
];

async function openScreen(page: Page, entry: string, password = TEACHER.password): Promise<void> {
  await openStudentPage(page, entry, page.getByRole('heading', { name: '수행평가 계획 수립 & AI 자동 채점' }), password, '수행평가');
}

/** A list the core answers, as a value or as JSON text. */
function listed(value: unknown): unknown[] {
  const list: unknown = typeof value === 'string' ? JSON.parse(value) : value;
  return Array.isArray(list) ? list : [];
}

async function autograded(page: Page): Promise<Record<string, { subject: string; title: string; score: number; feedback: string; items: string[] }>> {
  return page.evaluate(() => JSON.parse(localStorage.getItem('perf_autograde_results') ?? '{}') as Record<string, never>);
}

/** The subject feedback the local NEIS bridge serves for 국어. */
async function servedKorean(port: number): Promise<{ number: number; name: string; text: string }[]> {
  const served = await bridgeGet(port, `/api/neis/opinions?type=subject&subject=${encodeURIComponent('국어')}`);
  expect(served.status).toBe(200);
  const list = JSON.parse(served.body) as { number: number; name: string; text: string }[] | null;
  return list ?? [];
}

test('a LibreOffice plan is read into its assessments, three answers are graded, published once and imported on the curriculum screen for NEIS', async ({ page }) => {
  test.setTimeout(240_000);
  folder = await mkdtemp(join(tmpdir(), 'marovinta-perf-'));
  const docx = await makeDocx(folder, '수행평가계획', PLAN_HTML);
  // School mode: its teacher's class of three is on the school server and on this computer.
  fakes = await startFakePeers({ schoolPort: SCHOOL_PORT });
  const bridgePort = await freePort();
  const app = await startMarovinta({
    env: { MAROVINTA_NEIS_BRIDGE_PORT: String(bridgePort), OLLAMA_HOST: fakes.modelHost, ENDPOINTS_METADATA_URL: fakes.metadataUrl },
  });
  program = app;
  await postJson(`${fakes.modelUrl}/__fake/reply-rules`, { rules: RULES });
  await signInToSchool(page, app.url, fakes.schoolUrl);
  await seedSchoolClass(app, CLASS);
  await openScreen(page, '수행평가 계획 올리기', SCHOOL_TEACHER.password);
  await expect(page.getByRole('tab', { name: '① 수행평가 계획 올리기' })).toHaveAttribute('aria-selected', 'true');
  // Nothing to publish before a plan exists.
  await expect(page.getByRole('button', { name: '학생 웹으로 배포' })).toBeDisabled();

  // ---- Upload: the plan's table becomes two assessments, both kept as plans.
  const started = Date.now();
  await page.getByLabel('평가 계획서 파일 업로드 (PDF/HWP/Word)').setInputFiles(docx);
  await expect(page.getByText(/^계획서 분석 완료 — 수행평가 실시일: 6 ?월 · 2개 평가 인식\(아래에서 과목별 선택\)$/)).toBeVisible({ timeout: 150_000 });
  console.log(`plan DOCX uploaded and read in ${String(Date.now() - started)} ms`);
  await expect(page.getByText(/^📅 6 ?월에 "글 요약하기" 수행평가를 실시해야 합니다\.$/)).toBeVisible();
  const recognised = page.getByRole('region', { name: '인식된 평가 2개 — 과목별로 선택하세요 (평가일이 없어도 선택 가능)' });
  await expect(recognised.getByRole('button', { name: /^\[국어\] 글 요약하기/ })).toContainText('항목 2개');
  await expect(recognised.getByRole('button', { name: /^\[과학\] 실험 보고서/ })).toContainText('항목 1개');
  await expect(page.getByRole('region', { name: '등록된 수행평가 계획 (2건) — 해당 기간에 평가를 실시하세요' })).toBeVisible();
  await expect(page.getByLabel('과목', { exact: true })).toHaveValue('국어');
  await expect(page.getByLabel('평가명', { exact: true })).toHaveValue('글 요약하기');
  await expect(page.getByLabel('세부 평가 기준 및 배점 비율')).toHaveValue('서술형: 핵심 내용 요약\n서술형: 맞춤법 정확성');
  await expect(page.getByText('📋 국어 · 인식된 평가 항목 2개')).toBeVisible();
  const stored = listed(await app.callOp('GetPerformancePlans')) as { subject: string; title: string; criteria: string }[];
  expect(stored.map((plan) => `${plan.subject}/${plan.title}/${plan.criteria}`).sort()).toEqual([
    '과학/실험 보고서/보고서: 가설과 결과 정리',
    '국어/글 요약하기/서술형: 핵심 내용 요약\n서술형: 맞춤법 정확성',
  ]);
  const planStore = await page.evaluate(() => JSON.parse(localStorage.getItem('perf_plan_store') ?? '{}') as Record<string, { title: string; items: string[] }>);
  expect(planStore['국어']).toMatchObject({ title: '글 요약하기', items: ['서술형: 핵심 내용 요약', '서술형: 맞춤법 정확성'] });
  await expect(page.getByText(/^계획서 분석 완료/)).toBeHidden({ timeout: 10_000 });
  await saveScreenshot(page, 'performance-plan-1280x800');

  // ---- Grading: three answers, the third without a score.
  await page.getByRole('tab', { name: '③ 배포·자동채점' }).click();
  await expect(page.getByText('왼쪽 학생 목록에서 학생을 선택하여 제출 답변을 검토하고 자동 채점을 진행하세요.')).toBeVisible();
  const list = page.getByRole('complementary', { name: '학생 목록 (3명)' });
  for (const [index, student] of CLASS.entries()) {
    const answer = ANSWERS[index];
    if (answer === undefined) continue;
    await list.getByRole('button', { name: new RegExp(student.name) }).click();
    const panel = page.getByRole('region', { name: `3학년 2반 ${String(student.number)}번 ${student.name} 학생 채점` });
    // Each answer starts as the sample of the student number's parity.
    await expect(panel.getByLabel('학생 제출 답변')).toHaveValue(student.number % 2 === 0 ? /^환경 오염으로 인해/ : /^지구가 더워지고/);
    await panel.getByLabel('학생 제출 답변').fill(`${answer.marker}: 생태계를 보존하고 오염을 줄여야 한다.`);
    await panel.getByRole('button', { name: 'AI 자동 채점 시작' }).click();
    // The progress overlay stays with the job's outcome until the teacher confirms it.
    const overlay = page.getByRole('alertdialog', { name: 'AI 자동 채점' });
    await expect(overlay.getByRole('button', { name: '확인' })).toBeVisible({ timeout: 60_000 });
    if (index === 2) {
      const error = 'AI 채점 오류: AI 답변에 [점수]가 없어 점수를 매기지 못했습니다. 다시 채점하거나 직접 입력해 주세요.';
      await expect(overlay).toContainText(error);
      await expect(page.getByRole('alert').filter({ hasText: error })).toBeVisible();
      await expect(page.getByText('박가람 학생의 AI 자동 채점이 완료되었습니다!')).toHaveCount(0);
    } else {
      await expect(overlay).toContainText('AI 작업이 완료되었습니다');
      await expect(page.getByText(`${student.name} 학생의 AI 자동 채점이 완료되었습니다!`)).toBeVisible();
    }
    await overlay.getByRole('button', { name: '확인' }).click();
    await expect(overlay).toBeHidden();
  }
  await expect(list.getByRole('button', { name: /김하늘/ })).toContainText('92점');
  await expect(list.getByRole('button', { name: /이바다/ })).toContainText('75점');
  await expect(list.getByRole('button', { name: /박가람/ })).not.toContainText('점');
  const thirdPanel = page.getByRole('region', { name: '3학년 2반 3번 박가람 학생 채점' });
  await expect(thirdPanel.getByLabel('채점 점수 (100점 만점)')).toHaveValue('');
  await list.getByRole('button', { name: /김하늘/ }).click();
  await expect(page.getByLabel('채점 점수 (100점 만점)')).toHaveValue('92');
  await expect(page.getByLabel('AI 상세 피드백 코멘트')).toHaveValue('핵심 내용을 빠짐없이 요약함.');
  const results = await autograded(page);
  expect(Object.keys(results).sort()).toEqual(['st-1', 'st-2']);
  expect(results['st-1']).toMatchObject({ subject: '국어', title: '글 요약하기', score: 92, feedback: '핵심 내용을 빠짐없이 요약함.', items: ['서술형: 핵심 내용 요약', '서술형: 맞춤법 정확성'] });
  expect(results['st-2']).toMatchObject({ score: 75, feedback: '문장 연결이 다소 어색함.' });
  // The grading prompt carried the plan and the custom criterion.
  // (Local or through the school server's AI proxy, as the routing chose; the bodies are JSON either way.)
  const bodies: string[] = [];
  for (const path of ['/api/chat', '/api/ai/proxy/chat']) {
    const recorded = (await (await fetch(`${fakes.modelUrl}/__fake/requests?path=${path}`)).json()) as { body: string }[];
    bodies.push(...recorded.map((entry) => JSON.stringify(JSON.parse(entry.body))));
  }
  const prompts = bodies.filter((body) => body.includes('[수행평가 정보]'));
  expect(prompts).toHaveLength(3);
  expect(prompts[0]).toContain(JSON.stringify('- 평가명: 글 요약하기\n').slice(1, -1));
  expect(prompts[0]).toContain(JSON.stringify('서술형: 핵심 내용 요약\n서술형: 맞춤법 정확성\n[사용자 지정 채점기준]: 생태계, 오염, 보존').slice(1, -1));
  await expect(page.getByText(/학생의 AI 자동 채점이 완료되었습니다!$/)).toHaveCount(0, { timeout: 10_000 });
  for (const size of WINDOW_SIZES) {
    await page.setViewportSize({ width: size.width, height: size.height });
    await expectReachable(page, page.getByRole('button', { name: 'AI 자동 채점 시작' }));
    await expectReachable(page, page.getByRole('button', { name: '학생 웹으로 배포' }));
    await expectWholeWordButtons(page);
    await saveScreenshot(page, `performance-deploy-${size.name}`);
  }
  await page.setViewportSize({ width: 1280, height: 800 });

  // ---- Records: the two graded students are recorded with the plan's subject and title.
  await page.getByRole('tab', { name: '② 수행평가 기록' }).click();
  await expect(page.getByText('저장된 수행평가 기록이 없습니다. 채점 후 [현재 채점 결과 일괄 기록]을 누르세요.')).toBeVisible();
  // The subject shown first brings its stored plan's title as the assessment name, as does picking the other.
  const planTitles: Record<string, string> = { 국어: '글 요약하기', 과학: '실험 보고서' };
  const recordsSubject = page.getByLabel('과목', { exact: true });
  const shownSubject = await recordsSubject.inputValue();
  expect(Object.keys(planTitles)).toContain(shownSubject);
  await expect(page.getByLabel('평가명', { exact: true })).toHaveValue(planTitles[shownSubject] ?? '');
  const otherSubject = shownSubject === '국어' ? '과학' : '국어';
  await recordsSubject.selectOption(otherSubject);
  await expect(page.getByLabel('평가명', { exact: true })).toHaveValue(planTitles[otherSubject] ?? '');
  await page.getByRole('button', { name: '현재 채점 결과 일괄 기록' }).click();
  await expect(page.getByText('2명의 채점 결과를 수행평가 기록에 저장했습니다.')).toBeVisible();
  const table = page.getByRole('table', { name: '② 수행평가 기록' });
  await expect(table.getByRole('row')).toHaveCount(3);
  await expect(table.getByRole('row', { name: /1번 김하늘/ })).toContainText('92');
  const evaluations = listed(await app.callOp('GetCurriculumEvaluations')) as { student_id: string; subject: string; evaluation_type: string; score: number; feedback: string }[];
  expect(evaluations.map((entry) => `${entry.student_id}/${entry.subject}/${entry.evaluation_type}/${String(entry.score)}`).sort()).toEqual([
    'st-1/국어/글 요약하기/92',
    'st-2/국어/글 요약하기/75',
  ]);
  for (const size of WINDOW_SIZES) {
    await page.setViewportSize({ width: size.width, height: size.height });
    await expectReachable(page, page.getByRole('button', { name: '입력한 점수 전체 일괄 저장' }));
    await expectWholeWordButtons(page);
    await saveScreenshot(page, `performance-records-${size.name}`);
  }
  await page.setViewportSize({ width: 1280, height: 800 });

  // ---- Publishing: refused while the site turns the sign-in away, then published exactly once.
  const publish = page.getByRole('button', { name: '학생 웹으로 배포' });
  await postJson(`${fakes.syncUrl}/__fake/assignments/refuse`, { refuse: true });
  await publish.click();
  await expect(page.getByText('학생 웹 로그인 인증에 실패했습니다. 다시 로그인한 뒤 배포해 주세요.')).toBeVisible();
  await postJson(`${fakes.syncUrl}/__fake/assignments/refuse`, { refuse: false });
  const assignments = async () => (await (await fetch(`${fakes?.syncUrl ?? ''}/__fake/assignments`)).json()) as { body: { title: string; description: string; activity_type: string; questions_json: string }; status: string; publish_calls: number }[];
  expect(await assignments()).toEqual([]);
  await publish.click();
  await expect(page.getByText('학생 웹에 수행평가가 평가 항목으로 배포되었습니다.')).toBeVisible();
  await publish.click();
  await expect(page.getByText('이 수행평가는 이미 학생 웹에 배포했습니다. 내용을 바꾼 뒤에 다시 배포할 수 있습니다.')).toBeVisible();
  const published = await assignments();
  expect(published).toHaveLength(1);
  expect(published[0]).toMatchObject({ status: 'published', publish_calls: 1, body: { title: '글 요약하기', activity_type: 'assessment' } });
  expect(published[0]?.body.description).toBe('[과목] 국어\n[문항] 서술형\n[평가 항목]\n1. 서술형: 핵심 내용 요약\n2. 서술형: 맞춤법 정확성');

  // ---- The curriculum screen (opened as other screens open it) imports a student's grading result; NEIS
  // then gets its feedback.
  const before = await servedKorean(bridgePort);
  expect(before.map((entry) => `${String(entry.number)} ${entry.name}`)).toEqual(['1 김하늘', '2 이바다']);
  await openPageById(page, 'curriculum');
  const pick = page.getByRole('complementary', { name: '학생 목록 (3명)' });
  await pick.getByRole('button', { name: /박가람/ }).click();
  await page.getByRole('button', { name: '수행평가에서 가져오기' }).click();
  await expect(page.getByText('이 학생의 수행평가 자동채점 결과가 없습니다. (수행평가 화면에서 먼저 채점)')).toBeVisible();
  await pick.getByRole('button', { name: /김하늘/ }).click();
  await expect(page.getByRole('heading', { name: '김하늘 학생 수행평가 기록' })).toBeVisible();
  await page.getByRole('button', { name: '수행평가에서 가져오기' }).click();
  await expect(page.getByText('수행평가 채점 결과를 불러와 자동으로 채웠습니다. 내용을 확인 후 저장하세요.')).toBeVisible();
  const form = page.getByRole('form', { name: '새 수행평가 기록' });
  await expect(form.getByLabel('평가명 *')).toHaveValue('글 요약하기');
  await expect(form.getByLabel('점수 (100점 만점)')).toHaveValue('92');
  await form.getByRole('button', { name: '저장', exact: true }).click();
  await expect(page.getByText('수행평가 기록이 저장되었습니다.')).toBeVisible();
  await expect.poll(async () => (await servedKorean(bridgePort)).length).toBe(3);
  const after = await servedKorean(bridgePort);
  expect(after.filter((entry) => entry.name === '김하늘').map((entry) => entry.text)).toEqual([
    '핵심 내용을 빠짐없이 요약함.',
    '핵심 내용을 빠짐없이 요약함.',
  ]);
  const imported = (listed(await app.callOp('GetCurriculumEvaluations')) as { student_id: string; grade: string; period: string; score: number }[])
    .filter((entry) => entry.student_id === 'st-1');
  expect(imported.map((entry) => `${entry.grade}/${entry.period}/${String(entry.score)}`).sort()).toEqual(['/6월/92', '상//92']);
});

test('the other tabs open from the menu, the sample plans can be cloned and the worksheet saved', async ({ page }) => {
  test.setTimeout(120_000);
  folder = await mkdtemp(join(tmpdir(), 'marovinta-perf-'));
  const app = await startMarovinta({ env: { PERSONAL_SYNC_SERVER_URL: `http://127.0.0.1:${String(await freePort())}` } });
  program = app;
  await preparePersonalTeacher(app, TEACHER.school, CLASS);
  await signInWithPassword(page, app.url);
  await openScreen(page, '수행평가 기록');
  await expect(page.getByRole('tab', { name: '② 수행평가 기록' })).toHaveAttribute('aria-selected', 'true');
  // Without stored plans: the fifteen default subjects and the six default periods.
  await expect(page.getByLabel('과목', { exact: true }).locator('option')).toHaveCount(15);
  await expect(page.getByLabel('시기', { exact: true }).locator('option')).toHaveCount(7);
  await page.getByLabel('평가명', { exact: true }).fill('단원 평가');
  await page.getByLabel('김하늘 점수').fill('88');
  await page.getByLabel('박가람 점수').fill('abc');
  await page.getByRole('button', { name: '입력한 점수 전체 일괄 저장' }).click();
  await expect(page.getByText('2명의 수행평가 결과를 기록했습니다.')).toBeVisible();
  await expect(page.getByLabel('김하늘 점수')).toHaveValue('');
  const scores = (listed(await app.callOp('GetCurriculumEvaluations')) as { student_id: string; score: number }[])
    .map((entry) => `${entry.student_id}:${String(entry.score)}`).sort();
  expect(scores).toEqual(['st-1:88', 'st-3:0']);

  const menu = page.getByRole('navigation', { name: '메뉴' });
  await menu.getByRole('button', { name: '수행평가 배포·자동채점', exact: true }).click();
  await expect(page.getByRole('tab', { name: '③ 배포·자동채점' })).toHaveAttribute('aria-selected', 'true');
  await expect(page.getByRole('complementary', { name: '학생 목록 (3명)' })).toBeVisible();

  await page.getByRole('button', { name: '타학교 평가지 클론/검색' }).click();
  const dialog = page.getByRole('dialog', { name: '타학교 수행평가 문항/계획서 클론 데이터베이스' });
  await dialog.getByLabel('학교명, 과목 또는 평가명으로 검색...').fill('없는학교');
  await expect(dialog.getByText('검색된 학교 평가지가 없습니다.')).toBeVisible();
  await dialog.getByLabel('학교명, 과목 또는 평가명으로 검색...').fill('영어');
  await expect(dialog.getByText('출처: 경기샘터중학교')).toBeVisible();
  await saveScreenshot(page, 'performance-clone-1280x800');
  await dialog.getByRole('button', { name: '이 계획 가져오기' }).click();
  await expect(page.getByText('경기샘터중학교의 수행평가 계획서를 복제하여 반영했습니다.')).toBeVisible();
  await page.getByRole('tab', { name: '① 수행평가 계획 올리기' }).click();
  await expect(page.getByLabel('평가명', { exact: true })).toHaveValue('나의 진로 및 장래희망 영작문 평가');
  await expect(page.getByText('📋 영어 · 인식된 평가 항목 3개')).toBeVisible();

  const saved = join(folder, 'worksheet.txt');
  await app.answerDialogs(saved);
  await page.getByRole('button', { name: '평가지 파일 다운로드' }).click();
  await expect(page.getByText('수행평가지가 다운로드용 텍스트 파일로 저장되었습니다.')).toBeVisible();
  const { readFile } = await import('node:fs/promises');
  expect(await readFile(saved, 'utf8')).toMatch(/^\[수행평가지\]\n\n과목: 영어\n평가명: 나의 진로 및 장래희망 영작문 평가\n\n문항: Write a short paragraph/);
  for (const size of WINDOW_SIZES) {
    await page.setViewportSize({ width: size.width, height: size.height });
    await expectReachable(page, page.getByRole('button', { name: '평가지 파일 다운로드' }));
    await expectWholeWordButtons(page);
    await saveScreenshot(page, `performance-plan-empty-${size.name}`);
  }
});

test('a 30-page plan is read in the page, and the time it takes is logged', async ({ page }) => {
  test.setTimeout(120_000);
  folder = await mkdtemp(join(tmpdir(), 'marovinta-perf-'));
  const subjects = ['국어', '수학', '영어', '과학', '사회', '도덕', '음악', '미술', '체육', '실과'];
  const header = ['교과', '평가과제', '평가방법', '수준', '평가기준', '시기'];
  const pages = Array.from({ length: 30 }, (_, at) => [
    `# ${String(at + 1)} 쪽 수행평가 운영 계획`, '', '이 평가는 배운 내용을 스스로 정리하는 과정을 관찰하여 기록합니다. '.repeat(4), '',
    `| ${header.join(' | ')} |`, `| ${header.map(() => '---').join(' | ')} |`,
    ...Array.from({ length: 12 }, (_, line) => `| ${subjects[at % subjects.length] ?? '국어'} | ${String(at + 1)}단원 과제 ${String(Math.floor(line / 3) + 1)} | 서술형 | ${['상', '중', '하'][line % 3] ?? '상'} | ${String(line + 1)}번째 요소를 수행함 | ${String((at % 12) + 1)}월 |`),
    '',
  ].join('\n')).join('\n');
  const { writeFile } = await import('node:fs/promises');
  const plan = join(folder, '30쪽_계획.txt');
  await writeFile(plan, pages, 'utf8');
  const app = await startMarovinta({ env: { PERSONAL_SYNC_SERVER_URL: `http://127.0.0.1:${String(await freePort())}` } });
  program = app;
  await preparePersonalTeacher(app, TEACHER.school, CLASS);
  await signInWithPassword(page, app.url);
  await openScreen(page, '수행평가 계획 올리기');
  const started = Date.now();
  await page.getByLabel('평가 계획서 파일 업로드 (PDF/HWP/Word)').setInputFiles(plan);
  await expect(page.getByRole('region', { name: /^인식된 평가 120개/ })).toBeVisible({ timeout: 60_000 });
  console.log(`30-page plan (120 assessments) uploaded, read and shown in ${String(Date.now() - started)} ms`);
  await expect(page.getByRole('region', { name: /^등록된 수행평가 계획 \(120건\)/ })).toBeVisible({ timeout: 60_000 });
});
