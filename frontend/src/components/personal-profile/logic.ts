// Rules of the personal profile form and of the local password change, as plain functions.
import { numberOf, textOf } from '../../lib/errors.ts';
import { BLOCKER, PASSWORD_CHANGE, REGISTRATION, WARN } from './texts.ts';

export interface ProfileFields {
  email: string;
  loginId: string;
  name: string;
  phone: string;
  position: string;
  schoolName: string;
  schoolCode: string;
  schoolAddress: string;
  schoolRegion: string;
  department: string;
  taskName: string;
  grade: string;
  classNum: string;
  password: string;
  confirm: string;
  consent: boolean;
}

export interface FormVariant {
  signup: boolean;
  schoolRequired: boolean;
}

export const EMPTY_FIELDS: ProfileFields = {
  email: '',
  loginId: '',
  name: '',
  phone: '',
  position: '',
  schoolName: '',
  schoolCode: '',
  schoolAddress: '',
  schoolRegion: '',
  department: '',
  taskName: '',
  grade: '',
  classNum: '',
  password: '',
  confirm: '',
  consent: false,
};

export const MIN_PASSWORD = 8;

function length(text: string): number {
  return Array.from(text).length;
}

function wholeText(profile: unknown, key: string): string {
  const value = numberOf(profile, key);
  return value === 0 ? '' : String(value);
}

/** The fields a stored or given profile fills (grade and class as text; 0 counts as empty). */
export function fieldsFromProfile(profile: unknown): ProfileFields {
  return {
    ...EMPTY_FIELDS,
    email: textOf(profile, 'email'),
    loginId: textOf(profile, 'login_id'),
    name: textOf(profile, 'name'),
    phone: textOf(profile, 'phone'),
    position: textOf(profile, 'position'),
    schoolName: textOf(profile, 'school_name'),
    schoolCode: textOf(profile, 'school_code'),
    schoolAddress: textOf(profile, 'school_address'),
    schoolRegion: textOf(profile, 'school_region'),
    department: textOf(profile, 'department'),
    taskName: textOf(profile, 'task_name'),
    grade: wholeText(profile, 'grade'),
    classNum: wholeText(profile, 'class_num'),
  };
}

/** Fields of `base` that are empty take the stored value. */
export function fillEmpty(base: ProfileFields, stored: ProfileFields): ProfileFields {
  const next = { ...base };
  for (const key of Object.keys(stored) as (keyof ProfileFields)[]) {
    const value = stored[key];
    if (typeof value === 'string' && value !== '' && next[key] === '') (next as Record<string, unknown>)[key] = value;
  }
  return next;
}

/** Whether any field differs from what was read or saved (blanks at the ends do not count). */
export function fieldsChanged(stored: ProfileFields, now: ProfileFields): boolean {
  return (Object.keys(now) as (keyof ProfileFields)[]).some((key) => {
    const before = stored[key];
    const after = now[key];
    return typeof before === 'string' && typeof after === 'string' ? before.trim() !== after.trim() : before !== after;
  });
}

/** Non-blank text, "@", non-blank text, ".", non-blank text. */
export function isEmailShape(email: string): boolean {
  return /^\S+@\S+\.\S+$/.test(email.trim());
}

/** A problem of the form: the warning and the field it belongs to (marked on the form). */
export interface FieldProblem {
  field: keyof ProfileFields;
  message: string;
}

/** The first problem, in the order the teacher reads the checks; null when the form can be sent. */
export function profileProblem(f: ProfileFields, v: FormVariant): FieldProblem | null {
  if (f.name.trim() === '') return { field: 'name', message: WARN.name };
  if (v.schoolRequired && f.schoolName.trim() === '') return { field: 'schoolName', message: WARN.school };
  if (!v.signup) {
    // The phone number is marked required on both forms, so both ask for it.
    return f.phone.trim() === '' ? { field: 'phone', message: WARN.phone } : null;
  }
  if (f.email.trim() === '') return { field: 'email', message: WARN.email };
  if (!isEmailShape(f.email)) return { field: 'email', message: WARN.emailShape };
  if (f.password === '') return { field: 'password', message: WARN.password };
  if (length(f.password) < MIN_PASSWORD) return { field: 'password', message: WARN.passwordShort };
  if (f.password !== f.confirm) return { field: 'confirm', message: WARN.passwordMismatch };
  if (f.phone.trim() === '') return { field: 'phone', message: WARN.phone };
  if (!f.consent) return { field: 'consent', message: WARN.consent };
  if (f.position.trim() === '') return { field: 'position', message: WARN.position };
  return null;
}

