// The class of the signed-in teacher for the record screens: the roster in the store, refreshed from
// the school server's list of the class when the page is online.
import { parseStudents, type Student } from '../features/behavior-opinion/behaviorOpinion.ts';
import { call, has } from './app.ts';
import { isRecord, numberOf } from './errors.ts';
import { schoolServerGet } from './schoolServer.ts';
import { readLocal } from './storage.ts';

/** The students of a class from the store; grade and class 0 give the whole roster. */
export async function loadClass(grade: number, classNum: number): Promise<Student[]> {
  if (!(await has('GetLocalStudents'))) return [];
  return parseStudents(await call<unknown>('GetLocalStudents', grade, classNum));
}

export function classQuery(grade: number, classNum: number, pageSize = 200): string {
  const known = grade > 0 && classNum > 0 ? `&grade=${String(grade)}&class_num=${String(classNum)}` : '';
  return `/api/core/users?role=student&page_size=${String(pageSize)}${known}`;
}

/** The users of one class out of the school server's answer (a list, or one under `users` or `items`), by number. */
export function classFromServer(answer: unknown, grade: number, classNum: number): { students: Student[]; raw: unknown[] } {
  const list = Array.isArray(answer)
    ? answer
    : isRecord(answer) && Array.isArray(answer.users)
      ? answer.users
      : isRecord(answer) && Array.isArray(answer.items)
        ? answer.items
        : [];
  const raw = list.filter((entry) => numberOf(entry, 'grade') === grade && numberOf(entry, 'class_num') === classNum);
  raw.sort((a, b) => numberOf(a, 'number') - numberOf(b, 'number'));
  return { students: parseStudents(raw), raw };
}

/** The class as the school server has it, written over the store's copy when the core can, then read back. */
export async function refreshClassFromServer(grade: number, classNum: number): Promise<Student[]> {
  const { students, raw } = classFromServer(await schoolServerGet(classQuery(grade, classNum)), grade, classNum);
  if (!(await has('SyncLocalStudentsConfig'))) return students;
  await call('SyncLocalStudentsConfig', grade, classNum, JSON.stringify(raw));
  return loadClass(grade, classNum);
}

/**
 * `refreshClassFromServer` for a screen that keeps what it shows when the server cannot be reached:
 * a failure is logged and gives an empty list. In personal mode nothing is asked.
 */
export async function refreshClassQuietly(grade: number, classNum: number): Promise<Student[]> {
  // Personal mode has no school server: its service knows no class lists.
  if (readLocal('appMode') === 'personal') return [];
  try {
    return await refreshClassFromServer(grade, classNum);
  } catch (error) {
    console.warn('학생 명단 서버 갱신 실패', error);
    return [];
  }
}
