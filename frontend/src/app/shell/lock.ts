// The idle lock and the student-information re-check: who the teacher is, and how the password is
// checked again without a trip to the login screen.
import { isRecord, textOf } from '../../lib/errors.ts';
import type { Mode } from '../frame.ts';
import { LOCK } from './texts.ts';

export const DEFAULT_LOCK_MINUTES = 20;

/** Minutes from `GetLockTimeout` or the "lock_timeout_changed" event; null when unreadable. */
export function parseLockMinutes(value: unknown): number | null {
  const raw: unknown = Array.isArray(value) ? value[0] : value;
  const minutes = typeof raw === 'string' ? Number(raw) : raw;
  return typeof minutes === 'number' && Number.isFinite(minutes) && minutes > 0 ? minutes : null;
}

export function personalIdentifier(profile: unknown, lastIdentifier: string | null): string {
  const id = textOf(profile, 'email') || textOf(profile, 'login_id') || (lastIdentifier ?? '');
  return id.trim().toLowerCase();
}

export function schoolIdentifier(lastLoginIdentifier: string | null, loginPhone: string | null): string {
  return (lastLoginIdentifier ?? '') || (loginPhone ?? '');
}

export interface UnlockDeps {
  mode: Mode;
  password: string;
  call: <T>(name: string, ...args: unknown[]) => Promise<T>;
  readLocal: (key: string) => string | null;
}

/** What a failed check shows when it brings no text of its own (an Error without one, or anything else). */
export interface UnlockFallbacks {
  error: string;
  failed: string;
}

/** null when the password is right; otherwise the text to show. */
export async function checkUnlock(
  { mode, password, call, readLocal }: UnlockDeps,
  fallbacks: UnlockFallbacks = { error: LOCK.error, failed: LOCK.failed },
): Promise<string | null> {
  if (password === '') return LOCK.empty;
  try {
    if (mode === 'personal') {
      const profile = await call<unknown>('GetPersonalProfile');
      const id = personalIdentifier(profile, readLocal('lastPersonalLoginIdentifier'));
      if (id === '') return LOCK.noPersonalAccount;
      return (await call<boolean>('VerifyPersonalLocalLogin', id, password)) ? null : LOCK.wrong;
    }
    const id = schoolIdentifier(readLocal('lastLoginIdentifier'), readLocal('loginPhone'));
    if (id === '') return LOCK.noSchoolAccount;
    const result = await call<unknown>('Login', id, password);
    if (isRecord(result) && result.success === true) return null;
    return LOCK.wrong;
  } catch (error) {
    if (error instanceof Error) return error.message || fallbacks.error;
    return fallbacks.failed;
  }
}
