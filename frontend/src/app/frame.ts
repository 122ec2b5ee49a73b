// The root's decisions as plain functions: which mode the page starts in, which full-window screen
// it shows, and how a personal profile becomes the signed-in user.
import { isRecord, numberOf, textOf } from '../lib/errors.ts';

export type Mode = 'school' | 'personal';

export type Role = 'teacher' | 'admin' | 'parent' | 'student' | (string & {});

export interface User {
  id: string;
  name: string;
  role: Role;
  school?: string;
  department?: string;
  taskName?: string;
  position?: string;
  /** School mode: the classroom's extension number. */
  classPhone?: string;
  grade?: number;
  classNum?: number;
  profileImage?: string;
  isOffline: boolean;
  mode: Mode;
  mustCompleteProfile?: boolean;
}

export type Screen =
  | 'starting'
  | 'mode-choice'
  | 'personal-signup'
  | 'personal-login'
  | 'school-login'
  | 'complete-profile'
  | 'shell';

export const PERSONAL_USER_ID = 'personal-local-user';

export function parseMode(value: unknown): Mode | null {
  return value === 'school' || value === 'personal' ? value : null;
}

/** The core's stored mode wins; an empty answer keeps what the page remembered. */
export function startupMode(remembered: unknown, stored: unknown): Mode | null {
  return parseMode(stored) ?? parseMode(remembered);
}

export interface FrameState {
  /** The mode is still being read at start-up. */
  starting: boolean;
  mode: Mode | null;
  user: User | null;
  signupWanted: boolean;
}

export function selectScreen({ starting, mode, user, signupWanted }: FrameState): Screen {
  if (starting) return 'starting';
  if (mode === null) return 'mode-choice';
  if (user === null) {
    if (mode === 'school') return 'school-login';
    return signupWanted ? 'personal-signup' : 'personal-login';
  }
  if (mode === 'school' && user.mustCompleteProfile === true && !user.isOffline) return 'complete-profile';
  return 'shell';
}

/** The signed-in user of personal mode, built from a personal profile. */
export function userFromProfile(profile: unknown): User {
  const user: User = {
    id: PERSONAL_USER_ID,
    name: textOf(profile, 'name'),
    role: 'teacher',
    school: textOf(profile, 'school_name'),
    isOffline: false,
    mode: 'personal',
  };
  const department = textOf(profile, 'department');
  const taskName = textOf(profile, 'task_name');
  const position = textOf(profile, 'position');
  const grade = numberOf(profile, 'grade');
  const classNum = numberOf(profile, 'class_num');
  const picture = textOf(profile, 'avatar_base64');
  if (department !== '') user.department = department;
  if (taskName !== '') user.taskName = taskName;
  if (position !== '') user.position = position;
  if (grade !== 0) user.grade = grade;
  if (classNum !== 0) user.classNum = classNum;
  if (picture !== '') user.profileImage = picture;
  return user;
}

// Kept out of the page's local storage: the password, its hash and the phone number (which the
// profile now keeps for account recovery).
const NOT_COPIED = new Set(['password', 'password_hash', 'phone']);

/** The local-storage copy of the profile: never the password, its hash or the phone number. */
export function profileCopy(profile: unknown): Record<string, unknown> {
  if (!isRecord(profile)) return {};
  const copy: Record<string, unknown> = {};
  for (const [key, value] of Object.entries(profile)) {
    if (!NOT_COPIED.has(key)) copy[key] = value;
  }
  return copy;
}

/** Local-storage keys that signing out removes. */
export const SIGN_OUT_LOCAL_KEYS = [
  'token',
  'refreshToken',
  'personalPassword',
  'personalAutoLogin',
  'offlineUserProfile',
  'offlinePhone',
  'offlinePassword',
  'loginPhone',
  'loginPassword',
  'rememberMe',
  'autoLogin',
] as const;

/**
 * Secrets that signing out deletes: the remembered passwords, and the session tokens too, so that
 * a session given up on this computer cannot be picked up again from the secret store.
 */
export const SIGN_OUT_SECRETS = ['loginPassword', 'offlinePassword', 'personalPassword', 'token', 'refreshToken'] as const;
