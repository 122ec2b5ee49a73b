// Pure rules of the personal login and sign-up screens.
import { isRecord, numberOf, textOf } from '../../lib/errors.ts';

export interface PersonalAuthResult {
  success: boolean;
  error?: string;
  token?: string;
  email?: string;
  name?: string;
  school_name?: string;
  school_code?: string;
  school_address?: string;
  school_region?: string;
  department?: string;
  task_name?: string;
  grade?: number;
  class_num?: number;
  needs_verification?: boolean;
  message?: string;
}

/** What the screens hand to the frame and store with `SavePersonalProfile`. */
export type PersonalProfileObject = Record<string, unknown>;

export function normalizeEmail(email: string): string {
  return email.trim().toLowerCase();
}

export function asAuthResult(value: unknown): PersonalAuthResult {
  if (!isRecord(value)) return { success: false };
  return { ...(value as Partial<PersonalAuthResult>), success: value.success === true };
}

export type LoginOutcome =
  | { kind: 'success' }
  | { kind: 'verify' }
  | { kind: 'error'; message: string }
  /** The service could not be reached: the password is checked on this computer instead. */
  | { kind: 'local' };

export function loginOutcome(result: PersonalAuthResult): LoginOutcome {
  if (result.success) return { kind: 'success' };
  if (result.needs_verification === true) return { kind: 'verify' };
  const error = result.error ?? '';
  if (error !== '' && !error.includes('connect') && !error.includes('연결')) return { kind: 'error', message: error };
  return { kind: 'local' };
}

const PROFILE_TEXT_KEYS = [
  'name',
  'school_name',
  'school_code',
  'school_address',
  'school_region',
  'department',
  'task_name',
] as const;

/** The profile of a signed-in account: the service's members, the typed e-mail and password. */
export function profileFromAuth(
  result: PersonalAuthResult,
  typedEmail: string,
  password: string,
  rememberedName: string,
): PersonalProfileObject {
  const email = textOf(result, 'email') || typedEmail;
  const profile: PersonalProfileObject = { login_id: email, email };
  for (const key of PROFILE_TEXT_KEYS) profile[key] = textOf(result, key);
  if (profile.name === '') profile.name = rememberedName;
  profile.grade = numberOf(result, 'grade');
  profile.class_num = numberOf(result, 'class_num');
  profile.password = password;
  return profile;
}

/**
 * The profile to store after a login: the stored profile with the login's answer laid over it. A field
 * the answer leaves empty (the class, the position, the phone, ...) keeps its stored value; a stored
 * profile of another account is not mixed in.
 */
export function mergeIntoStored(stored: unknown, fresh: PersonalProfileObject): PersonalProfileObject {
  if (!isRecord(stored)) return fresh;
  const storedEmail = normalizeEmail(textOf(stored, 'email') || textOf(stored, 'login_id'));
  const freshEmail = normalizeEmail(textOf(fresh, 'email'));
  if (storedEmail !== '' && storedEmail !== freshEmail) return fresh;
  const merged: PersonalProfileObject = {};
  for (const [key, value] of Object.entries(stored)) {
    if (key !== 'password' && key !== 'password_hash') merged[key] = value;
  }
  for (const [key, value] of Object.entries(fresh)) {
    if (value === '' || value === 0 || value === null || value === undefined) continue;
    merged[key] = value;
  }
  return merged;
}

/** After a sign-up's verification: the form's values, overlaid with what the service knows. */
export function profileAfterSignup(
  kept: PersonalProfileObject,
  result: PersonalAuthResult,
  typedEmail: string,
): PersonalProfileObject {
  const profile: PersonalProfileObject = { ...kept };
  for (const key of PROFILE_TEXT_KEYS) {
    const value = textOf(result, key);
    if (value !== '') profile[key] = value;
  }
  for (const key of ['grade', 'class_num'] as const) {
    const value = numberOf(result, key);
    if (value !== 0) profile[key] = value;
  }
  const email = textOf(result, 'email') || typedEmail;
  profile.email = email;
  profile.login_id = email;
  return profile;
}

/** What the core's `CheckAccountLocalData` says about this computer's data for a signing-up account. */
export interface AccountLocalData {
  sameAccount: boolean;
  students: number;
  hasRecords: boolean;
}

export function asAccountLocalData(value: unknown): AccountLocalData {
  if (!isRecord(value)) return { sameAccount: false, students: 0, hasRecords: false };
  return {
    sameAccount: value.same_account === true,
    students: numberOf(value, 'students'),
    hasRecords: value.has_records === true,
  };
}

/**
 * What a verified sign-up does with the local data: the last account of this computer keeps it; another
 * account asks before it deletes a previous teacher's records; an empty computer is wiped as always.
 */
export function signupDataAction(local: AccountLocalData): 'keep' | 'ask' | 'wipe' {
  if (local.sameAccount) return 'keep';
  return local.hasRecords ? 'ask' : 'wipe';
}

/** The sign-up request of the profile form's payload. */
export function signupBody(payload: PersonalProfileObject, email: string) {
  const text = (key: string) => textOf(payload, key);
  const whole = (key: string) => {
    const value = payload[key];
    return typeof value === 'number' && Number.isFinite(value) ? value : 0;
  };
  return {
    email,
    password: text('password'),
    name: text('name'),
    phone: text('phone'),
    school_name: text('school_name'),
    school_code: text('school_code'),
    school_address: text('school_address'),
    school_region: text('school_region'),
    department: text('department'),
    task_name: text('task_name'),
    grade: whole('grade'),
    class_num: whole('class_num'),
    privacy_consent: payload.privacy_consent === true,
  };
}

export function sessionOf(result: PersonalAuthResult) {
  return { token: result.token ?? '', email: result.email ?? '', name: result.name ?? '' };
}
