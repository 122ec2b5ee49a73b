// The roster screen's logic: the core's students, the class to show, the add and edit checks, the PIN
// keys, consent codes and the consent letters' addresses.
import { isRecord, numberOf, textOf } from '../../lib/errors.ts';
import { jsonList } from '../../lib/json.ts';
import type { TeacherClass } from '../teacher-classes/myClasses.ts';
import { ROSTER } from './texts.ts';

export interface RosterStudent {
  id: string;
  number: number;
  name: string;
  grade: number;
  classNum: number;
  gender: string;
  parentPhone: string;
  parentPhone2: string;
  consentCode: string;
  isActive: boolean;
}

export function parseRoster(value: unknown): RosterStudent[] {
  return jsonList(value)
    .filter(isRecord)
    .map((entry) => ({
      id: textOf(entry, 'id'),
      number: numberOf(entry, 'number'),
      name: textOf(entry, 'name'),
      grade: numberOf(entry, 'grade'),
      classNum: numberOf(entry, 'class_num'),
      gender: textOf(entry, 'gender'),
      parentPhone: textOf(entry, 'parent_phone'),
      parentPhone2: textOf(entry, 'parent_phone2'),
      consentCode: textOf(entry, 'parent_consent_code'),
      isActive: entry.is_active !== false,
    }))
    .filter((student) => student.id !== '');
}

/** The JSON object the core's roster operations take. */
export function studentJson(student: RosterStudent): string {
  return JSON.stringify({
    id: student.id,
    number: student.number,
    name: student.name,
    grade: student.grade,
    class_num: student.classNum,
    gender: student.gender,
    parent_phone: student.parentPhone,
    parent_phone2: student.parentPhone2,
    parent_consent_code: student.consentCode,
    is_active: student.isActive,
  });
}

export interface ClassChoice {
  grade: number;
  classNum: number;
}

/** On opening: a registry that lacks the chosen class picks its first homeroom class, else its first. */
export function classFromRegistry(current: ClassChoice, registry: readonly TeacherClass[]): ClassChoice {
  if (registry.length === 0) return current;
  if (registry.some((item) => item.grade === current.grade && item.classNum === current.classNum)) return current;
  const pick = registry.find((item) => item.role === 'homeroom') ?? registry.at(0);
  return pick === undefined ? current : { grade: pick.grade, classNum: pick.classNum };
}

/** With no class chosen: the class that holds the most of the loaded students (the first such). */
export function busiestClass(students: readonly RosterStudent[]): ClassChoice | null {
  const counts = new Map<string, { choice: ClassChoice; count: number }>();
  for (const student of students) {
    if (student.grade <= 0 || student.classNum <= 0) continue;
    const key = `${String(student.grade)}_${String(student.classNum)}`;
    const entry = counts.get(key) ?? { choice: { grade: student.grade, classNum: student.classNum }, count: 0 };
    entry.count += 1;
    counts.set(key, entry);
  }
  let best: { choice: ClassChoice; count: number } | null = null;
  for (const entry of counts.values()) if (best === null || entry.count > best.count) best = entry;
  return best?.choice ?? null;
}

/** Six digits as "123-456"; another length unchanged; none as "—". */
export function formatConsentCode(code: string): string {
  const trimmed = code.trim();
  if (trimmed === '') return '—';
  return trimmed.length === 6 ? `${trimmed.slice(0, 3)}-${trimmed.slice(3)}` : trimmed;
}

export function pinKey(student: Pick<RosterStudent, 'grade' | 'classNum' | 'number' | 'name'>): string {
  return `${String(student.grade)}_${String(student.classNum)}_${String(student.number)}_${student.name}`;
}

/** A PIN status map (student key → registered); null when it is not an object. */
export function pinMapOf(value: unknown): Record<string, boolean> | null {
  if (!isRecord(value)) return null;
  const map: Record<string, boolean> = {};
  for (const [key, registered] of Object.entries(value)) map[key] = registered === true;
  return map;
}

/** The sync service's PIN status answer: the map when `ok` and `status` is an object, else null. */
export function parsePinStatus(answer: unknown): Record<string, boolean> | null {
  if (!isRecord(answer) || answer.ok !== true) return null;
  return pinMapOf(answer.status);
}

