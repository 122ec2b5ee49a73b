// The to-do screen's logic: local and school-server items in one list, paging, selection, checklists,
// the description's related document, and turning a document into a to-do with a language model.
import { isRecord } from '../../lib/errors.ts';
import { TODO } from './texts.ts';
import { jsonList } from '../../lib/json.ts';

export const PAGE_SIZE = 10;
export const DOCUMENT_LIMIT = 6000;
export const TITLE_LIMIT = 200;
export const FALLBACK_MODEL = 'qwen2.5:1.5b';

export type Status = 'active' | 'completed' | 'all';
export type ScopeFilter = 'all' | 'personal' | 'school';

export interface ChecklistItem {
  text: string;
  done: boolean;
}

export interface TodoEntry {
  id: string;
  title: string;
  description: string;
  scope: string;
  priority: number;
  isCompleted: boolean;
  dueDate: string;
  checklist: ChecklistItem[];
  source: 'local' | 'server';
}

function text(record: Record<string, unknown>, key: string): string {
  const value = record[key];
  return typeof value === 'string' ? value : '';
}

/** A checklist's JSON text (or list) as steps; anything unreadable is no steps. */
export function parseChecklist(value: unknown): ChecklistItem[] {
  return jsonList(value).filter(isRecord).map((item) => ({ text: text(item, 'text'), done: item.done === true }));
}

/** Entries out of a list answer (the core's or the server's); anything but a list gives none. */
export function parseTodos(value: unknown, source: 'local' | 'server'): TodoEntry[] {
  if (!Array.isArray(value)) return [];
  return value.filter(isRecord).filter((item) => text(item, 'id') !== '').map((item) => ({
    id: text(item, 'id'),
    title: text(item, 'title'),
    description: text(item, 'description'),
    scope: text(item, 'scope'),
    priority: typeof item.priority === 'number' ? item.priority : 0,
    isCompleted: item.is_completed === true,
    dueDate: text(item, 'due_date'),
    checklist: source === 'local' ? parseChecklist(item.checklist) : [],
    source,
  }));
}

/** Server items first, then local ones, each in the order received. */
export function mergeTodos(server: TodoEntry[], local: TodoEntry[]): TodoEntry[] {
  return [...server, ...local];
}

/** Keys of entries: a server item and a local one may share an id. */
export function entryKey(entry: Pick<TodoEntry, 'source' | 'id'>): string {
  return `${entry.source}:${entry.id}`;
}

export function pruneSelection(selected: ReadonlySet<string>, list: TodoEntry[]): Set<string> {
  const present = new Set(list.map(entryKey));
  return new Set([...selected].filter((key) => present.has(key)));
}

export function pageCount(total: number): number {
  return Math.max(1, Math.ceil(total / PAGE_SIZE));
}

export function pageOf<T>(list: T[], page: number): T[] {
  const last = pageCount(list.length);
  const current = Math.min(Math.max(1, page), last);
  return list.slice((current - 1) * PAGE_SIZE, current * PAGE_SIZE);
}

export interface Progress {
  done: number;
  total: number;
  percent: number;
}

/** Progress of a checklist, or null when it has no steps. */
export function progressOf(steps: ChecklistItem[]): Progress | null {
  if (steps.length === 0) return null;
  const done = steps.filter((step) => step.done).length;
  return { done, total: steps.length, percent: Math.round((done / steps.length) * 100) };
}

/** The list query of the school server's to-do plug-in. */
export function serverListPath(scope: ScopeFilter, status: Status): string {
  return `/api/plugins/todo/?${new URLSearchParams({ scope, status }).toString()}`;
}

/** A server item's address; the id is percent-encoded, so no id can reach another path. */
export function serverItemPath(id: string, suffix = ''): string {
  return `/api/plugins/todo/${encodeURIComponent(id)}${suffix}`;
}

/** Ids to delete, split by where they live. */
export function splitBySource(keys: Iterable<string>, list: TodoEntry[]): { local: string[]; server: string[] } {
  const byKey = new Map(list.map((entry) => [entryKey(entry), entry]));
  const local: string[] = [];
  const server: string[] = [];
  for (const key of keys) {
    const entry = byKey.get(key);
    if (entry === undefined) continue;
    (entry.source === 'server' ? server : local).push(entry.id);
  }
  return { local, server };
}

const RELATED = /(?:\r?\n)*[ \t]*\[관련문서\][ \t]*([^\r\n]*?)[ \t]*$/;

/** The description's summary and, when its last line names one, the related document's title. */
export function splitDescription(description: string): { summary: string; documentTitle: string } {
  const match = RELATED.exec(description);
  if (match === null || (match[1] ?? '').trim() === '') return { summary: description.trim(), documentTitle: '' };
  return { summary: description.slice(0, match.index).trim(), documentTitle: (match[1] ?? '').trim() };
}

