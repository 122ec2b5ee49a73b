// The page's own road to the school server (or, in personal mode, the sync service): the base address
// kept in step with the core, the bearer token, one token refresh at a time for all callers, and the
// window events that tell the rest of the page when the server goes away and comes back.
import { call, has, on } from './app.ts';
import { DEFAULT_STUDENT_WEB_BASE, studentWebBase } from './endpoints.ts';
import { errorMessage, isRecord, textOf } from './errors.ts';
import { secrets, type Secrets } from './secrets.ts';
import { readLocal } from './storage.ts';

export const DEFAULT_API_BASE = 'http://127.0.0.1:5200';
/** The student web site. */
export const TOV_RIN_BASE = DEFAULT_STUDENT_WEB_BASE;

export const SERVER_ONLINE = 'server-online';
export const SERVER_OFFLINE = 'server-offline';
/** The same announcement is not repeated within this time. */
export const ANNOUNCE_QUIET_MS = 3000;

export interface ServerClientDeps {
  call: <T>(name: string, ...args: unknown[]) => Promise<T>;
  has: (name: string) => Promise<boolean>;
  on: (event: string, handler: (payload: unknown) => void) => () => void;
  fetch: typeof fetch;
  secrets: Pick<Secrets, 'set' | 'get' | 'remove' | 'getMigrating'>;
  readLocal: (key: string) => string | null;
  dispatch: (event: string) => void;
  now: () => number;
  /** The student web site's address in force (the resolved endpoints); the built-in one when absent. */
  studentWebBase?: () => string;
}

export interface ServerClient {
  /** The current base address. */
  base: () => string;
  /** Asks the core for its address and follows every change it announces; returns the unsubscribe. */
  start: () => Promise<() => void>;
  /** Called with every address adopted. */
  onBaseChange: (listener: (base: string) => void) => void;
  getToken: () => Promise<string>;
  getRefreshToken: () => Promise<string>;
  tokenWillExpireSoon: (marginSeconds?: number) => Promise<boolean>;
  refreshAccessToken: () => Promise<boolean>;
  apiFetch: (path: string, init?: RequestInit) => Promise<Response>;
  tovrinFetch: (path: string, init?: RequestInit) => Promise<Response>;
  /** GET of a JSON answer; a status other than 2xx is thrown. */
  apiGetJson: (path: string) => Promise<unknown>;
}

/**
 * The expiry time (Unix seconds) carried in a token's middle part, or null when it cannot be read.
 * Only a token of three dot-separated parts whose middle is Base64 (URL alphabet) JSON with a numeric
 * `exp` has one.
 */
export function tokenExpiry(token: string): number | null {
  const parts = token.split('.');
  if (parts.length !== 3) return null;
  const middle = (parts[1] ?? '').replace(/-/g, '+').replace(/_/g, '/');
  try {
    const payload: unknown = JSON.parse(atob(middle.padEnd(Math.ceil(middle.length / 4) * 4, '=')));
    if (!isRecord(payload)) return null;
    const exp = payload.exp;
    return typeof exp === 'number' && Number.isFinite(exp) ? exp : null;
  } catch {
    return null;
  }
}

function isMultipart(body: unknown): boolean {
  return typeof FormData !== 'undefined' && body instanceof FormData;
}

