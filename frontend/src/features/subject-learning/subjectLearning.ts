// The subject-learning screen's logic: the subject lists, the storage keys, the prompts, the cleaning of
// model answers and the generation of one student's text and of the whole class, with their
// collaborators injected.
import { isRecord, textOf } from '../../lib/errors.ts';
import { jsonList, jsonValue } from '../../lib/json.ts';
import { neisLimitPrompt } from '../../lib/neis/neisCheck.ts';
import { allowsForeign, emptyMetrics, repairDraft, type Generate, type RepairMetrics } from '../../lib/neis/repair.ts';
import type { Student } from '../behavior-opinion/behaviorOpinion.ts';
import {
  DRAFT_END, DRAFT_HEAD, DRAFT_METHOD, DRAFT_RULES, EARLIER_HEAD, PLAN_HEAD, PLAN_NOTE, PROOF_END, PROOF_HEAD,
  PROOF_RULES, PROOF_SOURCE, STANDARDS_HEAD, STANDARDS_NOTE, SUBJECT, SUBJECT_RECORD_RULES, VARIATION_STRATEGIES,
} from './texts.ts';

export type Status = 'idle' | 'generating' | 'refining' | 'done' | 'error';

export interface StudentText {
  text: string;
  status: Status;
}

const MIDDLE = ['국어', '도덕', '사회', '역사', '수학', '과학', '기술·가정', '체육', '음악', '미술', '영어', '정보', '한문', '창의적 체험활동', '기타'];
const HIGH = ['국어', '수학', '영어', '한국사', '사회탐구', '과학탐구', '체육', '예술', '기술·가정', '제2외국어/한문', '교양', '진로와 직업', '기타'];
const LOWER_PRIMARY = ['국어', '수학', '바른 생활', '슬기로운 생활', '즐거운 생활', '안전한 생활', '창의적 체험활동', '기타'];
const MIDDLE_PRIMARY = ['국어', '영어', '수학', '사회', '과학', '도덕', '음악', '미술', '체육', '창의적 체험활동', '기타'];
const UPPER_PRIMARY = ['국어', '영어', '수학', '사회', '과학', '도덕', '실과', '음악', '미술', '체육', '창의적 체험활동', '기타'];

/** The subjects of a school of this name for this grade. */
export function subjectListFor(schoolName: string, grade: number): string[] {
  if (schoolName.includes('중학') || schoolName.includes('중등')) return [...MIDDLE];
  if (schoolName.includes('고등') || schoolName.includes('고교')) return [...HIGH];
  if (grade === 1 || grade === 2) return [...LOWER_PRIMARY];
  if (grade === 3 || grade === 4) return [...MIDDLE_PRIMARY];
  return [...UPPER_PRIMARY];
}

/** The school's list followed by the teacher's own subjects, each once. */
export function joinSubjects(base: readonly string[], custom: readonly string[]): string[] {
  return [...new Set([...base, ...custom])];
}

export function customSubjectsKey(school: string, grade: number): string {
  return `subject_learning_custom_${school === '' ? 'default' : school}_${grade === 0 ? 'all' : String(grade)}`;
}

export function standardsKey(school: string, grade: number, classNum: number, subject: string): string {
  return `subject_learning_standards_${school === '' ? 'default' : school}_${String(grade)}_${String(classNum)}_${subject === '' ? 'none' : subject}`;
}

/** A stored JSON list of texts; anything else is the empty list. */
export function textList(value: unknown): string[] {
  return jsonList(value).filter((item): item is string => typeof item === 'string');
}

/** The lines worth keeping: the empty list when every line is blank. */
export function keptLines(lines: readonly string[]): string[] {
  return lines.some((line) => line.trim() !== '') ? [...lines] : [];
}

/** Whether the base sentences hold lines the store has not got yet (`storedJson`: the stored kept lines as JSON). */
export function sentencesUnsaved(lines: readonly string[], storedJson: string): boolean {
  const kept = keptLines(lines);
  return kept.length > 0 && JSON.stringify(kept) !== storedJson;
}

/** The base sentences of a stored template: a stored empty list (or nothing usable) gives one empty line. */
export function templateLines(value: unknown): string[] {
  const lines = textList(value);
  return lines.length === 0 ? [''] : lines;
}

/** The stored texts by student id. */
export function resultTexts(value: unknown): Record<string, string> {
  const parsed = jsonValue(value);
  const out: Record<string, string> = {};
  if (!isRecord(parsed)) return out;
  for (const [id, text] of Object.entries(parsed)) if (typeof text === 'string') out[id] = text;
  return out;
}

/**
 * What is saved of the screen's texts: the students that have a text. A text standing for a failed
 * generation is not a result and is never saved in place of one.
 */