// --- what a student may carry (the core refuses the same) -----------------------------------------

export const STUDENT_NUMBER_MAX = 99;
/** The roster's name column holds 255 characters. */
export const STUDENT_NAME_MAX = 255;

/** Characters as the teacher counts them (code points, not UTF-16 units). */
export function nameLength(name: string): number {
  return Array.from(name).length;
}

/** The student of the class, other than `selfId`, that already has `number`. */
export function numberHolder(
  classmates: readonly RosterStudent[],
  place: { grade: number; classNum: number; number: number },
  selfId = '',
): RosterStudent | undefined {
  return classmates.find((student) => student.id !== selfId && student.grade === place.grade
    && student.classNum === place.classNum && student.number === place.number);
}

/** Number range, name length and a number already taken in the class; null when all is well. */
function studentProblem(
  number: number,
  name: string,
  place: { grade: number; classNum: number },
  classmates: readonly RosterStudent[],
  selfId: string,
): string | null {
  if (number > STUDENT_NUMBER_MAX) return ROSTER.numberRange;
  if (nameLength(name) > STUDENT_NAME_MAX) return ROSTER.nameTooLong;
  const holder = numberHolder(classmates, { ...place, number }, selfId);
  return holder === undefined ? null : ROSTER.numberTaken(number, holder.name);
}

export interface AddForm {
  grade: string;
  classNum: string;
  number: string;
  name: string;
  gender: string;
  phone1: string;
  phone2: string;
}

const WHOLE = /^\s*\d+\s*$/;

/**
 * The add dialog's checks, in the screen's order; null when the form may be sent. `classmates` are the
 * students the screen holds (a number taken in their class is refused; the core checks other classes).
 */
export function addFormProblem(form: AddForm, classmates: readonly RosterStudent[] = []): string | null {
  const blank = (value: string) => value.trim() === '';
  if (blank(form.grade) || blank(form.classNum) || form.grade.trim() === '0' || form.classNum.trim() === '0'
    || blank(form.number) || blank(form.name)) return ROSTER.addAllFields;
  for (const value of [form.grade, form.classNum, form.number])
    if (!WHOLE.test(value) || Number(value) < 1) return ROSTER.addPositive;
  if (Number(form.grade) > STUDENT_NUMBER_MAX || Number(form.classNum) > STUDENT_NUMBER_MAX) return ROSTER.classRange;
  return studentProblem(Number(form.number), form.name.trim(),
    { grade: Number(form.grade), classNum: Number(form.classNum) }, classmates, '');
}

export function studentFromAddForm(form: AddForm, id: string): RosterStudent {
  return {
    id,
    number: Number(form.number),
    name: form.name.trim(),
    grade: Number(form.grade),
    classNum: Number(form.classNum),
    gender: form.gender,
    parentPhone: form.phone1.trim(),
    parentPhone2: form.phone2.trim(),
    consentCode: '',
    isActive: true,
  };
}

export interface EditForm {
  number: string;
  name: string;
  gender: string;
  phone1: string;
  phone2: string;
}

export function editFormOf(student: RosterStudent): EditForm {
  return {
    number: String(student.number),
    name: student.name,
    gender: student.gender,
    phone1: student.parentPhone,
    phone2: student.parentPhone2,
  };
}

/** The edit dialog's checks: number and name given, the number a whole one from 1 to 99, free in the class. */
export function editFormProblem(student: RosterStudent, form: EditForm, classmates: readonly RosterStudent[] = []): string | null {
  if (form.name.trim() === '' || form.number.trim() === '') return ROSTER.editRequired;
  if (!WHOLE.test(form.number) || Number(form.number) < 1) return ROSTER.numberRange;
  return studentProblem(Number(form.number), form.name.trim(), student, classmates, student.id);
}

/** The stored student overlaid by the edit form; null when number or name is missing. */
export function studentFromEditForm(student: RosterStudent, form: EditForm): RosterStudent | null {
  const name = form.name.trim();
  const number = Number(form.number.trim());
  if (name === '' || form.number.trim() === '' || !Number.isFinite(number)) return null;
  return {
    ...student,
    name,
    number: Math.trunc(number),
    gender: form.gender,
    parentPhone: form.phone1.trim(),
    parentPhone2: form.phone2.trim(),
  };
}

