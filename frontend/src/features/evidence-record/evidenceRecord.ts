// The evidence-record screen's logic: evidence rows and their summaries, the evidence prompt, the
// citation map of a draft, the review signals, drafting one student through the repair loop, the
// class-wide run and the two adoptions, with their collaborators injected.
import { isRecord, numberOf, textOf } from '../../lib/errors.ts';
import { jsonList, jsonValue } from '../../lib/json.ts';
import type { SchoolLevel } from '../../lib/neis/neisCheck.ts';
import { parseStandards, resultTexts, textList, type Standard } from '../subject-learning/subjectLearning.ts';
import { allowsForeign, repairDraft, type Generate, type RepairMetrics } from '../../lib/neis/repair.ts';
import {
  DEFAULT_SOURCE, EVIDENCE, PROMPT_END, PROMPT_EVIDENCE, PROMPT_FIELD_FALLBACK, PROMPT_FIELDS, PROMPT_HEAD, PROMPT_RULES,
  RECORD_TYPES,
} from './texts.ts';

export interface EvidenceRow {
  source: string;
  achievementCode: string;
  achievementText: string;
  level: string;
  levelDescriptor: string;
  note: string;
  metric: string;
}

export function emptyRow(source: string = DEFAULT_SOURCE): EvidenceRow {
  return { source, achievementCode: '', achievementText: '', level: '', levelDescriptor: '', note: '', metric: '' };
}

/** A row counts when it has a note, a standard text or a standard code. */
export function rowCounts(row: EvidenceRow): boolean {
  return row.note.trim() !== '' || row.achievementText !== '' || row.achievementCode !== '';
}

export function evidenceSummary(row: EvidenceRow): string {
  return [
    row.achievementCode,
    row.achievementText,
    row.level === '' ? '' : `성취수준 ${row.level}`,
    row.levelDescriptor === '' ? '' : `(평가기준: ${row.levelDescriptor})`,
    row.note,
    row.metric === '' ? '' : `(${row.metric})`,
  ]
    .filter((part) => part !== '')
    .join(' · ');
}

export function recordTypesFor(level: SchoolLevel | null): { value: string; label: string }[] {
  return RECORD_TYPES.filter((type) => type.middleOnly !== true || level === '중');
}

export function evidencePrompt(recordType: string, rows: readonly EvidenceRow[]): string {
  const field = Object.hasOwn(PROMPT_FIELDS, recordType) ? (PROMPT_FIELDS[recordType] ?? PROMPT_FIELD_FALLBACK) : PROMPT_FIELD_FALLBACK;
  return [
    PROMPT_HEAD(field),
    '',
    PROMPT_EVIDENCE,
    ...rows.map((row, index) => `[${String(index + 1)}] ${evidenceSummary(row)}`),
    '',
    ...PROMPT_RULES,
    '',
    PROMPT_END,
  ].join('\n');
}

// ---------------------------------------------------------------------------------------------------
// Citation map

export interface CitedSentence {
  text: string;
  /** Zero-based indexes of the evidence rows the sentence cites, in order of first citation. */
  cites: number[];
  /** Numbers in square brackets that name no evidence row (such as [5] with two rows). */
  unknown: number[];
}

export interface CitationMap {
  sentences: CitedSentence[];
  usedInputIdx: number[];
  uncitedCount: number;
  emptiness: number;
}

const CITATION = /\[(\d+)\]/g;

export function splitCitedSentences(text: string): string[] {
  return text
    .split(/(?<=[.!?。])\s+|\n/)
    .map((piece) => piece.trim())
    .filter((piece) => piece !== '');
}

function withoutCitations(text: string): string {
  return text.replace(CITATION, '').replace(/[ \t]+/g, ' ').trim();
}

