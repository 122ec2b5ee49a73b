// The attendance screen's logic: school days and holidays, the school year's month tabs, grouping the
// stored rows (one per school day) into events, the registration plan and the class-wide staging run.
import { errorMessage, isRecord, textOf } from '../../lib/errors.ts';
import { jsonList } from '../../lib/json.ts';
import { type Student } from '../behavior-opinion/behaviorOpinion.ts';
import { ATTENDANCE } from './texts.ts';

export type { Student };

export const OFF_CAMPUS = '교외체험학습';
export const ATTENDANCE_KINDS = ['질병결석', '미인정결석', '기타결석', '인정결석', OFF_CAMPUS] as const;

/** Days without school, per calendar year; add a year's list as the school publishes it. */
export const ATTENDANCE_HOLIDAYS: Readonly<Record<number, readonly string[]>> = {
  2026: [
    '2026-03-02', '2026-05-05', '2026-05-25', '2026-06-06', '2026-08-15', '2026-09-24', '2026-09-25', '2026-09-26',
    '2026-10-03', '2026-10-09', '2026-12-25',
  ],
};

export interface AttendanceRow {
  id: string;
  studentId: string;
  date: string;
  kind: string;
  remark: string;
  countedDays: number;
  hasApp: boolean;
  hasReport: boolean;
  hasAbsReport: boolean;
}

export interface AttendanceEvent {
  studentId: string;
  kind: string;
  first: string;
  last: string;
  count: number;
  ids: string[];
  reason: string;
  rows: AttendanceRow[];
}

export interface StudentEvents {
  student: Student;
  events: AttendanceEvent[];
  /** Rows of off-campus learning in the whole school year. */
  offCampusDays: number;
}

const DAY_MS = 86_400_000;
const DAY_PATTERN = /^(\d{4})-(\d{2})-(\d{2})$/;

/** Midnight UTC of a "YYYY-MM-DD" day, or null for anything that is not a real day. */
function dayValue(date: string): number | null {
  const match = DAY_PATTERN.exec(date);
  if (match === null) return null;
  const [year, month, day] = [Number(match[1]), Number(match[2]), Number(match[3])];
  const value = Date.UTC(year, month - 1, day);
  const back = new Date(value);
  return back.getUTCFullYear() === year && back.getUTCMonth() === month - 1 && back.getUTCDate() === day ? value : null;
}

function dayText(value: number): string {
  return new Date(value).toISOString().slice(0, 10);
}

const pad = (n: number) => String(n).padStart(2, '0');

/** The local calendar day of `now` as "YYYY-MM-DD". */
export function localDay(now: Date): string {
  return `${String(now.getFullYear())}-${pad(now.getMonth() + 1)}-${pad(now.getDate())}`;
}

export function isHoliday(date: string): boolean {
  return ATTENDANCE_HOLIDAYS[Number(date.slice(0, 4))]?.includes(date) ?? false;
}

/** Monday to Friday and not a listed holiday. */
export function isSchoolDay(date: string): boolean {
  const value = dayValue(date);
  if (value === null) return false;
  const weekday = new Date(value).getUTCDay();
  return weekday >= 1 && weekday <= 5 && !isHoliday(date);
}

/** The school days from `first` to `last`, both included; none when `last` is before `first`. */
export function schoolDaysInSpan(first: string, last: string): string[] {
  const from = dayValue(first);
  const to = dayValue(last);
  if (from === null || to === null) return [];
  const days: string[] = [];
  for (let value = from; value <= to; value += DAY_MS) {
    const day = dayText(value);
    if (isSchoolDay(day)) days.push(day);
  }
  return days;
}

export function countSchoolDays(first: string, last: string): number {
  return schoolDaysInSpan(first, last).length;
}

/** Whether a school day lies strictly between two days (in either order). */
function schoolDayBetween(a: string, b: string): boolean {
  const [low, high] = a <= b ? [a, b] : [b, a];
  const from = dayValue(low);
  const to = dayValue(high);
  if (from === null || to === null) return false;
  for (let value = from + DAY_MS; value < to; value += DAY_MS) if (isSchoolDay(dayText(value))) return true;
  return false;
}

/** The school year of a "YYYY-MM" month: January and February belong to the year before. */
export function schoolYearOf(month: string): number {
  const year = Number(month.slice(0, 4));
  const number = Number(month.slice(5, 7));
  return number <= 2 ? year - 1 : year;
}

export function currentMonth(now: Date): string {
  return localDay(now).slice(0, 7);
}

/** March to December of the school year, then January and February of the next calendar year. */
export function monthTabs(schoolYear: number): { month: string; label: string }[] {
  const months = [3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 1, 2];
  return months.map((number) => ({
    month: `${String(number <= 2 ? schoolYear + 1 : schoolYear)}-${pad(number)}`,
    label: `${String(number)}월`,
  }));
}

/** The first day of a new registration: today in the current month, else the month's first day. */
export function registrationDay(month: string, now: Date): string {
  return month === currentMonth(now) ? localDay(now) : `${month}-01`;
}

export function parseRows(value: unknown): AttendanceRow[] {
  return jsonList(value).filter(isRecord).map((entry) => ({
    id: textOf(entry, 'id'),
    studentId: textOf(entry, 'student_id'),
    date: textOf(entry, 'date'),
    kind: textOf(entry, 'absence_type'),
    remark: textOf(entry, 'remark'),
    countedDays: typeof entry.counted_days === 'number' ? entry.counted_days : 1,
    hasApp: entry.has_app === true,
    hasReport: entry.has_report === true,
    hasAbsReport: entry.has_abs_report === true,
  })).filter((row) => row.id !== '');
}

