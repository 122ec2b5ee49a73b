import { describe, expect, it } from 'vitest';
import { codeDigits } from '../../lib/accountInputs.ts';
import {
  asAccountLocalData,
  loginOutcome,
  mergeIntoStored,
  profileAfterSignup,
  profileFromAuth,
  signupBody,
  signupDataAction,
} from './logic.ts';
import { SIGNUP } from './texts.ts';

describe('codeDigits', () => {
  it.each([
    ['123456', '123456'],
    ['12-34 56', '123456'],
    ['a1b2c3d4e5f6g7', '123456'],
    ['１２３', ''],
    ['9876543210', '987654'],
  ])('%j keeps %j', (typed, kept) => {
    expect(codeDigits(typed)).toBe(kept);
  });
});

describe('loginOutcome', () => {
  it.each([
    ['success', { success: true, token: 't' }, { kind: 'success' }],
    [
      'verification first, even with an error text',
      { success: false, error: '이메일 인증이 필요합니다.', needs_verification: true },
      { kind: 'verify' },
    ],
    [
      "the service's refusal",
      { success: false, error: '이메일 또는 비밀번호가 올바르지 않습니다.' },
      { kind: 'error', message: '이메일 또는 비밀번호가 올바르지 않습니다.' },
    ],
    ['a refused connection', { success: false, error: "Couldn't connect to server" }, { kind: 'local' }],
    ['a Korean connection failure', { success: false, error: 'sync-server 연결 실패: timeout' }, { kind: 'local' }],
    [
      'a time-out that names no connection',
      { success: false, error: 'Timeout was reached' },
      { kind: 'error', message: 'Timeout was reached' },
    ],
    ['no text at all', { success: false }, { kind: 'local' }],
  ])('%s', (_, result, outcome) => {
    expect(loginOutcome(result)).toEqual(outcome);
  });
});

describe('profiles of a signed-in account', () => {
  it('takes the e-mail as login id and the typed password; the name falls back to the remembered one', () => {
    expect(profileFromAuth({ success: true, email: 'a@b.kr', school_name: '마로초', grade: 2 }, 'typed@b.kr', 'pw-12345', '김마로')).toMatchObject({
      login_id: 'a@b.kr',
      email: 'a@b.kr',
      name: '김마로',
      school_name: '마로초',
      grade: 2,
      password: 'pw-12345',
    });
  });

  const stored = {
    login_id: 'kim@b.kr', email: 'kim@b.kr', name: '김마로', school_name: '마로초등학교', grade: 3, class_num: 2,
    position: '담임교사', department: '3학년부', phone: '010-1234-5678',
  };

  it.each([
    ['a login answer without class keeps the stored class, position and phone',
      { login_id: 'kim@b.kr', email: 'kim@b.kr', name: '김마로', school_name: '', department: '', grade: 0, class_num: 0, password: 'pw-12345' },
      { ...stored, password: 'pw-12345' }],
    ['what the answer carries wins',
      { login_id: 'kim@b.kr', email: 'kim@b.kr', name: '김선생', school_name: '새학교', grade: 4, class_num: 0, password: 'pw' },
      { ...stored, name: '김선생', school_name: '새학교', grade: 4, password: 'pw' }],
  ])('%s', (_case, fresh, expected) => {
    expect(mergeIntoStored({ ...stored, password_hash: '$2b$12$x' }, fresh)).toEqual(expected);
  });

  it('does not mix in the stored profile of another account, nor a missing one', () => {
    const fresh = { login_id: 'lee@b.kr', email: 'lee@b.kr', name: '이선생', grade: 0 };
    expect(mergeIntoStored(stored, fresh)).toEqual(fresh);
    expect(mergeIntoStored(null, fresh)).toEqual(fresh);
  });

  it('overlays only the non-empty members of the service on the sign-up form', () => {
    const kept = { name: '김마로', school_name: '내 학교', position: '담임교사', password: 'pw-12345', grade: 3 };
    expect(profileAfterSignup(kept, { success: true, name: '', school_name: '마로초등학교', grade: 0 }, 'kim@b.kr')).toEqual({
      name: '김마로',
      school_name: '마로초등학교',
      position: '담임교사',
      password: 'pw-12345',
      grade: 3,
      email: 'kim@b.kr',
      login_id: 'kim@b.kr',
    });
  });
});

describe('signupBody', () => {
  it('fills absent members with empty values and no consent', () => {
    expect(signupBody({ name: '김', password: 'pw' }, 'kim@b.kr')).toEqual({
      email: 'kim@b.kr',
      password: 'pw',
      name: '김',
      phone: '',
      school_name: '',
      school_code: '',
      school_address: '',
      school_region: '',
      department: '',
      task_name: '',
      grade: 0,
      class_num: 0,
      privacy_consent: false,
    });
  });
});

describe('signupDataAction', () => {
  it.each([
    [{ same_account: true, students: 12, has_records: true }, 'keep'],
    [{ same_account: true, students: 0, has_records: false }, 'keep'],
    [{ same_account: false, students: 12, has_records: true }, 'ask'],
    [{ same_account: false, students: 0, has_records: true }, 'ask'],
    [{ same_account: false, students: 0, has_records: false }, 'wipe'],
    [null, 'wipe'],
    [{ same_account: 'true', students: '3', has_records: 1 }, 'wipe'],
  ] as const)('%j → %s', (answer, action) => {
    expect(signupDataAction(asAccountLocalData(answer))).toBe(action);
  });

  it('names the number of students in the question', () => {
    expect(asAccountLocalData({ same_account: false, students: 27, has_records: true }).students).toBe(27);
    expect(SIGNUP.wipeConfirm(27)).toBe('이 PC에 저장된 학생 27명과 기록이 삭제됩니다. 계속하시겠습니까?');
  });
});
