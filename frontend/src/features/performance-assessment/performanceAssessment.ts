// The performance-assessment screen's logic: the current plan and what an upload makes of it, the stored
// plans and evaluations, the two local-storage entries other screens read, the grading prompt and the
// reading of the model's answer, the sample plans, the worksheet file and publishing on the student web site.
import { isRecord, numberOf, textOf } from '../../lib/errors.ts';
import { jsonList, jsonValue } from '../../lib/json.ts';
import type { Student } from '../behavior-opinion/behaviorOpinion.ts';
import { extractCriteriaItems, type PlanDraft } from './planParser.ts';
import {
  DEFAULT_PERIODS, DEFAULT_PLAN, DEFAULT_SUBJECTS, GRADING_PROMPT, PERF, SAMPLE_ANSWER_EVEN, SAMPLE_ANSWER_ODD,
  type SamplePlan,
} from './texts.ts';

export type Tab = 'plan' | 'records' | 'deploy';

/** The tab a page id opens the screen on. */
export function tabOfPage(page: string): Tab {
  if (page === 'performance-plan-records') return 'records';
  if (page === 'performance-plan-deploy') return 'deploy';
  return 'plan';
}

export interface CurrentPlan {
  subject: string;
  title: string;
  evalDate: string;
  criteria: string;
  questions: string;
  items: string[];
}

export function initialPlan(): CurrentPlan {
  return { ...DEFAULT_PLAN, items: [...DEFAULT_PLAN.items] };
}

/** The plan after an upload: each of subject, title, questions and criteria only when recognised, the date always. */
export function planAfterUpload(current: CurrentPlan, draft: PlanDraft): CurrentPlan {
  return {
    subject: draft.subject !== '' ? draft.subject : current.subject,
    title: draft.title !== '' ? draft.title : current.title,
    evalDate: draft.evalDate,
    questions: draft.questions !== '' ? draft.questions : current.questions,
    criteria: draft.criteria !== '' ? draft.criteria : current.criteria,
    items: draft.items.length > 0 ? [...draft.items] : current.items,
  };
}

/** The toast after an upload whose first assessment has `date`, with `count` assessments recognised. */
export function uploadToast(date: string, count: number): string {
  const suffix = count > 1 ? PERF.analysedCount(count) : '';
  return date !== '' ? `${PERF.analysedWithDate(date)}${suffix}` : `${PERF.analysed}${suffix}${PERF.analysedNoDate}`;
}

/** The trimmed non-empty lines of the document. */
export function documentLines(plain: string): string[] {
  return plain.split('\n').map((line) => line.trim()).filter((line) => line !== '');
}

/** The selected lines, in document order, appended on a new line of `text`. */
export function appendSelected(text: string, lines: readonly string[], selected: ReadonlySet<number>): string {
  const picked = lines.filter((_, index) => selected.has(index)).join('\n');
  if (picked === '') return text;
  return text === '' ? picked : `${text}\n${picked}`;
}

/** The subjects of the recognised assessments, each once, in order. */
export function draftSubjects(drafts: readonly PlanDraft[]): string[] {
  return [...new Set(drafts.map((draft) => draft.subject).filter((subject) => subject !== ''))];
}

// ---- Stored plans and evaluations -------------------------------------------------------------------

export interface PerfPlan {
  id: string;
  subject: string;
  title: string;
  evalDate: string;
  criteria: string;
  questions: string;
  createdAt: string;
}

export function parsePerfPlans(value: unknown): PerfPlan[] {
  return jsonList(value)
    .filter(isRecord)
    .map((entry) => ({
      id: textOf(entry, 'id'),
      subject: textOf(entry, 'subject'),
      title: textOf(entry, 'title'),
      evalDate: textOf(entry, 'eval_date'),
      criteria: textOf(entry, 'criteria'),
      questions: textOf(entry, 'questions'),
      createdAt: textOf(entry, 'created_at'),
    }))
    .filter((plan) => plan.id !== '');
}