export function resultsToSave(texts: Readonly<Record<string, StudentText>>): Record<string, string> | null {
  const out: Record<string, string> = {};
  for (const [id, entry] of Object.entries(texts)) {
    if (entry.status === 'error' || entry.text.trim() === '') continue;
    out[id] = entry.text;
  }
  return Object.keys(out).length === 0 ? null : out;
}

/** The grade band the curriculum standards are asked for; '' lists every standard. */
export function gradeBandFor(schoolName: string, grade: number): string {
  const name = schoolName.toLowerCase();
  if (name.includes('초등')) return '초등학교';
  if (name.includes('고등') || name.includes('고교')) return '고등학교';
  if (name.includes('중') || name.includes('중학')) return '중학교';
  return grade >= 4 ? '초등학교' : '';
}

const squeeze = (text: string) => text.replace(/[^\p{L}\p{N}]/gu, '');

/** The standards' subject the dialog starts at for the chosen subject ('' = every subject). */
export function startingSubjectFilter(chosen: string, subjects: readonly string[]): string {
  const wanted = squeeze(chosen);
  const exact = subjects.find((subject) => squeeze(subject) === wanted);
  if (exact !== undefined) return exact;
  const near = wanted === '' ? undefined : subjects.find((subject) => {
    const name = squeeze(subject);
    return name !== '' && (name.includes(wanted) || wanted.includes(name));
  });
  return near ?? subjects[0] ?? '';
}

export interface Standard {
  code: string;
  subject: string;
  area: string;
  content: string;
}

export function parseStandards(value: unknown): Standard[] {
  return jsonList(value)
    .filter(isRecord)
    .map((entry) => ({
      code: textOf(entry, 'achievement_code'),
      subject: textOf(entry, 'subject'),
      area: textOf(entry, 'area_name'),
      content: textOf(entry, 'content'),
    }))
    .filter((standard) => standard.code !== '' || standard.content !== '');
}

export function standardSubjects(standards: readonly Standard[]): string[] {
  return [...new Set(standards.map((standard) => standard.subject).filter((subject) => subject !== ''))].sort((a, b) =>
    a.localeCompare(b, 'ko'),
  );
}

/** The standards of the subject filter ('' = all) whose content, code or area holds the search, ignoring case. */
export function filterStandards(standards: readonly Standard[], subject: string, search: string): Standard[] {
  const needle = search.trim().toLowerCase();
  return standards.filter(
    (standard) =>
      (subject === '' || standard.subject === subject) &&
      (needle === '' || [standard.content, standard.code, standard.area].some((field) => field.toLowerCase().includes(needle))),
  );
}

export function standardLine(standard: Standard): string {
  return `[${standard.code}] ${standard.content}`;
}

export function strategyOf(position: number): string {
  return VARIATION_STRATEGIES[position % VARIATION_STRATEGIES.length] ?? '';
}

/** The label of a list position (0-based): first, third, … students swap, the others change the tone. */
export function positionLabel(position: number): string {
  return position % 2 === 0 ? SUBJECT.strategyOdd : SUBJECT.strategyEven;
}

export type Random = () => number;

/** Two or three of more than two base sentences, picked at random without repeats; otherwise all. */
export function chooseSentences(sentences: readonly string[], random: Random = Math.random): string[] {
  const pool = sentences.map((sentence) => sentence.trim()).filter((sentence) => sentence !== '');
  if (pool.length <= 2) return pool;
  const count = random() < 0.5 ? 2 : 3;
  const picked: string[] = [];
  while (picked.length < count && pool.length > 0) {
    const index = Math.min(pool.length - 1, Math.floor(random() * pool.length));
    picked.push(...pool.splice(index, 1));
  }
  return picked;
}

export interface Plan {
  title: string;
  evalDate: string;
  criteria: string;
}

/** The plan kept for the subject by the performance-assessment screens, if any. */
export function planFor(store: unknown, subject: string): Plan | null {
  const plans = jsonValue(store);
  if (!isRecord(plans)) return null;
  const plan = plans[subject];
  if (!isRecord(plan)) return null;
  const criteria = Array.isArray(plan.criteria)
    ? plan.criteria.map((item) => (typeof item === 'string' ? item : textOf(item, 'name'))).filter((item) => item !== '').join('\n')
    : textOf(plan, 'criteria');
  const title = textOf(plan, 'title');
  if (title === '' && criteria === '') return null;
  return { title, evalDate: textOf(plan, 'evalDate'), criteria };
}

function standardsBlock(lines: readonly string[]): string[] {
  const kept = lines.map((line) => line.trim()).filter((line) => line !== '');
  if (kept.length === 0) return [];
  return [STANDARDS_HEAD, ...kept.map((line, index) => `${String(index + 1)}. ${line}`), '', STANDARDS_NOTE, ''];
}