export function collapseSpace(value: string): string {
  return value.replace(/\s+/g, ' ').trim();
}

/** The first 60 characters of a document's text, white space runs collapsed. */
export function documentPreview(markdown: string): string {
  return Array.from(collapseSpace(markdown)).slice(0, 60).join('');
}

export function documentPrompt(documentText: string): string {
  return [
    '다음 문서를 읽고, 교사가 처리해야 할 업무를 추출해 **순수 JSON만** 출력하세요(markdown 금지).',
    '{',
    '  "title": "할 일 제목 — 핵심 업무 + (있으면) 날짜·장소·제출일을 포함, 40자 이내",',
    '  "summary": "업무 요약 2~4문장",',
    '  "tasks": ["세부 수행 태스크1", "태스크2", "태스크3"],',
    '  "due": "제출일/마감일 YYYY-MM-DD (없으면 빈 문자열)",',
    '  "place": "장소 (없으면 빈 문자열)"',
    '}',
    '[문서]',
    documentText,
  ].join('\n');
}

export interface DocumentAnswer {
  title: string;
  summary: string;
  tasks: string[];
  due: string;
  place: string;
}

/** The JSON object of a model answer (from its first "{" to its last "}"), or null. */
export function parseDocumentAnswer(answer: string): DocumentAnswer | null {
  const first = answer.indexOf('{');
  const last = answer.lastIndexOf('}');
  if (first < 0 || last < first) return null;
  let value: unknown;
  try {
    value = JSON.parse(answer.slice(first, last + 1)) as unknown;
  } catch {
    return null;
  }
  if (!isRecord(value)) return null;
  const tasks = Array.isArray(value.tasks) ? value.tasks.filter((task): task is string => typeof task === 'string') : [];
  return { title: text(value, 'title'), summary: text(value, 'summary'), tasks, due: text(value, 'due'), place: text(value, 'place') };
}

/** A due date beginning "YYYY-M-D" as "M/D"; anything else as written. */
export function shortDue(due: string): string {
  const trimmed = due.trim();
  const match = /^\d{4}-(\d{1,2})-(\d{1,2})/.exec(trimmed);
  return match === null ? trimmed : `${String(Number(match[1]))}/${String(Number(match[2]))}`;
}

/** The to-do title made of the answer: tag of due date and place, then the title cut to 30 characters. */
export function documentTodoTitle(answer: DocumentAnswer, documentTitle: string): string {
  const base = answer.title.trim() || documentTitle.trim() || TODO.fallbackDocTitle;
  let title = collapseSpace(base.trim().replace(/^\[[^\]]*\]\s*/, ''));
  const chars = Array.from(title);
  if (chars.length > 30) title = `${chars.slice(0, 29).join('').trimEnd()}…`;
  const due = shortDue(answer.due);
  const place = answer.place.trim();
  const tag = [due === '' ? '' : `제출 ${due}`, place].filter((part) => part !== '').join(' · ');
  return tag === '' ? title : `[${tag}] ${title}`;
}

export function documentSteps(answer: DocumentAnswer): ChecklistItem[] {
  return answer.tasks.filter((task) => task.trim() !== '').map((task) => ({ text: task, done: false }));
}

export function documentDescription(answer: DocumentAnswer, documentTitle: string): string {
  const summary = answer.summary.trim();
  return documentTitle.trim() === '' ? summary : `${summary}\n\n[관련문서] ${documentTitle.trim()}`;
}

export interface KnowledgeDocument {
  id: string;
  title: string;
  markdown: string;
  fileName: string;
  fileUrl: string;
}

export function parseKnowledge(value: unknown): KnowledgeDocument[] {
  if (!Array.isArray(value)) return [];
  return value.filter(isRecord).map((doc) => ({
    id: text(doc, 'id'),
    title: text(doc, 'title'),
    markdown: text(doc, 'markdown_content'),
    fileName: text(doc, 'original_filename'),
    fileUrl: text(doc, 'file_url'),
  }));
}

/** The mirrored document whose title equals `title` (white space runs collapsed, trimmed). */
export function findDocument(documents: KnowledgeDocument[], title: string): KnowledgeDocument | undefined {
  const wanted = collapseSpace(title);
  return documents.find((doc) => collapseSpace(doc.title) === wanted);
}

/** The first `limit` characters (code points) of a text. */
export function firstChars(value: string, limit: number): string {
  const chars = Array.from(value);
  return chars.length <= limit ? value : chars.slice(0, limit).join('');
}
