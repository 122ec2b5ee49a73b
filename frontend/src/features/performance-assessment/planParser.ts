// Reads a school's performance-assessment plan — converted to HTML tables or plain text — into
// proposed assessments (subject, title, day, task, criteria), and splits a task document into its
// question sheets. Everything it finds is a proposal the teacher edits before saving.

export interface PlanDraft {
  subject: string;
  title: string;
  evalDate: string;
  questions: string;
  /** One criterion per line. */
  criteria: string;
  /** The criteria lines without their list markers. */
  items: string[];
}

/** A list marker at the start of a trimmed line, with the blanks after it. */
const ITEM_MARKER = /^(?:\d{1,2}[.)]|[\u2460-\u2473]|-|•|\*|\(\d{1,2}\))\s*/u;

const TEXT_SUBJECTS = [
  '국어', '수학', '영어', '과학', '사회', '역사', '도덕', '음악', '미술', '체육', '정보', '한문', '물리', '화학',
  '생명과학', '지구과학', '통합과학', '통합사회', '문학', '독서', '기술·가정', '기술가정', '진로', '실과',
];
const TABLE_SUBJECT_WORDS = [
  '국어', '수학', '영어', '과학', '사회', '역사', '도덕', '음악', '미술', '체육', '정보', '한문', '바른', '슬기로운', '즐거운',
];
const LEVEL_WORDS = ['상', '중', '하', '잘함', '보통', '노력', '우수', '미흡'];

/** A Korean word whose syllables may stand apart: "평가일" also finds "평 가 일". */
function spaced(word: string): string {
  return Array.from(word).join('\\s*');
}
function anyOf(words: string[]): string {
  return words.map(spaced).join('|');
}

const FULL_DATE = String.raw`(\d{4})\s*[.\-/년]\s*(\d{1,2})\s*[.\-/월]\s*(\d{1,2})\s*일?`;
const MONTH_DAY = String.raw`(\d{1,2})\s*월\s*(\d{1,2})\s*일`;
const DATE = new RegExp(`${FULL_DATE}|${MONTH_DAY}`, 'u');
const DAY_WORDS = new RegExp(
  anyOf(['평가일시', '평가일', '실시일', '시행일', '평가기간', '응시일', '일시', '기간']),
  'u',
);
const SUBJECT_AFTER_COLON = /과목\s*[:：]\s*([가-힣A-Za-z·]+)/u;
const TITLE_AFTER_COLON = new RegExp(`(?:${anyOf(['평가명', '단원명'])}|제목|주제)\\s*[:：]\\s*(.*)`, 'u');
const TASK_START = new RegExp(`(?:${anyOf(['평가문항', '평가과제', '과제내용', '평가내용', '문항', '과제'])})\\s*[:：]?`, 'u');
const CRITERIA_START = new RegExp(`(?:${anyOf(['채점기준', '평가기준', '배점', '성취기준', '평가요소'])})\\s*[:：]?`, 'u');
const HEADING = new RegExp(`(?:${anyOf(['평가명', '단원명'])}|과목)\\s*[:：]`, 'u');
const SHEET_START = /^\s*(?:(?:문제|문항)\s*\d+|제\s*\d+\s*문|【\s*문제|\[\s*문제|■\s*문제|<\s*문제|\d+[.)]\s)/u;

const EXCERPT_LENGTH = 600;
const TITLE_LINE_LENGTH = 80;
const HEADING_LINE_LENGTH = 40;

function codePoints(text: string): string[] {
  return Array.from(text);
}

/** The file's bytes as Base64: the part of its data address after the first comma. */
export function readFileAsBase64(file: Blob): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => {
      const address = typeof reader.result === 'string' ? reader.result : '';
      const comma = address.indexOf(',');
      resolve(comma >= 0 ? address.slice(comma + 1) : '');
    };
    reader.onerror = () => {
      reject(reader.error ?? new Error('read failed'));
    };
    reader.readAsDataURL(file);
  });
}

