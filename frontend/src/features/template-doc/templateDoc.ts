// The template documents screen's logic: reading the library's answers, the block editor's body, the
// fill view's values, the knowledge-backed prompt and the reading of the model's answer. Plain functions,
// no calls to the core.
import { isRecord } from '../../lib/errors.ts';
import { jsonList, jsonValue } from '../../lib/json.ts';
import type { TemplateField, TemplateFieldType } from '../hwp-editor/templateTypes.ts';

export type { TemplateField };
export type FieldType = TemplateFieldType;

export const FIELD_TYPES: readonly FieldType[] = ['text', 'date', 'checkbox', 'number', 'longtext'];

export interface FieldTypeLook {
  label: string;
  sample: string;
  color: string;
  icon: string;
}

export const FIELD_LOOKS: Readonly<Record<FieldType, FieldTypeLook>> = {
  text: { label: '텍스트', sample: '한 줄 입력', color: '#3b82f6', icon: 'fi fi-rr-text' },
  date: { label: '날짜', sample: 'YYYY-MM-DD', color: '#8b5cf6', icon: 'fi fi-rr-calendar' },
  checkbox: { label: '체크', sample: '예 / 아니오', color: '#10b981', icon: 'fi fi-rr-checkbox' },
  number: { label: '숫자', sample: '0', color: '#f59e0b', icon: 'fi fi-rr-hastag' },
  longtext: { label: '장문', sample: '여러 줄 서술', color: '#ec4899', icon: 'fi fi-rr-align-left' },
};

/** The model and tier used when the page-side routing gives none. */
export const FALLBACK_MODEL = 'qwen2.5:1.5b';
export const FALLBACK_TIER = 'standard';
export const TASK_TYPE = 'official_doc';
export const KNOWLEDGE_TOP_K = 3;

export function fieldType(value: unknown): FieldType {
  return typeof value === 'string' && (FIELD_TYPES as readonly string[]).includes(value) ? (value as FieldType) : 'text';
}

export function fieldLook(type: string): FieldTypeLook {
  return FIELD_LOOKS[fieldType(type)];
}

/** A row of the block editor; `key` only tells React rows apart and never leaves the page. */
export interface Block {
  key: string;
  kind: 'text' | 'field';
  text: string;
  label: string;
  ftype: FieldType;
}

/** The template being edited or filled; `id` is null until it is saved. */
export interface Edited {
  id: string | null;
  title: string;
  sourceFilename: string;
  sourcePath: string;
  blocks: Block[];
  pages: string[];
  uploadBase64: string;
}

let nextKey = 0;
function newKey(): string {
  nextKey += 1;
  return `b${String(nextKey)}`;
}

export function textBlock(text = ''): Block {
  return { key: newKey(), kind: 'text', text, label: '', ftype: 'text' };
}

export function fieldBlock(label: string, ftype: FieldType): Block {
  return { key: newKey(), kind: 'field', text: '', label, ftype };
}

function str(record: Record<string, unknown>, key: string): string {
  const value = record[key];
  return typeof value === 'string' ? value : '';
}

/** Blocks out of stored JSON (text or list); entries that are not blocks are skipped. */
export function parseBlocks(value: unknown): Block[] {
  const blocks: Block[] = [];
  for (const entry of jsonList(value)) {
    if (!isRecord(entry)) continue;
    if (entry.kind === 'field') blocks.push(fieldBlock(str(entry, 'label'), fieldType(entry.ftype)));
    else if (entry.kind === 'text') blocks.push(textBlock(str(entry, 'text')));
  }
  return blocks;
}

/** The body as the editor starts it: the given blocks, or one empty text line. */
export function editorBlocks(value: unknown): Block[] {
  const blocks = parseBlocks(value);
  return blocks.length > 0 ? blocks : [textBlock()];
}