export function citationMap(text: string, rowCount: number): CitationMap {
  const sentences = splitCitedSentences(text).map((sentence) => {
    const cites: number[] = [];
    const unknown: number[] = [];
    for (const match of sentence.matchAll(CITATION)) {
      const k = Number(match[1]);
      if (k >= 1 && k <= rowCount) {
        if (!cites.includes(k - 1)) cites.push(k - 1);
      } else if (!unknown.includes(k)) {
        unknown.push(k);
      }
    }
    return { text: withoutCitations(sentence), cites, unknown };
  });
  const used = [...new Set(sentences.flatMap((sentence) => sentence.cites))].sort((a, b) => a - b);
  const uncitedCount = sentences.filter((sentence) => sentence.cites.length === 0).length;
  return { sentences, usedInputIdx: used, uncitedCount, emptiness: uncitedCount / Math.max(1, sentences.length) };
}

/** The answer without its citation marks, as the repair loop gets it. */
export function stripCitations(text: string): string {
  return withoutCitations(text);
}

export type Tone = 'good' | 'warn' | 'bad';

export function emptinessTone(emptiness: number): Tone {
  if (emptiness <= 0.2) return 'good';
  if (emptiness <= 0.5) return 'warn';
  return 'bad';
}

// ---------------------------------------------------------------------------------------------------
// Draft results and their signals

export interface Similarity {
  maxSimilarity: number;
  peerIndex: number;
  individuality: number;
  highOverlap: boolean;
}

export function parseSimilarity(value: unknown): Similarity | null {
  const parsed = jsonValue(value);
  if (!isRecord(parsed) || typeof parsed.max_similarity !== 'number') return null;
  return {
    maxSimilarity: parsed.max_similarity,
    peerIndex: numberOf(parsed, 'peer_index'),
    individuality: numberOf(parsed, 'individuality'),
    highOverlap: parsed.high_overlap === true,
  };
}

export interface DraftResult {
  text: string;
  map: CitationMap;
  attempts: number;
  remainingIssues: string[];
  repairMetrics: RepairMetrics;
  similarity: Similarity | null;
  accepted: boolean;
  /** The rows the model was given, in prompt order: what the citation numbers refer to. */
  evidence: EvidenceRow[];
}

export interface Signals {
  count: number;
  tone: Tone;
  needsReview: boolean;
}

export function reviewSignals(result: DraftResult): Signals {
  const issues = result.remainingIssues.length > 0;
  const damaged = result.repairMetrics.damaged;
  const overlap = result.similarity?.highOverlap === true;
  const empty = emptinessTone(result.map.emptiness);
  const count = [issues, damaged, overlap, empty !== 'good'].filter(Boolean).length;
  const retention = result.repairMetrics.retentionRatio;
  const tone: Tone =
    issues || overlap || empty === 'bad' || (damaged && retention < 0.85)
      ? 'bad'
      : damaged || empty === 'warn' || (result.similarity?.maxSimilarity ?? 0) > 0.4
        ? 'warn'
        : 'good';
  return { count, tone, needsReview: issues || overlap || empty === 'bad' };
}

export const percent = (ratio: number): number => Math.round(ratio * 100);

export function similarityTone(similarity: Similarity): Tone {
  if (similarity.highOverlap) return 'bad';
  return similarity.maxSimilarity > 0.4 ? 'warn' : 'good';
}

export function lossTone(metrics: RepairMetrics): Tone {
  return metrics.retentionRatio < 0.85 ? 'bad' : 'warn';
}

/** The warning line of a text the local repair cut down; null when it was not. */
export function lossLine(metrics: RepairMetrics): string | null {
  if (!metrics.damaged) return null;
  const dropped = metrics.droppedForeign + metrics.droppedForbidden + metrics.droppedNominalize + metrics.droppedByteLimit;
  let line = EVIDENCE.shrunk(100 - percent(metrics.retentionRatio));
  if (dropped > 0) {
    line += ` (${EVIDENCE.droppedSentences(dropped)}`;
    if (metrics.hardTruncatedBytes > 0) line += `, ${EVIDENCE.cutBytes(metrics.hardTruncatedBytes)}`;
    line += ')';
  } else if (metrics.hardTruncatedBytes > 0) {
    line += ` (${EVIDENCE.cutBytes(metrics.hardTruncatedBytes)})`;
  }
  return line + EVIDENCE.lossAdvice;
}

/** The issues line: the first three joined, "…" when there are more. */
export function issuesLine(issues: readonly string[]): string | null {
  if (issues.length === 0) return null;
  return `⚠ ${issues.slice(0, 3).join(' · ')}${issues.length > 3 ? ' …' : ''}${EVIDENCE.issuesNote}`;
}

