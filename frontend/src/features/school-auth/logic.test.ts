import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { codeDigits } from '../../lib/accountInputs.ts';
import {
  autoLoginPlan,
  completeProblem,
  completionOf,
  createServerWatch,
  parseSchools,
  registerArgs,
  resetReady,
  loginFieldErrors,
  signupFieldErrors,
  signupProblem,
  silentQuery,
  userFromLogin,
  userFromSignup,
  wholeOrZero,
  type ServerStatus,
  type SignupForm,
} from './logic.ts';
import { COMPLETE, FIELD_REQUIRED, SIGNUP } from './texts.ts';

const LOGIN_RESULT = {
  success: true,
  token: 't',
  refresh_token: 'r',
  user_id: 'u-1',
  user_name: '김교사',
  user_role: 'teacher',
  school_name: '마로빈타초등학교',
  department: '교무부',
  task_name: '정보',
  position: '교과전담교사',
  class_phone: '02-123-4567',
  grade: 3,
  class_num: 2,
  school_code: 'marovinta_test',
};

describe('the user handed to the frame', () => {
  it('takes the members of a sign-in', () => {
    expect(userFromLogin(LOGIN_RESULT)).toEqual({
      id: 'u-1',
      name: '김교사',
      role: 'teacher',
      school: '마로빈타초등학교',
      department: '교무부',
      taskName: '정보',
      position: '교과전담교사',
      classPhone: '02-123-4567',
      grade: 3,
      classNum: 2,
      isOffline: false,
    });
  });

  it.each([
    ['an offline sign-in', { is_offline: true }, { isOffline: true }],
    ['an issued account', { user_name: '', must_complete_profile: true }, { name: '', mustCompleteProfile: true }],
    ['a flag that is not a boolean', { must_complete_profile: 'true', is_offline: 1 }, { isOffline: false }],
  ])('%s', (_, extra, expected) => {
    const user = userFromLogin({ ...LOGIN_RESULT, ...extra });
    expect(user).toMatchObject(expected);
    if (!('mustCompleteProfile' in expected)) expect(user.mustCompleteProfile).toBeUndefined();
  });

  it('leaves out empty members and a class of 0', () => {
    expect(userFromSignup({ success: true, user_id: 'u-9', user_name: '박', user_role: 'teacher', grade: 0, department: '' })).toEqual({
      id: 'u-9',
      name: '박',
      role: 'teacher',
      isOffline: false,
    });
  });
});

describe('automatic sign-in at opening', () => {
  it.each([
    [true, 'kim@school.kr', 'pw-12345678', 'sign-in'],
    [true, 'kim@school.kr', '', 'none'],
    [true, '', 'pw-12345678', 'none'],
    [false, 'kim@school.kr', 'pw-12345678', 'none'],
  ] as const)('auto %j, id %j, password %j', (auto, id, password, plan) => {
    expect(autoLoginPlan(auto, id, password)).toBe(plan);
  });
});

const SCHOOL = { name: '마로빈타초등학교', code: 'marovinta_test', address: '서울', region: '서울' };
const FORM: SignupForm = {
  school: SCHOOL,
  name: '김마로',
  position: '담임교사',
  email: 'Kim.Maro@School.KR',
  department: '',
  task: '',
  classPhone: '',
  phone: '010-1234-5678',
  password: 'maro-pass-1',
  confirm: 'maro-pass-1',
  grade: '',
  classNum: '',
};

describe('sign-up checks, in order', () => {
  it.each([
    ['no school', { school: null }, SIGNUP.missing],
    ['a blank name', { name: '  ' }, SIGNUP.missing],
    ['no confirmation', { confirm: '' }, SIGNUP.missing],
    ['no position, also with a bad e-mail', { position: ' ', email: 'nope' }, SIGNUP.noPosition],
    ['an e-mail without a domain dot', { email: 'kim@school' }, SIGNUP.badEmail],
    ['an e-mail with a blank inside', { email: 'kim maro@school.kr' }, SIGNUP.badEmail],
    ['two at signs', { email: 'kim@@school.kr' }, SIGNUP.badEmail],
    ['a 7-character password', { password: 'short-7', confirm: 'short-7' }, SIGNUP.shortPassword],
    ['different passwords', { confirm: 'maro-pass-2' }, SIGNUP.mismatch],
    ['a complete form', {}, null],
  ])('%s', (_, change, problem) => {
    expect(signupProblem({ ...FORM, ...change })).toBe(problem);
  });

  it.each<[string, Partial<SignupForm>, ReturnType<typeof signupFieldErrors>]>([
    ['each empty required field', { school: null, name: '', confirm: '' }, { school: SIGNUP.chooseSchool, name: FIELD_REQUIRED, confirm: FIELD_REQUIRED }],
    ['the position', { position: '' }, { position: SIGNUP.noPosition }],
    ['the e-mail', { email: 'kim@school' }, { email: SIGNUP.badEmail }],
    ['the confirmation of a different password', { confirm: 'maro-pass-2' }, { confirm: SIGNUP.mismatch }],
    ['nothing on a complete form', {}, {}],
  ])('marks %s', (_, change, errors) => {
    expect(signupFieldErrors({ ...FORM, ...change })).toEqual(errors);
  });

  it('marks the empty fields of the sign-in form', () => {
    expect(loginFieldErrors(' ', '')).toEqual({ identifier: FIELD_REQUIRED, password: FIELD_REQUIRED });
    expect(loginFieldErrors('kim@school.kr', 'pw')).toEqual({});
  });

  it('sends the e-mail lower-cased, the role teacher and whole numbers', () => {
    expect(registerArgs({ ...FORM, grade: '3', classNum: '' })).toEqual([
      'marovinta_test',
      '마로빈타초등학교',
      '김마로',
      'kim.maro@school.kr',
      '010-1234-5678',
      'maro-pass-1',
      'teacher',
      '',
      '',
      '',
      '담임교사',
      3,
      0,
    ]);
  });

  it.each([
    ['', 0],
    ['3', 3],
    [' 12 ', 12],
    ['x', 0],
    ['-2', 0],
  ])('the number %j is %d', (typed, value) => {
    expect(wholeOrZero(typed)).toBe(value);
  });
});

