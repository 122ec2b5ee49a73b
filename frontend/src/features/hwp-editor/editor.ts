// The editor client: puts an HWP editor page into a frame and talks to it by window messages
// ("rhwp-request" out, "rhwp-response" back). Loaded on demand, as a file of its own.
import { isRecord } from '../../lib/errors.ts';
import { programOrigins, REQUEST_TYPE, RESPONSE_TYPE } from './messages.ts';

export const REQUEST_TIMEOUT_MS = 10_000;
export const READY_TRIES = 30;
export const READY_PAUSE_MS = 500;
export const NO_FRAME = '편집기 iframe 을 찾을 수 없습니다';
export const INIT_TIMEOUT = 'Editor initialization timeout';
const DESTROYED = '편집기가 닫혔습니다';

export interface EditorOptions {
  /** The editor page's address: the program's own page, or a remote https page. */
  url: string;
  width?: string;
  height?: string;
  /** Shorter waits for tests; the defaults are the ones above. */
  requestTimeoutMs?: number;
  readyTries?: number;
  readyPauseMs?: number;
}

export interface EditorClient {
  /** The frame holding the editor page. */
  element: HTMLIFrameElement;
  /** The editor page's exact origin; answers from any other are ignored. */
  origin: string;
  ready: () => Promise<unknown>;
  loadFile: (data: Uint8Array, fileName?: string) => Promise<unknown>;
  pageCount: () => Promise<number>;
  getPageSvg: (page?: number) => Promise<string>;
  exportHwp: () => Promise<Uint8Array>;
  exportHwpx: () => Promise<Uint8Array>;
  exportHwpVerify: () => Promise<unknown>;
  destroy: () => void;
}

/** How the frame of an editor page is set up: the program's own page, or a sandboxed remote one. */
export interface FramePolicy {
  origin: string;
  /** The `sandbox` attribute, or null for the program's own page. */
  sandbox: string | null;
  allow: string;
}

/**
 * Checks an editor page address against the page's own origin. A page outside the program must be
 * https; it runs sandboxed (its own origin kept, so the exact-origin check still names it) and may
 * write to the clipboard but never read it.
 */
export function framePolicy(url: string, ownOrigins: readonly string[]): FramePolicy {
  let parsed: URL;
  try {
    parsed = new URL(url);
  } catch {
    throw new Error(`편집기 주소가 올바르지 않습니다: ${url}`);
  }
  if (ownOrigins.includes(parsed.origin)) {
    return { origin: parsed.origin, sandbox: null, allow: 'clipboard-read; clipboard-write' };
  }
  if (parsed.protocol !== 'https:') throw new Error(`외부 편집기 주소는 https 여야 합니다: ${url}`);
  return {
    origin: parsed.origin,
    sandbox: 'allow-scripts allow-same-origin allow-downloads',
    allow: 'clipboard-write',
  };
}

/** A document's bytes out of an answer: a list of numbers, a typed array or a buffer; nothing → no bytes. */
export function answerBytes(value: unknown): Uint8Array {
  if (value instanceof Uint8Array) return value;
  if (value instanceof ArrayBuffer) return new Uint8Array(value);
  if (Array.isArray(value)) return Uint8Array.from(value as number[]);
  if (isRecord(value) && Array.isArray(value.data)) return Uint8Array.from(value.data as number[]);
  return new Uint8Array(0);
}

// Request ids count up from 1 for the whole page, so answers meant for an earlier editor never match.
let nextId = 1;

interface Pending {
  method: string;
  resolve: (value: unknown) => void;
  reject: (error: Error) => void;
  timer: ReturnType<typeof setTimeout>;
}

/** Whether a message is an answer of the editor page in `frame` at `origin`. */
function answerFrom(event: MessageEvent, frame: HTMLIFrameElement, origin: string): Record<string, unknown> | null {
  if (event.origin !== origin || event.source === null || event.source !== frame.contentWindow) return null;
  const data: unknown = event.data;
  if (!isRecord(data) || data.type !== RESPONSE_TYPE || typeof data.id !== 'number') return null;
  return data;
}

function settle(entry: Pending, data: Record<string, unknown>): void {
  clearTimeout(entry.timer);
  const error = data.error;
  if (error !== undefined && error !== null) entry.reject(new Error(typeof error === 'string' ? error : JSON.stringify(error)));
  else entry.resolve(data.result);
}

function sleep(ms: number): Promise<void> {
  return new Promise((resolve) => setTimeout(resolve, ms));
}

function findContainer(container: HTMLElement | string): HTMLElement {
  if (typeof container !== 'string') return container;
  const found = document.querySelector<HTMLElement>(container);
  if (found === null) throw new Error(`Container not found: ${container}`);
  return found;
}

