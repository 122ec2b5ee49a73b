import { createServer, type IncomingHttpHeaders, type Server } from 'node:http';
import type { AddressInfo } from 'node:net';
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import {
  createBridge,
  hashWithoutToken,
  parseEventData,
  parseOpResponse,
  parseOpsResponse,
  TOKEN_HEADER,
  tokenFromHash,
} from './app.ts';

const TOKEN = 'ab'.repeat(32);

describe('tokenFromHash', () => {
  it.each([
    ['#token=' + TOKEN, TOKEN],
    ['token=' + TOKEN, TOKEN],
    ['#token=' + TOKEN.toUpperCase(), TOKEN.toUpperCase()],
    ['#view=home&token=' + TOKEN, TOKEN],
    ['', null],
    ['#', null],
    ['#token=', null],
    ['#token=' + TOKEN.slice(1), null],
    ['#token=' + TOKEN + '0', null],
    ['#token=' + 'g'.repeat(64), null],
    ['#tokens=' + TOKEN, null],
  ])('%s → %s', (hash, expected) => {
    expect(tokenFromHash(hash)).toBe(expected);
  });
});

describe('hashWithoutToken', () => {
  it.each([
    ['#token=' + TOKEN, ''],
    ['', ''],
    ['#view=home&token=' + TOKEN, '#view=home'],
    ['#token=' + TOKEN + '&view=home', '#view=home'],
  ])('%s → %s', (hash, expected) => {
    expect(hashWithoutToken(hash)).toBe(expected);
  });
});

describe('parseOpResponse', () => {
  it.each<[string, number, string, unknown]>([
    ['a string result', 200, '{"result":"log line"}', 'log line'],
    ['a null result', 200, '{"result":null}', null],
    ['an object result', 200, '{"result":{"a":[1,2]}}', { a: [1, 2] }],
    ['a false result', 200, '{"result":false}', false],
  ])('resolves %s', (_, status, body, expected) => {
    expect(parseOpResponse('Op', status, body)).toEqual(expected);
  });

  it.each<[string, number, string, string]>([
    ['keeps an operation error exactly', 200, '{"error":"학생을 찾을 수 없습니다."}', '학생을 찾을 수 없습니다.'],
    ['prefers the error over a result', 200, '{"error":"실패","result":1}', '실패'],
    ['refuses a body that is not JSON', 200, '<html>', '코어의 응답을 해석할 수 없습니다 (Op)'],
    ['refuses a body with neither key', 200, '{"ok":true}', '코어의 응답을 해석할 수 없습니다 (Op)'],
    ['refuses a JSON array', 200, '[1]', '코어의 응답을 해석할 수 없습니다 (Op)'],
    [
      'names the status and text of a refused request',
      401,
      '{"error":"missing or wrong token"}',
      '코어 호출 실패 (Op, HTTP 401): missing or wrong token',
    ],
    ['names the status of a refused request', 413, '{"error":"too large"}', '코어 호출 실패 (Op, HTTP 413): too large'],
    ['keeps a plain text body', 404, 'Not Found\n', '코어 호출 실패 (Op, HTTP 404): Not Found'],
    ['copes with an empty body', 500, '', '코어 호출 실패 (Op, HTTP 500)'],
  ])('%s', (_, status, body, message) => {
    expect(() => parseOpResponse('Op', status, body)).toThrow(new Error(message));
  });
});

describe('parseOpsResponse', () => {
  it('reads the names', () => {
    expect(parseOpsResponse(200, '["GetRecentLogs","Ping"]')).toEqual(['GetRecentLogs', 'Ping']);
  });
  it.each([
    [200, '{"result":[]}'],
    [200, '[1]'],
    [200, 'x'],
    [403, '{"error":"forbidden origin"}'],
  ])('refuses %i %s', (status, body) => {
    expect(() => parseOpsResponse(status, body)).toThrow(Error);
  });
});

