// The page's copy of the resolved service addresses, loaded once by the root before anything else.
import { call, has } from './app.ts';
import { isRecord, textOf } from './errors.ts';

// The same hosted services as the core's built-in defaults.
export const DEFAULT_SYNC_BASE = 'https://sync.marovinta.app';
export const DEFAULT_ADMIN_BASE = 'https://admin.marovinta.app';
export const DEFAULT_STUDENT_WEB_BASE = 'https://student.marovinta.app';

export interface EndpointsSet {
  sync: string;
  admin: string;
  update: string;
  student_web: string;
}

let cached: Partial<EndpointsSet> | null = null;

/** The cached entry trimmed, else the default, without one trailing "/". */
export function pickBase(entry: string | undefined, fallback: string): string {
  const trimmed = (entry ?? '').trim();
  const base = trimmed === '' ? fallback : trimmed;
  return base.endsWith('/') ? base.slice(0, -1) : base;
}

export function parseEndpoints(value: unknown): Partial<EndpointsSet> | null {
  if (!isRecord(value)) return null;
  return {
    sync: textOf(value, 'sync'),
    admin: textOf(value, 'admin'),
    update: textOf(value, 'update'),
    student_web: textOf(value, 'student_web'),
  };
}

/** Fills the cache from the core; a core without the operation, or a failure, leaves it empty. */
export async function loadEndpoints(): Promise<void> {
  try {
    if (!(await has('GetResolvedEndpoints'))) return;
    const parsed = parseEndpoints(await call('GetResolvedEndpoints'));
    if (parsed !== null) cached = parsed;
  } catch {
    // The defaults serve.
  }
}

/** Whether the core told the page its addresses (the defaults are only a guess until then). */
export function endpointsLoaded(): boolean {
  return cached !== null;
}

export const syncBase = (): string => pickBase(cached?.sync, DEFAULT_SYNC_BASE);
export const adminBase = (): string => pickBase(cached?.admin, DEFAULT_ADMIN_BASE);
export const studentWebBase = (): string => pickBase(cached?.student_web, DEFAULT_STUDENT_WEB_BASE);
/** The update files are served by the sync service unless the endpoints name another host. */
export const updateBase = (): string => pickBase(cached?.update, DEFAULT_SYNC_BASE);
