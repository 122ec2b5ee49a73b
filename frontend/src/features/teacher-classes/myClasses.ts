// The my-classes panel's logic: the registry's answer as chips, their words, and the class to register.
import { isRecord } from '../../lib/errors.ts';
import { jsonList } from '../../lib/json.ts';

/** Sent by the roster import after registering classes; the panel reloads on it. */
export const TEACHER_CLASSES_CHANGED = 'teacher-classes-changed';

export type ClassRole = 'homeroom' | 'subject';

export interface TeacherClass {
  id: string;
  grade: number;
  classNum: number;
  role: ClassRole;
  schoolYear: number;
  label: string;
}

export const MY_CLASSES = {
  caption: '내 학급',
  empty: '등록된 학급이 없습니다. 맡는 반을 추가하세요(담임/전담 다중반 가능).',
  removeTip: '목록에서 제거',
  confirmRemove: (grade: number, classNum: number) =>
    `${String(grade)}학년 ${String(classNum)}반을 내 학급 목록에서 제거할까요?\n(학생 데이터는 삭제되지 않습니다.)`,
  removed: '학급이 목록에서 제거되었습니다.',
  removeFailed: '제거에 실패했습니다.',
  add: '반 추가',
  gradePlaceholder: '학년',
  classPlaceholder: '반',
  role: '역할',
  confirm: '추가',
  cancel: '취소',
  chooseBoth: '학년과 반을 선택해 주세요.',
  noBackend: '백엔드 함수를 찾을 수 없습니다.',
  added: (grade: number, classNum: number, role: ClassRole) =>
    `${String(grade)}학년 ${String(classNum)}반(${roleLabel(role)}) 등록됨`,
  addFailed: '학급 등록에 실패했습니다.',
  loadFailed: 'GetTeacherClasses 실패:',
} as const;

export function roleLabel(role: string): string {
  return role === 'subject' ? '전담' : '담임';
}

export function chipText(item: Pick<TeacherClass, 'grade' | 'classNum' | 'role'>): string {
  return `${String(item.grade)}학년 ${String(item.classNum)}반 · ${roleLabel(item.role)}`;
}

function whole(value: unknown): number {
  return typeof value === 'number' && Number.isFinite(value) ? Math.trunc(value) : 0;
}

/** The registry's JSON text (or list) as classes; unreadable entries are left out. */
export function parseTeacherClasses(value: unknown): TeacherClass[] {
  return jsonList(value).filter(isRecord).flatMap((entry) => {
    const grade = whole(entry.grade);
    const classNum = whole(entry.class_num);
    if (typeof entry.id !== 'string' || grade <= 0 || classNum <= 0) return [];
    return [{
      id: entry.id,
      grade,
      classNum,
      role: entry.role === 'subject' ? 'subject' : 'homeroom',
      schoolYear: whole(entry.school_year),
      label: typeof entry.label === 'string' ? entry.label : '',
    } satisfies TeacherClass];
  });
}

/** The JSON the registry takes for a class chosen in the form (school year always 0). */
export function newClassJson(grade: number, classNum: number, role: ClassRole): string {
  return JSON.stringify({ grade, class_num: classNum, role, school_year: 0, label: '' });
}

export const GRADE_CHOICES = [1, 2, 3, 4, 5, 6] as const;
export const CLASS_CHOICES = Array.from({ length: 12 }, (_, i) => i + 1);