/** Whether the teacher's profile may take this class: it lacks one and the class is not a subject class. */
export function profileClassToFill(
  user: { grade?: number; classNum?: number },
  choice: ClassChoice,
  registry: readonly TeacherClass[],
): boolean {
  if ((user.grade ?? 0) > 0 && (user.classNum ?? 0) > 0) return false;
  const entry = registry.find((item) => item.grade === choice.grade && item.classNum === choice.classNum);
  return entry !== undefined && entry.role !== 'subject';
}

// --- consent letters ------------------------------------------------------------------------------

export function classConsentAddress(site: string, schoolCode: string, grade: number, classNum: number): string {
  return `${site}/parent/consent?school=${encodeURIComponent(schoolCode)}&grade=${String(grade)}&class=${String(classNum)}`;
}

export function studentConsentAddress(site: string, schoolCode: string, student: RosterStudent): string {
  return `${classConsentAddress(site, schoolCode, student.grade, student.classNum)}&number=${String(student.number)}&name=${encodeURIComponent(student.name)}`;
}

/** The text the teacher pastes into the school's notice app. */
export function consentLetterText(classAddress: string, students: readonly RosterStudent[]): string {
  return [
    ...ROSTER.letterTextHead,
    `▶ 온라인 동의 주소: ${classAddress}`,
    '',
    '── 학생별 6자리 인증코드 ──',
    ...students.map((student) => `${String(student.number)}번 ${student.name}: ${formatConsentCode(student.consentCode)}`),
  ].join('\n');
}

/** Text put into the print page: every markup character escaped. */
export function escapeHtml(value: string): string {
  return value
    .replaceAll('&', '&amp;')
    .replaceAll('<', '&lt;')
    .replaceAll('>', '&gt;')
    .replaceAll('"', '&quot;')
    .replaceAll("'", '&#39;');
}

export interface LetterCard {
  student: RosterStudent;
  /** The student's QR code as an SVG image data address. */
  qr: string;
}

/** The A4 print page: the letter with the class QR, then one dashed card per student. */
export function consentLetterHtml(classQr: string, cards: readonly LetterCard[]): string {
  const card = ({ student, qr }: LetterCard) => `
<div class="card">
  <div class="card-text">
    <div class="who">${escapeHtml(`${String(student.number)}번 ${student.name}`)}</div>
    <div class="small">마로빈타 동의서</div>
    <div class="small">우측 QR 스캔 후 아래의 <b>보안코드 6자리</b>를 입력해 주십시오.</div>
    <div class="code-label">보안코드</div>
    <div class="code">${escapeHtml(formatConsentCode(student.consentCode))}</div>
  </div>
  <div class="card-qr"><img class="student-qr" alt="" src="${escapeHtml(qr)}" width="68" height="68"><div class="small">[스캔 즉시 연결]</div></div>
</div>`;
  return `<!doctype html>
<html lang="ko"><head><meta charset="utf-8"><title>${escapeHtml(ROSTER.letterHeading)}</title>
<style>
@page { size: A4; margin: 14mm; }
body { font-family: 'Nanum Gothic', 'Noto Sans CJK KR', sans-serif; color: #111; word-break: keep-all; }
.head { border: 2px solid #1e293b; border-radius: 8px; padding: 16px; display: flex; gap: 16px; align-items: center; }
.label { font-size: 12px; color: #475569; }
h1 { font-size: 20px; margin: 4px 0 8px; }
p { font-size: 13px; line-height: 1.6; margin: 4px 0; }
.class-qr { text-align: center; font-size: 11px; }
.hint { margin: 14px 0 6px; font-size: 12px; color: #475569; }
.grid { display: grid; grid-template-columns: 1fr 1fr; gap: 8px; }
.card { border: 1px dashed #64748b; border-radius: 6px; padding: 8px; display: flex; justify-content: space-between; gap: 8px; break-inside: avoid; }
.who { font-weight: bold; font-size: 14px; }
.small { font-size: 11px; }
.code-label { font-size: 11px; margin-top: 4px; color: #475569; }
.code { font-size: 18px; font-weight: bold; letter-spacing: 2px; }
.card-qr { text-align: center; }
@media print { .no-print { display: none; } }
</style></head><body>
<div class="head">
  <div>
    <div class="label">마로빈타 법무 안내 포털</div>
    <h1>${escapeHtml(ROSTER.letterHeading)}</h1>
    <p>${escapeHtml(ROSTER.letterGreeting)}</p>
    <p>${escapeHtml(ROSTER.letterScan)}</p>
  </div>
  <div class="class-qr"><img class="class-qr-image" alt="" src="${escapeHtml(classQr)}" width="110" height="110"><div>[온라인 동의용 QR]</div></div>
</div>
<div class="hint no-print">✂ 잘라 나누어 줄 수 있는 학생별 개별 카드 팩 (Grid)</div>
<div class="grid">${cards.map(card).join('')}</div>
<script>window.addEventListener('load', () => { window.print(); });</script>
</body></html>`;
}

