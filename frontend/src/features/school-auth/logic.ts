// Pure rules of the school login, sign-up, password reset and profile completion screens, and the watch
// on the typed server address.
import { isRecord, numberOf, textOf } from '../../lib/errors.ts';
import { serverBaseOf } from '../../lib/serverClient.ts';
import { COMPLETE, FIELD_REQUIRED, SIGNUP } from './texts.ts';

/** The school user handed to the frame after a sign-in or sign-up. */
export interface SchoolUserRecord {
  id: string;
  name: string;
  role: string;
  school?: string;
  department?: string;
  grade?: number;
  classNum?: number;
  taskName?: string;
  position?: string;
  classPhone?: string;
  isOffline: boolean;
  mustCompleteProfile?: boolean;
}

function putText(record: SchoolUserRecord, key: 'school' | 'department' | 'taskName' | 'position' | 'classPhone', value: string) {
  if (value !== '') record[key] = value;
}

function putWhole(record: SchoolUserRecord, key: 'grade' | 'classNum', value: number) {
  const whole = Math.trunc(value);
  if (whole !== 0) record[key] = whole;
}

/** The account members a `Login` and a `RegisterWithEmail` answer both carry. */
function userFromAnswer(result: unknown): SchoolUserRecord {
  const user: SchoolUserRecord = {
    id: textOf(result, 'user_id'),
    name: textOf(result, 'user_name'),
    role: textOf(result, 'user_role'),
    // Neither a sign-in from the offline cache nor a sign-up kept for later while the server is away is an
    // online session.
    isOffline: isRecord(result) && result.is_offline === true,
  };
  putText(user, 'school', textOf(result, 'school_name'));
  putText(user, 'department', textOf(result, 'department'));
  putText(user, 'taskName', textOf(result, 'task_name'));
  // The position tells the shell who teaches a subject rather than a class.
  putText(user, 'position', textOf(result, 'position'));
  putText(user, 'classPhone', textOf(result, 'class_phone'));
  putWhole(user, 'grade', numberOf(result, 'grade'));
  putWhole(user, 'classNum', numberOf(result, 'class_num'));
  return user;
}

/** The user of a successful `Login`. */
export function userFromLogin(result: unknown): SchoolUserRecord {
  const user = userFromAnswer(result);
  if (isRecord(result) && result.must_complete_profile === true) user.mustCompleteProfile = true;
  return user;
}

/** The user of a successful `RegisterWithEmail`: the account as the server made it, with its position. */
export function userFromSignup(result: unknown): SchoolUserRecord {
  return userFromAnswer(result);
}

/** Length in Unicode code points, as lengths for people are counted. */
export function codePoints(text: string): number {
  return Array.from(text).length;
}

export function succeeded(result: unknown): boolean {
  return isRecord(result) && result.success === true;
}

/** The `ok` of a password-reset answer. */
export function resetOk(result: unknown): boolean {
  return isRecord(result) && result.ok === true;
}

/** What the automatic sign-in at opening does: nothing, or sign in with the remembered pair. */
export function autoLoginPlan(autoLogin: boolean, identifier: string, password: string): 'none' | 'sign-in' {
  return autoLogin && identifier !== '' && password !== '' ? 'sign-in' : 'none';
}

// ---- Sign-up -----------------------------------------------------------------------------------------

export interface SchoolChoice {
  name: string;
  code: string;
  address: string;
  region: string;
}

/** The schools of a `SearchSchool` answer (null travels for none). */
export function parseSchools(value: unknown): SchoolChoice[] {
  const list: unknown = typeof value === 'string' ? safeJson(value) : value;
  if (!Array.isArray(list)) return [];
  return list.filter(isRecord).map((row) => ({
    name: textOf(row, 'name'),
    code: textOf(row, 'code'),
    address: textOf(row, 'address'),
    region: textOf(row, 'region'),
  }));
}

function safeJson(text: string): unknown {
  try {
    return JSON.parse(text) as unknown;
  } catch {
    return null;
  }
}

/** The query of the silent search while typing, or null when the text is too short to search. */
export function silentQuery(typed: string): string | null {
  const query = typed.trim();
  return codePoints(query) >= 2 ? query : null;
}

export interface SignupForm {
  school: SchoolChoice | null;
  name: string;
  position: string;
  email: string;
  department: string;
  task: string;
  classPhone: string;
  phone: string;
  password: string;
  confirm: string;
  /** From the personal profile of this computer, when there is one. */
  grade: string;
  classNum: string;
}

const EMAIL_PATTERN = /^[^\s@]+@[^\s@]+\.[^\s@]+$/;

export function isEmailAddress(email: string): boolean {
  return EMAIL_PATTERN.test(email);
}

/** The first problem of a sign-up form, as the warning the teacher sees, or null. */
export function signupProblem(form: SignupForm): string | null {
  if (form.school === null || form.name.trim() === '' || form.email.trim() === '' || form.password === '' || form.confirm === '') {
    return SIGNUP.missing;
  }
  if (form.position.trim() === '') return SIGNUP.noPosition;
  if (!isEmailAddress(form.email.trim().toLowerCase())) return SIGNUP.badEmail;
  if (codePoints(form.password) < 8) return SIGNUP.shortPassword;
  if (form.password !== form.confirm) return SIGNUP.mismatch;
  return null;
}

