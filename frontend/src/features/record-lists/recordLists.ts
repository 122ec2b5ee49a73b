// Logic of the record-items screen and the roles and activities panels: the item kinds and their
// forms, the NEIS lines as the core writes them, reading the core's answers, and the import previews.
import { isRecord, numberOf, textOf } from '../../lib/errors.ts';
import { jsonList, jsonValue } from '../../lib/json.ts';

export type RecordItemType = 'award' | 'cert' | 'reading' | 'volunteer';

export const RECORD_ITEM_TABS: readonly { type: RecordItemType; label: string }[] = [
  { type: 'award', label: '수상경력' },
  { type: 'cert', label: '자격증·인증' },
  { type: 'reading', label: '독서활동' },
  { type: 'volunteer', label: '봉사 실적' },
];

export interface RecordItemForm {
  title: string;
  /** Labels of f1…f4 in order; the first is required. */
  fields: readonly string[];
}

export const RECORD_ITEM_FORMS: Readonly<Record<RecordItemType, RecordItemForm>> = {
  award: { title: '수상경력 (교내상만)', fields: ['수상명', '등급/위', '수여기관', '수상연월일(2026.05.10.)'] },
  cert: { title: '자격증·인증 취득상황', fields: ['명칭', '번호', '발급기관', '취득연월일'] },
  reading: { title: '독서활동상황 (도서명·저자만)', fields: ['도서명', '저자', '학기(예: 1학기)'] },
  volunteer: { title: '봉사활동 실적', fields: ['활동내용', '시간(예: 4시간)', '장소/주관', '일자'] },
};

export interface RecordItem {
  id: string;
  itemType: string;
  f1: string;
  f2: string;
  f3: string;
  f4: string;
}

// Unicode White_Space, as the core trims: NEIS exports carry no-break and ideographic spaces.
const SPACE = '[\\u0009-\\u000D\\u0020\\u0085\\u00A0\\u1680\\u2000-\\u200A\\u2028\\u2029\\u202F\\u205F\\u3000]';
const EDGES = new RegExp(`^${SPACE}+|${SPACE}+$`, 'gu');

export function trimSpace(text: string): string {
  return text.replace(EDGES, '');
}

export function joinNonEmpty(texts: readonly string[], separator: string): string {
  return texts.map(trimSpace).filter((text) => text !== '').join(separator);
}

/** The NEIS line of one entry, exactly as the core writes it for the bridge. */
export function formatRecordItem(item: Pick<RecordItem, 'itemType' | 'f1' | 'f2' | 'f3' | 'f4'>): string {
  const f1 = trimSpace(item.f1);
  const f2 = trimSpace(item.f2);
  const f3 = trimSpace(item.f3);
  if (f1 === '') return '';
  if (item.itemType === 'reading') return f2 === '' ? f1 : `${f1}(${f2})`;
  if (item.itemType === 'volunteer') return `${f1}${f2 === '' ? '' : ` ${f2}`}${f3 === '' ? '' : ` (${f3})`}`;
  const joined = joinNonEmpty([f2, f3, item.f4], ', ');
  return joined === '' ? f1 : `${f1}(${joined})`;
}

export function parseRecordItems(value: unknown): RecordItem[] {
  return jsonList(value)
    .filter(isRecord)
    .map((entry) => ({
      id: textOf(entry, 'id'),
      itemType: textOf(entry, 'item_type'),
      f1: textOf(entry, 'f1'),
      f2: textOf(entry, 'f2'),
      f3: textOf(entry, 'f3'),
      f4: textOf(entry, 'f4'),
    }))
    .filter((item) => item.id !== '');
}

/** The four fields to save, always four texts; null while the required first one is blank. */
export function fieldsToSave(values: readonly string[]): [string, string, string, string] | null {
  const four: [string, string, string, string] = [values[0] ?? '', values[1] ?? '', values[2] ?? '', values[3] ?? ''];
  return trimSpace(four[0]) === '' ? null : four;
}

// ---- roles and activities ----

export const ROLE_SCOPES = ['전교', '학년', '학급'] as const;
export const ROLE_SUGGESTIONS = ['회장', '부회장', '반장', '부반장', '학급임원', '부장', '차장', '서기', '모둠장'] as const;

export interface StudentRole {
  id: string;
  roleName: string;
  scope: string;
  startDate: string;
  endDate: string;
}

export interface StudentActivity {
  id: string;
  activityDate: string;
  title: string;
  detail: string;
  source: string;
}

export interface SchoolEvent {
  id: string;
  name: string;
  eventDate: string;
  category: string;
  grade: number;
}

export function parseRoles(value: unknown): StudentRole[] {
  const parsed = jsonValue(value);
  if (!Array.isArray(parsed)) return [];
  return parsed.filter(isRecord).map((entry) => ({
    id: textOf(entry, 'id'),
    roleName: textOf(entry, 'role_name'),
    scope: textOf(entry, 'scope'),
    startDate: textOf(entry, 'start_date'),
    endDate: textOf(entry, 'end_date'),
  }));
}

export function parseActivities(value: unknown): StudentActivity[] {
  return jsonList(value).filter(isRecord).map((entry) => ({
    id: textOf(entry, 'id'),
    activityDate: textOf(entry, 'activity_date'),
    title: textOf(entry, 'title'),
    detail: textOf(entry, 'detail'),
    source: textOf(entry, 'source'),
  }));
}

export function parseEvents(value: unknown): SchoolEvent[] {
  return jsonList(value).filter(isRecord).map((entry) => ({
    id: textOf(entry, 'id'),
    name: textOf(entry, 'name'),
    eventDate: textOf(entry, 'event_date'),
    category: textOf(entry, 'category'),
    grade: numberOf(entry, 'grade'),
  }));
}

