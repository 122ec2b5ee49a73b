// The page-side server client against a real loopback HTTP server standing in for the school server.
import { createServer, type IncomingMessage, type Server } from 'node:http';
import type { AddressInfo } from 'node:net';
import { afterEach, describe, expect, it } from 'vitest';
import { createSecrets } from './secrets.ts';
import {
  createServerClient,
  installAddressRewrite,
  rewriteHttpAddress,
  rewriteSocketAddress,
  serverBaseOf,
  tokenExpiry,
  type RewriteTarget,
} from './serverClient.ts';

interface Seen {
  method: string;
  path: string;
  headers: IncomingMessage['headers'];
  body: string;
}

/** A school server: "/api/auth/refresh" answers `refreshStatus`; other paths want the bearer "fresh". */
async function startSchool(refreshStatus = 200) {
  const seen: Seen[] = [];
  const server: Server = createServer((req, res) => {
    let body = '';
    req.setEncoding('utf8');
    req.on('data', (chunk: string) => (body += chunk));
    req.on('end', () => {
      seen.push({ method: req.method ?? '', path: req.url ?? '', headers: req.headers, body });
      res.setHeader('Content-Type', 'application/json');
      if (req.url === '/api/auth/refresh') {
        res.statusCode = refreshStatus;
        // A little later, so that concurrent callers really overlap.
        setTimeout(() => res.end(JSON.stringify(refreshStatus === 200 ? { token: 'fresh', refresh_token: 'r-2' } : { error: 'no' })), 30);
        return;
      }
      res.statusCode = req.headers.authorization === 'Bearer fresh' ? 200 : 401;
      res.end(JSON.stringify({ ok: res.statusCode === 200 }));
    });
  });
  await new Promise<void>((done) => server.listen(0, '127.0.0.1', done));
  const base = `http://127.0.0.1:${String((server.address() as AddressInfo).port)}`;
  const close = () =>
    new Promise<void>((done) => {
      server.close(() => {
        done();
      });
    });
  return { base, seen, close };
}

/** The core as the client sees it: a token held in memory, a secret store and the base address. */
function fakeCore(initial: { token?: string; base?: string; session?: string } = {}) {
  let token = initial.token ?? '';
  const setTokens: string[] = [];
  const store = new Map<string, string>();
  const handlers = new Map<string, (payload: unknown) => void>();
  const call = <T,>(name: string, ...args: unknown[]): Promise<T> => {
    const answer = (value: unknown) => Promise.resolve(value as T);
    switch (name) {
      case 'GetToken':
        return answer(token);
      case 'SetToken':
        token = String(args[0]);
        setTokens.push(token);
        return answer(undefined);
      case 'GetAPIBase':
        return answer(initial.base ?? '');
      case 'GetPersonalSession':
        return answer({ token: initial.session ?? '', email: 'a@b.kr' });
      case 'SetSecret':
        store.set(String(args[0]), String(args[1]));
        return answer(undefined);
      case 'GetSecret':
        return answer(store.get(String(args[0])) ?? '');
      case 'DeleteSecret':
        store.delete(String(args[0]));
        return answer(undefined);
      default:
        return Promise.reject(new Error(`unknown operation ${name}`));
    }
  };
  const has = () => Promise.resolve(true);
  const storage = new Map<string, string>();
  const localStore = {
    getItem: (key: string) => storage.get(key) ?? null,
    setItem: (key: string, value: string) => void storage.set(key, value),
    removeItem: (key: string) => void storage.delete(key),
  };
  return {
    call,
    has,
    store,
    storage,
    setTokens,
    emit: (event: string, payload: unknown) => handlers.get(event)?.(payload),
    on: (event: string, handler: (payload: unknown) => void) => {
      handlers.set(event, handler);
      return () => handlers.delete(event);
    },
    secrets: createSecrets({ call, has, storage: localStore }),
    readLocal: localStore.getItem,
  };
}

function clientFor(core: ReturnType<typeof fakeCore>, now: () => number = () => Date.now()) {
  const events: string[] = [];
  const client = createServerClient({
    call: core.call,
    has: core.has,
    on: core.on,
    fetch: (input, init) => fetch(input, init),
    secrets: core.secrets,
    readLocal: core.readLocal,
    dispatch: (event) => events.push(event),
    now,
  });
  return { client, events };
}

