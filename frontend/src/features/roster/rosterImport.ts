// The spreadsheet import's logic: the header table, reading and checking every cell, grouping the
// rows by class and planning what each class's import changes. Nothing here touches the core.
import { STUDENT_NAME_MAX, STUDENT_NUMBER_MAX, type RosterStudent } from './roster.ts';

/** The reason the roster snapshot taken before an import carries. */
export const IMPORT_BACKUP_REASON = 'excel_import';

/** One data row of the first sheet: its row number in the sheet and its cells keyed by header. */
export interface SheetRow {
  row: number;
  cells: Record<string, string>;
}

export const HEADER_ALIASES = {
  number: ['번호', '번', 'number'],
  name: ['성명', '이름', 'name'],
  gender: ['성별', 'gender'],
  phone1: ['학부모 전화번호1', '학부모전화번호', '학부모전화번호1', '연락처1'],
  phone2: ['학부모 전화번호2', '학부모전화번호2', '연락처2'],
  grade: ['학년', 'grade'],
  classNum: ['반', '반번호', 'class', 'class_num'],
} as const;

export type ImportField = keyof typeof HEADER_ALIASES;

/** The template's header row, in column order A to G. */
export const TEMPLATE_HEADERS = ['학년', '반', '번호', '성명', '성별', '학부모 전화번호1', '학부모 전화번호2'] as const;

/** The value and the header it came from: the first header of the list whose cell is not empty. */
export function pickCell(cells: Record<string, string>, field: ImportField): { value: string; header: string } {
  for (const header of HEADER_ALIASES[field]) {
    const value = (cells[header] ?? '').trim();
    if (value !== '') return { value, header };
  }
  return { value: '', header: HEADER_ALIASES[field][0] };
}

/** A whole number from the cell's text: its leading decimal digits, 0 when there are none. */
export function wholeOf(text: string): number {
  const digits = /^\d+/.exec(text.trim());
  return digits === null ? 0 : Number(digits[0]);
}

const WHOLE_CELL = /^\d+(\.0+)?$/;
const PHONE_CELL = /^[0-9+\-() ]{0,20}$/;
const GENDERS = new Set(['남', '여']);

export interface ImportRow {
  row: number;
  grade: number;
  classNum: number;
  number: number;
  name: string;
  /** Empty when the sheet left the cell empty (the stored value then stays on an update). */
  gender: string;
  phone1: string;
  phone2: string;
}

export interface ClassGroup {
  grade: number;
  classNum: number;
  rows: ImportRow[];
}

export interface ReadResult {
  /** Rows read (every data row). */
  total: number;
  /** Rows left out: without number or name, or without a class. */
  skipped: number;
  /** The lines of the rows left out for want of a class. */
  skipLines: string[];
  /** Problems that stop the whole import, each naming its row and column. */
  problems: string[];
  groups: ClassGroup[];
}

export interface Fallbacks {
  selected: { grade: number; classNum: number };
  user: { grade: number; classNum: number };
}

function cellProblem(row: number, header: string, message: string, value: string): string {
  return `${String(row)}행 '${header}' 열: ${message} (입력값: ${value})`;
}

/**
 * Reads every row of the sheet. A row without number or name is left out silently, a row without a
 * class with its line; every other row is checked cell by cell and any problem stops the import.
 */
