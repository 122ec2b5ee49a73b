// The curriculum screen's logic: the subject list, the form and the feedback text it stores, the split
// of a two-part text, the key-word prompts, the import of an automatic grading result and the
// evaluations read back from the store.
import { isRecord, numberOf, textOf } from '../../lib/errors.ts';
import { jsonList, jsonValue } from '../../lib/json.ts';
import {
  ACHIEVEMENT_MARK, BLEND_PROMPT, CURRICULUM, DEFAULT_ACHIEVEMENT, HIGH_SCHOOL_SUBJECTS, LOWER_PRIMARY_SUBJECTS,
  MIDDLE_PRIMARY_SUBJECTS, MIDDLE_SCHOOL_SUBJECTS, OTHER_SCHOOL_SUBJECTS, REMARKS_MARK, SEPARATE_PROMPT,
  UPPER_PRIMARY_SUBJECTS,
} from './texts.ts';

export type WriteMode = 'blend' | 'separate';
export type Grade = '' | '상' | '중' | '하';

export interface EvalForm {
  subject: string;
  title: string;
  score: string;
  grade: Grade;
  memo: string;
  achievement: string;
  feedback: string;
}

export const EMPTY_FORM: EvalForm = { subject: '국어', title: '', score: '', grade: '', memo: '', achievement: '', feedback: '' };

/** The subjects of the teacher's school (by its name) and grade. */
export const CURRICULUM_SUBJECTS = (schoolName: string, grade: number): readonly string[] => {
  if (schoolName.includes('초등')) {
    if (grade === 1 || grade === 2) return LOWER_PRIMARY_SUBJECTS;
    if (grade === 3 || grade === 4) return MIDDLE_PRIMARY_SUBJECTS;
    return UPPER_PRIMARY_SUBJECTS;
  }
  if (schoolName.includes('중학')) return MIDDLE_SCHOOL_SUBJECTS;
  if (schoolName.includes('고등')) return HIGH_SCHOOL_SUBJECTS;
  return OTHER_SCHOOL_SUBJECTS;
};

/** The list to offer: a subject the form holds (an imported one) stays choosable. */
export function subjectOptions(subjects: readonly string[], current: string): readonly string[] {
  return current === '' || subjects.includes(current) ? subjects : [...subjects, current];
}

/** The feedback text kept in the store for the form in this mode. */
export function storedFeedback(form: EvalForm, mode: WriteMode): string {
  if (mode === 'blend') return form.memo.trim();
  return `${ACHIEVEMENT_MARK} ${form.achievement.trim()} ${REMARKS_MARK} ${form.feedback.trim()}`;
}

export interface FeedbackParts {
  achievement: string;
  remarks: string;
}

function withoutMarks(text: string): string {
  return text.split(ACHIEVEMENT_MARK).join('').split(REMARKS_MARK).join('').trim();
}

/** Splits a two-part answer of the model; a missing achievement part gets the usual sentence. */
export function splitAiAnswer(answer: string): FeedbackParts {
  const parts = partsOf(answer);
  return {
    achievement: parts.achievement !== '' ? parts.achievement : DEFAULT_ACHIEVEMENT,
    remarks: parts.remarks !== '' ? parts.remarks : withoutMarks(answer),
  };
}

function partsOf(text: string): FeedbackParts {
  const start = text.indexOf(ACHIEVEMENT_MARK);
  const remarksAt = text.indexOf(REMARKS_MARK, start < 0 ? 0 : start);
  const achievement =
    start < 0 ? '' : text.slice(start + ACHIEVEMENT_MARK.length, remarksAt < 0 ? undefined : remarksAt).trim();
  const anyRemarks = text.indexOf(REMARKS_MARK);
  const remarks = anyRemarks < 0 ? '' : text.slice(anyRemarks + REMARKS_MARK.length).trim();
  return { achievement, remarks };
}

/**
 * A stored feedback holding both marks, as its two parts (as stored: an empty part stays empty, so the
 * list never shows a sentence the record does not hold); any other feedback is null.
 */
export function storedParts(feedback: string): FeedbackParts | null {
  if (!feedback.includes(ACHIEVEMENT_MARK) || !feedback.includes(REMARKS_MARK)) return null;
  return partsOf(feedback);
}

/** The key words sent to the model; blank ones are empty. */
export function keywordsOf(form: EvalForm, mode: WriteMode): string {
  if (mode === 'separate') return `성취수준 키워드: ${form.achievement}, 특이사항 키워드: ${form.feedback}`;
  return form.memo.trim();
}

/** Whether the sentence button may be pressed. */
export function canGenerate(form: EvalForm, mode: WriteMode, running: boolean): boolean {
  if (running) return false;
  if (mode === 'separate') return form.achievement.trim() !== '' || form.feedback.trim() !== '';
  return form.memo.trim() !== '';
}