let closers: (() => Promise<void>)[] = [];
afterEach(async () => {
  for (const close of closers) await close();
  closers = [];
});

async function schoolWithClient(refreshStatus = 200, token = 'stale') {
  const school = await startSchool(refreshStatus);
  closers.push(school.close);
  const core = fakeCore({ token, base: school.base });
  const { client, events } = clientFor(core);
  await client.start();
  return { school, core, client, events };
}

describe('token refresh', () => {
  it('sends one refresh for ten requests turned away at once, and every caller gets its result', async () => {
    const { school, core, client } = await schoolWithClient();
    await core.secrets.set('refreshToken', 'r-1');

    const outcomes = await Promise.all(
      Array.from({ length: 10 }, async () => {
        const first = await client.apiFetch('/api/core/things');
        expect(first.status).toBe(401);
        return client.refreshAccessToken();
      }),
    );

    expect(outcomes).toEqual(Array(10).fill(true));
    const refreshes = school.seen.filter((request) => request.path === '/api/auth/refresh');
    expect(refreshes).toHaveLength(1);
    expect(JSON.parse(refreshes[0]?.body ?? '')).toEqual({ refresh_token: 'r-1' });
    expect(refreshes[0]?.headers.authorization).toBeUndefined();
    expect(core.store.get('token')).toBe('fresh');
    expect(core.store.get('refreshToken')).toBe('r-2');
    expect(core.setTokens).toEqual(['fresh']);
    expect((await client.apiFetch('/api/core/things')).status).toBe(200);
  });

  it('starts a new refresh once the previous one has finished', async () => {
    const { school, core, client } = await schoolWithClient();
    await core.secrets.set('refreshToken', 'r-1');
    expect(await client.refreshAccessToken()).toBe(true);
    expect(await client.refreshAccessToken()).toBe(true);
    expect(school.seen.filter((request) => request.path === '/api/auth/refresh')).toHaveLength(2);
  });

  it('forgets a refresh token the server turned away, so the next refresh asks nothing', async () => {
    const { school, core, client } = await schoolWithClient(401);
    await core.secrets.set('refreshToken', 'r-old');

    expect(await client.refreshAccessToken()).toBe(false);
    expect(core.store.has('refreshToken')).toBe(false);
    expect(await client.refreshAccessToken()).toBe(false);
    expect(school.seen.filter((request) => request.path === '/api/auth/refresh')).toHaveLength(1);
  });

  it('keeps the refresh token after a server failure other than 401', async () => {
    const { core, client } = await schoolWithClient(500);
    await core.secrets.set('refreshToken', 'r-1');
    expect(await client.refreshAccessToken()).toBe(false);
    expect(core.store.get('refreshToken')).toBe('r-1');
  });
});

function jwt(payload: unknown): string {
  const middle = Buffer.from(JSON.stringify(payload)).toString('base64url');
  return `header.${middle}.signature`;
}

describe('tokenWillExpireSoon', () => {
  const NOW_S = 1_800_000_000;
  it.each([
    ['no token', '', 60, true],
    ['not three parts', 'abc.def', 60, true],
    ['a middle part that is not JSON', 'a.%%%.c', 60, true],
    ['no exp', jwt({ sub: 'u-1' }), 60, true],
    ['exp as text', jwt({ exp: String(NOW_S + 3600) }), 60, true],
    ['exp 30 s ahead', jwt({ exp: NOW_S + 30 }), 60, true],
    ['exp exactly at the margin', jwt({ exp: NOW_S + 60 }), 60, true],
    ['exp 61 s ahead', jwt({ exp: NOW_S + 61 }), 60, false],
    ['exp 30 s ahead, margin 10', jwt({ exp: NOW_S + 30 }), 10, false],
    ['URL alphabet in the middle part', jwt({ exp: NOW_S + 3600, name: '김교사>?' }), 60, false],
  ])('%s', async (_, token, margin, soon) => {
    const core = fakeCore({ token });
    const { client } = clientFor(core, () => NOW_S * 1000 + 400);
    expect(await client.tokenWillExpireSoon(margin)).toBe(soon);
  });

  it('reads the expiry of a token whose middle part needs its padding back', () => {
    expect(tokenExpiry(jwt({ exp: 1 }))).toBe(1);
    expect(tokenExpiry(jwt({ exp: 12 }))).toBe(12);
    expect(tokenExpiry(jwt({ exp: 123 }))).toBe(123);
  });
});

