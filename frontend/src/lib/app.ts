// The page's only road to the core: operations called by name and events pushed over one
// Server-Sent Events stream, both guarded by the per-launch token the core puts in the start URL.

export const TOKEN_STORAGE_KEY = 'marovinta.token';
export const TOKEN_HEADER = 'X-Marovinta-Token';

const TOKEN_PATTERN = /^[0-9a-fA-F]{64}$/;

/** The launch token carried in a location fragment such as "#token=<64 hex digits>", or null. */
export function tokenFromHash(hash: string): string | null {
  const params = new URLSearchParams(hash.startsWith('#') ? hash.slice(1) : hash);
  const token = params.get('token');
  return token !== null && TOKEN_PATTERN.test(token) ? token : null;
}

/** The fragment left once the token is taken out ("" when nothing else was in it). */
export function hashWithoutToken(hash: string): string {
  const params = new URLSearchParams(hash.startsWith('#') ? hash.slice(1) : hash);
  params.delete('token');
  const rest = params.toString();
  return rest === '' ? '' : `#${rest}`;
}

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

function parseJson(text: string): unknown {
  try {
    return JSON.parse(text) as unknown;
  } catch {
    return undefined;
  }
}

function errorText(value: unknown): string {
  return typeof value === 'string' ? value : JSON.stringify(value);
}

/**
 * Turns the core's answer to `POST /api/op/<name>` into the operation's result, or throws.
 * An operation's own failure keeps its text exactly, since that text is written for the teacher.
 */
export function parseOpResponse(name: string, status: number, body: string): unknown {
  const json = parseJson(body);
  if (status !== 200) {
    const detail = isRecord(json) && 'error' in json ? errorText(json.error) : body.trim();
    throw new Error(`코어 호출 실패 (${name}, HTTP ${String(status)})${detail === '' ? '' : `: ${detail}`}`);
  }
  if (isRecord(json)) {
    if ('error' in json) throw new Error(errorText(json.error));
    if ('result' in json) return json.result;
  }
  throw new Error(`코어의 응답을 해석할 수 없습니다 (${name})`);
}

/** Parses the answer to `GET /api/ops`: the names of the operations the core offers. */
export function parseOpsResponse(status: number, body: string): string[] {
  const json = parseJson(body);
  if (status !== 200) {
    const detail = isRecord(json) && 'error' in json ? errorText(json.error) : body.trim();
    throw new Error(`코어 호출 실패 (목록, HTTP ${String(status)})${detail === '' ? '' : `: ${detail}`}`);
  }
  if (!Array.isArray(json) || !json.every((name) => typeof name === 'string')) {
    throw new Error('코어의 기능 목록을 해석할 수 없습니다');
  }
  return json;
}

/** An event's payload: JSON as the core sends it; text that is not JSON is handed over as it is. */
export function parseEventData(data: string): unknown {
  try {
    return JSON.parse(data) as unknown;
  } catch {
    return data;
  }
}

export type EventHandler = (payload: unknown) => void;

interface EventSourceLike {
  addEventListener(type: string, listener: (event: MessageEvent<string>) => void): void;
  removeEventListener(type: string, listener: (event: MessageEvent<string>) => void): void;
  close(): void;
}

export interface BridgeOptions {
  /** Prefix of the core's address; "" in the page itself, which is served by the core. */
  baseUrl?: string;
  /** The launch token, asked for on every request (null when the page has none). */
  token: () => string | null;
  fetch?: typeof fetch;
  openEvents?: (url: string) => EventSourceLike;
}

export interface Bridge {
  call: <T>(name: string, ...args: unknown[]) => Promise<T>;
  has: (name: string) => Promise<boolean>;
  on: (event: string, handler: EventHandler) => () => void;
}

