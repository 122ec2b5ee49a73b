// The performance-assessment screen: the current plan shared by the three tabs, the upload of a plan
// document, grading with the AI and publishing on the student web site.
import { useEffect, useMemo, useRef, useState } from 'react';
import { UsageHelpButton } from '../../components/UsageHelpButton.tsx';
import { toast } from '../../components/toast.ts';
import { endAiJob, startAiJob } from '../../lib/aiActivity.ts';
import { NO_LOCAL_MODEL_MESSAGE, routeAI } from '../../lib/aiRouting.ts';
import { call, has } from '../../lib/app.ts';
import { loadClass } from '../../lib/classRoster.ts';
import { errorMessage, isRecord, textOf } from '../../lib/errors.ts';
import { jsonValue } from '../../lib/json.ts';
import { saveFileBytes } from '../../lib/saveFile.ts';
import { tovrinFetch } from '../../lib/serverClient.ts';
import { readLocal, writeLocal } from '../../lib/storage.ts';
import type { Student } from '../behavior-opinion/behaviorOpinion.ts';
import { CloneDialog } from './CloneDialog.tsx';
import { DeployTab } from './DeployTab.tsx';
import {
  appendSelected, AUTOGRADE_KEY, documentLines, gradingPrompt, initialGrading, initialPlan, newPublishMemory,
  parseGradingAnswer, parsePerfPlans, PLAN_STORE_KEY, planAfterUpload, planFromSample, publishAssessment,
  publishErrorText, tabOfPage, uploadToast, withAutogradeResult, withPlanStored, worksheetFileName, worksheetText,
  type CriterionMode, type CurrentPlan, type Grading, type PerfPlan, type Tab,
} from './performanceAssessment.ts';
import { extractCriteriaItems, htmlToPlainText, parsePlanDocument, parsePlanText, readFileAsBase64, splitQuestionSheets } from './planParser.ts';
import { PlanTab, type UploadState } from './PlanTab.tsx';
import { RecordsTab } from './RecordsTab.tsx';
import { DEFAULT_CUSTOM_CRITERION, DEFAULT_PROMPT_CRITERION, PERF } from './texts.ts';
import './performanceAssessment.css';

export interface PerformanceUser {
  id?: string;
  grade?: number;
  classNum?: number;
}

const TABS: readonly { tab: Tab; label: string }[] = [
  { tab: 'plan', label: PERF.tabPlan },
  { tab: 'records', label: PERF.tabRecords },
  { tab: 'deploy', label: PERF.tabDeploy },
];

const EMPTY_UPLOAD: UploadState = { fileName: '', plainText: '', drafts: [], subjectFilter: '', lines: [], selected: new Set(), sheets: [] };

class GradingFailure extends Error {}

async function readPlans(): Promise<PerfPlan[]> {
  try {
    return parsePerfPlans(await call<unknown>('GetPerformancePlans'));
  } catch (error) {
    console.warn('수행평가 계획 불러오기 실패', error);
    return [];
  }
}