describe('getToken', () => {
  it.each([
    ['the personal session in personal mode', { mode: 'personal', session: 's-1', token: 'core-1' }, 's-1'],
    ['the core token outside personal mode', { mode: 'school', session: 's-1', token: 'core-1' }, 'core-1'],
    ['the core token when the session has none', { mode: 'personal', session: '', token: 'core-1' }, 'core-1'],
    ['the stored secret, handed to the core', { mode: 'school', secret: 'kept-1' }, 'kept-1'],
    ['nothing', { mode: 'school' }, ''],
  ])('%s', async (_, setup: { mode: string; session?: string; token?: string; secret?: string }, expected) => {
    const core = fakeCore({ token: setup.token ?? '', session: setup.session ?? '' });
    core.storage.set('appMode', setup.mode);
    if (setup.secret !== undefined) core.store.set('token', setup.secret);
    const { client } = clientFor(core);
    expect(await client.getToken()).toBe(expected);
    if (setup.secret !== undefined) {
      await Promise.resolve();
      expect(core.setTokens).toEqual([setup.secret]);
    }
  });
});

describe('apiFetch', () => {
  it('adds the bearer token and JSON type, and keeps what the caller set', async () => {
    const { school, client } = await schoolWithClient(200, 'fresh');
    await client.apiFetch('/a', { method: 'POST', body: '{}' });
    await client.apiFetch('/b', { method: 'POST', body: 'x', headers: { 'content-type': 'text/plain' } });
    const form = new FormData();
    form.append('file', new Blob(['hello']), 'a.txt');
    await client.apiFetch('/c', { method: 'POST', body: form });

    const [a, b, c] = school.seen;
    expect(a?.headers.authorization).toBe('Bearer fresh');
    expect(a?.headers['content-type']).toBe('application/json');
    expect(b?.headers['content-type']).toBe('text/plain');
    expect(c?.headers['content-type']).toMatch(/^multipart\/form-data; boundary=/);
  });

  it('announces the server going away once for a run of failures, and once when it answers again', async () => {
    const school = await startSchool();
    const core = fakeCore({ token: 'fresh', base: school.base });
    let now = 0;
    const { client, events } = clientFor(core, () => now);
    await client.start();
    await school.close();

    for (let i = 0; i < 10; i += 1) {
      now += 1000;
      await expect(client.apiFetch('/health')).rejects.toThrow();
    }
    expect(events).toEqual(['server-offline']);

    const back = await startSchool();
    closers.push(back.close);
    core.emit('api-base-changed', back.base);
    now += 1000;
    expect((await client.apiFetch('/x')).status).toBe(200);
    expect((await client.apiFetch('/x')).status).toBe(200);
    expect(events).toEqual(['server-offline', 'server-online']);
  });
});

describe('tovrinFetch', () => {
  it('goes to the student web site in force with the bearer token, never to the school server', async () => {
    const school = await startSchool();
    closers.push(school.close);
    const site = await startSchool();
    closers.push(site.close);
    const core = fakeCore({ token: 'fresh', base: school.base });
    const client = createServerClient({
      call: core.call,
      has: core.has,
      on: core.on,
      fetch: (input, init) => fetch(input, init),
      secrets: core.secrets,
      readLocal: core.readLocal,
      dispatch: () => undefined,
      now: () => Date.now(),
      studentWebBase: () => site.base,
    });
    await client.start();
    const response = await client.tovrinFetch('/api/assignments', { method: 'POST', body: '{}' });
    expect(response.status).toBe(200);
    expect(site.seen.map((seen) => `${seen.method} ${seen.path} ${String(seen.headers.authorization)}`)).toEqual([
      'POST /api/assignments Bearer fresh',
    ]);
    expect(school.seen).toEqual([]);
  });
});

describe('base address', () => {
  it("takes the core's address at start and every non-empty one announced later", async () => {
    const core = fakeCore({ base: 'http://10.0.0.5:5200' });
    const { client } = clientFor(core);
    expect(client.base()).toBe('http://127.0.0.1:5200');
    await client.start();
    expect(client.base()).toBe('http://10.0.0.5:5200');
    core.emit('api-base-changed', '');
    expect(client.base()).toBe('http://10.0.0.5:5200');
    core.emit('api-base-changed', 'http://10.0.0.6:5200');
    expect(client.base()).toBe('http://10.0.0.6:5200');
  });
});