/** The body as the library stores it: empty members left out. */
export function blocksJson(blocks: readonly Block[]): string {
  return JSON.stringify(
    blocks.map((block) => {
      if (block.kind === 'text') return block.text === '' ? { kind: 'text' } : { kind: 'text', text: block.text };
      const out: Record<string, string> = { kind: 'field' };
      if (block.label !== '') out.label = block.label;
      out.ftype = block.ftype;
      return out;
    }),
  );
}

/** The body's fields: one per label not seen before, in body order. */
export function fieldsOfBody(blocks: readonly Block[]): TemplateField[] {
  const seen = new Set<string>();
  const fields: TemplateField[] = [];
  for (const block of blocks) {
    if (block.kind !== 'field' || seen.has(block.label)) continue;
    seen.add(block.label);
    fields.push({ type: block.ftype, label: block.label, order: fields.length });
  }
  return fields;
}

/** The body as text: text lines as written, blanks as "[label]". */
export function documentText(blocks: readonly Block[]): string {
  return blocks.map((block) => (block.kind === 'field' ? `[${block.label}]` : block.text)).join('\n');
}

/** A new blank from the palette: the type's label numbered after the blanks already in the body. */
export function paletteBlock(blocks: readonly Block[], type: FieldType): Block {
  const count = blocks.filter((block) => block.kind === 'field').length;
  return fieldBlock(`${FIELD_LOOKS[type].label}${String(count + 1)}`, type);
}

/** Inserts at `index` (the end when missing or out of range). */
export function insertBlock(blocks: readonly Block[], block: Block, index?: number): Block[] {
  const at = index === undefined || index < 0 || index > blocks.length ? blocks.length : index;
  return [...blocks.slice(0, at), block, ...blocks.slice(at)];
}

export function removeBlock(blocks: readonly Block[], key: string): Block[] {
  return blocks.filter((block) => block.key !== key);
}

export function updateBlock(blocks: readonly Block[], key: string, change: Partial<Omit<Block, 'key'>>): Block[] {
  return blocks.map((block) => (block.key === key ? { ...block, ...change } : block));
}

/** Moves the row `key` to where the row `before` stands (the end when `before` is null). */
export function moveBlock(blocks: readonly Block[], key: string, before: string | null): Block[] {
  const moving = blocks.find((block) => block.key === key);
  if (moving === undefined || key === before) return [...blocks];
  const rest = blocks.filter((block) => block.key !== key);
  const at = before === null ? rest.length : rest.findIndex((block) => block.key === before);
  return insertBlock(rest, moving, at < 0 ? rest.length : at);
}

/** Rows a text area needs for its text: one per line. */
export function textRows(text: string): number {
  return Math.max(1, text.split('\n').length);
}

// ---------------------------------------------------------------------------------------------------
// The library's answers

export interface TemplateSummary {
  id: string;
  title: string;
  sourceFilename: string;
  schemaJson: string;
  bodyJson: string;
  contentHash: string;
  sourcePath: string;
  version: number;
  schoolSynced: boolean;
  createdAt: string;
  updatedAt: string;
}

export interface TemplateResult {
  id: string;
  title: string;
  sourceFilename: string;
  filePath: string;
  createdAt: string;
}

function int(record: Record<string, unknown>, key: string): number {
  const value = record[key];
  return typeof value === 'number' && Number.isFinite(value) ? value : 0;
}

export function parseTemplate(value: unknown): TemplateSummary | null {
  const record = jsonValue(value);
  if (!isRecord(record) || str(record, 'id') === '') return null;
  return {
    id: str(record, 'id'),
    title: str(record, 'title'),
    sourceFilename: str(record, 'source_filename'),
    schemaJson: str(record, 'schema_json'),
    bodyJson: str(record, 'body_json'),
    contentHash: str(record, 'content_hash'),
    sourcePath: str(record, 'source_path'),
    version: int(record, 'version'),
    schoolSynced: record.school_synced === true || record.school_synced === 1,
    createdAt: str(record, 'created_at'),
    updatedAt: str(record, 'updated_at'),
  };
}

