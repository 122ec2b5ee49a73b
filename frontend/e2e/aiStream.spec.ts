// The streamed AI gateway seen from a browser page of the real program: with the fake model server
// as the local model, the page's event stream receives the answer as "ai:chunk" events in order, the
// local proof-reading, and then "ai:done".
import { test, expect } from '@playwright/test';
import { startFakePeers, type FakePeers } from './fakePeers.ts';
import { startMarovinta, type Marovinta } from './marovinta.ts';

let peers: FakePeers | null = null;
let app: Marovinta | null = null;

test.afterEach(async () => {
  await app?.stop();
  app = null;
  await peers?.stop();
  peers = null;
});

const REPLY = '친구의 이야기를 끝까지 듣고 자기 생각을 차분하게 말함.';
const CORRECTED = '친구의 이야기를 끝까지 듣고 자기 생각을 차분하게 말함';

interface SeenEvent {
  name: string;
  data: unknown;
}

test('a streamed generation reaches the page as ai:chunk events and ends with ai:done', async ({ page }) => {
  peers = await startFakePeers();
  app = await startMarovinta({ env: { OLLAMA_HOST: peers.modelHost, PERSONAL_SYNC_SERVER_URL: peers.syncUrl } });
  // The streamed answer comes in pieces a little apart; the proof-reading passes answer with the
  // corrected text.
  const scripted = await fetch(`${peers.modelUrl}/__fake/reply`, {
    method: 'POST',
    body: JSON.stringify({ text: REPLY, pieceGapMs: 30 }),
  });
  expect(scripted.ok).toBe(true);
  const rules = await fetch(`${peers.modelUrl}/__fake/reply-rules`, {
    method: 'POST',
    body: JSON.stringify({ rules: [{ contains: '문장 교정 전문가', reply: CORRECTED }] }),
  });
  expect(rules.ok).toBe(true);

  await page.goto(app.url);
  // The page keeps its launch token for the session once it has taken it from the address.
  await expect.poll(() => page.evaluate(() => sessionStorage.getItem('marovinta.token'))).toMatch(/^[0-9a-f]{64}$/);

  // Inside the page, the way its client speaks to the core: the event stream with the token in the
  // address, operations posted with the token header.
  const seen = await page.evaluate(async (): Promise<SeenEvent[]> => {
    const token = sessionStorage.getItem('marovinta.token') ?? '';
    const source = new EventSource(`/api/events?token=${encodeURIComponent(token)}`);
    const events: SeenEvent[] = [];
    const ended = new Promise<void>((resolve) => {
      for (const name of ['ai:chunk', 'ai:refine', 'ai:done', 'ai:error', 'ai:fallback']) {
        source.addEventListener(name, (event: MessageEvent<string>) => {
          events.push({ name, data: JSON.parse(event.data) as unknown });
          if (name === 'ai:done' || name === 'ai:error') resolve();
        });
      }
      setTimeout(resolve, 30_000);
    });
    await new Promise<void>((resolve) => {
      source.addEventListener('open', () => {
        resolve();
      });
    });
    const response = await fetch('/api/op/GenerateAIStreamTiered', {
      method: 'POST',
      headers: { 'X-Marovinta-Token': token, 'Content-Type': 'application/json' },
      body: JSON.stringify(['qwen2.5:1.5b', '', '행동특성을 한 문장으로 써줘', 'standard', 'general']),
    });
    events.push({ name: 'call', data: (await response.json()) as unknown });
    await ended;
    source.close();
    return events;
  });

  // The operation answers at once; its answer and the first pieces race each other to the page.
  expect(seen.filter((event) => event.name === 'call')).toEqual([{ name: 'call', data: { result: null } }]);
  const streamed = seen.filter((event) => event.name !== 'call');
  const names = streamed.map((event) => event.name);
  const refineAt = names.indexOf('ai:refine');
  expect(refineAt).toBeGreaterThan(1);
  // Before the proof-reading: the answer itself, in more than one piece, joined in order.
  const pieces = streamed.slice(0, refineAt);
  expect(pieces.every((event) => event.name === 'ai:chunk')).toBe(true);
  expect(pieces.map((event) => event.data).join('')).toBe(REPLY);
  // Then the notice, the corrected text, and the end.
  expect(streamed.slice(refineAt)).toEqual([
    { name: 'ai:refine', data: '2차 점검 중' },
    { name: 'ai:chunk', data: '\n\n*[로컬 AI: 맞춤법 및 문장 호응 2차 교정 진행 중...]*\n' },
    { name: 'ai:chunk', data: `\n[최종 교정 완료본]\n${CORRECTED}\n` },
    { name: 'ai:done', data: '' },
  ]);

  // The request went to the local model, streamed and kept loaded.
  const requests = (await (await fetch(`${peers.modelUrl}/__fake/requests?path=/api/chat`)).json()) as { body: string }[];
  const first = JSON.parse(requests[0]?.body ?? '{}') as { model?: string; stream?: boolean; keep_alive?: string };
  expect(first).toMatchObject({ model: 'qwen2.5:1.5b', stream: true, keep_alive: '60m' });
});
