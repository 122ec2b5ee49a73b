import { describe, expect, it } from 'vitest';
import type { TeacherClass } from '../teacher-classes/myClasses.ts';
import {
  addFormProblem, busiestClass, classFromRegistry, classKey, consentCacheOf, consentCell, parseConsentEntries, requestedClasses, requestedClassesKey, consentLetterHtml, consentLetterText, formatConsentCode,
  editFormProblem, parsePinStatus, parseRoster, pinMapOf, pinKey, profileClassToFill, serverErrorText, studentConsentAddress, type RosterStudent,
} from './roster.ts';

const student = (over: Partial<RosterStudent>): RosterStudent => ({
  id: 'a', number: 1, name: '김하나', grade: 3, classNum: 2, gender: '', parentPhone: '', parentPhone2: '', consentCode: '', isActive: true, ...over,
});
const cls = (grade: number, classNum: number, role: 'homeroom' | 'subject'): TeacherClass => ({ id: `${String(grade)}-${String(classNum)}`, grade, classNum, role, schoolYear: 0, label: '' });

describe('roster logic', () => {
  it('parses the core roster', () => {
    expect(parseRoster('[{"id":"x","number":2,"name":"가","grade":1,"class_num":3,"parent_consent_code":"123456","is_active":false},{"name":"no id"}]'))
      .toEqual([student({ id: 'x', number: 2, name: '가', grade: 1, classNum: 3, consentCode: '123456', isActive: false })]);
  });

  it.each([
    ['  {"error":"서버 점검 중"}\n', '{"error":"서버 점검 중"}'],
    ['', ''],
    ['가'.repeat(300), '가'.repeat(300)],
    ['가'.repeat(301), `${'가'.repeat(300)}…`],
  ])('shows a failed answer %#', (body, shown) => {
    expect(serverErrorText(body)).toBe(shown);
  });

  it.each([
    ['123456', '123-456'], ['12345', '12345'], ['', '—'], ['  ', '—'],
  ])('formats consent code %j as %j', (code, shown) => {
    expect(formatConsentCode(code)).toBe(shown);
  });

  it.each([
    [{ grade: '0', classNum: '1', number: '1', name: '가' }, '학년, 반, 번호, 이름을 모두 입력해주세요.'],
    [{ grade: '1', classNum: '1', number: '', name: '가' }, '학년, 반, 번호, 이름을 모두 입력해주세요.'],
    [{ grade: '1', classNum: '1', number: '1', name: '  ' }, '학년, 반, 번호, 이름을 모두 입력해주세요.'],
    [{ grade: '1', classNum: '1', number: '0', name: '가' }, '학년, 반, 번호는 1 이상의 숫자여야 합니다.'],
    [{ grade: '1', classNum: '1', number: '-3', name: '가' }, '학년, 반, 번호는 1 이상의 숫자여야 합니다.'],
    [{ grade: '1', classNum: '1', number: '2', name: '가' }, null],
  ])('add form %j', (form, problem) => {
    expect(addFormProblem({ gender: '', phone1: '', phone2: '', ...form })).toBe(problem);
  });

  const classmate = (id: string, number: number, name: string, classNum = 2): RosterStudent => ({
    id, number, name, grade: 3, classNum, gender: '', parentPhone: '', parentPhone2: '', consentCode: '', isActive: true,
  });
  const self = classmate('a', 1, '김하나');
  const classmates = [self, classmate('b', 2, '이두리'), classmate('c', 5, '다른반', 3)];

  it.each([
    ['99', '가', null],
    ['100', '가', '번호는 1부터 99까지의 숫자로 입력해 주세요.'],
    ['12345678901234567890', '가', '번호는 1부터 99까지의 숫자로 입력해 주세요.'],
    ['3', '가'.repeat(255), null],
    ['3', '가'.repeat(256), '이름은 255자 이내로 입력해 주세요.'],
    ['3', '😀'.repeat(255), null],
    ['2', '새학생', '같은 반에 이미 2번 이두리 학생이 있습니다.'],
    ['5', '새학생', null],
  ])('add form number %j, name %j', (number, name, problem) => {
    expect(addFormProblem({ grade: '3', classNum: '2', number, name, gender: '', phone1: '', phone2: '' }, classmates)).toBe(problem);
  });

  it('refuses a grade or class beyond 99 in the add form', () => {
    expect(addFormProblem({ grade: '3', classNum: '100', number: '1', name: '가', gender: '', phone1: '', phone2: '' }))
      .toBe('학년과 반은 1부터 99까지의 숫자로 입력해 주세요.');
  });

  it.each([
    [{ number: '1', name: '김하나나' }, null],
    [{ number: '', name: '김하나' }, '번호와 이름을 입력해주세요.'],
    [{ number: '0', name: '김하나' }, '번호는 1부터 99까지의 숫자로 입력해 주세요.'],
    [{ number: '100', name: '김하나' }, '번호는 1부터 99까지의 숫자로 입력해 주세요.'],
    [{ number: '2', name: '김하나' }, '같은 반에 이미 2번 이두리 학생이 있습니다.'],
    [{ number: '5', name: '김하나' }, null],
    [{ number: '1', name: '가'.repeat(256) }, '이름은 255자 이내로 입력해 주세요.'],
  ])('edit form %j', (form, problem) => {
    expect(editFormProblem(self, { gender: '', phone1: '', phone2: '', ...form }, classmates)).toBe(problem);
  });

  it('chooses the class from the registry and the busiest class', () => {
    expect(classFromRegistry({ grade: 1, classNum: 1 }, [])).toEqual({ grade: 1, classNum: 1 });
    expect(classFromRegistry({ grade: 1, classNum: 1 }, [cls(2, 1, 'subject'), cls(4, 3, 'homeroom')])).toEqual({ grade: 4, classNum: 3 });
    expect(classFromRegistry({ grade: 0, classNum: 0 }, [cls(2, 1, 'subject')])).toEqual({ grade: 2, classNum: 1 });
    expect(busiestClass([student({ grade: 1, classNum: 1 }), student({ grade: 2, classNum: 2 }), student({ grade: 2, classNum: 2 })])).toEqual({ grade: 2, classNum: 2 });
    expect(busiestClass([])).toBeNull();
  });

  it('fills the profile only for a class the teacher keeps as homeroom', () => {
    expect(profileClassToFill({}, { grade: 3, classNum: 2 }, [cls(3, 2, 'homeroom')])).toBe(true);
    expect(profileClassToFill({}, { grade: 3, classNum: 2 }, [cls(3, 2, 'subject')])).toBe(false);
    expect(profileClassToFill({ grade: 1, classNum: 1 }, { grade: 3, classNum: 2 }, [cls(3, 2, 'homeroom')])).toBe(false);
  });

  it('reads the PIN status answer', () => {
    expect(parsePinStatus({ ok: true, status: { '3_2_1_가': true, '3_2_2_나': 'yes' } })).toEqual({ '3_2_1_가': true, '3_2_2_나': false });
    expect(parsePinStatus({ ok: false, status: {} })).toBeNull();
    expect(pinMapOf({ '3_2_1_가': true, '3_2_2_나': 1 })).toEqual({ '3_2_1_가': true, '3_2_2_나': false });
    expect(pinMapOf([true])).toBeNull();
    expect(pinKey(student({}))).toBe('3_2_1_김하나');
  });

  it('writes the letter text with every code and escapes names in the print page', () => {
    const first = student({ consentCode: '123456' });
    const list = [first, student({ id: 'b', number: 2, name: '<img src=x>' })];
    const text = consentLetterText('https://site/parent/consent?school=S&grade=3&class=2', list);
    expect(text.split('\n').slice(-3)).toEqual(['── 학생별 6자리 인증코드 ──', '1번 김하나: 123-456', '2번 <img src=x>: —']);
    expect(studentConsentAddress('https://site', 'S', first)).toBe(
      'https://site/parent/consent?school=S&grade=3&class=2&number=1&name=%EA%B9%80%ED%95%98%EB%82%98');
    const html = consentLetterHtml('data:image/svg+xml,c', list.map((s) => ({ student: s, qr: 'data:image/svg+xml,q' })));
    expect(html).not.toContain('<img src=x>');
    expect(html).toContain('2번 &lt;img src=x&gt;');
    expect(html.match(/class="student-qr"/g)).toHaveLength(2);
  });
});