export function parseTemplates(value: unknown): TemplateSummary[] {
  return jsonList(value)
    .map(parseTemplate)
    .filter((entry): entry is TemplateSummary => entry !== null);
}

export function parseResults(value: unknown): TemplateResult[] {
  const results: TemplateResult[] = [];
  for (const entry of jsonList(value)) {
    if (!isRecord(entry) || str(entry, 'id') === '') continue;
    results.push({
      id: str(entry, 'id'),
      title: str(entry, 'title'),
      sourceFilename: str(entry, 'source_filename'),
      filePath: str(entry, 'file_path'),
      createdAt: str(entry, 'created_at'),
    });
  }
  return results;
}

/** The fields stored with a template ("schema_json"). */
export function parseSchema(value: unknown): TemplateField[] {
  const fields: TemplateField[] = [];
  for (const entry of jsonList(value)) {
    if (!isRecord(entry)) continue;
    fields.push({ type: fieldType(entry.type), label: str(entry, 'label'), order: int(entry, 'order') });
  }
  return fields;
}

export interface SaveAnswer {
  template: TemplateSummary | null;
  similar: TemplateSummary[];
}

export function parseSaveAnswer(value: unknown): SaveAnswer {
  const record = jsonValue(value);
  if (!isRecord(record)) return { template: null, similar: [] };
  return { template: parseTemplate(record.template), similar: parseTemplates(record.similar_to_purge) };
}

export interface ExtractAnswer {
  success: boolean;
  error: string;
  fields: TemplateField[];
  blocks: Block[];
  sourcePath: string;
  pages: string[];
}

export function parseExtractAnswer(value: unknown): ExtractAnswer {
  const record = jsonValue(value);
  if (!isRecord(record)) {
    return { success: false, error: '', fields: [], blocks: [textBlock()], sourcePath: '', pages: [] };
  }
  const pages = Array.isArray(record.pages) ? record.pages.filter((page): page is string => typeof page === 'string') : [];
  return {
    success: record.success === true,
    error: str(record, 'error'),
    fields: parseSchema(record.fields),
    blocks: editorBlocks(record.blocks),
    sourcePath: str(record, 'source_path'),
    pages,
  };
}

/** The search answer's documents: title and the text shown for each. */
export interface KnowledgeHit {
  title: string;
  text: string;
}

export function parseKnowledge(value: unknown): KnowledgeHit[] {
  const hits: KnowledgeHit[] = [];
  for (const entry of jsonList(value)) {
    if (!isRecord(entry)) continue;
    hits.push({ title: str(entry, 'doc_title'), text: str(entry, 'display_text') });
  }
  return hits;
}

// ---------------------------------------------------------------------------------------------------
// File names and times

export function isHwpName(name: string): boolean {
  const lower = name.toLowerCase();
  return lower.endsWith('.hwp') || lower.endsWith('.hwpx');
}

/** A file name without its ".hwp"/".hwpx" ending. */
export function withoutHwpExtension(name: string): string {
  return name.replace(/\.hwpx?$/i, '');
}

/** Korean local date and time: year, month, day, two-digit hour and minute. */
export function koreanDateTime(value: string): string {
  const date = new Date(value);
  if (Number.isNaN(date.getTime())) return value;
  return new Intl.DateTimeFormat('ko-KR', {
    year: 'numeric',
    month: 'long',
    day: 'numeric',
    hour: '2-digit',
    minute: '2-digit',
  }).format(date);
}

/** A form handed over by the home chat (`window.__pendingTemplateFile`), or null when it is unusable. */
export function parseHandOff(value: unknown): { name: string; base64: string } | null {
  if (!isRecord(value)) return null;
  const name = str(value, 'name') || str(value, 'fileName') || str(value, 'filename');
  const base64 = str(value, 'base64') || str(value, 'data');
  return name === '' || base64 === '' ? null : { name, base64 };
}

