// The behaviour-opinion screen against the real program: the class roster, a manual edit saved at
// once, restoring an older version from the history, and the texts still there after a reload; and the
// whole class drafted by the local model (through the fake model server), an answer over the NEIS byte
// limit repaired, and the texts served to NEIS by the local bridge.
import { test, expect, type Page } from '@playwright/test';
import { startFakePeers, type FakePeers } from './fakePeers.ts';
import {
  acceptEveryDialog, bridgeGet, freePort, openOpinionScreen, postJson, preparePersonalTeacher, signInWithPassword as signIn, TEACHER,
} from './helpers.ts';
import { startMarovinta, type Marovinta } from './marovinta.ts';

// What a test started, stopped after it whatever its outcome.
let program: Marovinta | null = null;
let fakes: FakePeers | null = null;

const STUDENTS = [
  { id: 'st-1', number: 1, name: '김하늘', grade: 3, class_num: 2, is_active: true },
  { id: 'st-2', number: 2, name: '이바다', grade: 3, class_num: 2, is_active: true },
];

interface Setup {
  env: Record<string, string>;
  school: string;
  students: readonly (typeof STUDENTS)[number][];
}

async function setUp({ env, school, students }: Setup): Promise<Marovinta> {
  const started = await startMarovinta({ env });
  program = started;
  await preparePersonalTeacher(started, school, students);
  return started;
}

test.afterEach(async () => {
  await program?.stop();
  program = null;
  await fakes?.stop();
  fakes = null;
});

async function reloadSignedIn(page: Page): Promise<void> {
  await page.reload();
  const login = page.getByLabel('비밀번호');
  await expect(login.or(page.getByRole('heading', { name: `안녕하세요, ${TEACHER.name}` }))).toBeVisible();
  if (await login.isVisible()) {
    await login.fill(TEACHER.password);
    await page.getByRole('button', { name: '로그인', exact: true }).click();
  }
}


test('edits are saved at once, an older version comes back from the history, a reload keeps the texts', async ({
  page,
}) => {
  const app = await setUp({
    env: { PERSONAL_SYNC_SERVER_URL: `http://127.0.0.1:${String(await freePort())}` },
    school: TEACHER.school,
    students: STUDENTS,
  });
  const roster = await app.callOp('GetLocalStudents', 3, 2);
  test.skip(roster === '[]' || (Array.isArray(roster) && roster.length === 0), 'the roster operations are not in this build');

  await signIn(page, app.url);
  await openOpinionScreen(page);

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
    const records = (await app.callOp('GetOpinionRecords')) as { student_id: string; content: string }[];
    return records.find((record) => record.student_id === 'st-1')?.content;
  };
  await expect.poll(stored).toBe('모둠 활동에서 친구를 도우려고 노력합니다.');

  acceptEveryDialog(page);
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

  await reloadSignedIn(page);
  await openOpinionScreen(page);
  await expect(page.getByLabel('김하늘 행동특성 및 종합의견')).toHaveValue('수업에 성실히 참여함.');
  await expect(page.getByLabel('이바다 행동특성 및 종합의견')).toHaveValue('');
});

// The class drafted by the local model. A local answer goes through two proof-reading passes that carry
// it in their prompt, so every answer has a rule that hands it back unchanged; the repair loop's prompt
// (the only one with "[위반 사항]") gets the repaired text.
const CLASS = [...STUDENTS, { id: 'st-3', number: 3, name: '박가람', grade: 3, class_num: 2, is_active: true }];
const PRIOR = '예전에 작성한 의견임.';
const DRAFT_1 = '도서관 봉사에 꾸준히 참여하며 책을 정리하는 일을 성실히 맡음.';
const DRAFT_2_LONG = Array.from({ length: 10 }, () => '과학 실험 시간마다 도구를 꼼꼼히 정리하고 결과를 기록하며 친구들과 협력하는 태도를 보임.').join(' ');
const DRAFT_2_REPAIRED = '쉬는 시간마다 교실 뒷정리를 도우며 학급 일에 솔선수범함.';
const DRAFT_3 = '체육 활동에서 규칙을 잘 지키고 끝까지 최선을 다하는 모습을 보임.';
const EDITED_3 = '체육 활동에서 규칙을 잘 지키며 힘들어하는 친구를 먼저 격려함.';
const MIDDLE_SCHOOL = '마로중학교';
const MIDDLE_SCHOOL_LIMIT = 900;

const REPLY_RULES = [
  { contains: '[위반 사항]', reply: DRAFT_2_REPAIRED },
  { contains: '[1번 김하늘 학생]', reply: DRAFT_1 },
  { contains: '[2번 이바다 학생]', reply: DRAFT_2_LONG },
  { contains: '[3번 박가람 학생]', reply: DRAFT_3 },
  ...[DRAFT_1, DRAFT_2_LONG, DRAFT_2_REPAIRED, DRAFT_3].map((text) => ({ contains: text, reply: text })),
];

interface ChatMessage {
  role: string;
  content: string;
}

/** The chat requests the fake model server received: the model asked for and the last message. */
async function chatRequests(modelUrl: string): Promise<{ model: string; last: string }[]> {
  const response = await fetch(`${modelUrl}/__fake/requests?path=/api/chat`);
  const recorded = (await response.json()) as { body: string }[];
  return recorded.map((entry) => {
    const body = JSON.parse(entry.body) as { model: string; messages: ChatMessage[] };
    return { model: body.model, last: body.messages.at(-1)?.content ?? '' };
  });
}