describe('address rewrite', () => {
  it.each([
    ['http://localhost:5200/api/x', null, 'http://localhost:5200/api/x'],
    ['http://localhost:5200/api/x', '192.168.0.10', 'http://192.168.0.10:5200/api/x'],
    ['http://127.0.0.1:5200/api/x?a=1', '192.168.0.10', 'http://192.168.0.10:5200/api/x?a=1'],
    ['http://127.0.0.1:5200', 'https://school.local', 'http://school.local:5200'],
    ['http://localhost:5200/ws', 'http://10.1.2.3:8080', 'http://10.1.2.3:5200/ws'],
    ['http://localhost:52001/api/x', '192.168.0.10', 'http://localhost:52001/api/x'],
    ['http://192.168.0.99:5200/api/x', '192.168.0.10', 'http://192.168.0.99:5200/api/x'],
    ['/api/op/GetToken', '192.168.0.10', '/api/op/GetToken'],
    ['https://localhost:5200/api/x', '192.168.0.10', 'https://localhost:5200/api/x'],
  ])('%s with %j', (url, typed, expected) => {
    expect(rewriteHttpAddress(url, typed)).toBe(expected);
  });

  it("never moves the page's own origin, even when the core listens on the built-in port", () => {
    expect(rewriteHttpAddress('http://127.0.0.1:5200/api/op/X', '10.0.0.1', 'http://127.0.0.1:5200')).toBe(
      'http://127.0.0.1:5200/api/op/X',
    );
  });

  it.each([
    ['ws://localhost:5200/ws/connect?token=a', '192.168.0.10', 'ws://192.168.0.10:5200/ws/connect?token=a'],
    ['ws://127.0.0.1:5200/ws/connect', 'http://10.0.0.2:7000/', 'ws://10.0.0.2:5200/ws/connect'],
    ['ws://localhost:5300/ws', '192.168.0.10', 'ws://localhost:5300/ws'],
  ])('socket %s with %j', (url, typed, expected) => {
    expect(rewriteSocketAddress(url, typed)).toBe(expected);
  });

  it.each([
    ['', 'http://localhost:5200'],
    ['  ', 'http://localhost:5200'],
    ['192.168.0.10', 'http://192.168.0.10:5200'],
    ['http://192.168.0.10', 'http://192.168.0.10:5200'],
    ['HTTPS://school.local:5300/', 'http://school.local:5200'],
    ['school.local/path', 'http://school.local:5200'],
    ['192.168.0.10:', 'http://192.168.0.10:5200'],
    ['192.168.0.10:abc', 'http://192.168.0.10:5200'],
  ])('the base of %j is %s', (typed, base) => {
    expect(serverBaseOf(typed)).toBe(base);
  });

  it('rewrites text addresses of fetch and WebSocket, and leaves request objects alone', async () => {
    const fetched: unknown[] = [];
    const opened: string[] = [];
    class Socket {
      readonly url: string;
      constructor(url: string | URL) {
        this.url = String(url);
        opened.push(this.url);
      }
    }
    const target = {
      fetch: (input: unknown) => {
        fetched.push(input);
        return Promise.resolve(new Response('{}'));
      },
      WebSocket: Socket,
      location: { origin: 'http://127.0.0.1:40000' },
    } as unknown as RewriteTarget;
    let typed: string | null = '10.0.0.7';
    installAddressRewrite(target, () => typed);
    installAddressRewrite(target, () => 'ignored');

    const request = new Request('http://localhost:5200/api/a');
    await target.fetch('http://localhost:5200/api/a');
    await target.fetch(request);
    await target.fetch('http://127.0.0.1:40000/api/op/GetToken');
    typed = '10.0.0.8:6000';
    await target.fetch('http://127.0.0.1:5200/api/b');
    new target.WebSocket('ws://localhost:5200/ws/connect');
    new target.WebSocket(new URL('ws://127.0.0.1:5200/ws/connect'));

    expect(fetched).toEqual([
      'http://10.0.0.7:5200/api/a',
      request,
      'http://127.0.0.1:40000/api/op/GetToken',
      'http://10.0.0.8:5200/api/b',
    ]);
    expect(opened).toEqual(['ws://10.0.0.8:5200/ws/connect', 'ws://10.0.0.8:5200/ws/connect']);
  });
});