function earlierBlock(earlier: readonly string[]): string[] {
  const shown = earlier.filter((text) => text.trim() !== '').slice(-3);
  if (shown.length === 0) return [];
  return ['', EARLIER_HEAD, ...shown.map((text, index) => `(${String(index + 1)}) ${Array.from(text).slice(0, 80).join('')}…`)];
}

function planBlock(plan: Plan | null): string[] {
  if (plan === null) return [];
  return [
    PLAN_HEAD,
    `- 평가명: ${plan.title}`,
    ...(plan.evalDate === '' ? [] : [`- 평가일: ${plan.evalDate}`]),
    ...(plan.criteria === '' ? [] : [`- 평가 기준:\n${plan.criteria}`]),
    PLAN_NOTE,
  ];
}

export interface DraftInput {
  subject: string;
  standards: readonly string[];
  chosen: readonly string[];
  strategy: string;
  earlier: readonly string[];
  plan: Plan | null;
}

export function draftPrompt(input: DraftInput): string {
  return [
    DRAFT_HEAD,
    '',
    SUBJECT_RECORD_RULES,
    neisLimitPrompt('subject', null),
    ...earlierBlock(input.earlier),
    '',
    `[교과목]: ${input.subject}`,
    ...standardsBlock(input.standards),
    ...planBlock(input.plan),
    '[기본 문장 (교사 입력)]:',
    input.chosen.join(' '),
    '',
    ...DRAFT_METHOD,
    `이번 학생의 변형 관점: [${input.strategy}]`,
    '',
    ...DRAFT_RULES,
    '',
    DRAFT_END,
  ].join('\n');
}

export function proofPrompt(draft: string): string {
  return [...PROOF_HEAD, '', SUBJECT_RECORD_RULES, '', PROOF_SOURCE, draft, '', ...PROOF_RULES, '', PROOF_END].join('\n');
}

// Markers a model puts before the text it was asked for, tried in this order.
const MARKERS: readonly RegExp[] = [
  /\[\s*평어\s*본문[^\]]*\][:：]?/,
  /\[\s*최종\s*완성본\s*\][:：]?/,
  /\[\s*최종\s*평어[^\]]*\][:：]?/,
  /\[\s*수정[^\]]*\][:：]?/,
];
const CHECK_BULLET = /^\s*(?:[-*]\s*)?[✅✔☑✓❌✖✗✘❎]/u;