/** "[k] " and the first 30 characters of each cited row's summary, joined by " / ". */
export function citedRowsLine(cites: readonly number[], rows: readonly EvidenceRow[]): string {
  return cites
    .map((index) => {
      const row = rows[index];
      const summary = row === undefined ? '' : Array.from(evidenceSummary(row)).slice(0, 30).join('');
      return `[${String(index + 1)}] ${summary}`;
    })
    .join(' / ');
}

// ---------------------------------------------------------------------------------------------------
// Standards

// The standards and stored results are read as the subject screen reads them.
export { parseStandards, resultTexts, textList, type Standard };

export interface Level {
  level: string;
  descriptor: string;
}

export function parseLevels(value: unknown): Level[] {
  return jsonList(value).map((entry) => ({ level: textOf(entry, 'level'), descriptor: textOf(entry, 'descriptor') }));
}

/** The school kind the standards are read for: grades 1–6 primary, 7–9 middle, otherwise high (grade 1 when none). */
export function schoolKindOf(grade: number): string {
  const known = grade > 0 ? grade : 1;
  if (known <= 6) return '초등학교';
  if (known <= 9) return '중학교';
  return '고등학교';
}

/** The standards whose subject contains the typed subject, or all when none is typed. */
export function offeredStandards(standards: readonly Standard[], subject: string): Standard[] {
  const wanted = subject.trim();
  return wanted === '' ? [...standards] : standards.filter((standard) => standard.subject.includes(wanted));
}

export function standardOption(standard: Standard): string {
  return `[${standard.code}] ${Array.from(standard.content).slice(0, 40).join('')}`;
}

function words(text: string): Set<string> {
  return new Set(text.match(/[가-힣A-Za-z0-9]{2,}/g) ?? []);
}

/** Up to three standards sharing words with the note, most shared first; none for a note under 2 characters. */
export function recommendStandards(note: string, standards: readonly Standard[]): Standard[] {
  if (Array.from(note.trim()).length < 2) return [];
  const noted = words(note);
  if (noted.size === 0) return [];
  return standards
    .map((standard) => {
      const own = words(`${standard.area} ${standard.content}`);
      let shared = 0;
      for (const word of noted) if (own.has(word)) shared += 1;
      return { standard, shared };
    })
    .filter((entry) => entry.shared > 0)
    .sort((a, b) => b.shared - a.shared)
    .slice(0, 3)
    .map((entry) => entry.standard);
}

// ---------------------------------------------------------------------------------------------------
// Evidence from the performance-assessment grading

export type PerformanceFill =
  | { kind: 'error'; message: string }
  | { kind: 'info'; message: string }
  | { kind: 'added'; row: EvidenceRow; subject: string | null };

export function rowFromPerformance(store: string | null, studentId: string, typedSubject: string): PerformanceFill {
  if (studentId === '') return { kind: 'error', message: EVIDENCE.pickStudentFirst };
  const all = jsonValue(store);
  if (!isRecord(all) || Object.keys(all).length === 0) return { kind: 'info', message: EVIDENCE.noPerformanceResults };
  const mine = all[studentId];
  if (!isRecord(mine)) return { kind: 'info', message: EVIDENCE.noPerformanceForStudent };
  const items = (Array.isArray(mine.items) ? mine.items : [])
    .map((item) => (typeof item === 'string' ? item : textOf(item, 'name') || textOf(item, 'item') || textOf(item, 'label')))
    .filter((item) => item.trim() !== '');
  const joined = [textOf(mine, 'feedback'), ...items].filter((part) => part.trim() !== '').join(' / ');
  const title = textOf(mine, 'title');
  const note = joined !== '' ? Array.from(joined).slice(0, 500).join('') : title !== '' ? title : EVIDENCE.performanceFallback;
  const score = mine.score;
  const hasScore = (typeof score === 'number' && Number.isFinite(score)) || (typeof score === 'string' && score.trim() !== '');
  const subject = textOf(mine, 'subject');
  return {
    kind: 'added',
    row: { ...emptyRow('수행평가'), note, metric: hasScore ? `점수 ${String(score)}` : '' },
    subject: subject !== '' && typedSubject.trim() === '' ? subject : null,
  };
}