export type SignupField = 'school' | 'name' | 'position' | 'email' | 'password' | 'confirm';

/** The fields behind the first problem of a sign-up form, each with the line shown under it. */
export function signupFieldErrors(form: SignupForm): Partial<Record<SignupField, string>> {
  const problem = signupProblem(form);
  if (problem === null) return {};
  if (problem === SIGNUP.missing) {
    const empty: Partial<Record<SignupField, string>> = {};
    if (form.school === null) empty.school = SIGNUP.chooseSchool;
    for (const key of ['name', 'email', 'password', 'confirm'] as const) {
      if (form[key].trim() === '') empty[key] = FIELD_REQUIRED;
    }
    return empty;
  }
  if (problem === SIGNUP.noPosition) return { position: problem };
  if (problem === SIGNUP.badEmail) return { email: problem };
  if (problem === SIGNUP.shortPassword) return { password: problem };
  return { confirm: problem };
}

/** The sign-in form's empty fields, marked when it is sent without them. */
export function loginFieldErrors(identifier: string, password: string): { identifier?: string; password?: string } {
  const errors: { identifier?: string; password?: string } = {};
  if (identifier.trim() === '') errors.identifier = FIELD_REQUIRED;
  if (password === '') errors.password = FIELD_REQUIRED;
  return errors;
}

/** A whole number typed in a form, 0 when empty or not a number. */
export function wholeOrZero(typed: string): number {
  const value = Number.parseInt(typed.trim(), 10);
  return Number.isFinite(value) && value > 0 ? value : 0;
}

/** The positional arguments of `RegisterWithEmail`. */
export function registerArgs(form: SignupForm): unknown[] {
  return [
    form.school?.code ?? '',
    form.school?.name ?? '',
    form.name.trim(),
    form.email.trim().toLowerCase(),
    form.phone,
    form.password,
    'teacher',
    form.classPhone,
    form.department,
    form.task,
    form.position.trim(),
    wholeOrZero(form.grade),
    wholeOrZero(form.classNum),
  ];
}

// ---- Password reset ----------------------------------------------------------------------------------

export function resetReady(code: string, password: string): boolean {
  return /^\d{6}$/.test(code) && codePoints(password) >= 8;
}

// ---- Profile completion -------------------------------------------------------------------------------

export interface Completion {
  name: string;
  grade: number;
  classNum: number;
  position: string;
}

/** The first missing field of the profile completion and its warning. */
export function completeProblemOf(name: string, position: string): { field: 'name' | 'position'; message: string } | null {
  if (name.trim() === '') return { field: 'name', message: COMPLETE.noName };
  if (position.trim() === '') return { field: 'position', message: COMPLETE.noPosition };
  return null;
}

export function completeProblem(name: string, position: string): string | null {
  return completeProblemOf(name, position)?.message ?? null;
}

/** What the frame takes into the user: the server's values where it sent them, else the typed ones. */
export function completionOf(result: unknown, entered: Completion): Completion {
  const has = (key: string) => isRecord(result) && typeof result[key] === 'number';
  return {
    name: textOf(result, 'user_name') || entered.name,
    grade: has('grade') ? Math.trunc(numberOf(result, 'grade')) : entered.grade,
    classNum: has('class_num') ? Math.trunc(numberOf(result, 'class_num')) : entered.classNum,
    position: textOf(result, 'position') || entered.position,
  };
}

// ---- The typed server address ---------------------------------------------------------------------------

export type ServerStatus = 'checking' | 'connected' | 'error';

export const FIRST_PROBE_MS = 500;
export const PROBE_INTERVAL_MS = 5000;

export interface ServerWatchDeps {
  /** Points the core at a base address. */
  setBase: (base: string) => Promise<void>;
  check: () => Promise<boolean>;
  onStatus: (status: ServerStatus) => void;
  /** The first answer for an address, and every change after it. */
  announce: (online: boolean) => void;
}

export interface ServerWatch {
  watch(typed: string): void;
  dispose(): void;
}

/** Probes the typed address shortly after it is set and then every 5 s; a new address starts over. */
export function createServerWatch(deps: ServerWatchDeps): ServerWatch {
  let first: ReturnType<typeof setTimeout> | null = null;
  let every: ReturnType<typeof setInterval> | null = null;
  let generation = 0;
  let last: boolean | null = null;

  function cancel() {
    if (first !== null) clearTimeout(first);
    if (every !== null) clearInterval(every);
    first = null;
    every = null;
    generation += 1;
  }

  function probe(mine: number) {
    deps.check().then(
      (ok) => {
        settle(mine, ok);
      },
      () => {
        settle(mine, false);
      },
    );
  }

  function settle(mine: number, ok: boolean) {
    if (mine !== generation) return;
    deps.onStatus(ok ? 'connected' : 'error');
    if (last !== ok) deps.announce(ok);
    last = ok;
  }

  return {
    watch(typed) {
      cancel();
      last = null;
      const mine = generation;
      deps.onStatus('checking');
      deps.setBase(serverBaseOf(typed)).catch(() => undefined);
      first = setTimeout(() => {
        first = null;
        probe(mine);
        every = setInterval(() => {
          probe(mine);
        }, PROBE_INTERVAL_MS);
      }, FIRST_PROBE_MS);
    },
    dispose: cancel,
  };
}