export function planLabel(plan: Pick<PerfPlan, 'subject' | 'title'>): string {
  return `[${plan.subject !== '' ? plan.subject : PERF.noSubject}] ${plan.title !== '' ? plan.title : PERF.noTitle}`;
}

export interface EvalRecord {
  id: string;
  studentId: string;
  subject: string;
  evaluationType: string;
  score: number;
  grade: string;
  period: string;
  feedback: string;
  createdAt: string;
}

export function parseEvalRecords(value: unknown): EvalRecord[] {
  return jsonList(value)
    .filter(isRecord)
    .map((entry) => ({
      id: textOf(entry, 'id'),
      studentId: textOf(entry, 'student_id'),
      subject: textOf(entry, 'subject'),
      evaluationType: textOf(entry, 'evaluation_type'),
      score: numberOf(entry, 'score'),
      grade: textOf(entry, 'grade'),
      period: textOf(entry, 'period'),
      feedback: textOf(entry, 'feedback'),
      createdAt: textOf(entry, 'created_at'),
    }))
    .filter((record) => record.id !== '');
}

/** The student column of the evaluations table: number and name, or a note for a student outside the roster. */
export function studentCell(studentId: string, students: readonly Student[]): string {
  const student = students.find((entry) => entry.id === studentId);
  return student === undefined ? PERF.otherClass : PERF.studentCell(student.number, student.name);
}

/** The date part of a creation time. */
export function datePart(time: string): string {
  return time.split('T')[0] ?? '';
}

/** The records tab's subjects: those of the stored plans, or the default list. */
export function recordSubjects(plans: readonly PerfPlan[]): string[] {
  const subjects = [...new Set(plans.map((plan) => plan.subject).filter((subject) => subject !== ''))];
  return subjects.length > 0 ? subjects : [...DEFAULT_SUBJECTS];
}

/** The periods offered for a subject: the dates of its plans, or the default list. */
export function recordPeriods(plans: readonly PerfPlan[], subject: string): string[] {
  const dates = [...new Set(plans.filter((plan) => plan.subject === subject).map((plan) => plan.evalDate).filter((date) => date !== ''))];
  return dates.length > 0 ? dates : [...DEFAULT_PERIODS];
}

/** The assessment name and period a subject's first stored plan gives the records tab, if it has one. */
export function recordDefaults(plans: readonly PerfPlan[], subject: string): { name: string; period: string } | null {
  const first = plans.find((plan) => plan.subject === subject);
  return first === undefined ? null : { name: first.title, period: first.evalDate };
}

/** The plan of the subject with the chosen period, else the subject's first plan. */
export function recordPlan(plans: readonly PerfPlan[], subject: string, period: string): PerfPlan | undefined {
  const mine = plans.filter((plan) => plan.subject === subject);
  return mine.find((plan) => period !== '' && plan.evalDate === period) ?? mine[0];
}

/** A typed score as stored: its leading integer, or 0. */
export function scoreValue(text: string): number {
  const value = Number.parseInt(text.trim(), 10);
  return Number.isFinite(value) ? value : 0;
}

export interface EvaluationToSave {
  studentId: string;
  score: number;
  feedback: string;
}

/** The students whose score field is not blank, with their score and feedback. */
export function typedScores(
  students: readonly Student[],
  scores: Readonly<Record<string, string>>,
  feedbacks: Readonly<Record<string, string>>,
): EvaluationToSave[] {
  return students
    .filter((student) => (scores[student.id] ?? '').trim() !== '')
    .map((student) => ({ studentId: student.id, score: scoreValue(scores[student.id] ?? ''), feedback: feedbacks[student.id] ?? '' }));
}

// ---- Grading ----------------------------------------------------------------------------------------

export interface Grading {
  answer: string;
  score: string;
  feedback: string;
  graded: boolean;
}