// ---------------------------------------------------------------------------------------------------
// Fill view

export interface Blank {
  key: string;
  value: string;
}

/**
 * The blanks after the template was read again: the fresh keys first (with the value typed before, when
 * there was one), then earlier blanks that still hold a value. A key is never listed twice.
 */
export function mergeBlanks(freshKeys: readonly string[], previous: readonly Blank[]): Blank[] {
  const typed = new Map<string, string>();
  for (const blank of previous) if (!typed.has(blank.key) || typed.get(blank.key) === '') typed.set(blank.key, blank.value);
  const merged: Blank[] = [];
  const seen = new Set<string>();
  for (const key of freshKeys) {
    if (seen.has(key)) continue;
    seen.add(key);
    merged.push({ key, value: typed.get(key) ?? '' });
  }
  for (const blank of previous) {
    if (seen.has(blank.key) || blank.value.trim() === '') continue;
    seen.add(blank.key);
    merged.push({ key: blank.key, value: typed.get(blank.key) ?? blank.value });
  }
  return merged;
}

/** The values object handed to the fill, keyed by label. */
export function valuesJson(blanks: readonly Blank[]): string {
  const values: Record<string, string> = {};
  for (const blank of blanks) values[blank.key] = blank.value;
  return JSON.stringify(values);
}

export function valueOf(blanks: readonly Blank[], key: string): string {
  return blanks.find((blank) => blank.key === key)?.value ?? '';
}

export function setValue(blanks: readonly Blank[], key: string, value: string): Blank[] {
  return blanks.some((blank) => blank.key === key)
    ? blanks.map((blank) => (blank.key === key ? { key, value } : blank))
    : [...blanks, { key, value }];
}

/** One segment of the live preview: text as written, or a blank with its value (or its label while empty). */
export type PreviewPart = { kind: 'text'; text: string } | { kind: 'value'; text: string } | { kind: 'empty'; text: string };

export function previewParts(blocks: readonly Block[], blanks: readonly Blank[]): PreviewPart[] {
  return blocks.map((block) => {
    if (block.kind === 'text') return { kind: 'text', text: block.text };
    const value = valueOf(blanks, block.label);
    return value === '' ? { kind: 'empty', text: `〔${block.label}〕` } : { kind: 'value', text: value };
  });
}

// ---------------------------------------------------------------------------------------------------
// Generation

export function knowledgeQuery(title: string, fields: readonly TemplateField[]): string {
  return `${title} ${fields.map((field) => field.label).join(' ')}`.trim();
}

/** Only queries of more than two characters are worth a search. */
export function worthSearching(query: string): boolean {
  return Array.from(query).length > 2;
}

export function knowledgeBlock(hits: readonly KnowledgeHit[]): string {
  if (hits.length === 0) return '';
  let block = '\n[지식 저장소 참고 자료 — 반드시 참고할 것]\n';
  hits.forEach((hit, index) => {
    block += `\n--- 참고 ${String(index + 1)} (${hit.title}) ---\n${hit.text}\n`;
  });
  return block;
}

function fieldSkeleton(labels: readonly string[]): string {
  const skeleton: Record<string, string> = {};
  for (const label of labels) skeleton[label] = '작성할 내용';
  return JSON.stringify(skeleton, null, 2);
}

export function fillPrompt(title: string, body: string, knowledge: string, fields: readonly TemplateField[]): string {
  return [
    `[문서 제목] ${title}`,
    '[문서 본문 구조]',
    body,
    knowledge,
    '주어진 문서와 참고 자료를 바탕으로, 아래 누름틀에 들어갈 가장 자연스럽고 전문적인 내용을 작성하세요.',
    '작성 규칙:',
    '- **모든 누름틀을 빠짐없이 채우세요. 빈 값("")으로 남겨 두는 칸이 없어야 합니다.**',
    '- 위원장·위원·담당자 등 사람 이름이 필요한 칸은 직책에 어울리는 예시 이름(예: 홍길동, 김영희)으로 채우세요.',
    "- 날짜 칸은 YYYY-MM-DD 또는 'YYYY년 M월 D일' 형식, 숫자 칸은 숫자만 채우세요.",
    '- 직책·부서·기관명 칸은 문서 맥락에 맞는 적절한 값으로 채우세요.',
    '반드시 순수 JSON만 출력하세요(가장 바깥 중괄호로 시작, markdown 금지).',
    '[작성할 누름틀 — 이 키를 그대로 사용]',
    fieldSkeleton(fields.map((field) => field.label)),
  ].join('\n');
}