/** "scope name(start-end)": an unknown scope shows as 학급, the term only with both dates. */
export function roleLine(role: StudentRole): string {
  const name = role.roleName.trim();
  if (name === '') return '';
  const scope = (ROLE_SCOPES as readonly string[]).includes(role.scope) ? role.scope : '학급';
  const start = role.startDate.trim();
  const end = role.endDate.trim();
  return `${scope} ${name}${start !== '' && end !== '' ? `(${start}-${end})` : ''}`;
}

/** The activity's list line without its source: "title (date) — detail". */
export function activityLine(activity: StudentActivity): string {
  return `${activity.title}${activity.activityDate === '' ? '' : ` (${activity.activityDate})`}${activity.detail === '' ? '' : ` — ${activity.detail}`}`;
}

export function eventChip(event: SchoolEvent): string {
  return event.eventDate === '' ? event.name : `${event.name} (${event.eventDate})`;
}

// ---- imports ----

export interface PreviewRow {
  [key: string]: string | number | boolean | undefined;
  matched?: boolean;
}

export interface ImportPreview {
  rows: PreviewRow[];
  matched: number | null;
  unmatched: number | null;
  error: string;
}

/** The preview answer; null when there is none to read (no answer). */
export function parsePreview(value: unknown): ImportPreview | null {
  const parsed = jsonValue(value);
  if (!isRecord(parsed)) return null;
  const rows = Array.isArray(parsed.rows)
    ? parsed.rows.filter(isRecord).map((row) => {
        const out: PreviewRow = {};
        for (const [key, cell] of Object.entries(row))
          if (typeof cell === 'string' || typeof cell === 'number' || typeof cell === 'boolean') out[key] = cell;
        return out;
      })
    : [];
  return {
    rows,
    matched: typeof parsed.matched === 'number' ? parsed.matched : null,
    unmatched: typeof parsed.unmatched === 'number' ? parsed.unmatched : null,
    error: textOf(parsed, 'error'),
  };
}

const cell = (row: PreviewRow, key: string): string => {
  const value = row[key];
  return typeof value === 'string' ? value : typeof value === 'number' ? String(value) : '';
};

/** Rows that go to the import: not marked unmatched and carrying a student. */
export function importableRows(rows: readonly PreviewRow[]): PreviewRow[] {
  return rows.filter((row) => row.matched !== false && cell(row, 'student_id') !== '');
}

export function volunteerImportRows(rows: readonly PreviewRow[]) {
  return importableRows(rows).map((row) => ({
    student_id: cell(row, 'student_id'),
    content: cell(row, 'content'),
    hours: cell(row, 'hours'),
    place: cell(row, 'place'),
    date: cell(row, 'date'),
  }));
}

export function activityImportRows(rows: readonly PreviewRow[]) {
  return importableRows(rows).map((row) => ({
    student_id: cell(row, 'student_id'),
    activity_date: cell(row, 'date'),
    title: cell(row, 'title'),
    detail: cell(row, 'detail'),
  }));
}

/** Every schedule row becomes a school event of grade 0 (the preview carries no grade). */
export function scheduleImportRows(rows: readonly PreviewRow[]) {
  return rows.map((row) => ({ name: cell(row, 'name'), date: cell(row, 'date'), category: cell(row, 'category'), grade: 0 }));
}

/** The alert after an import: the counts, or `fallback` without an answer. */
export function importMessage(value: unknown, fallback: string, schedule = false): string {
  const parsed = jsonValue(value);
  if (!isRecord(parsed)) return fallback;
  const inserted = numberOf(parsed, 'inserted');
  const skipped = numberOf(parsed, 'skipped');
  return schedule ? `행사 ${String(inserted)}건 등록, ${String(skipped)}건 건너뜀` : `${String(inserted)}건 추가, ${String(skipped)}건 건너뜀`;
}

/** The import's own failure text (bad rows, closed store) when nothing was stored and it says so. */
export function importFailure(value: unknown): string | null {
  const parsed = jsonValue(value);
  if (!isRecord(parsed)) return null;
  const message = textOf(parsed, 'message');
  if (numberOf(parsed, 'inserted') === 0 && numberOf(parsed, 'skipped') === 0 && message !== '' && !message.endsWith('건 건너뜀'))
    return message;
  return null;
}

/** The Base64 part of a data address ("data:…;base64,XXXX" → "XXXX"). */
export function base64OfDataUrl(dataUrl: string): string {
  const comma = dataUrl.indexOf(',');
  return comma < 0 ? '' : dataUrl.slice(comma + 1);
}

export function isXlsxName(name: string): boolean {
  return name.toLowerCase().endsWith('.xlsx');
}

export const VOLUNTEER_COLUMNS = [
  { key: 'number', label: '학번' },
  { key: 'name', label: '이름' },
  { key: 'date', label: '일자' },
  { key: 'place', label: '장소·주관' },
  { key: 'content', label: '활동내용' },
  { key: 'hours', label: '시간' },
  { key: 'student', label: '매칭 학생' },
] as const;

export const ACTIVITY_COLUMNS = [
  { key: 'number', label: '학번' },
  { key: 'name', label: '이름' },
  { key: 'date', label: '일자' },
  { key: 'title', label: '활동명' },
  { key: 'detail', label: '세부' },
  { key: 'student', label: '매칭 학생' },
] as const;

export const SCHEDULE_COLUMNS = [
  { key: 'name', label: '행사명' },
  { key: 'date', label: '일자' },
  { key: 'category', label: '구분' },
] as const;

export function previewCell(row: PreviewRow, key: string): string {
  return cell(row, key);
}
