import { useCallback, useEffect, useRef, useState } from 'react';
import { Modal } from '../../components/Modal.tsx';
import { NeisCheckBadge } from '../../components/NeisCheckBadge.tsx';
import { NeisGuidePanel } from '../../components/NeisGuidePanel.tsx';
import { dismissToast, toast } from '../../components/toast.ts';
import { UsageHelpButton } from '../../components/UsageHelpButton.tsx';
import { markAiRun } from '../../lib/aiActivity.ts';
import { NO_LOCAL_MODEL_MESSAGE, routeAI } from '../../lib/aiRouting.ts';
import { call, has } from '../../lib/app.ts';
import { loadClass, refreshClassQuietly } from '../../lib/classRoster.ts';
import { errorMessage } from '../../lib/errors.ts';
import { useElapsedSeconds } from '../../lib/useElapsedSeconds.ts';
import { jsonValue } from '../../lib/json.ts';
import { schoolLevelOf } from '../../lib/neis/neisCheck.ts';
import {
  editNeedsSave, parseCounseling, parseEvaluations, parseHistories, parseOpinions, runBatch,
  subjectTextsOf, type Evaluation, type HistoryEntry, type Student,
} from './behaviorOpinion.ts';
import { BookmarkletDialog } from './BookmarkletDialog.tsx';
import { BOOKMARKLET, OPINION } from './texts.ts';
import './behaviorOpinion.css';

export interface OpinionUser {
  school?: string;
  grade?: number;
  classNum?: number;
}

interface RunProgress {
  current: number;
  total: number;
  name: string;
}

// A batch stopped because the teacher left the screen: shown when the screen is opened again.
let stoppedByLeaving: RunProgress | null = null;