/** The model's answer as an object: from its first "{" to its last "}", else without code fences. */
export function parseAiAnswer(answer: string): Record<string, unknown> | null {
  const first = answer.indexOf('{');
  const last = answer.lastIndexOf('}');
  const text =
    first >= 0 && last > first
      ? answer.slice(first, last + 1)
      : answer.replace(/```[a-zA-Z]*\s*/g, '').replace(/```/g, '').trim();
  try {
    const value = JSON.parse(text) as unknown;
    return isRecord(value) ? value : null;
  } catch {
    return null;
  }
}

/**
 * A generated value as it goes into a form: Markdown marks (emphasis, strikethrough, headings, list
 * marks, inline code, links) taken out, since the word processor would print them as they are.
 */
export function cleanValue(value: unknown): string {
  if (value === undefined || value === null) return '';
  const text =
    typeof value === 'string'
      ? value
      : typeof value === 'number' || typeof value === 'boolean'
        ? String(value)
        : JSON.stringify(value);
  return text
    .replace(/\*\*([^*]+)\*\*/g, '$1')
    .replace(/__([^_]+)__/g, '$1')
    .replace(/\*([^*\n]+)\*/g, '$1')
    .replace(/(^|[^\w])_([^_\n]+)_(?!\w)/g, '$1$2')
    .replace(/~~([^~]+)~~/g, '$1')
    .replace(/^[ \t]*#{1,6}[ \t]+/gm, '')
    .replace(/^([ \t]*)[-*+][ \t]+/gm, '$1· ')
    .replace(/`{1,3}([^`]+)`{1,3}/g, '$1')
    .replace(/\[([^\]]+)\]\([^)]*\)/g, '$1')
    .trim();
}

const noSpace = (text: string) => text.replace(/\s+/g, '');

/** The answer's value for a label: exact key, key without white space, then a key containing it or inside it. */
export function answerFor(answer: Readonly<Record<string, unknown>>, label: string): unknown {
  if (Object.hasOwn(answer, label)) return answer[label];
  const bare = noSpace(label);
  const keys = Object.keys(answer);
  const spaced = keys.find((key) => noSpace(key) === bare);
  if (spaced !== undefined) return answer[spaced];
  if (label === '') return undefined;
  const loose = keys.find((key) => key !== '' && (key.includes(label) || label.includes(key)));
  return loose === undefined ? undefined : answer[loose];
}

/** Takes the answer's values into the blanks; values that are missing or blank leave a blank as it was. */
export function applyAnswer(
  fields: readonly TemplateField[],
  blanks: readonly Blank[],
  answer: Readonly<Record<string, unknown>>,
): { blanks: Blank[]; matched: number } {
  let next = [...blanks];
  let matched = 0;
  for (const field of fields) {
    const value = cleanValue(answerFor(answer, field.label));
    if (value === '') continue;
    next = setValue(next, field.label, value);
    matched += 1;
  }
  return { blanks: next, matched };
}

/** The similar list after one of its entries was deleted. */
export function withoutTemplate(list: readonly TemplateSummary[], id: string): TemplateSummary[] {
  return list.filter((entry) => entry.id !== id);
}

/** The number of blanks a stored template has. */
export function schemaCount(template: TemplateSummary): number {
  return parseSchema(template.schemaJson).length;
}