// ---------------------------------------------------------------------------------------------------
// Drafting one student

export interface DraftRequest {
  recordType: string;
  subject: string;
  level: SchoolLevel | null;
  model: string;
  rows: readonly EvidenceRow[];
}

export interface DraftDeps {
  generate: Generate;
  /** The student's roles and activities texts for the autonomous-activity type. */
  rolesText: () => Promise<string>;
  activitiesText: () => Promise<string>;
  /** The texts the draft is compared with. */
  peers: () => Promise<string[]>;
  similarity: (text: string, peers: readonly string[]) => Promise<Similarity | null>;
  shouldStop?: () => boolean;
  recordSample?: (sample: Record<string, unknown>) => void;
}

async function quietly(read: () => Promise<string>): Promise<string> {
  try {
    return await read();
  } catch {
    return '';
  }
}

/** The rows the prompt gets: for the autonomous type the student's roles and activities go first. */
export async function promptRows(request: DraftRequest, deps: DraftDeps): Promise<EvidenceRow[]> {
  if (request.recordType !== 'autonomy') return [...request.rows];
  const [roles, activities] = await Promise.all([quietly(deps.rolesText), quietly(deps.activitiesText)]);
  const extra: EvidenceRow[] = [];
  if (roles.trim() !== '') extra.push({ ...emptyRow('활동기록'), note: `${EVIDENCE.rolesNote}${roles}` });
  if (activities.trim() !== '') extra.push({ ...emptyRow('활동기록'), note: `${EVIDENCE.activitiesNote}${activities}` });
  return [...extra, ...request.rows];
}

export async function draftStudent(request: DraftRequest, deps: DraftDeps): Promise<DraftResult> {
  const rows = await promptRows(request, deps);
  const raw = await deps.generate(evidencePrompt(request.recordType, rows));
  const map = citationMap(raw, rows.length);
  const repaired = await repairDraft(request.recordType, stripCitations(raw), deps.generate, {
    model: request.model,
    allowForeign: allowsForeign(request.subject),
    level: request.level,
    ...(deps.shouldStop === undefined ? {} : { shouldStop: deps.shouldStop }),
    ...(deps.recordSample === undefined ? {} : { recordSample: deps.recordSample }),
  });
  let similarity: Similarity | null = null;
  try {
    const peers = (await deps.peers()).filter((text) => text.trim() !== '');
    if (peers.length > 0) similarity = await deps.similarity(repaired.text, peers);
  } catch {
    similarity = null;
  }
  return {
    text: repaired.text,
    map,
    attempts: repaired.attempts,
    remainingIssues: repaired.remainingIssues,
    repairMetrics: repaired.repairMetrics,
    similarity,
    accepted: false,
    evidence: rows,
  };
}

/** The peers of a student: the other students' non-blank texts of the subject results, then the corpus texts. */
export function peerTexts(results: Readonly<Record<string, string>>, studentId: string, corpus: readonly string[]): string[] {
  return [
    ...Object.entries(results)
      .filter(([id, text]) => id !== studentId && text.trim() !== '')
      .map(([, text]) => text),
    ...corpus.filter((text) => text.trim() !== ''),
  ];
}

// ---------------------------------------------------------------------------------------------------
// Adoption

export interface AdoptionStore {
  readResults: () => Promise<Record<string, string>>;
  saveResults: (results: Record<string, string>) => Promise<void>;
  saveDraft: (studentId: string, recordType: string, area: string, text: string) => Promise<void>;
  /** The student's current behaviour opinion ("" when none). */
  currentOpinion: (studentId: string) => Promise<string>;
  keepOpinionHistory: (studentId: string, text: string) => Promise<void>;
  saveOpinion: (studentId: string, text: string) => Promise<void>;
}

/**
 * What one adopted text becomes: a NEIS draft of its type (of the subject for "subject"); a subject text
 * is also the student's subject result, and a behaviour text the student's current behaviour opinion,
 * the one it replaces kept in the history.
 */