describe('school search', () => {
  it.each([
    ['마', null],
    [' 마 ', null],
    ['마로', '마로'],
    ['  마로초 ', '마로초'],
  ])('typing %j searches %j', (typed, query) => {
    expect(silentQuery(typed)).toBe(query);
  });

  it.each([
    ['null for none', null, []],
    ['a list', [SCHOOL, 'not a school'], [SCHOOL]],
    ['JSON text', JSON.stringify([SCHOOL]), [SCHOOL]],
  ])('reads %s', (_, value, schools) => {
    expect(parseSchools(value)).toEqual(schools);
  });
});

describe('password reset', () => {
  it.each([
    ['12a3456', '123456'],
    ['1234567', '123456'],
    [' 12 34 ', '1234'],
  ])('the code %j keeps %j', (typed, kept) => {
    expect(codeDigits(typed)).toBe(kept);
  });

  it.each([
    ['123456', 'new-pass', true],
    ['12345', 'new-pass', false],
    ['123456', 'short', false],
    ['12a456', 'new-pass', false],
  ])('code %j, password %j', (code, password, ready) => {
    expect(resetReady(code, password)).toBe(ready);
  });
});

describe('profile completion', () => {
  it.each([
    ['', '담임교사', COMPLETE.noName],
    ['김', ' ', COMPLETE.noPosition],
    ['김', '담임교사', null],
  ])('name %j, position %j', (name, position, problem) => {
    expect(completeProblem(name, position)).toBe(problem);
  });

  const entered = { name: '김마로', grade: 3, classNum: 2, position: '담임교사' };
  it.each([
    ['the typed values where the server sent none', { success: true }, entered],
    [
      'the server values where it sent them',
      { success: true, user_name: '김마로 선생님', grade: 4, class_num: 1, position: '교과전담교사' },
      { name: '김마로 선생님', grade: 4, classNum: 1, position: '교과전담교사' },
    ],
    ['the typed grade when the result omits it', { success: true, class_num: 5 }, { ...entered, classNum: 5 }],
  ])('%s', (_, result, completion) => {
    expect(completionOf(result, entered)).toEqual(completion);
  });
});

describe('server address watch', () => {
  beforeEach(() => {
    vi.useFakeTimers({ now: 0 });
  });
  afterEach(() => {
    vi.useRealTimers();
  });

  function setup(answers: boolean[]) {
    const bases: string[] = [];
    const statuses: ServerStatus[] = [];
    const announced: boolean[] = [];
    const probes: number[] = [];
    let next = 0;
    const watch = createServerWatch({
      setBase: (base) => {
        bases.push(base);
        return Promise.resolve();
      },
      check: () => {
        probes.push(Date.now());
        const answer = answers[Math.min(next, answers.length - 1)] ?? false;
        next += 1;
        return Promise.resolve(answer);
      },
      onStatus: (status) => statuses.push(status),
      announce: (online) => announced.push(online),
    });
    return { watch, bases, statuses, announced, probes };
  }

  it('points the core at the typed host on port 5200, probes after 500 ms and every 5 s, and announces changes only', async () => {
    const { watch, bases, statuses, announced, probes } = setup([true, true, false, false, true]);
    watch.watch('http://192.168.0.10:5300');
    expect(bases).toEqual(['http://192.168.0.10:5200']);
    expect(statuses).toEqual(['checking']);
    await vi.advanceTimersByTimeAsync(20_500);
    expect(probes).toEqual([500, 5500, 10_500, 15_500, 20_500]);
    expect(statuses).toEqual(['checking', 'connected', 'connected', 'error', 'error', 'connected']);
    expect(announced).toEqual([true, false, true]);
    watch.dispose();
  });

  it('starts over for a new address and drops the old probes', async () => {
    const { watch, bases, announced, probes } = setup([false]);
    watch.watch('');
    await vi.advanceTimersByTimeAsync(600);
    watch.watch('10.0.0.2');
    await vi.advanceTimersByTimeAsync(600);
    expect(bases).toEqual(['http://localhost:5200', 'http://10.0.0.2:5200']);
    expect(probes).toEqual([500, 1100]);
    // Each address gets its own first announcement.
    expect(announced).toEqual([false, false]);
    watch.dispose();
    await vi.advanceTimersByTimeAsync(30_000);
    expect(probes).toHaveLength(2);
  });
});
