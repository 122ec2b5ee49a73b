import { describe, expect, it } from 'vitest';
import { checkUnlock, parseLockMinutes, personalIdentifier } from './lock.ts';

describe('parseLockMinutes', () => {
  it.each([
    [15, 15],
    [[5], 5],
    ['30', 30],
    [0, null],
    ['abc', null],
    [null, null],
  ])('%j', (value, minutes) => {
    expect(parseLockMinutes(value)).toBe(minutes);
  });
});

describe('personalIdentifier', () => {
  it.each([
    [{ email: ' Kim@B.kr ', login_id: 'other' }, null, 'kim@b.kr'],
    [{ login_id: 'Kim' }, 'last@b.kr', 'kim'],
    [{}, ' Last@B.kr', 'last@b.kr'],
    [{}, null, ''],
  ])('%j, last %j', (profile, last, id) => {
    expect(personalIdentifier(profile, last)).toBe(id);
  });
});

describe('checkUnlock', () => {
  type Replies = Record<string, unknown>;
  const deps = (mode: 'school' | 'personal', password: string, replies: Replies, local: Record<string, string> = {}) => ({
    mode,
    password,
    readLocal: (key: string) => local[key] ?? null,
    call: <T,>(name: string): Promise<T> => {
      const reply = replies[name];
      return reply instanceof Error ? Promise.reject(reply) : Promise.resolve(reply as T);
    },
  });

  it.each<[string, ReturnType<typeof deps>, string | null]>([
    ['empty password', deps('personal', '', {}), '비밀번호를 입력해 주세요.'],
    ['personal, right', deps('personal', 'pw', { GetPersonalProfile: { email: 'a@b.kr' }, VerifyPersonalLocalLogin: true }), null],
    ['personal, wrong', deps('personal', 'pw', { GetPersonalProfile: { email: 'a@b.kr' }, VerifyPersonalLocalLogin: false }), '비밀번호가 올바르지 않습니다.'],
    ['personal, nobody', deps('personal', 'pw', { GetPersonalProfile: {} }), '개인 계정 정보를 찾을 수 없습니다. 다시 로그인해 주세요.'],
    ['school, nobody', deps('school', 'pw', {}), '로그인 계정 정보를 찾을 수 없습니다. 다시 로그인해 주세요.'],
    ['school, right', deps('school', 'pw', { Login: { success: true } }, { loginPhone: '010-1111-2222' }), null],
    ['school, wrong', deps('school', 'pw', { Login: { success: false, error: 'x' } }, { lastLoginIdentifier: 'kim' }), '비밀번호가 올바르지 않습니다.'],
    ['a failing call shows its text', deps('school', 'pw', { Login: new Error('서버 오류') }, { lastLoginIdentifier: 'kim' }), '서버 오류'],
    ['a failing call without text', deps('school', 'pw', { Login: new Error('') }, { lastLoginIdentifier: 'kim' }), '인증 중 오류가 발생했습니다.'],
  ])('%s', async (_, input, problem) => {
    expect(await checkUnlock(input)).toBe(problem);
  });
});
