import { useEffect, useState } from 'react';
import { AiNotice, StudentPickList } from '../../components/StudentPickList.tsx';
import { toast } from '../../components/toast.ts';
import { UsageHelpButton } from '../../components/UsageHelpButton.tsx';
import { endAiJob, startAiJob } from '../../lib/aiActivity.ts';
import { NO_LOCAL_MODEL_MESSAGE, routeAI } from '../../lib/aiRouting.ts';
import { call, has } from '../../lib/app.ts';
import { errorMessage } from '../../lib/errors.ts';
import { readLocal } from '../../lib/storage.ts';
import { useClassRoster } from '../../lib/useClassRoster.ts';
import type { Student } from '../behavior-opinion/behaviorOpinion.ts';
import {
  canGenerate, checkForSave, CURRICULUM_SUBJECTS, EMPTY_FORM, evaluationsOf, formFromGrading, formWithAnswer,
  gradingResultOf, isGradeBadge, keywordsOf, koreanDate, sentencePrompt, storedFeedback, storedParts, subjectOptions,
  type EvalForm, type EvalRow, type Grade, type WriteMode,
} from './curriculum.ts';
import { CURRICULUM } from './texts.ts';
import './curriculum.css';

export interface CurriculumUser {
  id?: string;
  school?: string;
  grade?: number;
  classNum?: number;
}

const GRADES: readonly Grade[] = ['상', '중', '하'];

/** One generation through the gateway, standard tier, as an evaluation task. */
async function generateSentence(model: string, prompt: string): Promise<string> {
  if (await has('GenerateAISyncTiered')) {
    const answer = await call<unknown>('GenerateAISyncTiered', model, prompt, 'standard', 'student_evaluation');
    return typeof answer === 'string' ? answer : '';
  }
  if (await has('GenerateAISync')) {
    const answer = await call<unknown>('GenerateAISync', model, prompt);
    return typeof answer === 'string' ? answer : '';
  }
  throw new Error(CURRICULUM.aiMissing);
}