export function createServerClient(deps: ServerClientDeps): ServerClient {
  let base = DEFAULT_API_BASE;
  let online = true;
  let lastAnnounced: { kind: string; at: number } | null = null;
  let refreshing: Promise<boolean> | null = null;
  const baseListeners = new Set<(base: string) => void>();

  function adopt(address: unknown) {
    if (typeof address !== 'string' || address.trim() === '') return;
    base = address.trim();
    for (const listener of baseListeners) listener(base);
  }

  async function offered(name: string): Promise<boolean> {
    try {
      return await deps.has(name);
    } catch {
      return false;
    }
  }

  async function ask(name: string): Promise<unknown> {
    if (!(await offered(name))) return undefined;
    try {
      return await deps.call<unknown>(name);
    } catch {
      return undefined;
    }
  }

  async function getToken(): Promise<string> {
    if (deps.readLocal('appMode') === 'personal') {
      const session = textOf(await ask('GetPersonalSession'), 'token');
      if (session !== '') return session;
    }
    const held = await ask('GetToken');
    if (typeof held === 'string' && held !== '') return held;
    const kept = await deps.secrets.getMigrating('token').catch(() => '');
    if (kept !== '') {
      if (await offered('SetToken')) deps.call('SetToken', kept).catch(() => undefined);
      return kept;
    }
    return '';
  }

  function getRefreshToken(): Promise<string> {
    return deps.secrets.getMigrating('refreshToken').catch(() => '');
  }

  async function tokenWillExpireSoon(marginSeconds = 60): Promise<boolean> {
    const token = await getToken();
    if (token === '') return true;
    const exp = tokenExpiry(token);
    if (exp === null) return true;
    return exp - Math.floor(deps.now() / 1000) <= marginSeconds;
  }

  async function refreshOnce(): Promise<boolean> {
    try {
      const refreshToken = await getRefreshToken();
      if (refreshToken === '') return false;
      const response = await deps.fetch(`${base}/api/auth/refresh`, {
        method: 'POST',
        headers: { 'Content-Type': 'application/json' },
        body: JSON.stringify({ refresh_token: refreshToken }),
      });
      if (!response.ok) {
        // The server no longer knows this refresh token: asking again with it is pointless.
        if (response.status === 401) await deps.secrets.remove('refreshToken');
        return false;
      }
      const reply: unknown = await response.json();
      const token = textOf(reply, 'token');
      if (token === '') return false;
      await deps.secrets.set('token', token);
      const nextRefresh = textOf(reply, 'refresh_token');
      if (nextRefresh !== '') await deps.secrets.set('refreshToken', nextRefresh);
      try {
        if (await offered('SetToken')) await deps.call('SetToken', token);
      } catch {
        // The page holds the new token; the core picks it up at its next sign-in.
      }
      return true;
    } catch (error) {
      console.warn(`[ServerClient] token refresh failed: ${errorMessage(error)}`);
      return false;
    }
  }

  function refreshAccessToken(): Promise<boolean> {
    if (refreshing === null) {
      const running = refreshOnce().finally(() => {
        if (refreshing === running) refreshing = null;
      });
      refreshing = running;
    }
    return refreshing;
  }

  function announce(kind: typeof SERVER_ONLINE | typeof SERVER_OFFLINE) {
    const now = deps.now();
    if (lastAnnounced?.kind === kind && now - lastAnnounced.at < ANNOUNCE_QUIET_MS) return;
    lastAnnounced = { kind, at: now };
    deps.dispatch(kind);
  }

  async function withHeaders(init: RequestInit | undefined): Promise<RequestInit> {
    const headers = new Headers(init?.headers);
    const token = await getToken();
    if (token !== '') headers.set('Authorization', `Bearer ${token}`);
    if (!isMultipart(init?.body) && !headers.has('Content-Type')) headers.set('Content-Type', 'application/json');
    return { ...init, headers };
  }

  async function apiFetch(path: string, init?: RequestInit): Promise<Response> {
    const request = await withHeaders(init);
    let response: Response;
    try {
      response = await deps.fetch(`${base}${path}`, request);
    } catch (error) {
      if (online) {
        online = false;
        announce(SERVER_OFFLINE);
      }
      throw error;
    }
    if (!online) {
      online = true;
      announce(SERVER_ONLINE);
    }
    return response;
  }

  async function tovrinFetch(path: string, init?: RequestInit): Promise<Response> {
    return deps.fetch(`${deps.studentWebBase?.() ?? TOV_RIN_BASE}${path}`, await withHeaders(init));
  }

  async function apiGetJson(path: string): Promise<unknown> {
    const response = await apiFetch(path);
    if (!response.ok) throw new Error(`${path}: HTTP ${String(response.status)}`);
    return (await response.json()) as unknown;
  }

  async function start(): Promise<() => void> {
    const off = deps.on('api-base-changed', adopt);
    adopt(await ask('GetAPIBase'));
    return off;
  }

  return {
    base: () => base,
    start,
    onBaseChange: (listener) => {
      baseListeners.add(listener);
    },
    getToken,
    getRefreshToken,
    tokenWillExpireSoon,
    refreshAccessToken,
    apiFetch,
    tovrinFetch,
    apiGetJson,
  };
}

// ---- Address rewrite -------------------------------------------------------------------------------