export function sentencePrompt(mode: WriteMode, subject: string, title: string, keywords: string): string {
  const prompt = mode === 'separate' ? SEPARATE_PROMPT : BLEND_PROMPT;
  return [
    prompt.opening,
    '',
    '[입력 정보]',
    `- 과목: ${subject}`,
    `- 주제: ${title}`,
    `- 키워드(단어): ${keywords}`,
    '',
    ...prompt.rules,
    '',
    prompt.end,
  ].join('\n');
}

/** The form after the model's answer. */
export function formWithAnswer(form: EvalForm, mode: WriteMode, answer: string): EvalForm {
  if (mode === 'blend') return { ...form, memo: answer.trim() };
  const parts = splitAiAnswer(answer);
  return { ...form, achievement: parts.achievement, feedback: parts.remarks };
}

/** 90 and more "상", 70 and more "중", below that "하". */
export function gradeForScore(score: number): Grade {
  if (score >= 90) return '상';
  if (score >= 70) return '중';
  return '하';
}

export interface GradingResult {
  subject: string;
  title: string;
  /** The score as the grading gave it ("" when it gave none). */
  score: string;
  feedback: string;
  items: string[];
}

function scoreText(value: unknown): string {
  if (typeof value === 'number') return Number.isFinite(value) ? String(value) : '';
  return typeof value === 'string' ? value.trim() : '';
}

/** The automatic grading result of one student out of the kept results (a map by student id). */
export function gradingResultOf(store: unknown, studentId: string): GradingResult | null {
  const all = jsonValue(store);
  if (!isRecord(all)) return null;
  const entry = all[studentId];
  if (!isRecord(entry)) return null;
  const items = (Array.isArray(entry.items) ? entry.items : [])
    .map((item) => (typeof item === 'string' ? item : textOf(item, 'name')).trim())
    .filter((item) => item !== '');
  return {
    subject: textOf(entry, 'subject').trim(),
    title: textOf(entry, 'title').trim(),
    score: scoreText(entry.score),
    feedback: textOf(entry, 'feedback').trim(),
    items,
  };
}

/**
 * The form filled from a grading result: each of subject, title, score and feedback only when the
 * result has it; the grade follows the score (a result without a usable score keeps the form's grade,
 * no grade is made up).
 */
export function formFromGrading(form: EvalForm, result: GradingResult): EvalForm {
  const score = result.score === '' ? Number.NaN : Number(result.score);
  return {
    ...form,
    subject: result.subject !== '' ? result.subject : form.subject,
    title: result.title !== '' ? result.title : form.title,
    score: result.score !== '' ? result.score : form.score,
    grade: Number.isFinite(score) ? gradeForScore(score) : form.grade,
    memo: result.feedback !== '' ? result.feedback : form.memo,
    achievement: result.items.length > 0 ? `${CURRICULUM.importItems}${result.items.join(', ')}` : form.achievement,
  };
}

export type SaveCheck = { ok: true; title: string; score: number } | { ok: false; message: string };

/** The name and score to save, or why not. */
export function checkForSave(form: EvalForm): SaveCheck {
  const title = form.title.trim();
  const score = form.score.trim() === '' ? Number.NaN : Number(form.score);
  if (title === '' || !Number.isFinite(score)) return { ok: false, message: CURRICULUM.needTitleAndScore };
  return { ok: true, title, score: Math.round(score) };
}

export interface EvalRow {
  id: string;
  studentId: string;
  subject: string;
  title: string;
  score: number;
  grade: string;
  feedback: string;
  createdAt: string;
}

/** The store's evaluations of one student, in the store's order. */
export function evaluationsOf(value: unknown, studentId: string): EvalRow[] {
  return jsonList(value)
    .filter(isRecord)
    .map((entry) => ({
      id: textOf(entry, 'id'),
      studentId: textOf(entry, 'student_id'),
      subject: textOf(entry, 'subject'),
      title: textOf(entry, 'evaluation_type'),
      score: numberOf(entry, 'score'),
      grade: textOf(entry, 'grade'),
      feedback: textOf(entry, 'feedback'),
      createdAt: textOf(entry, 'created_at'),
    }))
    .filter((row) => row.id !== '' && row.studentId === studentId);
}

/** The creation time as a Korean local date; "" when it does not read. */
export function koreanDate(createdAt: string): string {
  const time = new Date(createdAt);
  return createdAt === '' || Number.isNaN(time.getTime()) ? '' : time.toLocaleDateString('ko-KR');
}

export function isGradeBadge(grade: string): grade is '상' | '중' | '하' {
  return grade === '상' || grade === '중' || grade === '하';
}
