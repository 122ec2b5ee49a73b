// Tab ③: the class as a list column, the grading settings and, for the chosen student, the answer, the
// score and the feedback with the AI grading button.
import type { Student } from '../behavior-opinion/behaviorOpinion.ts';
import { initialGrading, type CriterionMode, type Grading } from './performanceAssessment.ts';
import { PERF } from './texts.ts';

export interface DeployTabProps {
  students: Student[];
  loading: boolean;
  grading: Readonly<Record<string, Grading>>;
  chosenId: string;
  onChoose: (id: string) => void;
  onGrading: (student: Student, entry: Grading) => void;
  mode: CriterionMode;
  onMode: (mode: CriterionMode) => void;
  criterion: Record<CriterionMode, string>;
  onCriterion: (mode: CriterionMode, text: string) => void;
  busy: boolean;
  onGrade: () => void;
}

export function DeployTab(props: DeployTabProps) {
  const { students, grading } = props;
  const chosen = students.find((student) => student.id === props.chosenId);
  const entry = chosen === undefined ? null : (grading[chosen.id] ?? initialGrading(chosen));

  return (
    <div className="perf-columns">
      <aside className="perf-students" aria-label={PERF.studentList(students.length)}>
        <h3>{PERF.studentList(students.length)}</h3>
        {props.loading ? (
          <p className="muted">{PERF.loading}</p>
        ) : students.length === 0 ? (
          <p className="muted perf-empty-roster">{PERF.emptyRoster}<br />{PERF.emptyRosterNote}</p>
        ) : (
          <ul>
            {students.map((student) => {
              const graded = grading[student.id];
              return (
                <li key={student.id}>
                  <button type="button" className={student.id === props.chosenId ? 'selected' : ''} aria-pressed={student.id === props.chosenId}
                    onClick={() => { props.onChoose(student.id); }}>
                    <span className="perf-number">{student.number}</span>
                    <span className="perf-name">{student.name}</span>
                    {graded?.graded === true && graded.score.trim() !== '' && <span className="perf-score-badge">{`${graded.score}${PERF.scoreSuffix}`}</span>}
                  </button>
                </li>
              );
            })}
          </ul>
        )}
      </aside>

      <div className="perf-main">
        <section className="perf-box">
          <h3>{PERF.gradingSettings}</h3>
          <div className="perf-modes" role="radiogroup" aria-label={PERF.gradingSettings}>
            {(['custom', 'prompt'] as const).map((mode) => (
              <label key={mode} className="perf-mode">
                <input type="radio" name="perf-mode" checked={props.mode === mode} onChange={() => { props.onMode(mode); }} />
                {mode === 'custom' ? PERF.modeCustom : PERF.modePrompt}
              </label>
            ))}
          </div>
          <label className="perf-field">
            <span>{props.mode === 'custom' ? PERF.customField : PERF.promptField}</span>
            <textarea rows={3} value={props.criterion[props.mode]} onChange={(event) => { props.onCriterion(props.mode, event.target.value); }} />
          </label>
        </section>

        {chosen === undefined || entry === null ? (
          <p className="perf-pick">{PERF.pickStudent}</p>
        ) : (
          <section className="perf-box" aria-label={PERF.gradingHeading(chosen.grade, chosen.classNum, chosen.number, chosen.name)}>
            <h3>{PERF.gradingHeading(chosen.grade, chosen.classNum, chosen.number, chosen.name)}</h3>
            <label className="perf-field">
              <span>{PERF.answerLabel}</span>
              <textarea rows={5} value={entry.answer} onChange={(event) => { props.onGrading(chosen, { ...entry, answer: event.target.value }); }} />
            </label>
            <div className="perf-row perf-grade-row">
              <label className="perf-field perf-score-field">
                <span>{PERF.gradedScoreLabel}</span>
                <input inputMode="numeric" value={entry.score}
                  onChange={(event) => {
                    const score = event.target.value;
                    props.onGrading(chosen, { ...entry, score, graded: entry.graded || score.trim() !== '' });
                  }} />
              </label>
              <button type="button" className="primary" disabled={props.busy} onClick={props.onGrade}>{props.busy ? PERF.grading : PERF.grade}</button>
            </div>
            <label className="perf-field">
              <span>{PERF.gradedFeedbackLabel}</span>
              <textarea rows={3} value={entry.feedback} onChange={(event) => { props.onGrading(chosen, { ...entry, feedback: event.target.value }); }} />
            </label>
          </section>
        )}
      </div>
    </div>
  );
}