describe('parseEventData', () => {
  it.each<[string, unknown]>([
    ['{"done":3}', { done: 3 }],
    ['"text"', 'text'],
    ['null', null],
    ['not json', 'not json'],
  ])('%s', (data, expected) => {
    expect(parseEventData(data)).toEqual(expected);
  });
});

// The core's transport, as far as these tests need it: a real HTTP server on the loopback address.
interface Seen {
  method: string;
  url: string;
  headers: IncomingHttpHeaders;
  body: string;
}

describe('createBridge against a loopback server', () => {
  let server: Server;
  let baseUrl = '';
  const seen: Seen[] = [];
  let reply: (request: Seen) => [number, string] = () => [200, '{"result":null}'];

  beforeAll(async () => {
    server = createServer((req, res) => {
      let body = '';
      req.setEncoding('utf8');
      req.on('data', (chunk: string) => (body += chunk));
      req.on('end', () => {
        const request = { method: req.method ?? '', url: req.url ?? '', headers: req.headers, body };
        seen.push(request);
        const [status, text] = reply(request);
        res.writeHead(status, { 'Content-Type': 'application/json' }).end(text);
      });
    });
    await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve));
    baseUrl = `http://127.0.0.1:${String((server.address() as AddressInfo).port)}`;
  });

  afterAll(async () => {
    await new Promise((resolve) => server.close(resolve));
  });

  beforeEach(() => {
    seen.length = 0;
    reply = () => [200, '{"result":null}'];
  });

  it('posts the arguments as a JSON array with the token and resolves the result', async () => {
    reply = () => [200, '{"result":{"saved":true}}'];
    const bridge = createBridge({ baseUrl, token: () => TOKEN });

    await expect(bridge.call('SaveOpinionRecord', '3반', 7, { note: '좋음' })).resolves.toEqual({ saved: true });

    expect(seen).toHaveLength(1);
    const [request] = seen;
    expect(request?.method).toBe('POST');
    expect(request?.url).toBe('/api/op/SaveOpinionRecord');
    expect(request?.headers[TOKEN_HEADER.toLowerCase()]).toBe(TOKEN);
    expect(request?.headers['content-type']).toBe('application/json');
    expect(JSON.parse(request?.body ?? '')).toEqual(['3반', 7, { note: '좋음' }]);
  });

  it('sends an empty array when there are no arguments', async () => {
    await createBridge({ baseUrl, token: () => TOKEN }).call('GetRecentLogs');
    expect(seen[0]?.body).toBe('[]');
  });

  it.each<[string, [number, string], string]>([
    ['an operation error', [200, '{"error":"저장하지 못했습니다."}'], '저장하지 못했습니다.'],
    ['a refused token', [401, '{"error":"missing or wrong token"}'], '코어 호출 실패 (Op, HTTP 401): missing or wrong token'],
  ])('rejects with %s', async (_, answer, message) => {
    reply = () => answer;
    await expect(createBridge({ baseUrl, token: () => TOKEN }).call('Op')).rejects.toThrow(new Error(message));
  });

  it('rejects clearly when the core cannot be reached', async () => {
    const closed = createServer();
    await new Promise<void>((resolve) => closed.listen(0, '127.0.0.1', resolve));
    const port = (closed.address() as AddressInfo).port;
    await new Promise((resolve) => closed.close(resolve));

    const bridge = createBridge({ baseUrl: `http://127.0.0.1:${String(port)}`, token: () => TOKEN });
    await expect(bridge.call('Op')).rejects.toThrow(/^코어에 연결할 수 없습니다 \(Op\): /);
  });

  it('asks for the operation list once and answers from it', async () => {
    reply = () => [200, '["GetRecentLogs","Ping"]'];
    const bridge = createBridge({ baseUrl, token: () => TOKEN });

    const answers = await Promise.all([bridge.has('GetRecentLogs'), bridge.has('Missing'), bridge.has('Ping')]);
    expect(answers).toEqual([true, false, true]);
    expect(await bridge.has('GetRecentLogs')).toBe(true);

    expect(seen.map((r) => `${r.method} ${r.url}`)).toEqual(['GET /api/ops']);
    expect(seen[0]?.headers[TOKEN_HEADER.toLowerCase()]).toBe(TOKEN);
  });

  it('asks again after a failed operation list', async () => {
    reply = () => [401, '{"error":"missing or wrong token"}'];
    const bridge = createBridge({ baseUrl, token: () => TOKEN });
    await expect(bridge.has('Ping')).rejects.toThrow(/HTTP 401/);

    reply = () => [200, '["Ping"]'];
    await expect(bridge.has('Ping')).resolves.toBe(true);
    expect(seen).toHaveLength(2);
  });
});