export function CurriculumPage({ user }: { user: CurriculumUser }) {
  const known = (user.grade ?? 0) > 0 && (user.classNum ?? 0) > 0;
  const grade = known ? (user.grade ?? 0) : 0;
  const classNum = known ? (user.classNum ?? 0) : 0;
  const subjects = CURRICULUM_SUBJECTS(user.school ?? '', user.grade ?? 0);
  const { students, loading: loadingStudents } = useClassRoster(grade, classNum, user.id, '수행평가 기록 화면');
  const [selected, setSelected] = useState<Student | null>(null);
  const [rows, setRows] = useState<{ studentId: string; list: EvalRow[] } | null>(null);
  const [reads, setReads] = useState(0);
  const [formOpen, setFormOpen] = useState(false);
  const [form, setForm] = useState<EvalForm>(EMPTY_FORM);
  const [mode, setMode] = useState<WriteMode>('blend');
  const [saving, setSaving] = useState(false);
  const [generating, setGenerating] = useState(false);

  // The chosen student's evaluations, read again after each change (`reads` counts them).
  const selectedId = selected?.id ?? null;
  useEffect(() => {
    if (selectedId === null) return;
    const state = { live: true };
    call<unknown>('GetCurriculumEvaluations').then(
      (value) => {
        if (state.live) setRows({ studentId: selectedId, list: evaluationsOf(value, selectedId) });
      },
      (error: unknown) => {
        console.error('수행평가 기록 불러오기 실패', error);
        if (state.live) setRows({ studentId: selectedId, list: [] });
      },
    );
    return () => {
      state.live = false;
    };
  }, [selectedId, reads]);

  const shownRows = rows !== null && selectedId !== null && rows.studentId === selectedId ? rows.list : null;

  function choose(student: Student) {
    setSelected(student);
    resetForm();
  }

  function resetForm() {
    setFormOpen(false);
    setForm(EMPTY_FORM);
    setMode('blend');
  }

  function importGrading() {
    if (selected === null) {
      toast.error(CURRICULUM.importNoStudent);
      return;
    }
    const result = gradingResultOf(readLocal('perf_autograde_results'), selected.id);
    if (result === null) {
      toast.error(CURRICULUM.importNone);
      return;
    }
    setForm((old) => formFromGrading(old, result));
    setFormOpen(true);
    toast.success(CURRICULUM.imported);
  }

  async function save() {
    if (selected === null) return;
    const check = checkForSave(form);
    if (!check.ok) {
      toast.error(check.message);
      return;
    }
    setSaving(true);
    try {
      await call('SaveCurriculumEvaluation', selected.id, form.subject, check.title, '', form.grade, check.score, storedFeedback(form, mode));
      toast.success(CURRICULUM.saved);
      resetForm();
      setReads((count) => count + 1);
    } catch (error) {
      console.error('수행평가 기록 저장 실패', error);
      toast.error(CURRICULUM.saveFailed);
    } finally {
      setSaving(false);
    }
  }

  async function remove(row: EvalRow) {
    if (!window.confirm(CURRICULUM.deleteConfirm)) return;
    try {
      await call('DeleteCurriculumEvaluation', row.id);
      toast.success(CURRICULUM.deleted);
      setReads((count) => count + 1);
    } catch (error) {
      console.error('수행평가 기록 삭제 실패', error);
      toast.error(CURRICULUM.deleteFailed);
    }
  }

  async function generate() {
    const keywords = keywordsOf(form, mode);
    if (keywords === '') {
      toast.warning(CURRICULUM.needKeywords);
      return;
    }
    const asked = { form, mode };
    setGenerating(true);
    startAiJob(CURRICULUM.aiJob);
    try {
      const route = await routeAI('student_evaluation');
      if (route === null) {
        endAiJob(false, NO_LOCAL_MODEL_MESSAGE);
        toast.error(NO_LOCAL_MODEL_MESSAGE);
        return;
      }
      const answer = await generateSentence(route.model, sentencePrompt(asked.mode, asked.form.subject, asked.form.title, keywords));
      setForm((old) => formWithAnswer(old, asked.mode, answer));
      toast.success(CURRICULUM.converted);
      endAiJob(true);
    } catch (error) {
      const message = `${CURRICULUM.aiError}${errorMessage(error)}`;
      endAiJob(false, message);
      toast.error(message);
    } finally {
      setGenerating(false);
    }
  }

  const set = (changes: Partial<EvalForm>) => {
    setForm((old) => ({ ...old, ...changes }));
  };

  return (
    <div className="curriculum-page">
      <AiNotice />
      <div className="curriculum-columns">
        <StudentPickList students={students} loading={loadingStudents} selectedId={selectedId} onChoose={choose} />
        <section className="curriculum-main">
          {selected === null ? (
            <p className="curriculum-pick">{CURRICULUM.pickStudent}</p>
          ) : (
            <>
              <div className="curriculum-head">
                <div>
                  <h2>{CURRICULUM.heading(selected.name)}</h2>
                  <p className="muted">{CURRICULUM.studentLine(selected.grade, selected.classNum, selected.number)}</p>
                </div>
                <div className="curriculum-head-actions">
                  <UsageHelpButton topic="curriculum" />
                  <button type="button" title={CURRICULUM.importTip} onClick={importGrading}>{CURRICULUM.importButton}</button>
                  <button type="button" className="primary" aria-expanded={formOpen} onClick={() => { setFormOpen((open) => !open); }}>
                    {CURRICULUM.add}
                  </button>
                </div>
              </div>
              {formOpen && (
                <form
                  className="curriculum-form"
                  aria-label={CURRICULUM.formTitle}
                  onSubmit={(event) => {
                    event.preventDefault();
                    void save();
                  }}
                >
                  <h3>{CURRICULUM.formTitle}</h3>
                  <div className="curriculum-form-row">
                    <label>
                      {CURRICULUM.subject}
                      <select value={form.subject} onChange={(e) => { set({ subject: e.target.value }); }}>
                        {subjectOptions(subjects, form.subject).map((name) => <option key={name} value={name}>{name}</option>)}
                      </select>
                    </label>
                    <label>
                      {CURRICULUM.score}
                      <input
                        type="number"
                        min={0}
                        max={100}
                        step={1}
                        inputMode="numeric"
                        placeholder={CURRICULUM.scorePlaceholder}
                        value={form.score}
                        onChange={(e) => { set({ score: e.target.value }); }}
                      />
                    </label>
                    <label>
                      {CURRICULUM.grade}
                      <select value={form.grade} onChange={(e) => { set({ grade: e.target.value as Grade }); }}>
                        <option value="">{CURRICULUM.gradeNone}</option>
                        {GRADES.map((value) => <option key={value} value={value}>{value}</option>)}
                      </select>
                    </label>
                  </div>
                  <label>
                    {CURRICULUM.title}
                    <input placeholder={CURRICULUM.titlePlaceholder} value={form.title} onChange={(e) => { set({ title: e.target.value }); }} />
                  </label>
                  <fieldset className="curriculum-mode">
                    <legend>{CURRICULUM.mode}</legend>
                    <label>
                      <input type="radio" name="curriculum-mode" checked={mode === 'blend'} onChange={() => { setMode('blend'); }} />
                      {CURRICULUM.modeBlend}
                    </label>
                    <label>
                      <input type="radio" name="curriculum-mode" checked={mode === 'separate'} onChange={() => { setMode('separate'); }} />
                      {CURRICULUM.modeSeparate}
                    </label>
                  </fieldset>
                  {mode === 'separate' ? (
                    <>
                      <label>
                        {CURRICULUM.achievement}
                        <textarea rows={3} placeholder={CURRICULUM.achievementPlaceholder} value={form.achievement}
                          onChange={(e) => { set({ achievement: e.target.value }); }} />
                      </label>
                      <label>
                        {CURRICULUM.remarks}
                        <textarea rows={3} placeholder={CURRICULUM.remarksPlaceholder} value={form.feedback}
                          onChange={(e) => { set({ feedback: e.target.value }); }} />
                      </label>
                    </>
                  ) : (
                    <label>
                      {CURRICULUM.memo}
                      <textarea rows={4} placeholder={CURRICULUM.memoPlaceholder} value={form.memo} onChange={(e) => { set({ memo: e.target.value }); }} />
                    </label>
                  )}
                  <div className="curriculum-form-actions">
                    <button type="button" className="curriculum-generate" disabled={!canGenerate(form, mode, generating)} onClick={() => void generate()}>
                      ✨ {generating ? CURRICULUM.generating : CURRICULUM.generate}
                    </button>
                    <span className="curriculum-spacer" />
                    <button type="button" onClick={resetForm}>{CURRICULUM.cancel}</button>
                    <button type="submit" className="primary" disabled={saving}>{saving ? CURRICULUM.saving : CURRICULUM.save}</button>
                  </div>
                </form>
              )}
              {shownRows === null ? (
                <p className="muted">{CURRICULUM.loading}</p>
              ) : shownRows.length === 0 ? (
                <p className="muted">{CURRICULUM.empty}</p>
              ) : (
                <RecordTable rows={shownRows} onDelete={(row) => void remove(row)} />
              )}
            </>
          )}
        </section>
      </div>
    </div>
  );
}