/** The reason a row stands for: its remark, or the kind's name for off-campus learning without one. */
export function effectiveReason(row: AttendanceRow): string {
  return row.remark === '' && row.kind === OFF_CAMPUS ? OFF_CAMPUS : row.remark;
}

/**
 * Each student's events that touch `month`, students in number order. An event is a run of the
 * student's rows (by date) of one kind and reason with no school day between them.
 */
export function buildEvents(students: readonly Student[], yearRows: readonly AttendanceRow[], month: string): StudentEvents[] {
  const byStudent = new Map<string, AttendanceRow[]>();
  for (const row of yearRows) {
    const list = byStudent.get(row.studentId) ?? [];
    list.push(row);
    byStudent.set(row.studentId, list);
  }
  const out: StudentEvents[] = [];
  for (const student of [...students].sort((a, b) => a.number - b.number)) {
    const rows = [...(byStudent.get(student.id) ?? [])].sort((a, b) => (a.date < b.date ? -1 : a.date > b.date ? 1 : 0));
    const events: AttendanceEvent[] = [];
    for (const row of rows) {
      const reason = effectiveReason(row);
      const current = events.at(-1);
      if (current?.kind === row.kind && current.reason === reason && !schoolDayBetween(current.last, row.date)) {
        current.last = row.date;
        current.count += 1;
        current.ids.push(row.id);
        current.rows.push(row);
        continue;
      }
      events.push({ studentId: student.id, kind: row.kind, first: row.date, last: row.date, count: 1, ids: [row.id], reason, rows: [row] });
    }
    const shown = events.filter((event) => event.rows.some((row) => row.date.startsWith(month)));
    if (shown.length === 0) continue;
    out.push({ student, events: shown, offCampusDays: rows.filter((row) => row.kind === OFF_CAMPUS).length });
  }
  return out;
}

/** Rows of one student's off-campus learning in the school year (for the registration guide). */
export function offCampusDaysOf(studentId: string, yearRows: readonly AttendanceRow[]): number {
  return yearRows.filter((row) => row.studentId === studentId && row.kind === OFF_CAMPUS).length;
}

/** The days an event counts for, as the day field shows them (shares of a split day added up). */
export function eventDays(event: AttendanceEvent): number {
  const sum = event.rows.reduce((total, row) => total + row.countedDays, 0);
  return Math.round(sum * 1e6) / 1e6;
}

export interface EventDocs {
  app: boolean;
  report: boolean;
  absReport: boolean;
}

/** A paper counts as handed in when any row of the event has it. */
export function eventDocs(event: AttendanceEvent): EventDocs {
  return {
    app: event.rows.some((row) => row.hasApp),
    report: event.rows.some((row) => row.hasReport),
    absReport: event.rows.some((row) => row.hasAbsReport),
  };
}

/** What leaving the day field does: put the old value back, nothing, or save a new total. */
export function dayFieldChange(typed: string, current: number): { kind: 'restore' } | { kind: 'none' } | { kind: 'save'; days: number } {
  const value = typed.trim() === '' ? Number.NaN : Number(typed);
  if (!Number.isFinite(value) || value < 0) return { kind: 'restore' };
  return value === current ? { kind: 'none' } : { kind: 'save', days: value };
}

export interface KindLook {
  tone: 'red' | 'indigo' | 'amber' | 'green' | 'pink' | 'grey';
  icon: string;
}

/** Badge colour and icon by kind group, old short names included. */
export function kindLook(kind: string): KindLook {
  if (['병결', '질병결석', '질병♡'].includes(kind)) return { tone: 'red', icon: 'fi fi-rr-stethoscope' };
  if (kind === OFF_CAMPUS) return { tone: 'indigo', icon: 'fi fi-rr-car-side' };
  if (['기타결석', '기타', '기타▲'].includes(kind)) return { tone: 'amber', icon: 'fi fi-rr-document' };
  if (['인정결석', '출석인정△'].includes(kind)) return { tone: 'green', icon: 'fi fi-rr-graduation-cap' };
  if (['미인정결석', '미인정♥'].includes(kind)) return { tone: 'pink', icon: 'fi fi-rr-cross-circle' };
  return { tone: 'grey', icon: 'fi fi-rr-calendar' };
}

/** The span as the event's button shows it. */
export function spanLabel(event: AttendanceEvent): string {
  return event.first === event.last ? event.first : `${event.first} ~ ${event.last}`;
}

export type RegistrationPlan = { kind: 'error'; message: string } | { kind: 'weekend' } | { kind: 'days'; dates: string[] };

export function planRegistration(studentId: string, first: string, last: string): RegistrationPlan {
  if (studentId === '') return { kind: 'error', message: ATTENDANCE.noStudent };
  if (last < first) return { kind: 'error', message: ATTENDANCE.lastBeforeFirst };
  const dates = schoolDaysInSpan(first, last);
  return dates.length === 0 ? { kind: 'weekend' } : { kind: 'days', dates };
}

/** Stages every student's remark, one after the other; the first failure ends the run. */
export async function stageRemarks(
  students: readonly Student[],
  schoolYear: number,
  stage: (studentId: string, schoolYear: number) => Promise<unknown>,
): Promise<{ kind: 'none' } | { kind: 'done'; count: number } | { kind: 'failed'; message: string }> {
  if (students.length === 0) return { kind: 'none' };
  try {
    for (const student of students) await stage(student.id, schoolYear);
  } catch (error) {
    const message = errorMessage(error);
    return { kind: 'failed', message: message === '' ? ATTENDANCE.stageFailed : message };
  }
  return { kind: 'done', count: students.length };
}
