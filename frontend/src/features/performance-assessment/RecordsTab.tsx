// Tab ②: a class's scores and feedback for one assessment, the recording of the automatic grading results
// and the table of every stored evaluation.
import { useEffect, useState } from 'react';
import { toast } from '../../components/toast.ts';
import { call, has } from '../../lib/app.ts';
import { errorMessage } from '../../lib/errors.ts';
import type { Student } from '../behavior-opinion/behaviorOpinion.ts';
import {
  datePart, gradedScores, parseEvalRecords, recordDefaults, recordPeriods, recordPlan, recordSubjects, studentCell, typedScores,
  type CurrentPlan, type EvalRecord, type EvaluationToSave, type Grading, type PerfPlan,
} from './performanceAssessment.ts';
import { PERF } from './texts.ts';

export interface RecordsTabProps {
  students: Student[];
  plans: PerfPlan[];
  plan: CurrentPlan;
  grading: Readonly<Record<string, Grading>>;
}

async function saveEach(entries: readonly EvaluationToSave[], subject: string, name: string, period: string): Promise<void> {
  for (const entry of entries) {
    await call('SaveCurriculumEvaluation', entry.studentId, subject, name, period, '', entry.score, entry.feedback);
  }
}

async function readRecords(): Promise<EvalRecord[]> {
  try {
    return parseEvalRecords(await call<unknown>('GetCurriculumEvaluations'));
  } catch (error) {
    console.warn('수행평가 기록 불러오기 실패', error);
    return [];
  }
}