// Node 20 has no EventSource, so the browser's is stood in for by the smallest thing that behaves
// like it: listeners per event name, and a way to deliver a frame.
class FakeEventSource {
  static opened: FakeEventSource[] = [];
  readonly listeners = new Map<string, Set<(event: MessageEvent<string>) => void>>();
  closed = false;

  constructor(readonly url: string) {
    FakeEventSource.opened.push(this);
  }

  addEventListener(type: string, listener: (event: MessageEvent<string>) => void): void {
    const set = this.listeners.get(type) ?? new Set();
    set.add(listener);
    this.listeners.set(type, set);
  }

  removeEventListener(type: string, listener: (event: MessageEvent<string>) => void): void {
    this.listeners.get(type)?.delete(listener);
  }

  close(): void {
    this.closed = true;
  }

  deliver(type: string, data: string): void {
    for (const listener of this.listeners.get(type) ?? []) listener({ data } as MessageEvent<string>);
  }
}

describe('createBridge events', () => {
  beforeEach(() => {
    FakeEventSource.opened = [];
  });

  function eventBridge() {
    return createBridge({ token: () => TOKEN, openEvents: (url) => new FakeEventSource(url) });
  }

  it('opens one stream lazily, with the token, and dispatches by event name', () => {
    const bridge = eventBridge();
    expect(FakeEventSource.opened).toHaveLength(0);

    const progress: unknown[] = [];
    const done: unknown[] = [];
    bridge.on('progress', (p) => progress.push(p));
    bridge.on('progress', (p) => progress.push(['second', p]));
    bridge.on('done', (p) => done.push(p));

    expect(FakeEventSource.opened.map((s) => s.url)).toEqual([`/api/events?token=${TOKEN}`]);
    const source = FakeEventSource.opened[0];
    source?.deliver('progress', '{"step":1}');
    source?.deliver('done', 'true');
    source?.deliver('other', '1');

    expect(progress).toEqual([{ step: 1 }, ['second', { step: 1 }]]);
    expect(done).toEqual([true]);
  });

  it('stops delivering after unsubscribe and closes the stream with the last handler', () => {
    const bridge = eventBridge();
    const got: unknown[] = [];
    const offA = bridge.on('tick', (p) => got.push(['a', p]));
    const offB = bridge.on('tick', (p) => got.push(['b', p]));
    const source = FakeEventSource.opened[0];

    offA();
    offA(); // a second call must not remove anyone else
    source?.deliver('tick', '1');
    expect(got).toEqual([['b', 1]]);
    expect(source?.closed).toBe(false);

    offB();
    expect(source?.closed).toBe(true);
    expect(source?.listeners.get('tick')?.size).toBe(0);

    bridge.on('tick', () => undefined);
    expect(FakeEventSource.opened).toHaveLength(2);
  });

  it('keeps delivering to the others when one handler throws', () => {
    const bridge = eventBridge();
    const got: unknown[] = [];
    const consoleError = console.error;
    console.error = () => undefined;
    try {
      bridge.on('tick', () => {
        throw new Error('broken screen');
      });
      bridge.on('tick', (p) => got.push(p));
      FakeEventSource.opened[0]?.deliver('tick', '2');
    } finally {
      console.error = consoleError;
    }
    expect(got).toEqual([2]);
  });
});
