// The counselling and life-record screen's logic: the stored form of a note (type prefix and attachment
// block), reading notes back, trait words, the sentence prompt and the cleaning of the model's answer.
import { isRecord, textOf } from '../../lib/errors.ts';
import { jsonList } from '../../lib/json.ts';
import { COUNSEL, COUNSEL_PROMPT, type CounselMode } from './texts.ts';

export type { CounselMode } from './texts.ts';

export const LIFE_PREFIX = '[생활] ';
export const ATTACHMENT_HEADING = '📎 첨부파일:';

export interface Attachment {
  name: string;
  url: string;
}

export interface Note {
  id: string;
  date: string;
  createdAt: string;
  /** The category without the life-record prefix. */
  category: string;
  /** The text without the attachment block. */
  text: string;
  attachments: Attachment[];
  /** The content as stored, attachment block included. */
  stored: string;
  life: boolean;
}

export function storedType(mode: CounselMode, category: string): string {
  return mode === 'liferecord' ? `${LIFE_PREFIX}${category}` : category;
}

export function storedContent(text: string, attachments: readonly Attachment[]): string {
  if (attachments.length === 0) return text;
  const lines = attachments.map((file) => `- [${file.name}](${file.url})`);
  return `${text}\n\n${ATTACHMENT_HEADING}\n${lines.join('\n')}`;
}

const ATTACHMENT_LINE = /^- \[(.*)\]\((.*)\)$/;

/** Splits the attachment block off at its first occurrence; lines of another form are ignored. */
export function splitContent(content: string): { text: string; attachments: Attachment[] } {
  const marker = `\n\n${ATTACHMENT_HEADING}`;
  const at = content.indexOf(marker);
  if (at < 0) return { text: content, attachments: [] };
  const attachments: Attachment[] = [];
  for (const line of content.slice(at + marker.length).split('\n')) {
    const match = ATTACHMENT_LINE.exec(line);
    if (match !== null) attachments.push({ name: match[1] ?? '', url: match[2] ?? '' });
  }
  return { text: content.slice(0, at), attachments };
}

export function parseNotes(value: unknown): Note[] {
  return jsonList(value)
    .filter(isRecord)
    .map((entry) => {
      const type = textOf(entry, 'type');
      const stored = textOf(entry, 'content');
      const life = type.startsWith(LIFE_PREFIX);
      return {
        id: textOf(entry, 'id'),
        date: textOf(entry, 'date'),
        createdAt: textOf(entry, 'created_at'),
        category: life ? type.slice(LIFE_PREFIX.length) : type,
        life,
        stored,
        ...splitContent(stored),
      };
    })
    .filter((note) => note.id !== '');
}

/** The notes of one mode, in the store's order (newest date first). */
export function notesOfMode(notes: readonly Note[], mode: CounselMode): Note[] {
  return notes.filter((note) => note.life === (mode === 'liferecord'));
}

/** The chosen day ("YYYY-MM-DD") as the RFC 3339 time of its midnight in UTC. */
export function dayToStoredDate(day: string): string {
  return `${day}T00:00:00Z`;
}

function pad(value: number): string {
  return String(value).padStart(2, '0');
}

export function localDay(date: Date): string {
  return `${String(date.getFullYear())}-${pad(date.getMonth() + 1)}-${pad(date.getDate())}`;
}

/** The day a note shows in the edit form: its date, or its creation time when the date is empty. */
export function formDayOf(note: Pick<Note, 'date' | 'createdAt'>): string {
  const source = note.date !== '' ? note.date : note.createdAt;
  const day = /^\d{4}-\d{2}-\d{2}/.exec(source);
  return day !== null ? day[0] : localDay(new Date());
}

/** Local "YYYY-MM-DD" of the date, else of the creation time ("" when neither reads as a time). */
export function copyDayOf(note: Pick<Note, 'date' | 'createdAt'>): string {
  for (const source of [note.date, note.createdAt]) {
    if (source === '') continue;
    const time = new Date(source);
    if (!Number.isNaN(time.getTime())) return localDay(time);
  }
  return '';
}