export function createBridge(options: BridgeOptions): Bridge {
  const baseUrl = options.baseUrl ?? '';
  const doFetch = options.fetch ?? ((input, init) => fetch(input, init));
  const openEvents = options.openEvents ?? ((url: string) => new EventSource(url));

  function headers(): Record<string, string> {
    return { [TOKEN_HEADER]: options.token() ?? '', 'Content-Type': 'application/json' };
  }

  async function request(what: string, url: string, init: RequestInit): Promise<Response> {
    try {
      return await doFetch(url, init);
    } catch (cause) {
      const reason = cause instanceof Error ? cause.message : String(cause);
      throw new Error(`코어에 연결할 수 없습니다 (${what}): ${reason}`, { cause });
    }
  }

  async function call<T>(name: string, ...args: unknown[]): Promise<T> {
    const response = await request(name, `${baseUrl}/api/op/${encodeURIComponent(name)}`, {
      method: 'POST',
      headers: headers(),
      body: JSON.stringify(args),
    });
    return parseOpResponse(name, response.status, await response.text()) as T;
  }

  let ops: Promise<Set<string>> | null = null;
  function has(name: string): Promise<boolean> {
    if (ops === null) {
      const asked = (async () => {
        const response = await request('목록', `${baseUrl}/api/ops`, { headers: headers() });
        return new Set(parseOpsResponse(response.status, await response.text()));
      })();
      // A failed look-up is not kept, so a later question asks the core again.
      asked.catch(() => {
        if (ops === asked) ops = null;
      });
      ops = asked;
    }
    return ops.then((names) => names.has(name));
  }

  const handlers = new Map<string, Set<EventHandler>>();
  const listeners = new Map<string, (event: MessageEvent<string>) => void>();
  let source: EventSourceLike | null = null;

  function listen(event: string, target: EventSourceLike): void {
    const listener = (message: MessageEvent<string>) => {
      const payload = parseEventData(message.data);
      // A copy, so a handler that unsubscribes itself does not skip its neighbour.
      for (const handler of [...(handlers.get(event) ?? [])]) {
        try {
          handler(payload);
        } catch (error) {
          console.error(`event handler for "${event}" failed`, error);
        }
      }
    };
    listeners.set(event, listener);
    target.addEventListener(event, listener);
  }

  function on(event: string, handler: EventHandler): () => void {
    if (source === null) {
      const token = options.token() ?? '';
      source = openEvents(`${baseUrl}/api/events?token=${encodeURIComponent(token)}`);
    }
    let set = handlers.get(event);
    if (set === undefined) {
      set = new Set();
      handlers.set(event, set);
      listen(event, source);
    }
    const own = set;
    // Wrapped, so the same function subscribed twice is also unsubscribed one at a time.
    const entry: EventHandler = (payload) => {
      handler(payload);
    };
    own.add(entry);

    return () => {
      if (!own.delete(entry) || own.size > 0) return;
      handlers.delete(event);
      const listener = listeners.get(event);
      listeners.delete(event);
      if (source !== null && listener !== undefined) source.removeEventListener(event, listener);
      if (handlers.size === 0 && source !== null) {
        source.close();
        source = null;
      }
    };
  }

  return { call, has, on };
}

// undefined until the page has looked for its token.
let launchToken: string | null | undefined;

/**
 * Moves the launch token from the address bar (where it would be shown and bookmarked) into the
 * tab's session storage, where a reload finds it again. Returns the token in force, or null.
 */
export function takeLaunchToken(win: Window = window): string | null {
  const fromHash = tokenFromHash(win.location.hash);
  if (fromHash !== null) {
    try {
      win.sessionStorage.setItem(TOKEN_STORAGE_KEY, fromHash);
    } catch {
      // Storage can be switched off; the token then lasts as long as the page.
    }
    const { pathname, search, hash } = win.location;
    win.history.replaceState(win.history.state, '', `${pathname}${search}${hashWithoutToken(hash)}`);
    launchToken = fromHash;
    return fromHash;
  }
  let stored: string | null = null;
  try {
    stored = win.sessionStorage.getItem(TOKEN_STORAGE_KEY);
  } catch {
    // As above: keep what this page already holds.
  }
  launchToken = stored ?? launchToken ?? null;
  return launchToken;
}

/**
 * A start URL that only differs from this page in its fragment does not load the page again. When it
 * brings another launch token, the core behind this origin has restarted: take the new token and load
 * the page afresh, since everything it holds belongs to the old core.
 */
export function watchLaunchToken(win: Window = window): void {
  win.addEventListener('hashchange', () => {
    const fromHash = tokenFromHash(win.location.hash);
    if (fromHash === null) return;
    const previous = launchToken;
    takeLaunchToken(win);
    if (previous !== fromHash) win.location.reload();
  });
}

function currentToken(): string | null {
  return launchToken === undefined ? takeLaunchToken() : launchToken;
}

const bridge = createBridge({ token: currentToken });

/** Calls the core operation `name` with positional arguments; rejects with the core's own text. */
export const call: <T>(name: string, ...args: unknown[]) => Promise<T> = bridge.call;

/** Whether the running core offers the operation `name` (asked once, then remembered). */
export const has: (name: string) => Promise<boolean> = bridge.has;

/** Subscribes to the core's event `event`; returns the unsubscribe. */
export const on: (event: string, handler: EventHandler) => () => void = bridge.on;

/** Like `has`, but a core that cannot be asked counts as not offering the operation. */
export async function offered(name: string): Promise<boolean> {
  try {
    return await has(name);
  } catch {
    return false;
  }
}