export function sampleAnswer(number: number): string {
  return number % 2 === 0 ? SAMPLE_ANSWER_EVEN : SAMPLE_ANSWER_ODD;
}

export function initialGrading(student: Student): Grading {
  return { answer: sampleAnswer(student.number), score: '', feedback: '', graded: false };
}

/** The graded students with a score, as the records tab saves them. */
export function gradedScores(students: readonly Student[], grading: Readonly<Record<string, Grading>>): EvaluationToSave[] {
  return students.flatMap((student) => {
    const entry = grading[student.id];
    if (entry === undefined || !entry.graded || entry.score.trim() === '') return [];
    return [{ studentId: student.id, score: scoreValue(entry.score), feedback: entry.feedback }];
  });
}

export type CriterionMode = 'custom' | 'prompt';

export interface GradingRequest {
  plan: Pick<CurrentPlan, 'title' | 'questions' | 'criteria'>;
  mode: CriterionMode;
  criterion: string;
  answer: string;
}

export function gradingPrompt(request: GradingRequest): string {
  const P = GRADING_PROMPT;
  const criterionLine = `${request.mode === 'custom' ? P.customCriterion : P.promptCriterion}${request.criterion}`;
  return [
    P.intro,
    '',
    P.infoHead,
    `${P.title}${request.plan.title}`,
    `${P.questions}${request.plan.questions}`,
    P.criteriaHead,
    request.plan.criteria,
    criterionLine,
    '',
    P.answerHead,
    `"${request.answer}"`,
    '',
    P.rulesHead,
    ...P.rules,
    '',
    P.end,
  ].join('\n');
}

export type GradingOutcome = { ok: true; score: number; feedback: string } | { ok: false; error: string };

const SCORE = /\[점수\]\s*<?\s*(\d+)/u;
const FEEDBACK = /\[피드백\]\s*<?\s*([^>]*)/u;

/**
 * The score and feedback of a grading answer. An answer without a score, or with one outside 0 to 100,
 * grades nothing: a made-up score could end up in a student's record.
 */
export function parseGradingAnswer(answer: string): GradingOutcome {
  const digits = SCORE.exec(answer)?.[1];
  if (digits === undefined) return { ok: false, error: PERF.noScoreInAnswer };
  const score = Number.parseInt(digits, 10);
  if (score > 100) return { ok: false, error: PERF.scoreOutOfRange(score) };
  const named = FEEDBACK.exec(answer)?.[1];
  const feedback = named !== undefined ? named.trim() : answer.replace(/\[점수\]|\[피드백\]/gu, '').trim();
  return { ok: true, score, feedback };
}

// ---- Local storage read by the other record screens ----------------------------------------------------

export const PLAN_STORE_KEY = 'perf_plan_store';
export const AUTOGRADE_KEY = 'perf_autograde_results';

function storedObject(text: string | null): Record<string, unknown> {
  const parsed = jsonValue(text ?? '');
  return isRecord(parsed) ? parsed : {};
}

/** The plan store with the current plan written under its subject. */
export function withPlanStored(storeText: string | null, plan: CurrentPlan, at: string): string {
  const store = storedObject(storeText);
  store[plan.subject] = {
    subject: plan.subject,
    title: plan.title,
    evalDate: plan.evalDate,
    criteria: plan.criteria,
    questions: plan.questions,
    items: plan.items,
    at,
  };
  return JSON.stringify(store);
}

export interface AutogradeResult {
  subject: string;
  title: string;
  score: number;
  feedback: string;
  criteria: string;
  items: string[];
  at: string;
}

/** The grading results with one student's result written. */
export function withAutogradeResult(storeText: string | null, studentId: string, result: AutogradeResult): string {
  const store = storedObject(storeText);
  store[studentId] = result;
  return JSON.stringify(store);
}

// ---- Sample plans and the worksheet file ------------------------------------------------------------------