test('the class is drafted by the local model, an answer over the NEIS limit is repaired, and NEIS gets the texts', async ({
  page,
}) => {
  expect(Buffer.byteLength(DRAFT_2_LONG, 'utf8'), 'the second answer must be over the limit').toBeGreaterThan(MIDDLE_SCHOOL_LIMIT);
  fakes = await startFakePeers();
  const bridgePort = await freePort();
  const app = await setUp({
    env: {
      OLLAMA_HOST: fakes.modelHost,
      // The teacher signs in with this computer's password: the fake sync service would answer with an
      // account of its own, of an elementary school, whose opinions may take 1,500 bytes instead of 900.
      PERSONAL_SYNC_SERVER_URL: `http://127.0.0.1:${String(await freePort())}`,
      MAROVINTA_NEIS_BRIDGE_PORT: String(bridgePort),
    },
    school: MIDDLE_SCHOOL,
    students: CLASS,
  });
  await app.callOp('SaveOpinionRecord', 'st-1', PRIOR);
  await postJson(`${fakes.modelUrl}/__fake/reply-rules`, { rules: REPLY_RULES });

  await signIn(page, app.url);
  await openOpinionScreen(page);
  const box = (name: string) => page.getByLabel(`${name} 행동특성 및 종합의견`);
  await expect(box('김하늘')).toHaveValue(PRIOR);

  acceptEveryDialog(page);
  await page.getByRole('button', { name: 'AI 일괄 자동 생성' }).click();
  await expect(page.getByText('학생들 행동특성 자동 완성이 종료되었습니다!')).toBeVisible({ timeout: 30_000 });

  const drafted: [string, string, string][] = [
    ['st-1', '김하늘', DRAFT_1],
    ['st-2', '이바다', DRAFT_2_REPAIRED],
    ['st-3', '박가람', DRAFT_3],
  ];
  for (const [id, name, text] of drafted) {
    await expect(box(name)).toHaveValue(text);
    const badge = page.getByTestId(`opinion-${id}`).getByTestId('neis-badge');
    await expect(badge).toContainText(`/ ${String(MIDDLE_SCHOOL_LIMIT)} byte`);
    await expect(badge).toContainText('NEIS 규정 적합');
  }

  // No cloud consent: every call went to the installed local model, and the loop asked once for a
  // repair of the second student's over-long answer, naming the limit.
  const chats = await chatRequests(fakes.modelUrl);
  expect(new Set(chats.map((chat) => chat.model))).toEqual(new Set(['qwen2.5:1.5b']));
  const repairs = chats.filter((chat) => chat.last.includes('[위반 사항]'));
  expect(repairs).toHaveLength(1);
  expect(repairs[0]?.last).toContain(`NEIS 한도 ${String(MIDDLE_SCHOOL_LIMIT)}바이트를`);
  expect(repairs[0]?.last).toContain(DRAFT_2_LONG);

  // NEIS hand-off by hand: the window stays on top and a click copies the student's text.
  await page.context().grantPermissions(['clipboard-read', 'clipboard-write'], { origin: app.origin });
  const pinned = page.waitForResponse((response) => response.url().endsWith('/api/op/SetAlwaysOnTop'));
  await page.getByRole('button', { name: '나이스 자동 클립보드 OFF' }).click();
  await expect(page.getByText('나이스 자동 클립보드 켜짐 (항상 위 고정)')).toBeVisible();
  const pinAnswer = await pinned;
  expect(pinAnswer.request().postDataJSON()).toEqual([true]);
  expect(await pinAnswer.json()).toEqual({ result: null });
  await page.getByTestId('opinion-st-2').getByRole('button', { name: '클릭하여 복사하기' }).click();
  await expect(page.getByText('[이바다] 복사 완료! 나이스 창에 붙여넣으세요.')).toBeVisible();
  expect(await page.evaluate(() => navigator.clipboard.readText())).toBe(DRAFT_2_REPAIRED);
  await page.getByRole('button', { name: '나이스 자동 클립보드 ON' }).click();
  await expect(page.getByText('자동 클립보드 모드가 해제되었습니다.')).toBeVisible();
  await expect(page.getByRole('button', { name: '클릭하여 복사하기' })).toHaveCount(0);

  await box('박가람').fill(EDITED_3);
  await box('박가람').blur();
  await expect(page.getByText('저장되었습니다.')).toBeVisible();

  // The run kept the text it replaced; it comes back from the history.
  const first = page.getByTestId('opinion-st-1');
  await first.getByRole('button', { name: '작성 히스토리' }).click();
  const history = page.getByRole('dialog', { name: '김하늘 학생 작성 히스토리' });
  await history.getByRole('listitem').filter({ hasText: PRIOR }).getByRole('button', { name: '이 기록으로 복구' }).click();
  await expect(page.getByText('선택한 이전 기록으로 복구되었습니다.')).toBeVisible();
  await expect(box('김하늘')).toHaveValue(PRIOR);

  await reloadSignedIn(page);
  await openOpinionScreen(page);
  const saved = [
    { number: 1, name: '김하늘', text: PRIOR },
    { number: 2, name: '이바다', text: DRAFT_2_REPAIRED },
    { number: 3, name: '박가람', text: EDITED_3 },
  ];
  for (const { name, text } of saved) await expect(box(name)).toHaveValue(text);

  const served = await bridgeGet(bridgePort, '/api/neis/opinions?type=behavior');
  expect(served.status).toBe(200);
  expect(JSON.parse(served.body)).toEqual(saved);
});
