// Rules of the personal profile form and of the local password change, as plain functions.
import { numberOf, textOf } from '../../lib/errors.ts';
import { PASSWORD_CHANGE, REGISTRATION, WARN } from './texts.ts';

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

/** Non-blank text, "@", non-blank text, ".", non-blank text. */
export function isEmailShape(email: string): boolean {
  return /^\S+@\S+\.\S+$/.test(email.trim());
}

export function validateProfile(f: ProfileFields, v: FormVariant): string | null {
  if (f.name.trim() === '') return WARN.name;
  if (v.schoolRequired && f.schoolName.trim() === '') return WARN.school;
  if (!v.signup) return null;
  if (f.email.trim() === '') return WARN.email;
  if (!isEmailShape(f.email)) return WARN.emailShape;
  if (f.password === '') return WARN.password;
  if (length(f.password) < MIN_PASSWORD) return WARN.passwordShort;
  if (f.password !== f.confirm) return WARN.passwordMismatch;
  if (f.phone.trim() === '') return WARN.phone;
  if (!f.consent) return WARN.consent;
  if (f.position.trim() === '') return WARN.position;
  return null;
}

export function submitDisabled(f: ProfileFields, v: FormVariant, saving: boolean): boolean {
  if (saving || f.name.trim() === '') return true;
  if (v.schoolRequired && f.schoolName.trim() === '') return true;
  if (!v.signup) return false;
  return (
    f.email.trim() === '' ||
    f.position.trim() === '' ||
    length(f.password) < MIN_PASSWORD ||
    f.password !== f.confirm ||
    !f.consent
  );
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