async function stage(store: AdoptionStore, recordType: string, subject: string, studentId: string, text: string): Promise<void> {
  await store.saveDraft(studentId, recordType, recordType === 'subject' ? subject : '', text).catch(() => undefined);
  if (recordType === 'behavior') {
    const previous = await store.currentOpinion(studentId).catch(() => '');
    if (previous.trim() !== '' && previous !== text) await store.keepOpinionHistory(studentId, previous);
    await store.saveOpinion(studentId, text);
  }
}

export type Outcome = { ok: true; message: string } | { ok: false; kind: 'error' | 'warning'; message: string };

export async function adoptSingle(
  request: { recordType: string; subject: string; studentId: string; text: string; checked: boolean },
  store: AdoptionStore,
): Promise<Outcome> {
  const subject = request.subject.trim();
  if (subject === '') return { ok: false, kind: 'error', message: EVIDENCE.needSubject };
  if (!request.checked) return { ok: false, kind: 'warning', message: EVIDENCE.needCheck };
  if (request.recordType === 'subject') {
    const results = await store.readResults();
    await store.saveResults({ ...results, [request.studentId]: request.text });
  }
  await stage(store, request.recordType, subject, request.studentId, request.text);
  return { ok: true, message: EVIDENCE.saved };
}

export interface BatchEntry {
  studentId: string;
  result: DraftResult | null;
  checked: boolean;
}

export async function adoptBatch(
  request: { recordType: string; subject: string; entries: readonly BatchEntry[]; checked: boolean },
  store: AdoptionStore,
): Promise<Outcome & { adopted?: string[] }> {
  const subject = request.subject.trim();
  if (request.recordType === 'subject' && subject === '') return { ok: false, kind: 'error', message: EVIDENCE.needSubject };
  const drafted = request.entries.filter((entry): entry is BatchEntry & { result: DraftResult } => entry.result !== null);
  if (drafted.length === 0) return { ok: false, kind: 'error', message: EVIDENCE.batchNoDrafts };
  const unchecked = drafted.filter((entry) => reviewSignals(entry.result).needsReview && !entry.checked).length;
  if (unchecked > 0) return { ok: false, kind: 'error', message: EVIDENCE.batchNeedsReview(unchecked) };
  if (!request.checked) return { ok: false, kind: 'warning', message: EVIDENCE.batchNeedCheck };
  const keepResults = request.recordType === 'subject' && subject !== '';
  const results = keepResults ? { ...(await store.readResults()) } : {};
  for (const entry of drafted) {
    await stage(store, request.recordType, subject, entry.studentId, entry.result.text);
    if (keepResults) results[entry.studentId] = entry.result.text;
  }
  if (keepResults) await store.saveResults(results);
  return { ok: true, message: EVIDENCE.batchAdopted(drafted.length), adopted: drafted.map((entry) => entry.studentId) };
}

// ---------------------------------------------------------------------------------------------------
// Batch drafting

export interface BatchNote {
  studentId: string;
  note: string;
  metric: string;
}

export interface BatchRunDeps {
  draft: (studentId: string, rows: EvidenceRow[]) => Promise<DraftResult>;
  shouldStop: () => boolean;
  progress: (done: number, total: number) => void;
  done: (studentId: string, result: DraftResult) => void;
}

/** Drafts the students with a note one after another; a stop is seen between students. */
export async function runBatchDrafts(notes: readonly BatchNote[], deps: BatchRunDeps): Promise<{ failed: number; drafted: number }> {
  const wanted = notes.filter((entry) => entry.note.trim() !== '');
  let failed = 0;
  let drafted = 0;
  for (const [index, entry] of wanted.entries()) {
    if (deps.shouldStop()) break;
    deps.progress(index, wanted.length);
    const row: EvidenceRow = { ...emptyRow('관찰메모'), note: entry.note.trim(), metric: entry.metric.trim() };
    try {
      deps.done(entry.studentId, await deps.draft(entry.studentId, [row]));
      drafted += 1;
    } catch {
      failed += 1;
    }
    deps.progress(index + 1, wanted.length);
  }
  return { failed, drafted };
}