describe('consent column', () => {
  it('shows the parent of a consenting student and the waiting code of the others', () => {
    const entries = parseConsentEntries([
      { student_id: 's1', has_parent: true, parents: [{ name: '김보호' }] },
      { student_id: 's2', has_parent: true, parents: [] },
      { student_id: 's3', has_parent: false },
    ]);
    expect(consentCell(entries.s1, '')).toEqual({ done: true, text: '김보호 동의완료' });
    expect(consentCell(entries.s2, '')).toEqual({ done: true, text: '보호자 동의완료' });
    expect(consentCell(entries.s3, '123456')).toEqual({ done: false, text: '동의 대기 123-456' });
    expect(consentCell(undefined, '')).toEqual({ done: false, text: '동의 대기 —' });
  });

  it('caches the entries as the server sent them, by student id, and reads them back', () => {
    const answer = { links: [
      { student_id: 's1', has_parent: true, parents: [{ name: '김보호', phone: '010' }] },
      { has_parent: true },
      { student_id: 's3', has_parent: false, parents: [] },
    ] };
    const cache = consentCacheOf(answer);
    expect(cache).toEqual({
      s1: { student_id: 's1', has_parent: true, parents: [{ name: '김보호', phone: '010' }] },
      s3: { student_id: 's3', has_parent: false, parents: [] },
    });
    const stored: unknown = JSON.parse(JSON.stringify(cache));
    expect(parseConsentEntries(stored)).toEqual(parseConsentEntries(answer));
    expect(parseConsentEntries({})).toEqual({});
    expect(parseConsentEntries('garbage')).toEqual({});
  });
});

describe('requested classes', () => {
  it('keeps only the classes marked true', () => {
    expect([...requestedClasses({ '3_2': true, '4_1': false, x: 'yes' })]).toEqual(['3_2']);
    expect(requestedClasses(null).size).toBe(0);
    expect(classKey({ grade: 3, classNum: 2 })).toBe('3_2');
    expect(requestedClassesKey('S1')).toBe('requested_classes_S1');
  });
});
