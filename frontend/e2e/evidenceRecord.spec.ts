// The evidence-record screen against the real program: one student drafted by the local model (through
// the fake model server) from three evidence rows, its citations and review signals, an edit, adoption
// for the subject and for the behaviour field and what the NEIS bridge then serves; and a class of
// three drafted in one run and adopted together.
import { test, expect, type Locator, type Page } from '@playwright/test';
import { saveScreenshot } from './artifacts.ts';
import { startFakePeers, type FakePeers } from './fakePeers.ts';
import {
  bridgeGet, freePort, localChatPrompts as chatPrompts, openStudentPage, postJson, preparePersonalTeacher, signInWithPassword as signIn,
  TEACHER,
} from './helpers.ts';
import { startMarovinta, type Marovinta } from './marovinta.ts';
import { expectReachable, expectWholeWordButtons, WINDOW_SIZES } from './windowSizes.ts';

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

async function setUp(peers: FakePeers, bridgePort: number): Promise<Marovinta> {
  const started = await startMarovinta({
    env: {
      OLLAMA_HOST: peers.modelHost,
      FORCE_SYNC_URL: peers.syncUrl,
      // The teacher signs in with this computer's password, not an account of the fake service.
      PERSONAL_SYNC_SERVER_URL: `http://127.0.0.1:${String(await freePort())}`,
      MAROVINTA_NEIS_BRIDGE_PORT: String(bridgePort),
    },
  });
  program = started;
  await preparePersonalTeacher(started, TEACHER.school, CLASS);
  return started;
}

async function openEvidenceScreen(page: Page): Promise<void> {
  await openStudentPage(page, '근거기반 생기부', page.getByRole('button', { name: '근거기반 초안 생성' }));
}

/** Both window sizes: the controls reachable, no button word broken, a screenshot to look at. */
async function lookAtBothSizes(page: Page, name: string, controls: Locator[]): Promise<void> {
  for (const size of WINDOW_SIZES) {
    await page.setViewportSize({ width: size.width, height: size.height });
    for (const control of controls) await expectReachable(page, control);
    await expectWholeWordButtons(page);
    await saveScreenshot(page, `${name}-${size.name}`);
  }
}

async function served(port: number, type: string, area = ''): Promise<unknown> {
  const answer = await bridgeGet(port, `/api/neis/opinions?type=${type}&area=${encodeURIComponent(area)}`);
  expect(answer.status).toBe(200);
  return JSON.parse(answer.body) as unknown;
}

// The model cites rows 1, nothing, then 2 and 3; a local answer goes through two proof-reading passes
// that carry it in their prompt, so every answer also has a rule that hands it back unchanged.
const DRAFT = '여러 동물의 생김새를 관찰하여 특징에 따라 분류함[1]. 모둠 활동에서 맡은 역할을 끝까지 해냄. 관찰 기록장을 꼼꼼하게 작성하여 제출함[2][3].';
const CLEAN = '여러 동물의 생김새를 관찰하여 특징에 따라 분류함. 모둠 활동에서 맡은 역할을 끝까지 해냄. 관찰 기록장을 꼼꼼하게 작성하여 제출함.';
const EDITED = '여러 동물의 생김새를 관찰하여 특징에 따라 분류함. 관찰 기록장을 꼼꼼하게 작성하여 제출함.';
// A classmate's text close to the draft: the similarity signal fires.
const PEER = '여러 동물의 생김새를 관찰하여 특징에 따라 분류함. 모둠 활동에서 맡은 역할을 끝까지 해냄.';
const PRIOR_OPINION = '예전에 작성한 행동 의견임.';

