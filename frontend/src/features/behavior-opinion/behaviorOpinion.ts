// The behaviour-opinion screen's logic: reading the core's answers, building the student data and the
// prompt, and the class-wide drafting run with its collaborators injected.
import { isRecord, numberOf, textOf } from '../../lib/errors.ts';
import { neisLimitPrompt, type SchoolLevel } from '../../lib/neis/neisCheck.ts';
import { generateAndRepair, type Generate } from '../../lib/neis/repair.ts';
import { OPINION, PROMPT_END, PROMPT_HEAD, PROMPT_TAIL_HEAD } from './texts.ts';
import { jsonList, jsonValue } from '../../lib/json.ts';

export interface Student {
  id: string;
  number: number;
  name: string;
  grade: number;
  classNum: number;
}

export interface HistoryEntry {
  id: string;
  content: string;
  createdAt: string;
}

export interface Counseling {
  date: string;
  type: string;
  content: string;
}

export interface Evaluation {
  studentId: string;
  subject: string;
  evaluationType: string;
  score: number;
  feedback: string;
}

export function parseStudents(value: unknown): Student[] {
  return jsonList(value)
    .filter(isRecord)
    .map((entry) => ({
      id: textOf(entry, 'id'),
      number: numberOf(entry, 'number'),
      name: textOf(entry, 'name'),
      grade: numberOf(entry, 'grade'),
      classNum: numberOf(entry, 'class_num'),
    }))
    .filter((student) => student.id !== '');
}

export function parseOpinions(value: unknown): Record<string, string> {
  const opinions: Record<string, string> = {};
  for (const entry of jsonList(value)) {
    const id = textOf(entry, 'student_id');
    if (id !== '') opinions[id] = textOf(entry, 'content');
  }
  return opinions;
}

export function parseHistories(value: unknown): HistoryEntry[] {
  return jsonList(value)
    .map((entry) => ({ id: textOf(entry, 'id'), content: textOf(entry, 'content'), createdAt: textOf(entry, 'created_at') }))
    .filter((entry) => entry.id !== '')
    .sort((a, b) => Date.parse(b.createdAt || '0') - Date.parse(a.createdAt || '0'));
}

export function parseCounseling(value: unknown): Counseling[] {
  return jsonList(value).map((entry) => ({ date: textOf(entry, 'date'), type: textOf(entry, 'type'), content: textOf(entry, 'content') }));
}

export function parseEvaluations(value: unknown): Evaluation[] {
  return jsonList(value).map((entry) => ({
    studentId: textOf(entry, 'student_id'),
    subject: textOf(entry, 'subject'),
    evaluationType: textOf(entry, 'evaluation_type'),
    score: numberOf(entry, 'score'),
    feedback: textOf(entry, 'feedback'),
  }));
}

/** Subject texts per student id out of the class's subject results. */
export function subjectTextsOf(value: unknown, studentId: string): { subject: string; text: string }[] {
  const found: { subject: string; text: string }[] = [];
  for (const entry of jsonList(value)) {
    const results = jsonValue(isRecord(entry) ? entry.results_json : null);
    if (!isRecord(results)) continue;
    const text = results[studentId];
    if (typeof text === 'string' && text.trim() !== '') found.push({ subject: textOf(entry, 'subject'), text });
  }
  return found;
}

const LIFE_PREFIX = '[생활] ';

export interface StudentFacts {
  counseling: Counseling[];
  evaluations: Evaluation[];
  subjects: { subject: string; text: string }[];
}

function joined(items: string[]): string {
  return items.length === 0 ? '없음' : items.join(' | ');
}