/**
 * A failed answer's body as the sync error shows it: trimmed, and cut to its first 300 characters (a
 * server's error page can be long).
 */
export function serverErrorText(body: string): string {
  const chars = Array.from(body.trim());
  return chars.length <= 300 ? chars.join('') : `${chars.slice(0, 300).join('')}…`;
}

// --- parents' consent (school server's parent plug-in) ------------------------------------------

export interface ConsentEntry {
  hasParent: boolean;
  parentName: string;
}

/** The plug-in's answer as a list of entries: a list, or one under `items` or `links`. */
function consentList(answer: unknown): unknown[] {
  if (Array.isArray(answer)) return answer;
  if (isRecord(answer) && Array.isArray(answer.items)) return answer.items;
  if (isRecord(answer) && Array.isArray(answer.links)) return answer.links;
  return [];
}

/**
 * The class's consent entries as the server sent them, by student id: what "parent_status_cache_" keeps.
 * Entries without a student id are left out.
 */
export function consentCacheOf(answer: unknown): Record<string, unknown> {
  const cache: Record<string, unknown> = {};
  for (const entry of consentList(answer)) {
    const id = textOf(entry, 'student_id');
    if (id !== '' && isRecord(entry)) cache[id] = entry;
  }
  return cache;
}

/** The consent entries by student id, out of the plug-in's answer or out of the class's cache. */
export function parseConsentEntries(answer: unknown): Record<string, ConsentEntry> {
  const list = consentList(answer);
  const entries = list.length === 0 && isRecord(answer) ? Object.values(answer) : list;
  const map: Record<string, ConsentEntry> = {};
  for (const entry of entries) {
    const id = textOf(entry, 'student_id');
    if (id === '' || !isRecord(entry)) continue;
    const parents = Array.isArray(entry.parents) ? entry.parents : [];
    map[id] = { hasParent: entry.has_parent === true, parentName: textOf(parents[0], 'name') };
  }
  return map;
}

/** What the consent column shows for a student. */
export function consentCell(entry: ConsentEntry | undefined, code: string): { done: boolean; text: string } {
  if (entry?.hasParent === true) return { done: true, text: `${entry.parentName || ROSTER.guardian}${ROSTER.consentDone}` };
  return { done: false, text: `${ROSTER.consentWaiting} ${formatConsentCode(code)}` };
}

export const parentStatusCacheKey = (grade: number, classNum: number) =>
  `parent_status_cache_${String(grade)}_${String(classNum)}`;

// --- subject teachers' requests for a class's students -------------------------------------------

export const requestedClassesKey = (schoolCode: string) => `requested_classes_${schoolCode}`;

export function classKey(choice: ClassChoice): string {
  return `${String(choice.grade)}_${String(choice.classNum)}`;
}

/** The stored object of requested classes as a set of "grade_class" keys. */
export function requestedClasses(stored: unknown): Set<string> {
  return new Set(isRecord(stored) ? Object.keys(stored).filter((key) => stored[key] === true) : []);
}