function droppedLine(line: string): boolean {
  const trimmed = line.trim();
  if (trimmed === '') return true;
  if (/^#{1,6}(\s|$)/.test(trimmed)) return true;
  if (CHECK_BULLET.test(trimmed)) return true;
  if (/^\*\*[^*]+\*\*[:：]?$/.test(trimmed) && trimmed.replace(/\*/g, '').split(/\s+/).filter(Boolean).length < 6) return true;
  if (/^[-*] /.test(trimmed) && Array.from(trimmed).length < 40) return true;
  return false;
}

/** The paragraph a model meant, without markers, quotes, numbering, headings and stray bullets. */
export function cleanGeneratedText(answer: string): string {
  const trimmed = answer.trim();
  let text = trimmed;
  for (const marker of MARKERS) {
    const found = marker.exec(text);
    if (found !== null) {
      text = text.slice(found.index + found[0].length);
      break;
    }
  }
  text = text.trim();
  const quoted = /^["“]([\s\S]*)["”]$/.exec(text);
  if (quoted?.[1] !== undefined) text = quoted[1];
  text = text.replace(/^[ \t]*\d+\.[ \t]+/gm, '').replace(/(첫째|둘째|셋째),?\s*/g, '');
  const kept = text.split(/\r?\n/).filter((line) => !droppedLine(line));
  const joined = kept.join(' ').replace(/\s+/g, ' ').trim().replace(/\*\*/g, '');
  return joined === '' ? trimmed : joined;
}

export interface SentenceRequest {
  model: string;
  subject: string;
  standards: readonly string[];
  sentences: readonly string[];
  number: number;
  name: string;
  position: number;
  earlier: readonly string[];
  generate: Generate;
  onStatus: (status: Status) => void;
  shouldStop: () => boolean;
  plan: Plan | null;
  random?: Random;
}

export interface SentenceResult {
  text: string;
  metrics: RepairMetrics;
}

/** One student's text: a draft from a random choice of base sentences, proof-read, then repaired to the NEIS rules. */
export async function generateSubjectSentence(request: SentenceRequest): Promise<SentenceResult> {
  const chosen = chooseSentences(request.sentences, request.random);
  const draft = cleanGeneratedText(
    await request.generate(
      draftPrompt({
        subject: request.subject,
        standards: request.standards,
        chosen,
        strategy: strategyOf(request.position),
        earlier: request.earlier,
        plan: request.plan,
      }),
    ),
  );
  request.onStatus('refining');
  const proofRead = cleanGeneratedText(await request.generate(proofPrompt(draft)));
  const repaired = await repairDraft('subject', proofRead, request.generate, {
    studentName: request.name,
    shouldStop: request.shouldStop,
    model: request.model,
    allowForeign: allowsForeign(request.subject),
  });
  return { text: repaired.text, metrics: repaired.text === '' ? emptyMetrics() : repaired.repairMetrics };
}

/** The share of the text the repair cut away, in whole percent, when it cut anything. */
export function shrunkPercent(metrics: RepairMetrics): number | null {
  return metrics.damaged ? 100 - Math.round(metrics.retentionRatio * 100) : null;
}

export interface BatchDeps {
  generateOne: (student: Student, position: number, earlier: readonly string[]) => Promise<SentenceResult>;
  setText: (student: Student, entry: StudentText) => void;
  shouldStop: () => boolean;
  progress: (position: number, student: Student, strategy: string) => void;
  warn: (message: string) => void;
}

/**
 * Every student in roster order until cancelled; each later student sees the texts made so far in this
 * run. A failed student is marked and the run goes on. Returns how many students were started.
 */
export async function runSubjectBatch(students: readonly Student[], deps: BatchDeps): Promise<number> {
  const made: string[] = [];
  let started = 0;
  for (const [position, student] of students.entries()) {
    if (deps.shouldStop()) break;
    started += 1;
    deps.setText(student, { text: '', status: 'generating' });
    deps.progress(position, student, strategyOf(position));
    try {
      const result = await deps.generateOne(student, position, [...made]);
      const percent = shrunkPercent(result.metrics);
      if (percent !== null && result.text !== '') deps.warn(SUBJECT.shrunk(student.number, percent));
      deps.setText(student, { text: result.text, status: result.text === '' ? 'error' : 'done' });
      if (result.text !== '') made.push(result.text);
    } catch (error) {
      deps.setText(student, { text: SUBJECT.generationError(error instanceof Error ? error.message : String(error)), status: 'error' });
    }
  }
  return started;
}

export interface GradingResult {
  subject: string;
  title: string;
  items: string[];
}

/** The automatic grading results kept by the performance-assessment screens, per student. */
export function parseGradingResults(store: unknown): GradingResult[] {
  const all = jsonValue(store);
  if (!isRecord(all)) return [];
  return Object.values(all)
    .filter(isRecord)
    .map((entry) => ({
      subject: textOf(entry, 'subject'),
      title: textOf(entry, 'title'),
      items: (Array.isArray(entry.items) ? entry.items : [])
        .map((item) => (typeof item === 'string' ? item : textOf(item, 'name') || textOf(item, 'item') || textOf(item, 'label')))
        .filter((item) => item.trim() !== ''),
    }));
}

/** Base sentences built from the grading results of the subject; null when there is none. */
export function gradingSentences(results: readonly GradingResult[], subject: string): string[] | null {
  const mine = results.filter((result) => result.subject === subject);
  if (mine.length === 0) return null;
  const title = mine[0]?.title !== undefined && mine[0].title !== '' ? mine[0].title : '수행평가';
  const items = [
    ...new Set(
      mine.flatMap((result) => result.items).map((item) => item.replace(/\s*\(\s*\d+(?:\.\d+)?\s*%?\s*\)\s*$/, '').trim()).filter((item) => item !== ''),
    ),
  ];
  if (items.length === 0) return [`${title} 수행평가에 성실히 참여하여 우수한 성취를 보임`];
  return items.map((item) => `${title} 수행평가에서 ${item} 영역을 충실히 수행함`);
}

/** The non-blank lines followed by the new ones that are not there yet. */
export function appendLines(lines: readonly string[], added: readonly string[]): string[] {
  const kept = lines.filter((line) => line.trim() !== '');
  for (const line of added) if (!kept.includes(line)) kept.push(line);
  return kept;
}

/** Every student's text for one copy, in roster order. */
export function allResultsText(students: readonly Student[], texts: Readonly<Record<string, StudentText>>): string {
  return students
    .filter((student) => (texts[student.id]?.text ?? '').trim() !== '')
    .map((student) => `[${String(student.number)}번 ${student.name}]\n${texts[student.id]?.text ?? ''}`)
    .join(`\n\n${'─'.repeat(16)}\n\n`);
}

/** The next student with a text from `from` on, or -1. */
export function nextWithText(students: readonly Student[], texts: Readonly<Record<string, StudentText>>, from: number): number {
  for (let index = Math.max(0, from); index < students.length; index += 1) {
    const student = students[index];
    if (student !== undefined && (texts[student.id]?.text ?? '').trim() !== '') return index;
  }
  return -1;
}
