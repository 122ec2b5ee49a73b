import { describe, expect, it } from 'vitest';
import {
  buildPayload,
  EMPTY_FIELDS,
  fieldsChanged,
  passwordChangeProblem,
  passwordNote,
  shouldSearchSchool,
  profileProblem,
  submitBlockers,
  submitDisabled,
  validateProfile,
  type ProfileFields,
} from './logic.ts';

const signup = { signup: true, schoolRequired: true };
const settings = { signup: false, schoolRequired: false };

const complete: ProfileFields = {
  ...EMPTY_FIELDS,
  email: 'Kim@School.KR',
  name: ' 김마로 ',
  phone: '010-1234-5678',
  position: '담임교사',
  schoolName: '마로초등학교',
  password: 'abcd1234',
  confirm: 'abcd1234',
  consent: true,
};

describe('validateProfile', () => {
  it.each<[string, Partial<ProfileFields>, string | null]>([
    ['complete', {}, null],
    ['blank name first', { name: ' ', schoolName: '' }, '이름을 입력해 주세요.'],
    ['required school', { schoolName: '  ' }, '학교명을 입력해 주세요.'],
    ['no e-mail', { email: '' }, '이메일을 입력해 주세요.'],
    ['e-mail without a dot after the at sign', { email: 'kim@school' }, '이메일 형식이 올바르지 않습니다.'],
    ['no password', { password: '', confirm: '' }, '암호를 입력해 주세요.'],
    ['short password', { password: 'abc123', confirm: 'abc123' }, '암호는 8자 이상이어야 합니다.'],
    ['passwords differ', { confirm: 'abcd12345' }, '암호가 일치하지 않습니다.'],
    ['no phone', { phone: ' ' }, '전화번호를 입력해 주세요.'],
    ['no consent', { consent: false }, '개인정보 수집 및 이용에 동의해 주세요.'],
    ['no position', { position: '' }, '교직 구분(교장/교감/담임/전담)을 선택해 주세요.'],
  ])('%s', (_, change, warning) => {
    expect(validateProfile({ ...complete, ...change }, signup)).toBe(warning);
  });

  it('asks only for the name and the phone (both marked required) outside sign-up', () => {
    expect(validateProfile({ ...EMPTY_FIELDS, name: '김', phone: '010-1111-2222' }, settings)).toBeNull();
    expect(profileProblem({ ...EMPTY_FIELDS, name: '김' }, settings)).toEqual({ field: 'phone', message: '전화번호를 입력해 주세요.' });
  });

  it.each<[Partial<ProfileFields>, keyof ProfileFields]>([
    [{ name: '' }, 'name'],
    [{ email: 'kim@school' }, 'email'],
    [{ password: 'abc', confirm: 'abc' }, 'password'],
    [{ confirm: 'other-password' }, 'confirm'],
    [{ phone: '' }, 'phone'],
    [{ position: '' }, 'position'],
  ])('marks the field of the problem %j', (change, field) => {
    expect(profileProblem({ ...complete, ...change }, signup)?.field).toBe(field);
  });
});

describe('submitDisabled', () => {
  it.each<[string, Partial<ProfileFields>, boolean]>([
    ['complete', {}, false],
    ['no consent', { consent: false }, true],
    ['no position', { position: '' }, true],
    ['seven characters', { password: 'abc1234', confirm: 'abc1234' }, true],
    ['no phone', { phone: '' }, true],
  ])('%s', (_, change, disabled) => {
    expect(submitDisabled({ ...complete, ...change }, signup, false)).toBe(disabled);
  });

  it('says why the button is disabled', () => {
    expect(submitBlockers({ ...EMPTY_FIELDS }, signup)).toEqual([
      '이메일', '이름', '전화번호', '교직 구분', '학교명', '암호(8자 이상)', '개인정보 수집·이용 동의',
    ]);
    expect(submitBlockers({ ...complete, confirm: 'abcd9999' }, signup)).toEqual(['같은 암호 확인']);
    expect(submitBlockers(complete, signup)).toEqual([]);
    expect(submitBlockers({ ...EMPTY_FIELDS, name: '김' }, settings)).toEqual(['전화번호']);
  });
});

describe('buildPayload', () => {
  it('sends the e-mail in lower case as login id at sign-up, trims texts and leaves empty ones out', () => {
    const payload = buildPayload({ ...complete, department: ' ', grade: '', classNum: '0' }, signup);
    expect(payload).toEqual({
      login_id: 'kim@school.kr',
      name: '김마로',
      phone: '010-1234-5678',
      school_name: '마로초등학교',
      email: 'Kim@School.KR',
      position: '담임교사',
      class_num: 0,
      password: 'abcd1234',
      privacy_consent: true,
    });
  });

  it('keeps the stored login id outside sign-up and sends no password', () => {
    const payload = buildPayload({ ...EMPTY_FIELDS, name: '김', loginId: 'kim@b.kr', grade: '3', password: 'x' }, settings);
    expect(payload).toEqual({ login_id: 'kim@b.kr', name: '김', grade: 3 });
  });
});

describe('school search', () => {
  it.each([
    ['마', '', false],
    ['마로', '', true],
    [' 마 ', '', false],
    ['마로초등학교', 'B100000001', false],
  ])('%j with code %j', (name, code, search) => {
    expect(shouldSearchSchool(name, code)).toBe(search);
  });
});

describe('password notes and change', () => {
  it.each([
    ['', '', null],
    ['abcd1234', 'abcd', 'mismatch'],
    ['abcd1234', 'abcd1234', 'match'],
    ['abc', 'abc', null],
  ])('%j / %j', (password, confirm, note) => {
    expect(passwordNote(password, confirm)).toBe(note);
  });

  it.each([
    ['', 'newpass12', 'newpass12', '현재 비밀번호를 입력해 주세요.'],
    ['oldpass12', 'short', 'short', '새 비밀번호는 8자 이상이어야 합니다.'],
    ['oldpass12', 'newpass12', 'newpass13', '새 비밀번호가 일치하지 않습니다.'],
    ['samepass1', 'samepass1', 'samepass1', '새 비밀번호는 현재 비밀번호와 달라야 합니다.'],
    ['oldpass12', 'newpass12', 'newpass12', null],
  ])('current %j, new %j', (current, next, confirm, problem) => {
    expect(passwordChangeProblem(current, next, confirm)).toBe(problem);
  });
});

describe('changed profile fields', () => {
  const stored: ProfileFields = { ...EMPTY_FIELDS, name: '김교사', email: 'a@b.kr' };
  it.each<[string, Partial<ProfileFields>, boolean]>([
    ['as read', {}, false],
    ['a blank added at the end', { name: '김교사 ' }, false],
    ['the name changed', { name: '이교사' }, true],
    ['a field filled in', { department: '교무부' }, true],
    ['the consent ticked', { consent: !stored.consent }, true],
  ])('%s → %s', (_, change, expected) => {
    expect(fieldsChanged(stored, { ...stored, ...change })).toBe(expected);
  });
});