test('one student drafted from three evidence rows: citations, signals, an edit and adoption for NEIS', async ({ page }) => {
  test.setTimeout(120_000);
  fakes = await startFakePeers();
  const bridgePort = await freePort();
  const app = await setUp(fakes, bridgePort);
  await postJson(`${fakes.modelUrl}/__fake/reply-rules`, {
    rules: [
      { contains: '[위반 사항]', reply: CLEAN },
      { contains: '다음 [근거]만 사용하여', reply: DRAFT },
      { contains: DRAFT, reply: DRAFT },
    ],
  });
  await app.callOp('SaveSubjectResults', 3, 2, '과학', JSON.stringify({ 'st-2': PEER }));
  await app.callOp('SaveCurriculumEvaluation', 'st-3', '과학', '관찰평가', '1학기', '3', 90, '식물의 한살이를 관찰함.');
  await app.callOp('SaveOpinionRecord', 'st-1', PRIOR_OPINION);

  await signIn(page, app.url);
  await openEvidenceScreen(page);
  await expect(page.getByLabel('학생 선택')).toHaveValue('st-1');
  await page.getByLabel('과목', { exact: true }).fill('과학');

  // The standards came from the sync service when the screen found none; the button also pulls the
  // levels' descriptors.
  const standard = page.getByLabel('근거 1 성취기준 직접 선택(선택)');
  await expect(standard.locator('option[value="4과02-01"]')).toHaveCount(1);
  await page.getByRole('button', { name: '성취기준 동기화' }).click();
  await expect(page.getByText(/^성취기준 \d+건 동기화 완료$/)).toBeVisible();
  await standard.selectOption('4과02-01');
  await page.getByLabel('근거 1 성취수준').selectOption('A');
  await expect(page.getByText(/^평가기준 A: 생명 영역의 /)).toBeVisible();
  await page.getByLabel('근거 1 교사 관찰 메모(학생 고유의 사실 — 개별성의 핵심)').fill('동물 관찰에서 특징을 찾아 분류함');
  await page.getByRole('button', { name: '+ 근거 추가' }).click();
  await page.getByLabel('근거 2 근거 종류').selectOption('산출물');
  await page.getByLabel('근거 2 교사 관찰 메모(학생 고유의 사실 — 개별성의 핵심)').fill('관찰 기록장 제출');
  await page.getByLabel('근거 2 점수/체크(선택)').fill('완료');
  await page.getByRole('button', { name: '+ 근거 추가' }).click();
  await page.getByLabel('근거 3 교사 관찰 메모(학생 고유의 사실 — 개별성의 핵심)').fill('모둠 발표에서 기록 담당');

  await page.getByRole('button', { name: '근거기반 초안 생성' }).click();
  const panel = page.getByRole('region', { name: '초안 (편집 가능)' });
  const draft = panel.getByLabel('근거기반 초안');
  await expect(draft).toHaveValue(CLEAN, { timeout: 30_000 });
  await expect(panel.getByText('검토 필요 2건')).toBeVisible();
  await expect(panel.getByText('모델호출 1회')).toBeVisible();

  const prompt = (await chatPrompts(fakes.modelUrl)).find((text) => text.includes('다음 [근거]만 사용하여')) ?? '';
  expect(prompt).toContain('다음 [근거]만 사용하여 학생 교과 세부능력 및 특기사항 초안을 작성하세요.');
  expect(prompt).toMatch(/\[1\] 4과02-01 · 여러 가지 동물을 관찰하여 특징에 따라 동물을 분류할 수 있다\. · 성취수준 A · \(평가기준: 생명 영역의 .+\) · 동물 관찰에서 특징을 찾아 분류함\n/);
  expect(prompt).toContain('[2] 관찰 기록장 제출 · (완료)\n[3] 모둠 발표에서 기록 담당\n');

  await panel.getByText('신호 자세히 보기 (2건)').click();
  await expect(panel.getByText('규정 통과')).toBeVisible();
  await expect(panel.getByText('공허도 33%')).toBeVisible();
  await expect(panel.getByText(/^유사도 \d+%$/)).toBeVisible();
  await expect(panel.getByText(/^⚠ 학급 내 다른 학생 기록과 유사\(\d+%\) — 개별 관찰 보강 권장$/)).toBeVisible();

  await panel.getByText('근거 보기 (문장별 인용)').click();
  const sentences = panel.getByTestId('evidence-sentence');
  await expect(sentences).toHaveCount(3);
  await expect(sentences.nth(0)).toContainText('근거: [1] 4과02-01 · 여러 가지 동물을 관찰하여 특징');
  await expect(sentences.nth(1)).toContainText('모둠 활동에서 맡은 역할을 끝까지 해냄.');
  await expect(sentences.nth(1)).toContainText('⚠ 근거 인용 없음 — 사실 확인 필요');
  await expect(sentences.nth(2)).toContainText('근거: [2] 관찰 기록장 제출 · (완료) / [3] 모둠 발표에서 기록 담당');

  await expect(page.getByText(/^성취기준 \d+건 동기화 완료$/)).toBeHidden({ timeout: 15_000 });
  await lookAtBothSizes(page, 'evidence-single', [
    page.getByRole('button', { name: '성취기준 동기화' }),
    panel.getByText('초안 (편집 가능)'),
    panel.getByRole('button', { name: '재생성' }),
  ]);

  // Edit, confirm the review and adopt: the subject branch of the bridge serves the adopted text for
  // this student and the evaluation feedback for the student without one.
  const save = panel.getByRole('button', { name: '저장(채택/편집)' });
  await expect(save).toBeDisabled();
  await draft.fill(EDITED);
  await panel.getByRole('checkbox').check();
  await save.click();
  await expect(page.getByText('저장했습니다. (NEIS 1클릭 입력 버퍼에 반영)')).toBeVisible();
  await expect(panel.getByRole('button', { name: '저장됨 ✓' })).toBeVisible();
  expect(JSON.parse(String(await app.callOp('GetSubjectResults', 3, 2, '과학')))).toEqual({ 'st-1': EDITED, 'st-2': PEER });
  expect(await served(bridgePort, 'subject', '과학')).toEqual([
    { number: 1, name: '김하늘', text: EDITED },
    { number: 3, name: '박가람', text: '식물의 한살이를 관찰함.' },
  ]);

  // The same evidence for the behaviour field: adopted, it is the student's behaviour opinion.
  await page.getByLabel('기재 영역').selectOption('behavior');
  await panel.getByRole('button', { name: '재생성' }).click();
  await expect(panel.getByRole('button', { name: '저장(채택/편집)' })).toBeVisible({ timeout: 30_000 });
  await expect(draft).toHaveValue(CLEAN);
  await panel.getByRole('checkbox').check();
  await panel.getByRole('button', { name: '저장(채택/편집)' }).click();
  await expect(panel.getByRole('button', { name: '저장됨 ✓' })).toBeVisible();
  expect(await served(bridgePort, 'behavior')).toEqual([{ number: 1, name: '김하늘', text: CLEAN }]);
  const history = (await app.callOp('GetOpinionHistories', 'st-1')) as { content: string }[];
  expect(history.map((entry) => entry.content)).toEqual([PRIOR_OPINION]);
  // A behaviour text never lands among the subject's texts.
  expect(JSON.parse(String(await app.callOp('GetSubjectResults', 3, 2, '과학')))).toEqual({ 'st-1': EDITED, 'st-2': PEER });

  // The autonomous-activity field shows the student's roles and activities beside the evidence.
  await page.getByLabel('기재 영역').selectOption('autonomy');
  await expect(page.getByRole('heading', { name: '임원·역할 (자율·자치활동 기재용)' })).toBeVisible();
  await expect(page.getByRole('heading', { name: '자율활동 누가기록 (자율·자치활동 기재용)' })).toBeVisible();
});

