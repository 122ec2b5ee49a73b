import { describe, expect, it } from 'vitest';
import { profileCopy, selectScreen, startupMode, userFromProfile, type FrameState, type User } from './frame.ts';

const teacher = (extra: Partial<User> = {}): User => ({
  id: 'u1',
  name: '김교사',
  role: 'teacher',
  isOffline: false,
  mode: 'school',
  ...extra,
});

describe('startupMode', () => {
  it.each([
    ['nothing anywhere', null, '', null],
    ['the core wins over the page', 'school', 'personal', 'personal'],
    ['an empty core answer keeps the page', 'school', '', 'school'],
    ['a cleared core mode keeps the page', 'personal', '', 'personal'],
    ['junk on the page is ignored', 'teacher', '', null],
    ['junk from the core falls back to the page', 'school', 'School', 'school'],
  ])('%s', (_, remembered, stored, expected) => {
    expect(startupMode(remembered, stored)).toBe(expected);
  });
});

describe('selectScreen', () => {
  const base: FrameState = { starting: false, mode: null, user: null, signupWanted: false };
  it.each<[string, Partial<FrameState>, string]>([
    ['while the mode is read', { starting: true, mode: 'personal' }, 'starting'],
    ['no mode yet', {}, 'mode-choice'],
    ['personal without credentials', { mode: 'personal', signupWanted: true }, 'personal-signup'],
    ['personal with credentials', { mode: 'personal' }, 'personal-login'],
    ['school signed out', { mode: 'school', signupWanted: true }, 'school-login'],
    ['school, profile to complete', { mode: 'school', user: teacher({ mustCompleteProfile: true }) }, 'complete-profile'],
    [
      'school offline never asks for the profile',
      { mode: 'school', user: teacher({ mustCompleteProfile: true, isOffline: true }) },
      'shell',
    ],
    ['school signed in', { mode: 'school', user: teacher() }, 'shell'],
    ['personal signed in', { mode: 'personal', user: teacher({ mode: 'personal' }) }, 'shell'],
  ])('%s', (_, state, screen) => {
    expect(selectScreen({ ...base, ...state })).toBe(screen);
  });
});

describe('userFromProfile', () => {
  it('maps the stored profile and leaves empty members out', () => {
    const user = userFromProfile({
      name: '김마로',
      school_name: '마로초등학교',
      task_name: '정보부장',
      grade: 3,
      class_num: 0,
      department: '',
    });
    expect(user).toEqual({
      id: 'personal-local-user',
      name: '김마로',
      role: 'teacher',
      school: '마로초등학교',
      taskName: '정보부장',
      grade: 3,
      isOffline: false,
      mode: 'personal',
    });
  });
});

describe('profileCopy', () => {
  it('never keeps the password, its hash or the phone in local storage', () => {
    expect(profileCopy({ name: '김', password: 'secret-1', password_hash: '$2b$x', phone: '010-1234-5678', school_code: 'S1' })).toEqual({
      name: '김',
      school_code: 'S1',
    });
  });
});
