import { describe, expect, it } from 'vitest';
import { chipText, MY_CLASSES, newClassJson, parseTeacherClasses, roleLabel } from './myClasses.ts';

describe('my classes', () => {
  it('reads the registry answer and skips what it cannot read', () => {
    const text = JSON.stringify([
      { class_num: 2, grade: 3, id: '0_3_2', label: '', role: 'subject', school_year: 0 },
      { class_num: 1, grade: 1, id: '2025_1_1', label: '과학', role: 'homeroom', school_year: 2025 },
      { class_num: 0, grade: 1, id: 'bad' },
      { grade: 2, class_num: 1 },
      'x',
    ]);
    expect(parseTeacherClasses(text)).toEqual([
      { id: '0_3_2', grade: 3, classNum: 2, role: 'subject', schoolYear: 0, label: '' },
      { id: '2025_1_1', grade: 1, classNum: 1, role: 'homeroom', schoolYear: 2025, label: '과학' },
    ]);
    expect(parseTeacherClasses('not json')).toEqual([]);
    expect(parseTeacherClasses(null)).toEqual([]);
  });

  it.each([['subject', '전담'], ['homeroom', '담임'], ['teacher', '담임']])('role %s reads %s', (role, label) => {
    expect(roleLabel(role)).toBe(label);
  });

  it('writes the chip, the messages and the class to register', () => {
    expect(chipText({ grade: 3, classNum: 2, role: 'subject' })).toBe('3학년 2반 · 전담');
    expect(MY_CLASSES.added(4, 1, 'homeroom')).toBe('4학년 1반(담임) 등록됨');
    expect(MY_CLASSES.confirmRemove(3, 2)).toBe('3학년 2반을 내 학급 목록에서 제거할까요?\n(학생 데이터는 삭제되지 않습니다.)');
    expect(JSON.parse(newClassJson(5, 7, 'subject'))).toEqual({ grade: 5, class_num: 7, role: 'subject', school_year: 0, label: '' });
  });
});