export function htmlToPlainText(html: string): string {
  return html
    .replace(/<br\s*\/?>/giu, '\n')
    .replace(/<\/(?:p|div|li|tr|h[1-6]|table)\s*>/giu, '\n')
    .replace(/<[^>]*>/gu, '')
    .replace(/&nbsp;/gu, ' ')
    .replace(/&lt;/gu, '<')
    .replace(/&gt;/gu, '>')
    .replace(/&quot;/gu, '"')
    .replace(/&#39;/gu, "'")
    .replace(/&amp;/gu, '&')
    .replace(/[ \t]+\n/gu, '\n')
    .replace(/\n{3,}/gu, '\n\n')
    .trim();
}

export function extractCriteriaItems(criteria: string): string[] {
  const items: string[] = [];
  for (const raw of criteria.split('\n')) {
    const line = raw.trim();
    const marker = ITEM_MARKER.exec(line);
    if (marker === null) continue;
    const item = line.slice(marker[0].length).trim();
    if (item !== '') items.push(item);
  }
  return items;
}

function formatDate(match: RegExpExecArray): string {
  const [, year, month, day, shortMonth, shortDay] = match;
  if (year !== undefined && month !== undefined && day !== undefined)
    return `${year}-${month.padStart(2, '0')}-${day.padStart(2, '0')}`;
  return `${shortMonth ?? ''}월 ${shortDay ?? ''}일`;
}

function findDate(lines: string[], text: string): string {
  for (const line of lines) {
    if (!DAY_WORDS.test(line)) continue;
    const match = DATE.exec(line);
    if (match !== null) return formatDate(match);
  }
  const anywhere = DATE.exec(text);
  return anywhere === null ? '' : formatDate(anywhere);
}

function findSubject(text: string): string {
  const named = SUBJECT_AFTER_COLON.exec(text);
  if (named?.[1] !== undefined) return named[1];
  return TEXT_SUBJECTS.find((subject) => text.includes(subject)) ?? '';
}

function findTitle(lines: string[], fileName: string): string {
  for (const line of lines) {
    const rest = TITLE_AFTER_COLON.exec(line)?.[1]?.trim();
    if (rest !== undefined && rest !== '') return rest;
  }
  const assessmentLine = lines.find((line) => line.includes('수행평가'));
  if (assessmentLine !== undefined) return codePoints(assessmentLine).slice(0, TITLE_LINE_LENGTH).join('');
  const stem = fileName.replace(/\.[^./\\]*$/u, '').trim();
  return stem !== '' ? stem : '수행평가';
}

/** The 600 characters after the first of the words (and a colon, if any). */
function excerptAfter(text: string, start: RegExp): string {
  const match = start.exec(text);
  if (match === null) return '';
  return codePoints(text.slice(match.index + match[0].length)).slice(0, EXCERPT_LENGTH).join('').trim();
}

export function parsePlanText(plainText: string, fileName: string): PlanDraft {
  const lines = plainText.replace(/\r/gu, '').split('\n').map((line) => line.trim()).filter((line) => line !== '');
  const text = lines.join('\n');
  const criteria = excerptAfter(text, CRITERIA_START);
  return {
    subject: findSubject(text),
    title: findTitle(lines, fileName),
    evalDate: findDate(lines, text),
    questions: excerptAfter(text, TASK_START),
    criteria,
    items: extractCriteriaItems(criteria),
  };
}

/**
 * A cell's plain text. A cell of text alone reads as its markup would through `htmlToPlainText` (the
 * entities decoded, a non-breaking space a blank) without writing the markup out first.
 */
function cellText(cell: HTMLTableCellElement): string {
  if (cell.children.length > 0) return htmlToPlainText(cell.innerHTML);
  return cell.textContent
    .replace(/\u00a0/gu, ' ')
    .replace(/[ \t]+\n/gu, '\n')
    .replace(/\n{3,}/gu, '\n\n')
    .trim();
}

/** A table's cells on a grid, spans filled out; holes are empty texts. */
function tableGrid(table: HTMLTableElement): { grid: string[][]; columns: number } {
  const rows = Array.from(table.rows);
  const grid: (string | undefined)[][] = rows.map(() => []);
  let columns = 0;
  rows.forEach((row, r) => {
    let c = 0;
    for (const cell of Array.from(row.cells)) {
      const current = grid[r] ?? [];
      while (current[c] !== undefined) c += 1;
      const text = cellText(cell);
      // Spans never reach past the table's own rows.
      const rowSpan = Math.min(Math.max(cell.rowSpan, 1), rows.length - r);
      const colSpan = Math.max(cell.colSpan, 1);
      for (let i = 0; i < rowSpan; i += 1) {
        const target = grid[r + i] ?? [];
        for (let j = 0; j < colSpan; j += 1) target[c + j] = text;
        grid[r + i] = target;
      }
      c += colSpan;
      columns = Math.max(columns, c);
    }
  });
  return { grid: grid.map((row) => Array.from({ length: columns }, (_, c) => row[c] ?? '')), columns };
}

interface Columns {
  subject?: number | undefined;
  title?: number | undefined;
  method?: number | undefined;
  criteria?: number | undefined;
  date?: number | undefined;
}

function headerColumns(header: string[]): Columns {
  const found: Columns = {};
  header.forEach((cell, c) => {
    const word = cell.replace(/\s+/gu, '');
    const has = (...words: string[]) => words.some((w) => word.includes(w));
    if (has('교과', '과목')) found.subject = c;
    else if (has('평가명', '평가요소', '평가과제', '평가내용', '활동내용', '과제')) found.title = c;
    else if (has('평가방법', '방법', '과정', '교수학습')) found.method = c;
    else if (has('기준', '수준', '판정', '성취')) found.criteria = c;
    else if (has('시기', '일', '주', '평가일')) found.date = c;
  });
  return found;
}

/** The column with the highest score among `allowed`; the first wins a tie, 0 chooses nothing. */
function best(scores: number[], allowed: (c: number) => boolean): number | undefined {
  let chosen: number | undefined;
  let top = 0;
  scores.forEach((score, c) => {
    if (allowed(c) && score > top) {
      top = score;
      chosen = c;
    }
  });
  return chosen;
}

function guessColumns(grid: string[][], columns: number, found: Columns): Columns {
  const guessed = { ...found };
  if (guessed.subject === undefined || guessed.title === undefined || guessed.criteria === undefined) {
    const subject = new Array<number>(columns).fill(0);
    const criteria = new Array<number>(columns).fill(0);
    const title = new Array<number>(columns).fill(0);
    for (const row of grid) {
      row.forEach((cell, c) => {
        if (cell === '') return;
        if (TABLE_SUBJECT_WORDS.some((w) => cell.includes(w))) subject[c] = (subject[c] ?? 0) + 2;
        if (LEVEL_WORDS.some((w) => cell.includes(w)) || ITEM_MARKER.test(cell)) criteria[c] = (criteria[c] ?? 0) + 2;
        const length = codePoints(cell).length;
        if (length >= 6 && length <= 39 && !cell.includes('\n')) title[c] = (title[c] ?? 0) + 1;
      });
    }
    guessed.subject ??= best(subject, () => true);
    guessed.criteria ??= best(criteria, (c) => c !== guessed.subject);
    guessed.title ??= best(title, (c) => c !== guessed.subject && c !== guessed.criteria);
  }
  const C = columns;
  guessed.subject ??= 0;
  guessed.title ??= C > 4 ? 4 : C >= 2 ? 1 : 0;
  guessed.method ??= C > 5 ? 5 : C >= 3 ? 2 : 0;
  guessed.criteria ??= C > 6 ? 7 : C >= 4 ? C - 1 : 0;
  if (guessed.date === undefined && C > 2) guessed.date = 1;
  return guessed;
}

function oneLine(text: string): string {
  return text.replace(/\n/gu, ' ').trim();
}

interface Group {
  subject: string;
  title: string;
  date: string;
  methods: string[];
  criteria: string[];
}

function pushDistinct(list: string[], value: string) {
  if (value !== '' && !list.includes(value)) list.push(value);
}

function tableDrafts(table: HTMLTableElement): PlanDraft[] {
  const { grid, columns } = tableGrid(table);
  if (grid.length === 0 || columns === 0) return [];
  const header = grid[0] ?? [];
  const cols = guessColumns(grid, columns, headerColumns(header));
  const firstRowIsHeader = table.rows[0]?.querySelector('th') != null;
  const criteriaColumn = cols.criteria ?? 0;
  const hasLevelLabel = columns > criteriaColumn + 1 && criteriaColumn > 0;

  const groups = new Map<string, Group>();
  grid.forEach((row, r) => {
    if (r === 0 && firstRowIsHeader) return;
    const at = (c: number | undefined) => (c === undefined ? '' : (row[c] ?? ''));
    const subject = at(cols.subject);
    const title = at(cols.title);
    if (subject === '' || title === '' || subject === '영역' || subject === '교과') return;
    if (title === '평가명' || title === '평가과제') return;
    const key = `${subject}\u0000${title}`;
    let group = groups.get(key);
    if (group === undefined) {
      group = { subject, title, date: at(cols.date), methods: [], criteria: [] };
      groups.set(key, group);
    }
    pushDistinct(group.methods, at(cols.method));
    const criterion = at(criteriaColumn);
    const label = hasLevelLabel ? at(criteriaColumn - 1) : '';
    if (criterion !== '') pushDistinct(group.criteria, label !== '' ? `${label}: ${criterion}` : criterion);
  });

  return Array.from(groups.values(), (group) => {
    const criteria = group.criteria.join('\n');
    return {
      subject: oneLine(group.subject),
      title: oneLine(group.title),
      evalDate: oneLine(group.date),
      questions: group.methods.join('\n\n'),
      criteria,
      items: criteria.split('\n').map((line) => line.trim()).filter((line) => line !== ''),
    };
  });
}

export function parsePlanTables(html: string): PlanDraft[] {
  const doc = new DOMParser().parseFromString(html, 'text/html');
  return Array.from(doc.querySelectorAll('table')).flatMap(tableDrafts);
}

const PIPE_ROW = /^\s*\|.*\|\s*$/u;
const PIPE_SEPARATOR = /^\s*\|?(?:\s*:?-{3,}:?\s*\|)*\s*:?-{3,}:?\s*\|?\s*$/u;

function pipeCells(line: string): string[] {
  const inner = line.trim().replace(/^\|/u, '').replace(/\|$/u, '');
  return inner.split(/(?<!\\)\|/u).map((cell) => cell.replace(/\\\|/gu, '|').trim());
}

/** A cell's text as HTML: everything escaped but the line breaks the converter writes as "<br>". */
function cellHtml(text: string): string {
  return text
    .replace(/&/gu, '&amp;')
    .replace(/</gu, '&lt;')
    .replace(/>/gu, '&gt;')
    .replace(/&lt;br\s*\/?&gt;/giu, '<br>');
}

/**
 * The Markdown pipe tables of a converted document (the document converter writes tables that way) as
 * HTML tables, '' when there are none. A first row that names a subject, title or criteria column is the
 * header; otherwise it is a row like the others.
 */
export function markdownTables(text: string): string {
  const lines = text.replace(/\r/gu, '').split('\n');
  const tables: string[] = [];
  for (let i = 0; i < lines.length; i += 1) {
    const first = lines[i] ?? '';
    if (!PIPE_ROW.test(first) || !PIPE_SEPARATOR.test(lines[i + 1] ?? '')) continue;
    const header = pipeCells(first);
    const named = headerColumns(header);
    const isHeader = named.subject !== undefined || named.title !== undefined || named.criteria !== undefined;
    const rows = [`<tr>${header.map((cell) => (isHeader ? `<th>${cellHtml(cell)}</th>` : `<td>${cellHtml(cell)}</td>`)).join('')}</tr>`];
    i += 2;
    for (; i < lines.length && PIPE_ROW.test(lines[i] ?? ''); i += 1) {
      rows.push(`<tr>${pipeCells(lines[i] ?? '').map((cell) => `<td>${cellHtml(cell)}</td>`).join('')}</tr>`);
    }
    tables.push(`<table>${rows.join('')}</table>`);
  }
  return tables.join('\n');
}

export function parsePlanDocument(converted: string, fileName: string): PlanDraft[] {
  const hasHtmlTable = converted.includes('<table') || converted.includes('<TABLE');
  const tables = hasHtmlTable ? converted : markdownTables(converted);
  if (tables !== '') {
    try {
      const fromTables = parsePlanTables(tables);
      if (fromTables.length > 0) return fromTables;
    } catch (error) {
      console.warn('Table parsing failed, falling back to text parser:', error);
    }
  }
  const plain = htmlToPlainText(converted);
  const lines = plain.split('\n');
  const isHeading = (raw: string) => {
    const line = raw.trim();
    return HEADING.test(line) || (line.includes('수행평가') && codePoints(line).length <= HEADING_LINE_LENGTH);
  };
  if (lines.filter(isHeading).length < 2) return [parsePlanText(plain, fileName)];

  // Each assessment runs from a heading to the next one. Heading lines that follow each other directly
  // ("평가명: …" then "과목: …") head the same assessment: a new one starts only after the current one
  // has a line of its own.
  const spans: string[][] = [];
  let current: string[] | undefined;
  let currentHasBody = false;
  for (const line of lines) {
    if (isHeading(line)) {
      if (current === undefined || currentHasBody) {
        current = [];
        spans.push(current);
        currentHasBody = false;
      }
      current.push(line);
    } else if (current !== undefined) {
      current.push(line);
      if (line.trim() !== '') currentHasBody = true;
    }
  }

  const drafts: PlanDraft[] = [];
  const seen = new Set<string>();
  for (const span of spans) {
    const draft = parsePlanText(span.join('\n'), fileName);
    if (draft.subject === '' && draft.title === '' && draft.items.length === 0) continue;
    const key = `${draft.subject}\u0000${draft.title}`;
    if (seen.has(key)) continue;
    seen.add(key);
    drafts.push(draft);
  }
  return drafts.length > 0 ? drafts : [parsePlanText(plain, fileName)];
}

export function splitQuestionSheets(plainText: string): string[] {
  const sheets: string[][] = [[]];
  for (const line of plainText.replace(/\r/gu, '').split('\n')) {
    const current = sheets[sheets.length - 1] ?? [];
    if (SHEET_START.test(line) && current.join('').trim() !== '') sheets.push([line]);
    else current.push(line);
  }
  return sheets
    .map((lines) => lines.join('\n').trim())
    .filter((sheet) => sheet.replace(/\s/gu, '').length > 5);
}