export function studentData(student: Student, facts: StudentFacts): string {
  const day = (date: string) => date.split('T')[0] ?? '';
  const life = facts.counseling.filter((record) => record.type.startsWith(LIFE_PREFIX));
  const others = facts.counseling.filter((record) => !record.type.startsWith(LIFE_PREFIX));
  return [
    `[${String(student.number)}번 ${student.name} 학생]`,
    `- 상담 기록: ${joined(others.map((record) => `${day(record.date)} [${record.type || '일반'}] 내용: ${record.content}`))}`,
    `- 생활 기록 (행동특성 영역 최우선 반영 요망): ${joined(life.map((record) => `${day(record.date)} [${record.type.slice(LIFE_PREFIX.length)}] 내용: ${record.content}`))}`,
    `- 평가 기록 (종합의견 영역 최우선 반영 요망): ${joined(
      facts.evaluations
        .filter((evaluation) => evaluation.studentId === student.id)
        .map((evaluation) => `[${evaluation.evaluationType}] ${evaluation.subject} ${String(evaluation.score)}점 ${evaluation.feedback === '' ? '' : `- ${evaluation.feedback}`}`),
    )}`,
    `- 교과학습발달상황 (종합의견 영역 참고): ${joined(facts.subjects.map((entry) => `[${entry.subject}] ${entry.text}`))}`,
    '',
  ].join('\n');
}

export function opinionPrompt(level: SchoolLevel | null, data: string): string {
  return [...PROMPT_HEAD, neisLimitPrompt('behavior', level), '', PROMPT_TAIL_HEAD, data, '', PROMPT_END].join('\n');
}

export function generationErrorMessage(message: string): string {
  // A 404 comes from a server that is up but has no such route (an older school server, a wrong
  // address): waiting would not help, so it gets a message of its own.
  if (/\b404\b/.test(message)) return OPINION.missingRoute;
  return ['502', 'refused', 'HTTP ', 'connectex', 'network error'].some((part) => message.includes(part))
    ? OPINION.serverBusy
    : `${OPINION.generationError}${message}`;
}

/** Leaving a text box saves only a changed text. */
export function editNeedsSave(edited: string, current: string): boolean {
  return edited !== current;
}

export interface BatchDeps {
  level: SchoolLevel | null;
  model: string;
  generate: Generate;
  factsOf: (student: Student) => Promise<StudentFacts>;
  keepHistory: (student: Student, text: string) => Promise<void>;
  save: (student: Student, text: string) => Promise<void>;
  current: (student: Student) => string;
  shouldStop: () => boolean;
  progress: (index: number, student: Student) => void;
  warn: (message: string) => void;
}

export type BatchOutcome = { kind: 'done' } | { kind: 'cancelled' } | { kind: 'failed'; message: string };

/** Drafts every student in order; the first failure ends the run, cancelling starts no further student. */
export async function runBatch(students: readonly Student[], deps: BatchDeps): Promise<BatchOutcome> {
  for (const [index, student] of students.entries()) {
    if (deps.shouldStop()) return { kind: 'cancelled' };
    try {
      const current = deps.current(student).trim();
      if (current !== '') await deps.keepHistory(student, current);
      deps.progress(index, student);
      const facts = await deps.factsOf(student);
      const result = await generateAndRepair(opinionPrompt(deps.level, studentData(student, facts)), deps.generate, 'behavior', {
        studentName: student.name,
        level: deps.level,
        shouldStop: deps.shouldStop,
        model: deps.model,
      });
      if (result.remainingIssues.length > 0 && result.text !== '') deps.warn(OPINION.stillCheck(student.name, result.remainingIssues[0] ?? ''));
      if (result.repairMetrics.damaged) {
        deps.warn(OPINION.shrunk(student.name, 100 - Math.round(result.repairMetrics.retentionRatio * 100)));
      }
      if (result.text !== '') await deps.save(student, result.text);
    } catch (error) {
      // A cancel stops the model call in flight, which then fails: that is the cancel, not an error.
      if (deps.shouldStop()) return { kind: 'cancelled' };
      return { kind: 'failed', message: generationErrorMessage(error instanceof Error ? error.message : String(error)) };
    }
  }
  return deps.shouldStop() ? { kind: 'cancelled' } : { kind: 'done' };
}