export function RecordsTab({ students, plans, plan, grading }: RecordsTabProps) {
  const subjects = recordSubjects(plans);
  const [picked, setPicked] = useState('');
  const subject = subjects.includes(picked) ? picked : (subjects[0] ?? '');
  const [period, setPeriod] = useState('');
  const [name, setName] = useState('');
  const [scores, setScores] = useState<Record<string, string>>({});
  const [feedbacks, setFeedbacks] = useState<Record<string, string>>({});
  const [records, setRecords] = useState<EvalRecord[]>([]);
  const [saving, setSaving] = useState(false);
  const shownPlan = recordPlan(plans, subject, period);
  // The subject shown first (or picked) takes its stored plan's title and date, once per subject, so
  // what the teacher types afterwards stays.
  const [filledFor, setFilledFor] = useState('');
  const defaults = recordDefaults(plans, subject);
  if (defaults !== null && filledFor !== subject) {
    setFilledFor(subject);
    setName(defaults.name);
    setPeriod(defaults.period);
  }

  async function reload() {
    setRecords(await readRecords());
  }

  // Read whenever the tab opens (the tab is mounted only while it shows).
  useEffect(() => {
    const state = { live: true };
    void (async () => {
      const stored = await readRecords();
      if (state.live) setRecords(stored);
    })();
    return () => {
      state.live = false;
    };
  }, []);

  function chooseSubject(next: string) {
    setPicked(next);
    const chosen = recordDefaults(plans, next);
    if (chosen !== null) {
      setFilledFor(next);
      setName(chosen.name);
      setPeriod(chosen.period);
    }
  }

  async function saveTyped() {
    if (!(await has('SaveCurriculumEvaluation'))) {
      toast.error(PERF.needUpdate);
      return;
    }
    if (name.trim() === '') {
      toast.error(PERF.needName);
      return;
    }
    const entries = typedScores(students, scores, feedbacks);
    if (entries.length === 0) {
      toast.error(PERF.noScores);
      return;
    }
    setSaving(true);
    try {
      await saveEach(entries, subject, name.trim(), period.trim());
      toast.success(PERF.savedScores(entries.length));
      setScores({});
      setFeedbacks({});
    } catch (error) {
      toast.error(`${PERF.saveAllFailed}${errorMessage(error)}`);
    } finally {
      setSaving(false);
      await reload();
    }
  }

  async function saveGraded() {
    const entries = gradedScores(students, grading);
    if (entries.length === 0) {
      toast.error(PERF.noGraded);
      return;
    }
    setSaving(true);
    try {
      await saveEach(entries, plan.subject, plan.title, plan.evalDate);
      toast.success(PERF.recordedGraded(entries.length));
    } catch (error) {
      toast.error(`${PERF.recordGradedFailed}${errorMessage(error)}`);
    } finally {
      setSaving(false);
      await reload();
    }
  }

  async function remove(record: EvalRecord) {
    if (!window.confirm(PERF.deleteRecordConfirm)) return;
    try {
      await call('DeleteCurriculumEvaluation', record.id);
    } catch (error) {
      toast.error(`${PERF.deleteFailed}${errorMessage(error)}`);
    }
    await reload();
  }

  return (
    <div className="perf-tab">
      <section className="perf-box">
        <div className="perf-row perf-record-head">
          <label>
            {PERF.recordsSubject}
            <select aria-label={PERF.recordsSubject} value={subject} onChange={(event) => { chooseSubject(event.target.value); }}>
              {subjects.map((entry) => <option key={entry} value={entry}>{entry}</option>)}
            </select>
          </label>
          <label>
            {PERF.recordsPeriod}
            <select aria-label={PERF.recordsPeriod} value={period} onChange={(event) => { setPeriod(event.target.value); }}>
              <option value="">{PERF.recordsPeriodPick}</option>
              {recordPeriods(plans, subject).map((entry) => <option key={entry} value={entry}>{entry}</option>)}
              {period !== '' && !recordPeriods(plans, subject).includes(period) && <option value={period}>{period}</option>}
            </select>
          </label>
          <label className="perf-grow">
            {PERF.recordsName}
            <input aria-label={PERF.recordsName} value={name} onChange={(event) => { setName(event.target.value); }} />
          </label>
        </div>
        {shownPlan !== undefined && (
          <div className="perf-plan-detail">
            <div>
              <h4>{PERF.planCriteriaHead}</h4>
              <p className="perf-text">{shownPlan.criteria}</p>
            </div>
            <div>
              <h4>{PERF.planQuestionsHead}</h4>
              <p className="perf-text">{shownPlan.questions}</p>
            </div>
          </div>
        )}
        <table className="perf-table perf-score-table">
          <thead>
            <tr><th>#</th><th>{PERF.studentList(students.length)}</th><th>{PERF.scoreLabel}</th><th>{PERF.feedbackLabel}</th></tr>
          </thead>
          <tbody>
            {students.map((student) => (
              <tr key={student.id}>
                <td>{student.number}</td>
                <td>{student.name}</td>
                <td>
                  <input className="perf-score" inputMode="numeric" aria-label={`${student.name} ${PERF.scoreLabel}`} value={scores[student.id] ?? ''}
                    onChange={(event) => { setScores((old) => ({ ...old, [student.id]: event.target.value })); }} />
                </td>
                <td>
                  <input aria-label={`${student.name} ${PERF.feedbackLabel}`} value={feedbacks[student.id] ?? ''}
                    onChange={(event) => { setFeedbacks((old) => ({ ...old, [student.id]: event.target.value })); }} />
                </td>
              </tr>
            ))}
          </tbody>
        </table>
        <div className="perf-actions">
          <button type="button" className="primary" disabled={saving} onClick={() => void saveTyped()}>{saving ? PERF.saving : PERF.saveAll}</button>
          <button type="button" title={PERF.recordGradedTip} disabled={saving} onClick={() => void saveGraded()}>{PERF.recordGraded}</button>
        </div>
      </section>

      <section className="perf-box">
        <p className="muted">{PERF.recordsNote}</p>
        {records.length === 0 ? (
          <p className="perf-empty">{PERF.noRecords}</p>
        ) : (
          <div className="perf-table-wrap">
            <table className="perf-table" aria-label={PERF.tabRecords}>
              <thead>
                <tr>{PERF.columns.map((column, index) => <th key={index}>{column}</th>)}</tr>
              </thead>
              <tbody>
                {records.map((record) => (
                  <tr key={record.id}>
                    <td className="perf-nowrap">{studentCell(record.studentId, students)}</td>
                    <td className="perf-nowrap">{record.subject}</td>
                    <td className="perf-nowrap">{record.period !== '' ? record.period : '-'}</td>
                    <td className="perf-name-cell">{record.evaluationType}</td>
                    <td>{record.score}</td>
                    <td className="perf-feedback">{record.feedback}</td>
                    <td className="perf-nowrap">{datePart(record.createdAt)}</td>
                    <td>
                      <button type="button" className="perf-small" aria-label={`${record.evaluationType} ${PERF.delete}`} onClick={() => void remove(record)}>{PERF.delete}</button>
                    </td>
                  </tr>
                ))}
              </tbody>
            </table>
          </div>
        )}
      </section>
    </div>
  );
}
