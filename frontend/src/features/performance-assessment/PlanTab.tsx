// Tab ①: upload and read the school's plan, the stored plans, the recognised assessments, the document's
// lines and question sheets, the current plan's fields and its preview. Everything from the document is
// shown as text.
import { useId } from 'react';
import type { PlanDraft } from './planParser.ts';
import { draftSubjects, planLabel, type CurrentPlan, type PerfPlan } from './performanceAssessment.ts';
import { PERF } from './texts.ts';

export interface UploadState {
  fileName: string;
  plainText: string;
  drafts: PlanDraft[];
  subjectFilter: string;
  lines: string[];
  selected: ReadonlySet<number>;
  sheets: string[];
}

export interface PlanTabProps {
  plan: CurrentPlan;
  onPlan: (plan: CurrentPlan) => void;
  upload: UploadState;
  uploading: boolean;
  onFile: (file: File) => void;
  onFilter: (subject: string) => void;
  onToggleLine: (index: number) => void;
  onChooseDraft: (draft: PlanDraft) => void;
  onSelectedTo: (target: 'criteria' | 'questions') => void;
  onSplitSheets: () => void;
  onUseSheet: (index: number) => void;
  plans: PerfPlan[];
  onDeletePlan: (plan: PerfPlan) => void;
}

export function PlanTab(props: PlanTabProps) {
  const { plan, onPlan, upload } = props;
  const fileId = useId();
  const subjects = draftSubjects(upload.drafts);
  const shownDrafts = upload.subjectFilter === '' ? upload.drafts : upload.drafts.filter((draft) => draft.subject === upload.subjectFilter);
  const criteriaLines = plan.criteria.split('\n').map((line) => line.trim()).filter((line) => line !== '');
  const hasDocument = upload.fileName !== '' || upload.plainText !== '';

  return (
    <div className="perf-tab">
      <div className="perf-upload">
        <label htmlFor={fileId} className={`perf-upload-label${props.uploading ? ' is-busy' : ''}`}>
          <i className="fi fi-rr-cloud-upload" aria-hidden="true" />
          <span>{props.uploading ? PERF.uploading : upload.fileName !== '' ? upload.fileName : PERF.uploadLabel}</span>
        </label>
        <input
          id={fileId}
          className="perf-file"
          type="file"
          accept=".pdf,.hwp,.docx,.doc,.txt"
          aria-label={PERF.uploadLabel}
          disabled={props.uploading}
          onChange={(event) => {
            const file = event.target.files?.[0];
            event.target.value = '';
            if (file !== undefined) props.onFile(file);
          }}
        />
      </div>

      {props.plans.length > 0 && (
        <section className="perf-box" aria-label={PERF.storedHead(props.plans.length)}>
          <h3>{PERF.storedHead(props.plans.length)}</h3>
          <ul className="perf-plan-list">
            {props.plans.map((stored) => (
              <li key={stored.id}>
                <span className="perf-plan-name">{planLabel(stored)}</span>
                <span className="perf-plan-date">{stored.evalDate !== '' ? PERF.planDate(stored.evalDate) : PERF.planNoDate}</span>
                <button type="button" className="perf-small" aria-label={`${planLabel(stored)} ${PERF.delete}`} onClick={() => { props.onDeletePlan(stored); }}>
                  {PERF.delete}
                </button>
              </li>
            ))}
          </ul>
        </section>
      )}

      {upload.drafts.length > 0 && (
        <section className="perf-box" aria-label={PERF.recognisedHead(upload.drafts.length)}>
          <h3>{PERF.recognisedHead(upload.drafts.length)}</h3>
          <div className="perf-chips" role="group">
            {['', ...subjects].map((subject) => (
              <button key={subject === '' ? '*' : subject} type="button" aria-pressed={upload.subjectFilter === subject}
                className={upload.subjectFilter === subject ? 'is-active' : ''} onClick={() => { props.onFilter(subject); }}>
                {subject === '' ? PERF.allSubjects : subject}
              </button>
            ))}
          </div>
          <ul className="perf-draft-list">
            {shownDrafts.map((draft, index) => (
              <li key={`${draft.subject}|${draft.title}|${String(index)}`}>
                <button type="button" onClick={() => { props.onChooseDraft(draft); }}>
                  <strong>{`[${draft.subject}] ${draft.title}`}</strong>
                  <span className="muted">
                    {draft.evalDate !== '' ? PERF.draftDate(draft.evalDate) : PERF.draftNoDate}
                    {PERF.draftItems(draft.items.length)}
                  </span>
                </button>
              </li>
            ))}
          </ul>
        </section>
      )}

      {upload.lines.length > 0 && (
        <section className="perf-box" aria-label={PERF.linesHead(upload.lines.length)}>
          <div className="perf-box-head">
            <h3>
              {PERF.linesHead(upload.lines.length)}
              {upload.selected.size > 0 && <span className="perf-selected"> {PERF.linesSelected(upload.selected.size)}</span>}
            </h3>
            <div className="perf-actions">
              <button type="button" disabled={upload.selected.size === 0} onClick={() => { props.onSelectedTo('criteria'); }}>{PERF.toCriteria}</button>
              <button type="button" disabled={upload.selected.size === 0} onClick={() => { props.onSelectedTo('questions'); }}>{PERF.toQuestions}</button>
              <button type="button" onClick={props.onSplitSheets}>{PERF.splitSheets}</button>
            </div>
          </div>
          <ol className="perf-lines">
            {upload.lines.map((line, index) => (
              <li key={index}>
                <label>
                  <input type="checkbox" checked={upload.selected.has(index)} onChange={() => { props.onToggleLine(index); }} />
                  <span>{line}</span>
                </label>
              </li>
            ))}
          </ol>
          {upload.sheets.length > 0 && (
            <ul className="perf-sheets">
              {upload.sheets.map((sheet, index) => (
                <li key={index}>
                  <div className="perf-box-head">
                    <strong>{PERF.sheetName(index + 1)}</strong>
                    <button type="button" className="perf-small" onClick={() => { props.onUseSheet(index); }}>{PERF.useSheet}</button>
                  </div>
                  <pre className="perf-text">{sheet}</pre>
                </li>
              ))}
            </ul>
          )}
        </section>
      )}

      <section className="perf-box perf-fields">
        <label className="perf-field">
          <span>{PERF.questionsLabel}</span>
          <textarea rows={4} value={plan.questions} onChange={(event) => { onPlan({ ...plan, questions: event.target.value }); }} />
        </label>
        <label className="perf-field">
          <span>{PERF.dateLabel}</span>
          <input value={plan.evalDate} placeholder={PERF.datePlaceholder} onChange={(event) => { onPlan({ ...plan, evalDate: event.target.value }); }} />
        </label>
        <fieldset className="perf-field">
          <legend>{PERF.subjectTitleLabel}</legend>
          <div className="perf-row">
            <input className="perf-subject" aria-label={PERF.subjectLabel} value={plan.subject} onChange={(event) => { onPlan({ ...plan, subject: event.target.value }); }} />
            <input className="perf-title" aria-label={PERF.titleLabel} value={plan.title} onChange={(event) => { onPlan({ ...plan, title: event.target.value }); }} />
          </div>
        </fieldset>
        <label className="perf-field">
          <span>{PERF.criteriaLabel}</span>
          {/* Edited by hand, the criteria keep the items they had. */}
          <textarea rows={5} value={plan.criteria} onChange={(event) => { onPlan({ ...plan, criteria: event.target.value }); }} />
        </label>
        {plan.items.length > 0 && (
          <div className="perf-items">
            <p>{PERF.itemsHead(plan.subject, plan.items.length)}</p>
            <ol>{plan.items.map((item, index) => <li key={index}>{item}</li>)}</ol>
          </div>
        )}
      </section>

      {hasDocument && (
        <section className="perf-box perf-preview" aria-label={PERF.previewHead}>
          <h3>{PERF.previewHead}</h3>
          <p className="perf-preview-title">{PERF.previewTitle(plan.title)}</p>
          <h4>{PERF.previewQuestions}</h4>
          <p className="perf-text">{plan.questions}</p>
          <h4>{PERF.previewCriteria}</h4>
          <ul className="perf-checklist">
            {criteriaLines.map((line, index) => <li key={index}>✔ {line}</li>)}
          </ul>
        </section>
      )}
    </div>
  );
}