export function BehaviorOpinionPage({ user }: { user: OpinionUser }) {
  const grade = user.grade ?? 0;
  const classNum = user.classNum ?? 0;
  const level = schoolLevelOf(user.school);
  const [loading, setLoading] = useState(true);
  const [students, setStudents] = useState<Student[]>([]);
  const [opinions, setOpinions] = useState<Record<string, string>>({});
  const [edits, setEdits] = useState<Record<string, string>>({});
  const [clipboard, setClipboard] = useState(false);
  const [bookmarklet, setBookmarklet] = useState(false);
  const [history, setHistory] = useState<{ student: Student; entries: HistoryEntry[] } | null>(null);
  const [running, setRunning] = useState(false);
  const seconds = useElapsedSeconds(running);
  const [progress, setProgress] = useState<RunProgress | null>(null);
  const [interrupted, setInterrupted] = useState<RunProgress | null>(stoppedByLeaving);
  const cancelled = useRef(false);
  const opinionsRef = useRef(opinions);
  useEffect(() => {
    opinionsRef.current = opinions;
  }, [opinions]);
  const copyToast = useRef<number | null>(null);

  useEffect(() => {
    const state = { live: true };
    void (async () => {
      try {
        const [list, records] = await Promise.all([
          loadClass(grade, classNum),
          call<unknown>('GetOpinionRecords'),
        ]);
        if (!state.live) return;
        setStudents(list);
        setOpinions(parseOpinions(records));
      } catch (error) {
        console.error('행동특성 화면 불러오기 실패', error);
      } finally {
        if (state.live) setLoading(false);
      }
      if (grade === 0 || classNum === 0 || !navigator.onLine) return;
      const fresh = await refreshClassQuietly(grade, classNum);
      if (state.live && fresh.length > 0) setStudents(fresh);
    })();
    return () => {
      state.live = false;
    };
  }, [grade, classNum]);

  // Leaving the screen starts no further student; the one being drafted is still saved.
  useEffect(() => () => {
    cancelled.current = true;
  }, []);

  const saveOpinion = useCallback(async (student: Student, text: string) => {
    await call('SaveOpinionRecord', student.id, text);
    setOpinions((previous) => ({ ...previous, [student.id]: text }));
    setEdits((previous) => Object.fromEntries(Object.entries(previous).filter(([id]) => id !== student.id)));
  }, []);

  const keepHistory = useCallback(async (student: Student) => {
    const current = (opinionsRef.current[student.id] ?? '').trim();
    if (current !== '') await call('SaveOpinionHistory', student.id, current);
  }, []);

  async function saveEdit(student: Student) {
    const edited = edits[student.id];
    const current = opinions[student.id] ?? '';
    if (edited === undefined || !editNeedsSave(edited, current)) return;
    try {
      await keepHistory(student).catch(() => undefined);
      await saveOpinion(student, edited);
      toast.success(OPINION.saved);
    } catch (error) {
      toast.error(`${OPINION.saveFailed}${errorMessage(error)}`);
    }
  }

  async function openHistory(student: Student) {
    try {
      setHistory({ student, entries: parseHistories(await call<unknown>('GetOpinionHistories', student.id)) });
    } catch {
      toast.error(OPINION.historyLoadFailed);
    }
  }

  async function deleteHistory(entry: HistoryEntry) {
    if (!window.confirm(OPINION.deleteConfirm)) return;
    if (!(await has('DeleteOpinionHistory'))) {
      toast.error(OPINION.backendMissing);
      return;
    }
    try {
      await call('DeleteOpinionHistory', entry.id);
      setHistory((open) => (open === null ? null : { ...open, entries: open.entries.filter((item) => item.id !== entry.id) }));
      toast.success(OPINION.deleted);
    } catch (error) {
      toast.error(`${OPINION.deleteFailed}${errorMessage(error)}`);
    }
  }

  async function restoreHistory(student: Student, entry: HistoryEntry) {
    if (!window.confirm(OPINION.restoreConfirm)) return;
    try {
      await keepHistory(student);
      await saveOpinion(student, entry.content);
      toast.success(OPINION.restored);
      setHistory(null);
    } catch (error) {
      toast.error(`${OPINION.restoreFailed}${errorMessage(error)}`);
    }
  }

  async function toggleClipboard() {
    const next = !clipboard;
    setClipboard(next);
    if (await has('SetAlwaysOnTop')) await call('SetAlwaysOnTop', next).catch(() => undefined);
    if (next) toast.success(OPINION.clipboardOn, { description: OPINION.clipboardOnNote, duration: 4000 });
    else toast.error(OPINION.clipboardOff);
  }

  async function copyOpinion(student: Student) {
    if (copyToast.current !== null) dismissToast(copyToast.current);
    const text = opinions[student.id] ?? '';
    if (text.trim() === '') {
      copyToast.current = toast.error(OPINION.nothingToCopy);
      return;
    }
    try {
      await navigator.clipboard.writeText(text);
      copyToast.current = toast.success(OPINION.copied(student.name));
    } catch (error) {
      copyToast.current = toast.error(errorMessage(error));
    }
  }

  async function startBatch() {
    if (students.length === 0) {
      toast.error(OPINION.noStudents);
      return;
    }
    if (!window.confirm(OPINION.batchConfirm)) return;
    cancelled.current = false;
    stoppedByLeaving = null;
    setInterrupted(null);
    setProgress(null);
    setRunning(true);
    let reached: RunProgress = { current: 0, total: students.length, name: '' };
    // Leaving the screen while this runs asks first (the shell's guard); leaving anyway stops the run.
    const unmark = markAiRun(() => {
      cancelled.current = true;
      stoppedByLeaving = reached;
    });
    try {
      const route = await routeAI('student_record');
      if (route === null) {
        toast.error(NO_LOCAL_MODEL_MESSAGE);
        return;
      }
      const tiered = await has('GenerateAISyncTiered');
      const plain = await has('GenerateAISync');
      let evaluations: Evaluation[] = [];
      try {
        evaluations = parseEvaluations(await call<unknown>('GetCurriculumEvaluations'));
      } catch {
        evaluations = [];
      }
      let subjectResults: unknown = [];
      try {
        subjectResults = jsonValue(await call<unknown>('GetAllSubjectResults', grade, classNum));
      } catch {
        subjectResults = [];
      }
      const outcome = await runBatch(students, {
        level,
        model: route.model,
        generate: async (prompt) => {
          if (!tiered && !plain) throw new Error(OPINION.missingAi);
          const answer = tiered
            ? await call<unknown>('GenerateAISyncTiered', route.model, prompt, route.tier, 'student_record')
            : await call<unknown>('GenerateAISync', route.model, prompt);
          return typeof answer === 'string' ? answer : '';
        },
        factsOf: async (student) => {
          let counseling: unknown;
          try {
            counseling = await call<unknown>('GetCounselingRecords', student.id);
          } catch {
            counseling = [];
          }
          return { counseling: parseCounseling(counseling), evaluations, subjects: subjectTextsOf(subjectResults, student.id) };
        },
        keepHistory: async (student, text) => {
          await call('SaveOpinionHistory', student.id, text);
        },
        save: saveOpinion,
        current: (student) => opinionsRef.current[student.id] ?? '',
        shouldStop: () => cancelled.current,
        progress: (index, student) => {
          reached = { current: index + 1, total: students.length, name: student.name };
          setProgress(reached);
        },
        warn: (message) => { toast.warning(message, { duration: 5000 }); },
      });
      if (outcome.kind === 'done') toast.success(OPINION.batchDone);
      else if (outcome.kind === 'failed') toast.error(outcome.message);
    } finally {
      unmark();
      setRunning(false);
      setProgress(null);
    }
  }

  async function cancelBatch() {
    cancelled.current = true;
    setRunning(false);
    toast.info(OPINION.batchCancelled);
    if (await has('CancelAIGenerate')) await call('CancelAIGenerate').catch(() => undefined);
  }

  const noStudents = students.length === 0;
  return (
    <div className="opinion-page">
      <p className="opinion-banner">⚠️ {OPINION.banner}</p>
      <div className="opinion-header">
        <h2>{OPINION.title}</h2>
        <UsageHelpButton topic="behavior-opinion" />
      </div>
      <div className="opinion-actions">
        {running ? (
          <div className="opinion-progress" role="status">
            <span>{progress === null ? OPINION.running : OPINION.runningStudent(progress.current, progress.total, progress.name)}</span>
            <span>{seconds}s</span>
            <button type="button" onClick={() => void cancelBatch()}>{OPINION.cancel}</button>
          </div>
        ) : (
          <button type="button" className="primary" disabled={noStudents} onClick={() => void startBatch()}>{OPINION.batch}</button>
        )}
        <button type="button" disabled={noStudents} aria-pressed={clipboard} onClick={() => void toggleClipboard()}>
          {OPINION.clipboard}{clipboard ? 'ON' : 'OFF'}
        </button>
        <button type="button" disabled={noStudents} onClick={() => { setBookmarklet(true); }}>{BOOKMARKLET.open}</button>
      </div>
      <p className="muted">{OPINION.description}</p>
      {interrupted !== null && (
        <div className="opinion-interrupted" role="status">
          <span>{OPINION.interrupted(interrupted.current, interrupted.total, interrupted.name)}</span>
          <button
            type="button"
            onClick={() => {
              stoppedByLeaving = null;
              setInterrupted(null);
            }}
          >
            {OPINION.close}
          </button>
        </div>
      )}
      <NeisGuidePanel recordType="behavior" level={level} />
      {loading ? (
        <p>{OPINION.loading}</p>
      ) : noStudents ? (
        <p>{OPINION.empty}</p>
      ) : (
        <ul className="opinion-list">
          {students.map((student) => {
            const text = edits[student.id] ?? opinions[student.id] ?? '';
            return (
              <li key={student.id} className="opinion-row" data-testid={`opinion-${student.id}`}>
                <div className="opinion-row-head">
                  <span className="opinion-number">{student.number}</span>
                  <span>{student.grade}학년 {student.classNum}반 <strong>{student.name}</strong></span>
                  <button type="button" onClick={() => void openHistory(student)}>{OPINION.historyButton}</button>
                </div>
                {clipboard && (
                  <button type="button" className="opinion-copy" onClick={() => void copyOpinion(student)}>{OPINION.clickToCopy}</button>
                )}
                <textarea
                  aria-label={`${student.name} 행동특성 및 종합의견`}
                  placeholder={OPINION.placeholder(student.name)}
                  value={text}
                  rows={5}
                  onChange={(event) => { setEdits((previous) => ({ ...previous, [student.id]: event.target.value })); }}
                  onBlur={() => void saveEdit(student)}
                />
                <NeisCheckBadge recordType="behavior" text={text} level={level} />
              </li>
            );
          })}
        </ul>
      )}
      {bookmarklet && <BookmarkletDialog count={students.length} onClose={() => { setBookmarklet(false); }} />}
      {history !== null && (
        <Modal labelledBy="opinion-history-title" onBackdrop={() => { setHistory(null); }} className="opinion-history">
          <h2 id="opinion-history-title">{history.student.name}{OPINION.historyTitle}</h2>
          {history.entries.length === 0 ? (
            <p>{OPINION.historyEmpty}</p>
          ) : (
            <ul className="opinion-history-list">
              {history.entries.map((entry) => (
                <li key={entry.id}>
                  <div className="opinion-history-head">
                    <span>🕒 {new Date(entry.createdAt).toLocaleString('ko-KR')}{OPINION.kept}</span>
                    <button type="button" title={OPINION.deleteTip} aria-label={OPINION.deleteTip} onClick={() => void deleteHistory(entry)}>🗑</button>
                  </div>
                  <p className="opinion-history-text">{entry.content}</p>
                  <button type="button" onClick={() => void restoreHistory(history.student, entry)}>{OPINION.restore}</button>
                </li>
              ))}
            </ul>
          )}
          <div className="modal-actions">
            <button type="button" onClick={() => { setHistory(null); }}>{OPINION.close}</button>
          </div>
        </Modal>
      )}
    </div>
  );
}