export function searchSamples(samples: readonly SamplePlan[], query: string): SamplePlan[] {
  const needle = query.trim();
  if (needle === '') return [...samples];
  return samples.filter((sample) => [sample.school, sample.title, sample.subject].some((field) => field.includes(needle)));
}

export function planFromSample(sample: SamplePlan): CurrentPlan {
  return {
    subject: sample.subject,
    title: sample.title,
    evalDate: '',
    criteria: sample.criteria,
    questions: sample.question,
    items: extractCriteriaItems(sample.criteria),
  };
}

export function worksheetFileName(plan: Pick<CurrentPlan, 'title'>): string {
  return `${plan.title}_수행평가지.txt`;
}

export function worksheetText(plan: CurrentPlan): string {
  return [
    '[수행평가지]',
    '',
    `과목: ${plan.subject}`,
    `평가명: ${plan.title}`,
    '',
    `문항: ${plan.questions}`,
    '',
    '[채점기준]',
    plan.criteria,
  ].join('\n');
}

// ---- Publishing on the student web site -------------------------------------------------------------------

export interface AssignmentBody {
  title: string;
  description: string;
  activity_type: 'assessment';
  files: never[];
  questions_json: string;
}

export function assignmentBody(plan: CurrentPlan): AssignmentBody {
  const items = plan.items.map((item, index) => `${String(index + 1)}. ${item}`);
  return {
    title: plan.title !== '' ? plan.title : '수행평가',
    description: [`[과목] ${plan.subject}`, `[문항] ${plan.questions}`, '[평가 항목]', ...items].join('\n'),
    activity_type: 'assessment',
    files: [],
    questions_json: JSON.stringify([
      { id: 'q1', type: 'long', page: 1, prompt: plan.questions !== '' ? plan.questions : '서술하시오.', points: 100 },
    ]),
  };
}

export type StudentWebFetch = (path: string, init?: RequestInit) => Promise<Response>;

/**
 * What this screen remembers of its publishing: the draft created for a body whose publish call failed
 * (a retry publishes that draft instead of creating another) and the bodies already published.
 */
export interface PublishMemory {
  drafts: Map<string, string>;
  published: Set<string>;
}

export function newPublishMemory(): PublishMemory {
  return { drafts: new Map(), published: new Set() };
}

export type PublishOutcome = 'published' | 'already';

/** A failure whose message is the teacher's; any other (a refused connection) shows the general one. */
export class PublishError extends Error {}

export function publishErrorText(error: unknown): string {
  return error instanceof PublishError ? error.message : PERF.publishFailed;
}

function failIfRefused(response: Response, otherwise: string): void {
  if (response.status === 401) throw new PublishError(PERF.publishUnauthorized);
  if (!response.ok) throw new PublishError(otherwise);
}

/**
 * Creates the assessment on the student web site and publishes it, once per plan content: a plan already
 * published is not sent again, and a draft whose publish failed is published on the next try.
 */
export async function publishAssessment(send: StudentWebFetch, plan: CurrentPlan, memory: PublishMemory): Promise<PublishOutcome> {
  const body = assignmentBody(plan);
  const key = JSON.stringify(body);
  if (memory.published.has(key)) return 'already';
  let id = memory.drafts.get(key);
  if (id === undefined) {
    const created = await send('/api/assignments', { method: 'POST', body: key });
    failIfRefused(created, PERF.publishDraftFailed);
    const answer: unknown = await created.json().catch(() => null);
    const given = isRecord(answer) ? answer.id : undefined;
    id = typeof given === 'string' || typeof given === 'number' ? String(given) : '';
    if (id === '') throw new PublishError(PERF.publishDraftFailed);
    memory.drafts.set(key, id);
  }
  const published = await send(`/api/assignments/${encodeURIComponent(id)}/publish`, {
    method: 'POST',
    body: JSON.stringify({ publish: true }),
  });
  failIfRefused(published, PERF.publishPublishFailed);
  memory.drafts.delete(key);
  memory.published.add(key);
  return 'published';
}