export function readImportRows(headers: readonly string[], rows: readonly SheetRow[], fallbacks: Fallbacks): ReadResult {
  const result: ReadResult = { total: rows.length, skipped: 0, skipLines: [], problems: [], groups: [] };
  const present = new Set(headers.map((header) => header.trim()));
  const has = (field: ImportField) => HEADER_ALIASES[field].some((header) => present.has(header));
  if (!has('number')) result.problems.push(`1행: '번호' 열이 없습니다. (인식하는 제목: ${HEADER_ALIASES.number.join(', ')})`);
  if (!has('name')) result.problems.push(`1행: '성명' 열이 없습니다. (인식하는 제목: ${HEADER_ALIASES.name.join(', ')})`);
  if (result.problems.length > 0) return result;

  const groups = new Map<string, ClassGroup>();
  const seen = new Map<string, number>();
  for (const { row, cells } of rows) {
    const number = pickCell(cells, 'number');
    const name = pickCell(cells, 'name');
    if (number.value === '' || name.value === '') {
      result.skipped += 1;
      continue;
    }
    const problems: string[] = [];
    const whole = (cell: { value: string; header: string }) => {
      if (cell.value === '') return 0;
      if (!WHOLE_CELL.test(cell.value)) {
        problems.push(cellProblem(row, cell.header, '1 이상의 정수로 적어 주세요', cell.value));
        return 0;
      }
      const value = wholeOf(cell.value);
      if (value < 1) problems.push(cellProblem(row, cell.header, '1 이상의 정수로 적어 주세요', cell.value));
      else if (value > STUDENT_NUMBER_MAX) problems.push(cellProblem(row, cell.header, `1부터 ${String(STUDENT_NUMBER_MAX)}까지의 정수로 적어 주세요`, cell.value));
      return value;
    };
    const studentNumber = whole(number);
    const gradeCell = pickCell(cells, 'grade');
    const classCell = pickCell(cells, 'classNum');
    const sheetGrade = whole(gradeCell);
    const sheetClass = whole(classCell);
    if (Array.from(name.value).length > STUDENT_NAME_MAX) problems.push(cellProblem(row, name.header, `${String(STUDENT_NAME_MAX)}자 이내로 적어 주세요`, `${Array.from(name.value).slice(0, 20).join('')}… (${String(Array.from(name.value).length)}자)`));
    const gender = pickCell(cells, 'gender');
    if (gender.value !== '' && !GENDERS.has(gender.value)) problems.push(cellProblem(row, gender.header, '남 또는 여로 적어 주세요', gender.value));
    const phone1 = pickCell(cells, 'phone1');
    const phone2 = pickCell(cells, 'phone2');
    for (const phone of [phone1, phone2])
      if (!PHONE_CELL.test(phone.value)) problems.push(cellProblem(row, phone.header, '전화번호는 숫자와 - 만 적어 주세요', phone.value));
    if (problems.length > 0) {
      result.problems.push(...problems);
      continue;
    }
    const grade = sheetGrade || fallbacks.selected.grade || fallbacks.user.grade || 0;
    const classNum = sheetClass || fallbacks.selected.classNum || fallbacks.user.classNum || 0;
    if (grade <= 0 || classNum <= 0) {
      result.skipped += 1;
      result.skipLines.push(`${name.value}: 학년/반을 알 수 없어 건너뜀(엑셀에 학년·반 열을 넣거나 학급을 선택하세요)`);
      continue;
    }
    const place = `${String(grade)}_${String(classNum)}_${String(studentNumber)}`;
    const earlier = seen.get(place);
    if (earlier !== undefined) {
      result.problems.push(`${String(row)}행 '${number.header}' 열: ${String(grade)}학년 ${String(classNum)}반 ${String(studentNumber)}번이 ${String(earlier)}행과 겹칩니다.`);
      continue;
    }
    seen.set(place, row);
    const key = `${String(grade)}_${String(classNum)}`;
    const group = groups.get(key) ?? { grade, classNum, rows: [] };
    group.rows.push({ row, grade, classNum, number: studentNumber, name: name.value, gender: gender.value, phone1: phone1.value, phone2: phone2.value });
    groups.set(key, group);
  }
  result.groups = [...groups.values()].sort((a, b) => a.grade - b.grade || a.classNum - b.classNum);
  return result;
}

export interface ClassPlan {
  updates: RosterStudent[];
  inserts: ImportRow[];
  removals: RosterStudent[];
}

/** What one class's import does to the class's stored students. */
export function planClassImport(group: ClassGroup, stored: readonly RosterStudent[]): ClassPlan {
  const byNumber = new Map(stored.map((student) => [student.number, student]));
  const numbers = new Set(group.rows.map((row) => row.number));
  const plan: ClassPlan = { updates: [], inserts: [], removals: stored.filter((student) => !numbers.has(student.number)) };
  for (const row of group.rows) {
    const existing = byNumber.get(row.number);
    if (existing === undefined) {
      plan.inserts.push(row);
      continue;
    }
    plan.updates.push({
      ...existing,
      name: row.name,
      gender: row.gender !== '' ? row.gender : existing.gender,
      parentPhone: row.phone1 !== '' ? row.phone1 : existing.parentPhone,
      parentPhone2: row.phone2 !== '' ? row.phone2 : existing.parentPhone2,
    });
  }
  return plan;
}

/** What the preview shows of a class's plan: the rows added, the names that change, who is removed. */
export interface ClassPreview {
  added: ImportRow[];
  renamed: { number: number; from: string; to: string }[];
  /** Students found by number whose name stays (their other cells may still change). */
  kept: number;
  removed: RosterStudent[];
}

export function previewOf(plan: ClassPlan, stored: readonly RosterStudent[]): ClassPreview {
  const before = new Map(stored.map((student) => [student.id, student.name]));
  const renamed = plan.updates
    .filter((student) => before.get(student.id) !== student.name)
    .map((student) => ({ number: student.number, from: before.get(student.id) ?? '', to: student.name }));
  return {
    added: plan.inserts,
    renamed,
    kept: plan.updates.length - renamed.length,
    removed: [...plan.removals].sort((a, b) => a.number - b.number),
  };
}

export function studentFromRow(row: ImportRow, id: string): RosterStudent {
  return {
    id,
    number: row.number,
    name: row.name,
    grade: row.grade,
    classNum: row.classNum,
    gender: row.gender,
    parentPhone: row.phone1,
    parentPhone2: row.phone2,
    consentCode: '',
    isActive: true,
  };
}