export async function createEditor(container: HTMLElement | string, options: EditorOptions): Promise<EditorClient> {
  const parent = findContainer(container);
  const policy = framePolicy(options.url, programOrigins(window.location));
  const timeoutMs = options.requestTimeoutMs ?? REQUEST_TIMEOUT_MS;
  const frame = document.createElement('iframe');
  frame.src = options.url;
  frame.style.width = options.width ?? '100%';
  frame.style.height = options.height ?? '100%';
  frame.style.border = '0';
  frame.setAttribute('frameborder', '0');
  frame.setAttribute('allow', policy.allow);
  if (policy.sandbox !== null) frame.setAttribute('sandbox', policy.sandbox);
  frame.title = '한글 편집기';

  const pending = new Map<number, Pending>();
  const life = { destroyed: false };

  const onMessage = (event: MessageEvent) => {
    const data = answerFrom(event, frame, policy.origin);
    if (data === null) return;
    const entry = pending.get(data.id as number);
    if (entry === undefined) return;
    pending.delete(data.id as number);
    settle(entry, data);
  };
  window.addEventListener('message', onMessage);

  function request(method: string, params: Record<string, unknown> = {}): Promise<unknown> {
    if (life.destroyed) return Promise.reject(new Error(DESTROYED));
    const target = frame.contentWindow;
    if (target === null) return Promise.reject(new Error(NO_FRAME));
    const id = nextId++;
    return new Promise((resolve, reject) => {
      const timer = setTimeout(() => {
        pending.delete(id);
        reject(new Error(`Request timeout: ${method}`));
      }, timeoutMs);
      pending.set(id, { method, resolve, reject, timer });
      target.postMessage({ type: REQUEST_TYPE, id, method, params }, policy.origin);
    });
  }

  const destroy = () => {
    if (life.destroyed) return;
    life.destroyed = true;
    window.removeEventListener('message', onMessage);
    for (const entry of pending.values()) {
      clearTimeout(entry.timer);
      entry.reject(new Error(DESTROYED));
    }
    pending.clear();
    frame.remove();
  };

  try {
    const loaded = new Promise<void>((resolve) => {
      frame.addEventListener(
        'load',
        () => {
          resolve();
        },
        { once: true },
      );
    });
    parent.appendChild(frame);
    await loaded;
    const tries = options.readyTries ?? READY_TRIES;
    const pause = options.readyPauseMs ?? READY_PAUSE_MS;
    let readyNow = false;
    for (let i = 0; i < tries && !readyNow; i++) {
      try {
        await request('ready');
        readyNow = true;
      } catch {
        if (life.destroyed) throw new Error(DESTROYED);
        await sleep(pause);
      }
    }
    if (!readyNow) throw new Error(INIT_TIMEOUT);
  } catch (error) {
    destroy();
    throw error;
  }

  return {
    element: frame,
    origin: policy.origin,
    ready: () => request('ready'),
    loadFile: (data, fileName = 'document.hwp') => request('loadFile', { data: Array.from(data), fileName }),
    pageCount: async () => Number(await request('pageCount')),
    getPageSvg: async (page = 0) => String(await request('getPageSvg', { page })),
    exportHwp: async () => answerBytes(await request('exportHwp')),
    exportHwpx: async () => answerBytes(await request('exportHwpx')),
    exportHwpVerify: () => request('exportHwpVerify'),
    destroy,
  };
}

/**
 * A request with a longer limit (loading a whole document), answered by the same page under the same
 * origin and window rules. Its id lies above 1,000,000,000 so it never meets the client's own.
 */
export function requestWithin(
  client: EditorClient,
  method: string,
  params: Record<string, unknown>,
  seconds: number,
): Promise<unknown> {
  const frame = client.element;
  const target = frame.isConnected ? frame.contentWindow : null;
  if (target === null) return Promise.reject(new Error(NO_FRAME));
  const id = 1_000_000_000 + Math.floor(Math.random() * 1_000_000_000);
  return new Promise((resolve, reject) => {
    const onMessage = (event: MessageEvent) => {
      const data = answerFrom(event, frame, client.origin);
      if (data?.id !== id) return;
      window.removeEventListener('message', onMessage);
      settle(entry, data);
    };
    const entry: Pending = {
      method,
      resolve,
      reject,
      timer: setTimeout(() => {
        window.removeEventListener('message', onMessage);
        reject(new Error(`Request timeout: ${method} (${String(seconds)}s)`));
      }, seconds * 1000),
    };
    window.addEventListener('message', onMessage);
    target.postMessage({ type: REQUEST_TYPE, id, method, params }, client.origin);
  });
}