export function PerformanceAssessmentPage({ user, page }: { user: PerformanceUser; page: string }) {
  // The menu's three entries open this one screen on their tab; within it the tab buttons switch.
  const [shown, setShown] = useState<{ page: string; tab: Tab }>({ page, tab: tabOfPage(page) });
  if (shown.page !== page) setShown({ page, tab: tabOfPage(page) });
  const tab = shown.page === page ? shown.tab : tabOfPage(page);
  const setTab = (next: Tab) => { setShown({ page, tab: next }); };
  const [plan, setPlanState] = useState<CurrentPlan>(initialPlan);
  const planRef = useRef(plan);
  const [upload, setUpload] = useState<UploadState>(EMPTY_UPLOAD);
  const [uploading, setUploading] = useState(false);
  const [plans, setPlans] = useState<PerfPlan[]>([]);
  const [roster, setRoster] = useState<{ key: string; students: Student[] } | null>(null);
  const [grading, setGrading] = useState<Record<string, Grading>>({});
  const [chosenId, setChosenId] = useState('');
  const [mode, setMode] = useState<CriterionMode>('custom');
  const [criterion, setCriterion] = useState<Record<CriterionMode, string>>({ custom: DEFAULT_CUSTOM_CRITERION, prompt: DEFAULT_PROMPT_CRITERION });
  const [gradingBusy, setGradingBusy] = useState(false);
  const [publishing, setPublishing] = useState(false);
  const publishingRef = useRef(false);
  const publishMemory = useRef(newPublishMemory());
  const [cloneOpen, setCloneOpen] = useState(false);
  const grade = user.grade ?? 0;
  const classNum = user.classNum ?? 0;
  const rosterKey = `${user.id ?? ''}|${String(grade)}|${String(classNum)}`;
  const students = useMemo(() => (roster?.key === rosterKey ? roster.students : []), [roster, rosterKey]);
  const loadingRoster = roster?.key !== rosterKey;

  function setPlan(next: CurrentPlan) {
    planRef.current = next;
    setPlanState(next);
  }

  // The plan of a subject, for the subject-learning and curriculum screens, once there is a document.
  const hasDocument = upload.fileName !== '' || upload.plainText !== '' || upload.drafts.length > 0;
  useEffect(() => {
    if (!hasDocument) return;
    writeLocal(PLAN_STORE_KEY, withPlanStored(readLocal(PLAN_STORE_KEY), plan, new Date().toISOString()));
  }, [plan, hasDocument]);

  async function reloadPlans() {
    setPlans(await readPlans());
  }

  useEffect(() => {
    const state = { live: true };
    void (async () => {
      const stored = await readPlans();
      if (state.live) setPlans(stored);
    })();
    return () => {
      state.live = false;
    };
  }, []);

  // The roster: when the screen opens and when the signed-in teacher changes.
  useEffect(() => {
    const state = { live: true };
    const key = `${user.id ?? ''}|${String(grade)}|${String(classNum)}`;
    void (async () => {
      let list: Student[] = [];
      try {
        list = await loadClass(grade, classNum);
      } catch (error) {
        console.error('수행평가 화면 학생 명단 불러오기 실패', error);
      }
      if (state.live) setRoster({ key, students: list });
    })();
    return () => {
      state.live = false;
    };
  }, [user.id, grade, classNum]);

  async function readPlanFile(file: File) {
    if (!(await has('ConvertToMarkdown'))) {
      toast.error(PERF.noConverter);
      return;
    }
    setUpload((old) => ({ ...old, fileName: file.name }));
    setUploading(true);
    try {
      const converted = jsonValue(await call<unknown>('ConvertToMarkdown', file.name, await readFileAsBase64(file)));
      const text = textOf(converted, 'text');
      if (!isRecord(converted) || converted.success !== true || text.trim() === '') {
        toast.error(textOf(converted, 'error') || PERF.noText);
        return;
      }
      const plain = htmlToPlainText(text);
      const drafts = parsePlanDocument(text, file.name);
      setUpload({ fileName: file.name, plainText: plain, drafts, subjectFilter: '', lines: documentLines(plain), selected: new Set(), sheets: [] });
      const first = drafts[0] ?? parsePlanText(plain, file.name);
      const next = planAfterUpload(planRef.current, first);
      setPlan(next);
      toast.success(uploadToast(next.evalDate, drafts.length));
      for (const draft of drafts.length > 0 ? drafts : [first]) {
        try {
          await call('SavePerformancePlan', draft.subject, draft.title, draft.evalDate, draft.criteria, draft.questions);
        } catch (error) {
          console.warn('수행평가 계획 저장 실패', error);
        }
      }
      await reloadPlans();
      if (next.evalDate !== '') toast.info(PERF.dueReminder(next.evalDate, next.title));
    } catch (error) {
      toast.error(errorMessage(error) || PERF.uploadFailed);
    } finally {
      setUploading(false);
    }
  }

  async function deletePlan(stored: PerfPlan) {
    if (!window.confirm(PERF.deletePlanConfirm)) return;
    try {
      await call('DeletePerformancePlan', stored.id);
    } catch (error) {
      toast.error(`${PERF.deleteFailed}${errorMessage(error)}`);
    }
    await reloadPlans();
  }

  function selectedTo(target: 'criteria' | 'questions') {
    if (target === 'criteria') {
      const criteria = appendSelected(plan.criteria, upload.lines, upload.selected);
      setPlan({ ...plan, criteria, items: extractCriteriaItems(criteria) });
      toast.success(PERF.addedToCriteria);
    } else {
      setPlan({ ...plan, questions: appendSelected(plan.questions, upload.lines, upload.selected) });
      toast.success(PERF.addedToQuestions);
    }
  }

  function splitSheets() {
    const sheets = splitQuestionSheets(upload.plainText);
    if (sheets.length <= 1) {
      toast.error(PERF.noSheets);
      return;
    }
    setUpload((old) => ({ ...old, sheets }));
    toast.success(PERF.sheetsSplit(sheets.length));
  }

  function useSheet(index: number) {
    const sheet = upload.sheets[index];
    if (sheet === undefined) return;
    setPlan({ ...plan, questions: sheet });
    toast.success(PERF.sheetUsed(index + 1));
  }

  function takeSample(sample: Parameters<typeof planFromSample>[0]) {
    setPlan(planFromSample(sample));
    setCloneOpen(false);
    toast.success(PERF.cloneDone(sample.school));
  }

  async function downloadWorksheet() {
    try {
      const { error } = await saveFileBytes(worksheetFileName(plan), new TextEncoder().encode(worksheetText(plan)), 'text/plain;charset=utf-8');
      if (error !== '') toast.error(error);
      else toast.success(PERF.downloaded);
    } catch (error) {
      toast.error(errorMessage(error));
    }
  }

  const canPublish = upload.fileName !== '' || plans.length > 0;

  async function publish() {
    if (publishingRef.current) return;
    if (!canPublish) {
      toast.error(PERF.publishNoPlan);
      return;
    }
    publishingRef.current = true;
    setPublishing(true);
    try {
      const outcome = await publishAssessment(tovrinFetch, plan, publishMemory.current);
      if (outcome === 'already') toast.info(PERF.publishAlready);
      else toast.success(PERF.publishDone);
    } catch (error) {
      console.warn('[Performance] publish failed', error);
      toast.error(publishErrorText(error));
    } finally {
      publishingRef.current = false;
      setPublishing(false);
    }
  }

  function setStudentGrading(student: Student, entry: Grading) {
    setGrading((old) => ({ ...old, [student.id]: entry }));
  }

  async function gradeChosen() {
    const student = students.find((entry) => entry.id === chosenId);
    if (student === undefined) {
      toast.error(PERF.gradeNoStudent);
      return;
    }
    const entry = grading[student.id] ?? initialGrading(student);
    if (entry.answer.trim() === '') {
      toast.error(PERF.gradeNoAnswer);
      return;
    }
    const gradedPlan = planRef.current;
    setGradingBusy(true);
    startAiJob(PERF.gradeLabel);
    try {
      const route = await routeAI('student_evaluation');
      if (route === null) throw new GradingFailure(NO_LOCAL_MODEL_MESSAGE);
      const prompt = gradingPrompt({ plan: gradedPlan, mode, criterion: criterion[mode], answer: entry.answer });
      let answer: unknown;
      if (await has('GenerateAISyncTiered')) answer = await call<unknown>('GenerateAISyncTiered', route.model, prompt, 'standard', 'student_evaluation');
      else if (await has('GenerateAISync')) answer = await call<unknown>('GenerateAISync', route.model, prompt);
      else throw new Error(PERF.missingAi);
      const outcome = parseGradingAnswer(typeof answer === 'string' ? answer : '');
      if (!outcome.ok) throw new Error(outcome.error);
      setGrading((old) => ({
        ...old,
        [student.id]: { ...(old[student.id] ?? entry), score: String(outcome.score), feedback: outcome.feedback, graded: true },
      }));
      writeLocal(AUTOGRADE_KEY, withAutogradeResult(readLocal(AUTOGRADE_KEY), student.id, {
        subject: gradedPlan.subject,
        title: gradedPlan.title,
        score: outcome.score,
        feedback: outcome.feedback,
        criteria: gradedPlan.criteria,
        items: gradedPlan.items,
        at: new Date().toISOString(),
      }));
      toast.success(PERF.gradeDone(student.name));
      endAiJob(true);
    } catch (error) {
      // Without a model the routing's own message says what to do.
      const message = error instanceof GradingFailure ? error.message : `${PERF.gradeError}${errorMessage(error)}`;
      endAiJob(false, message);
      toast.error(message);
    } finally {
      setGradingBusy(false);
    }
  }

  return (
    <div className="perf-page">
      <p className="perf-notice">⚠️ {PERF.banner}</p>
      <header className="perf-header">
        <div className="perf-heading">
          <h2>{PERF.heading}</h2>
          <p className="muted">{PERF.intro}</p>
        </div>
        <div className="perf-actions">
          <UsageHelpButton topic="performance-plan" />
          <button type="button" onClick={() => { setCloneOpen(true); }}>{PERF.clone}</button>
          <button type="button" onClick={() => void downloadWorksheet()}>{PERF.download}</button>
          <button type="button" className="primary" disabled={!canPublish || publishing} title={canPublish ? PERF.publish : PERF.publishNeedsPlan}
            onClick={() => void publish()}>
            {publishing ? PERF.publishing : PERF.publish}
          </button>
        </div>
      </header>

      <div className="perf-tabs" role="tablist" aria-label={PERF.tabsLabel}>
        {TABS.map((entry) => (
          <button key={entry.tab} type="button" role="tab" aria-selected={tab === entry.tab} className={tab === entry.tab ? 'is-active' : undefined}
            onClick={() => { setTab(entry.tab); }}>
            {entry.label}
          </button>
        ))}
      </div>

      {tab === 'plan' && (
        <PlanTab
          plan={plan}
          onPlan={setPlan}
          upload={upload}
          uploading={uploading}
          onFile={(file) => void readPlanFile(file)}
          onFilter={(subject) => { setUpload((old) => ({ ...old, subjectFilter: subject })); }}
          onToggleLine={(index) => {
            setUpload((old) => {
              const selected = new Set(old.selected);
              if (selected.has(index)) selected.delete(index);
              else selected.add(index);
              return { ...old, selected };
            });
          }}
          onChooseDraft={(draft) => { setPlan(planAfterUpload(plan, draft)); }}
          onSelectedTo={selectedTo}
          onSplitSheets={splitSheets}
          onUseSheet={useSheet}
          plans={plans}
          onDeletePlan={(stored) => void deletePlan(stored)}
        />
      )}
      {tab === 'records' && <RecordsTab students={students} plans={plans} plan={plan} grading={grading} />}
      {tab === 'deploy' && (
        <DeployTab
          students={students}
          loading={loadingRoster}
          grading={grading}
          chosenId={chosenId}
          onChoose={setChosenId}
          onGrading={setStudentGrading}
          mode={mode}
          onMode={setMode}
          criterion={criterion}
          onCriterion={(which, text) => { setCriterion((old) => ({ ...old, [which]: text })); }}
          busy={gradingBusy}
          onGrade={() => void gradeChosen()}
        />
      )}
      {cloneOpen && <CloneDialog onTake={takeSample} onClose={() => { setCloneOpen(false); }} />}
    </div>
  );
}