const BATCH = [
  { id: 'st-1', name: '김하늘', note: '곤충 관찰 일지를 매일 기록함', draft: '곤충의 한살이를 관찰하여 일지에 기록함[1].' },
  { id: 'st-2', name: '이바다', note: '저울로 무게를 비교하는 실험을 주도함', draft: '저울을 사용하여 물체의 무게를 비교하는 실험을 이끌어감[1].' },
  // No citation at all: every sentence is empty of evidence, so the row needs its own check.
  { id: 'st-3', name: '박가람', note: '지층 모형 만들기에 참여함', draft: '지층 모형을 만들며 지층의 형성 과정을 설명함.' },
];

test('a class of three drafted in one run and adopted together', async ({ page }) => {
  test.setTimeout(120_000);
  fakes = await startFakePeers();
  const bridgePort = await freePort();
  const app = await setUp(fakes, bridgePort);
  await postJson(`${fakes.modelUrl}/__fake/reply-rules`, {
    rules: [
      ...BATCH.map((entry) => ({ contains: entry.note, reply: entry.draft })),
      ...BATCH.map((entry) => ({ contains: entry.draft, reply: entry.draft })),
    ],
  });

  await signIn(page, app.url);
  await openEvidenceScreen(page);
  await page.getByLabel('과목', { exact: true }).fill('과학');
  await page.getByRole('button', { name: '반 전체 일괄' }).click();
  await expect(page.getByText('반 전체 — 학생별 근거 입력 후 일괄 생성')).toBeVisible();
  for (const entry of BATCH) await page.getByLabel(`${entry.name} 관찰 사실(학생 고유 — 개별성의 핵심)`).fill(entry.note);
  await page.getByLabel('김하늘 점수(선택)').fill('상');

  await page.getByRole('button', { name: '전체 생성' }).click();
  await expect(page.getByText('일괄 생성 완료. 신호를 검토한 뒤 채택하세요.')).toBeVisible({ timeout: 60_000 });
  const clean = (text: string) => text.replace(/\[\d+\]/g, '');
  for (const entry of BATCH) {
    await expect(page.getByLabel(`${entry.name} 근거기반 초안`)).toHaveValue(clean(entry.draft));
  }
  const prompts = (await chatPrompts(fakes.modelUrl)).filter((text) => text.includes('다음 [근거]만 사용하여'));
  expect(prompts).toHaveLength(3);
  expect(prompts[0]).toContain('[1] 곤충 관찰 일지를 매일 기록함 · (상)\n');

  await expect(page.getByTestId('evidence-st-1')).toContainText('통과');
  await expect(page.getByTestId('evidence-st-3')).toContainText('검토 1건');

  await page.getByRole('checkbox', { name: /생성된 초안 전체를 검토했으며/ }).check();
  await page.getByRole('button', { name: '전체 채택 → NEIS 버퍼' }).click();
  await expect(page.getByText('검토 필요 1명(위반·유사·공허) — 해당 행을 개별 확인하세요.')).toBeVisible();
  await page.getByTestId('evidence-st-3').getByRole('checkbox').check();
  await page.getByRole('button', { name: '전체 채택 → NEIS 버퍼' }).click();
  await expect(page.getByText('3명 채택 완료. NEIS 입력 보조(Ctrl+V)로 입력하세요.')).toBeVisible();
  for (const entry of BATCH) await expect(page.getByTestId(`evidence-${entry.id}`)).toContainText('채택됨 ✓');

  expect(await served(bridgePort, 'subject', '과학')).toEqual(
    BATCH.map((entry, index) => ({ number: index + 1, name: entry.name, text: clean(entry.draft) })),
  );
  expect(JSON.parse(String(await app.callOp('GetSubjectResults', 3, 2, '과학')))).toEqual(
    Object.fromEntries(BATCH.map((entry) => [entry.id, clean(entry.draft)])),
  );

  await expect(page.getByText('3명 채택 완료. NEIS 입력 보조(Ctrl+V)로 입력하세요.')).toBeHidden();
  await lookAtBothSizes(page, 'evidence-batch', [page.getByRole('button', { name: '전체 채택 → NEIS 버퍼' })]);
});