/** The built-in addresses of a school server on this computer, which requests may still name. */
const LOCAL_SERVER_PREFIXES = ['localhost:5200', '127.0.0.1:5200'] as const;
export const DEFAULT_SERVER_PORT = '5200';

/**
 * Host and port of the server address a teacher typed: a leading "http://" or "https://" is dropped and
 * the rest cut at the first ":" (or "/"); an empty address means this computer. The school server always
 * listens on 5200, so a typed port is not used.
 */
export function serverHostPort(typed: string | null | undefined): { host: string; port: string } {
  const text = (typed ?? '').trim().replace(/^https?:\/\//i, '');
  const host = text.split(':')[0]?.split('/')[0] ?? '';
  return { host: host === '' ? 'localhost' : host, port: DEFAULT_SERVER_PORT };
}

/** The base address of the server a teacher typed, e.g. "http://192.168.0.10:5200". */
export function serverBaseOf(typed: string | null | undefined): string {
  const { host, port } = serverHostPort(typed);
  return `http://${host}:${port}`;
}

/** The rest of `url` after `scheme://<built-in local server>`, or null when it names another address. */
function localServerRest(url: string, scheme: 'http' | 'ws'): string | null {
  for (const prefix of LOCAL_SERVER_PREFIXES) {
    const start = `${scheme}://${prefix}`;
    if (!url.startsWith(start)) continue;
    const rest = url.slice(start.length);
    // "localhost:52001" is another port, not the built-in one.
    if (rest === '' || /^[/?#]/.test(rest)) return rest;
  }
  return null;
}

/**
 * An HTTP address aimed at the built-in local server, moved to the server the teacher typed. Every other
 * address, and the page's own origin (the core's transport), stays as it is.
 */
export function rewriteHttpAddress(url: string, typed: string | null, ownOrigin = ''): string {
  if (ownOrigin !== '' && (url === ownOrigin || url.startsWith(`${ownOrigin}/`))) return url;
  const rest = localServerRest(url, 'http');
  return rest === null ? url : `${serverBaseOf(typed)}${rest}`;
}

export function rewriteSocketAddress(url: string, typed: string | null): string {
  const rest = localServerRest(url, 'ws');
  if (rest === null) return url;
  const { host, port } = serverHostPort(typed);
  return `ws://${host}:${port}${rest}`;
}

export interface RewriteTarget {
  fetch: typeof fetch;
  WebSocket: typeof WebSocket;
  location: { origin: string };
}

const installed = new WeakSet<object>();

/** Sends the page's requests to the built-in local server address to the server the teacher typed. */
export function installAddressRewrite(target: RewriteTarget, readTyped: () => string | null): void {
  if (installed.has(target)) return;
  installed.add(target);
  const originalFetch = target.fetch.bind(target);
  target.fetch = (input, init) =>
    originalFetch(
      typeof input === 'string' ? rewriteHttpAddress(input, readTyped(), target.location.origin) : input,
      init,
    );
  const OriginalSocket = target.WebSocket;
  class RewrittenSocket extends OriginalSocket {
    constructor(url: string | URL, protocols?: string | string[]) {
      super(rewriteSocketAddress(typeof url === 'string' ? url : url.href, readTyped()), protocols);
    }
  }
  target.WebSocket = RewrittenSocket;
}

// ---- The page's one client ---------------------------------------------------------------------------

const client = createServerClient({
  call,
  has,
  on,
  fetch: (input, init) => fetch(input, init),
  secrets,
  readLocal,
  dispatch: (event) => window.dispatchEvent(new Event(event)),
  now: () => Date.now(),
  studentWebBase,
});

/** The current base address of the school server or sync service. */
// A live binding: importers always see the address in force.
export let API_BASE = client.base();
client.onBaseChange((next) => {
  API_BASE = next;
});

let started = false;

/** Installed once when the page starts, before the first screen is drawn. */
export function startServerClient(): void {
  if (started) return;
  started = true;
  installAddressRewrite(window, () => readLocal('serverIP'));
  void client.start();
}

export const getToken = client.getToken;
export const getRefreshToken = client.getRefreshToken;
export const tokenWillExpireSoon = client.tokenWillExpireSoon;
export const refreshAccessToken = client.refreshAccessToken;
export const apiFetch = client.apiFetch;
export const tovrinFetch = client.tovrinFetch;
export const apiGetJson = client.apiGetJson;