function RecordTable({ rows, onDelete }: { rows: readonly EvalRow[]; onDelete: (row: EvalRow) => void }) {
  const head = CURRICULUM.columns;
  return (
    <div className="curriculum-table-wrap">
      <table className="curriculum-table">
        <thead>
          <tr>
            <th>{head.date}</th>
            <th>{head.subject}</th>
            <th>{head.title}</th>
            <th>{head.score}</th>
            <th>{head.grade}</th>
            <th>{head.memo}</th>
            <th aria-label={head.actions} />
          </tr>
        </thead>
        <tbody>
          {rows.map((row) => {
            const parts = storedParts(row.feedback);
            return (
              <tr key={row.id} data-testid={`evaluation-${row.id}`}>
                <td className="curriculum-nowrap">{koreanDate(row.createdAt)}</td>
                <td className="curriculum-nowrap">{row.subject}</td>
                <td>{row.title}</td>
                <td className="curriculum-nowrap">{row.score}{CURRICULUM.scoreSuffix}</td>
                <td>
                  {isGradeBadge(row.grade) ? (
                    <span className={`curriculum-grade curriculum-grade-${row.grade === '상' ? 'high' : row.grade === '중' ? 'mid' : 'low'}`}>{row.grade}</span>
                  ) : (
                    CURRICULUM.noGrade
                  )}
                </td>
                <td className="curriculum-memo">
                  {parts === null ? (
                    <p>{row.feedback}</p>
                  ) : (
                    <>
                      <div className="curriculum-block">
                        <strong>{CURRICULUM.achievementBlock}</strong>
                        <p>{parts.achievement === '' ? CURRICULUM.noGrade : parts.achievement}</p>
                      </div>
                      <div className="curriculum-block">
                        <strong>{CURRICULUM.remarksBlock}</strong>
                        <p>{parts.remarks === '' ? CURRICULUM.noGrade : parts.remarks}</p>
                      </div>
                    </>
                  )}
                </td>
                <td>
                  <button type="button" className="curriculum-delete" aria-label={`${row.title} ${CURRICULUM.delete}`} onClick={() => { onDelete(row); }}>
                    {CURRICULUM.delete}
                  </button>
                </td>
              </tr>
            );
          })}
        </tbody>
      </table>
    </div>
  );
}