export function validateProfile(f: ProfileFields, v: FormVariant): string | null {
  return profileProblem(f, v)?.message ?? null;
}

/** What still keeps the submit button disabled, as the teacher reads it under the button. */
export function submitBlockers(f: ProfileFields, v: FormVariant): string[] {
  const missing: string[] = [];
  if (v.signup && f.email.trim() === '') missing.push(BLOCKER.email);
  if (f.name.trim() === '') missing.push(BLOCKER.name);
  if (f.phone.trim() === '') missing.push(BLOCKER.phone);
  if (v.signup && f.position.trim() === '') missing.push(BLOCKER.position);
  if (v.schoolRequired && f.schoolName.trim() === '') missing.push(BLOCKER.school);
  if (v.signup && length(f.password) < MIN_PASSWORD) missing.push(BLOCKER.password);
  else if (v.signup && f.password !== f.confirm) missing.push(BLOCKER.confirm);
  if (v.signup && !f.consent) missing.push(BLOCKER.consent);
  return missing;
}

export function submitDisabled(f: ProfileFields, v: FormVariant, saving: boolean): boolean {
  return saving || submitBlockers(f, v).length > 0;
}

/** "mismatch" while the two differ, "match" once equal and long enough, else nothing to say. */
export function passwordNote(password: string, confirm: string): 'mismatch' | 'match' | null {
  if (confirm === '' && password === '') return null;
  if (password !== confirm) return confirm === '' ? null : 'mismatch';
  return length(password) >= MIN_PASSWORD ? 'match' : null;
}

function wholeNumber(text: string): number | undefined {
  const trimmed = text.trim();
  if (!/^\d+$/.test(trimmed)) return undefined;
  return Number.parseInt(trimmed, 10);
}

/** The payload for `SavePersonalProfile` and the host: trimmed texts, empty ones left out. */
export function buildPayload(f: ProfileFields, v: FormVariant): Record<string, unknown> {
  const payload: Record<string, unknown> = {};
  const put = (key: string, value: string) => {
    const trimmed = value.trim();
    if (trimmed !== '') payload[key] = trimmed;
  };
  put('login_id', v.signup ? f.email.toLowerCase() : f.loginId);
  put('name', f.name);
  put('phone', f.phone);
  put('school_name', f.schoolName);
  put('school_code', f.schoolCode);
  put('school_address', f.schoolAddress);
  put('school_region', f.schoolRegion);
  put('email', f.email);
  put('department', f.department);
  put('task_name', f.taskName);
  put('position', f.position);
  const grade = wholeNumber(f.grade);
  const classNum = wholeNumber(f.classNum);
  if (grade !== undefined) payload.grade = grade;
  if (classNum !== undefined) payload.class_num = classNum;
  if (v.signup) {
    payload.password = f.password;
    payload.privacy_consent = f.consent;
  }
  return payload;
}

/** The school search runs while no school is chosen and the name has at least two characters. */
export function shouldSearchSchool(name: string, code: string): boolean {
  return code === '' && length(name.trim()) >= 2;
}

export interface SchoolResult {
  name: string;
  code: string;
  address: string;
  region: string;
}

export function parseSchools(value: unknown): SchoolResult[] {
  if (!Array.isArray(value)) return [];
  return value.map((row) => ({
    name: textOf(row, 'name'),
    code: textOf(row, 'code'),
    address: textOf(row, 'address'),
    region: textOf(row, 'region'),
  }));
}

export function registrationProblem(schoolName: string, email: string, phone: string): string | null {
  if (schoolName.trim() === '') return REGISTRATION.noSchool;
  if (email.trim() === '' && phone.trim() === '') return REGISTRATION.noContact;
  return null;
}

export function passwordChangeProblem(current: string, next: string, confirm: string): string | null {
  if (current === '') return PASSWORD_CHANGE.noCurrent;
  if (length(next) < MIN_PASSWORD) return PASSWORD_CHANGE.tooShort;
  if (next !== confirm) return PASSWORD_CHANGE.mismatch;
  if (next === current) return PASSWORD_CHANGE.same;
  return null;
}