/** Clicking a trait word: the word alone, nothing when it is there already, else appended after ", ". */
export function addTrait(text: string, word: string): string {
  if (text.trim() === '') return word;
  if (text.includes(word)) return text;
  return `${text}, ${word}`;
}

export function counselSentencePrompt(mode: CounselMode, input: string): string {
  const life = mode === 'liferecord';
  const rules = [
    `1. ${COUNSEL_PROMPT.firstRule[mode]}`,
    `2. ${COUNSEL_PROMPT.soften}`,
    `3. ${COUNSEL_PROMPT.length}`,
    ...(life ? [`4. ${COUNSEL_PROMPT.variety}`, `5. ${COUNSEL_PROMPT.noNames}`] : []),
    `${life ? '6' : '4'}. ${COUNSEL_PROMPT.last}`,
  ];
  return [
    '[시스템 지시사항]',
    `당신은 ${COUNSEL_PROMPT.role[mode]}입니다. 교사가 학생의 특성에 대해 선택한 단어나 입력한 문장을 바탕으로, 교육부 기재요령에 맞는 전문적이고 자연스러운 하나의 완성된 문장으로 작성해주세요.`,
    '',
    '[규칙]',
    ...rules,
    '',
    '[입력 내용]',
    input,
    '',
    COUNSEL_PROMPT.end,
  ].join('\n');
}

const LEAD_IN = /^(?:규칙에 따라|다음과 같이|수정된)[^:]*:/;

/** The model's answer without a lead-in phrase up to its first colon and without one pair of quotes. */
export function cleanSentence(answer: string): string {
  let text = answer.trim();
  const lead = LEAD_IN.exec(text);
  if (lead !== null) text = text.slice(lead[0].length).trim();
  if (text.startsWith('"') || text.startsWith("'")) text = text.slice(1);
  if (text.endsWith('"') || text.endsWith("'")) text = text.slice(0, -1);
  return text.trim();
}

export function aiFailureMessage(message: string): string {
  return ['404', '502', 'refused', 'HTTP ', 'connectex', 'network error'].some((part) => message.includes(part))
    ? COUNSEL.aiServerBusy
    : `${COUNSEL.aiError}${message}`;
}

/** Only web addresses are shown as links and opened. */
export function isWebLink(url: string): boolean {
  try {
    const parsed = new URL(url);
    return parsed.protocol === 'http:' || parsed.protocol === 'https:';
  } catch {
    return false;
  }
}

export function isPictureName(name: string): boolean {
  return /\.(?:jpe?g|png|gif|webp)$/i.test(name);
}

export interface UploadOutcome {
  added: Attachment[];
  firstError: string;
}

/** The successful uploads of `SelectAndUploadFiles` as attachments, and the first failure's text. */
export function uploadOutcome(value: unknown): UploadOutcome {
  const added: Attachment[] = [];
  let firstError = '';
  for (const entry of jsonList(value)) {
    if (isRecord(entry) && entry.success === true && textOf(entry, 'url') !== '') {
      added.push({ name: textOf(entry, 'file_name'), url: textOf(entry, 'url') });
    } else if (firstError === '') {
      firstError = textOf(entry, 'error');
    }
  }
  return { added, firstError };
}

/** What the note form holds, as compared for unsaved changes. */
export interface NoteDraft {
  day: string;
  category: string;
  text: string;
  attachments: readonly Attachment[];
}

/** Whether the form differs from what it was opened with (a new note, or the note being edited). */
export function draftChanged(opened: NoteDraft, now: NoteDraft): boolean {
  return (
    opened.day !== now.day ||
    opened.category !== now.category ||
    opened.text.trim() !== now.text.trim() ||
    opened.attachments.length !== now.attachments.length ||
    opened.attachments.some((file, index) => file.url !== now.attachments[index]?.url)
  );
}
