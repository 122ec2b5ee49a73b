import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { NeisCheckBadge } from '../../components/NeisCheckBadge.tsx';
import { dismissToast, toast } from '../../components/toast.ts';
import { markAiRun } from '../../lib/aiActivity.ts';
import { NO_LOCAL_MODEL_MESSAGE, routeAI } from '../../lib/aiRouting.ts';
import { call, has } from '../../lib/app.ts';
import { loadClass, refreshClassQuietly } from '../../lib/classRoster.ts';
import { errorMessage } from '../../lib/errors.ts';
import { confirmDiscard, useUnsavedChanges } from '../../lib/leaveGuard.ts';
import { useElapsedSeconds } from '../../lib/useElapsedSeconds.ts';
import type { Generate } from '../../lib/neis/repair.ts';
import { readLocal, readLocalJson, writeLocal } from '../../lib/storage.ts';
import type { Student } from '../behavior-opinion/behaviorOpinion.ts';
import { StandardsDialog } from './StandardsDialog.tsx';
import {
  allResultsText, appendLines, customSubjectsKey, generateSubjectSentence, gradingSentences, joinSubjects, keptLines,
  nextWithText, parseGradingResults, planFor, positionLabel, resultTexts, resultsToSave, runSubjectBatch,
  sentencesUnsaved, shrunkPercent, standardsKey, subjectListFor, templateLines, textList, type StudentText,
} from './subjectLearning.ts';
import { SUBJECT } from './texts.ts';
import './subjectLearning.css';

export interface SubjectUser {
  school?: string;
  grade?: number;
  classNum?: number;
}

interface Progress {
  position: number;
  total: number;
  name: string;
  strategy: string;
}

const SAVE_DELAY_MS = 1500;

/** Read through a call, since an await may have changed it. */
const isLive = (state: { live: boolean }) => state.live;
const GRADES = [0, 1, 2, 3, 4, 5, 6];
const CLASSES = [0, ...Array.from({ length: 12 }, (_, index) => index + 1)];

/** A model call through the gateway, as the routing chose it. */
async function gatewayFor(): Promise<{ model: string; generate: Generate } | null> {
  const route = await routeAI('student_evaluation');
  if (route === null) return null;
  const tiered = await has('GenerateAISyncTiered');
  const plain = !tiered && (await has('GenerateAISync'));
  const generate: Generate = async (prompt) => {
    if (!tiered && !plain) throw new Error(SUBJECT.missingAi);
    const answer = tiered
      ? await call<unknown>('GenerateAISyncTiered', route.model, prompt, route.tier, 'student_evaluation')
      : await call<unknown>('GenerateAISync', route.model, prompt);
    return typeof answer === 'string' ? answer : '';
  };
  return { model: route.model, generate };
}

export function SubjectLearningPage({ user }: { user: SubjectUser }) {
  const school = user.school ?? '';
  const [grade, setGrade] = useState(user.grade ?? 0);
  const [classNum, setClassNum] = useState(user.classNum ?? 0);
  const [customVersion, setCustomVersion] = useState(0);
  const custom = useMemo(
    () => textList(readLocalJson(customSubjectsKey(school, grade), [])),
    // The version changes when a subject is added: the list is read again.
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [school, grade, customVersion],
  );
  const subjects = useMemo(() => joinSubjects(subjectListFor(school, grade), custom), [school, grade, custom]);
  const [picked, setPicked] = useState('');
  const subject = subjects.includes(picked) ? picked : (subjects[0] ?? '');
  const [newSubject, setNewSubject] = useState('');
  // Everything below belongs to one class and subject (its scope); a value of another scope is not shown.
  const scope = `${String(grade)}|${String(classNum)}|${subject}`;
  const loadable = grade !== 0 && classNum !== 0;
  const [template, setTemplate] = useState<{ scope: string; lines: string[] }>({ scope: '', lines: [''] });
  const [standardLines, setStandardLines] = useState<{ scope: string; lines: string[] }>({ scope: '', lines: [] });
  const [textState, setTextState] = useState<{ scope: string; texts: Record<string, StudentText> }>({ scope: '', texts: {} });
  const [loadedScope, setLoadedScope] = useState('');
  const sentences = useMemo(() => (template.scope === scope ? template.lines : ['']), [template, scope]);
  const standards = useMemo(
    () => (standardLines.scope === scope ? standardLines.lines : textList(readLocalJson(standardsKey(school, grade, classNum, subject), []))),
    [standardLines, scope, school, grade, classNum, subject],
  );
  const texts = useMemo(() => (textState.scope === scope ? textState.texts : {}), [textState, scope]);
  const loaded = loadable && loadedScope === scope;
  // The base sentences the store holds (kept lines as JSON): typed lines not saved yet ask before leaving.
  const [storedTemplate, setStoredTemplate] = useState({ scope: '', json: '[]' });
  const sentencesDirty =
    loaded && template.scope === scope && sentencesUnsaved(sentences, storedTemplate.scope === scope ? storedTemplate.json : '[]');
  useUnsavedChanges(sentencesDirty);
  const classKey = `${String(grade)}|${String(classNum)}`;
  const [roster, setRoster] = useState<{ key: string; students: Student[] } | null>(null);
  const students = useMemo(() => (roster?.key === classKey ? roster.students : []), [roster, classKey]);
  const loadingRoster = roster?.key !== classKey;
  const [running, setRunning] = useState(false);
  const seconds = useElapsedSeconds(running);
  const [progress, setProgress] = useState<Progress | null>(null);
  const [regenerating, setRegenerating] = useState<string | null>(null);
  const [dialog, setDialog] = useState(false);
  const [clipboard, setClipboard] = useState(false);
  const [turn, setTurn] = useState(0);
  const cancelled = useRef(false);
  const copyToast = useRef<number | null>(null);
  const autoImported = useRef(new Set<string>());
  // The class and subject whose base sentences the teacher has changed on this visit.
  const editedScope = useRef('');
  // The scope the latest render shows: debounced saves and generation results of another one are dropped.
  const scopeRef = useRef(scope);
  useEffect(() => {
    scopeRef.current = scope;
  }, [scope]);

  // Roster: the class from the store, refreshed from the school server when online.
  useEffect(() => {
    const state = { live: true };
    void (async () => {
      let list: Student[] = [];
      try {
        list = await loadClass(grade, classNum);
      } catch (error) {
        console.error('교과학습발달상황 학생 명단 불러오기 실패', error);
      }
      if (!state.live) return;
      setRoster({ key: `${String(grade)}|${String(classNum)}`, students: list });
      if (grade === 0 || classNum === 0 || !navigator.onLine) return;
      const fresh = await refreshClassQuietly(grade, classNum);
      // The refresh took time: the teacher may have left or chosen another class meanwhile.
      if (isLive(state) && fresh.length > 0) setRoster({ key: `${String(grade)}|${String(classNum)}`, students: fresh });
    })();
    return () => {
      state.live = false;
    };
  }, [grade, classNum]);

  // Loading a subject: its base sentences and texts from the store. Once per subject and visit, blank
  // base sentences are filled from the subject's automatic grading results.
  const rosterSize = students.length;
  useEffect(() => {
    if (!loadable) return;
    const state = { live: true };
    const loading = `${String(grade)}|${String(classNum)}|${subject}`;
    void (async () => {
      let lines: string[];
      let stored: Record<string, string>;
      try {
        lines = templateLines(await call<unknown>('GetSubjectTemplate', grade, classNum, subject));
        stored = resultTexts(await call<unknown>('GetSubjectResults', grade, classNum, subject));
      } catch (error) {
        console.warn('교과 문장 불러오기 실패', error);
        lines = [''];
        stored = {};
      }
      if (!state.live) return;
      setStoredTemplate({ scope: loading, json: JSON.stringify(keptLines(lines)) });
      if (!autoImported.current.has(subject)) {
        autoImported.current.add(subject);
        const built = lines.every((line) => line.trim() === '')
          ? gradingSentences(parseGradingResults(readLocal('perf_autograde_results')), subject)
          : null;
        if (built !== null && built.length > 0) {
          lines = built;
          toast.info(SUBJECT.gradingAuto(subject));
        }
      }
      // A load again of the same class and subject (the roster grew) keeps what the teacher typed or
      // generated meanwhile: the stored copy is older than the screen's.
      setTemplate((current) => (current.scope === loading && editedScope.current === loading ? current : { scope: loading, lines }));
      const fromStore: Record<string, StudentText> = Object.fromEntries(
        Object.entries(stored).map(([id, text]) => [id, { text, status: text.trim() === '' ? 'idle' : 'done' }]),
      );
      setTextState((current) => ({
        scope: loading,
        texts: current.scope === loading ? { ...fromStore, ...current.texts } : fromStore,
      }));
      setLoadedScope(loading);
    })();
    return () => {
      state.live = false;
    };
  }, [loadable, grade, classNum, subject, rosterSize]);

  // Base sentences are saved 1.5 s after the last change; all-blank lines never overwrite the template.
  useEffect(() => {
    if (!loaded) return;
    const kept = keptLines(sentences);
    if (kept.length === 0) return;
    const timer = setTimeout(() => {
      if (scopeRef.current !== scope) return;
      const json = JSON.stringify(kept);
      call('SaveSubjectTemplate', grade, classNum, subject, json).then(
        () => {
          setStoredTemplate((current) => (current.scope === scope ? { scope, json } : current));
        },
        () => undefined,
      );
    }, SAVE_DELAY_MS);
    return () => { clearTimeout(timer); };
  }, [sentences, loaded, grade, classNum, subject, scope]);

  useEffect(() => {
    if (!loaded) return;
    const results = resultsToSave(texts);
    if (results === null) return;
    const timer = setTimeout(() => {
      if (scopeRef.current !== scope) return;
      void call('SaveSubjectResults', grade, classNum, subject, JSON.stringify(results)).catch(() => undefined);
    }, SAVE_DELAY_MS);
    return () => { clearTimeout(timer); };
  }, [texts, loaded, grade, classNum, subject, scope]);

  function setSentences(update: (lines: string[]) => string[]) {
    editedScope.current = scope;
    setTemplate({ scope, lines: update(sentences) });
  }

  function importGrading() {
    const built = gradingSentences(parseGradingResults(readLocal('perf_autograde_results')), subject);
    if (built === null) {
      toast.error(SUBJECT.noGrading);
      return;
    }
    setSentences((lines) => {
      const next = appendLines(lines, built);
      return next.length === 0 ? [''] : next;
    });
    toast.success(SUBJECT.gradingImported(built.length));
  }

  useEffect(() => () => {
    cancelled.current = true;
  }, []);

  function chooseClass(nextGrade: number, nextClass: number) {
    if (!confirmDiscard(sentencesDirty)) return;
    setGrade(nextGrade);
    setClassNum(nextClass);
  }

  function saveStandards(lines: string[]) {
    setStandardLines({ scope, lines });
    writeLocal(standardsKey(school, grade, classNum, subject), JSON.stringify(keptLines(lines)));
  }

  function addSubject() {
    const name = newSubject.trim();
    if (name === '' || !confirmDiscard(sentencesDirty)) return;
    setNewSubject('');
    if (subjects.includes(name)) {
      setPicked(name);
      return;
    }
    writeLocal(customSubjectsKey(school, grade), JSON.stringify([...custom, name]));
    setCustomVersion((version) => version + 1);
    setPicked(name);
    const added = `${String(grade)}|${String(classNum)}|${name}`;
    setTemplate({ scope: added, lines: [''] });
    setStandardLines({ scope: added, lines: [] });
    toast.success(SUBJECT.subjectAdded(name));
  }

  // A student's text in the scope shown now; a result arriving after the scope changed is dropped.
  const setText = useCallback((student: Student, entry: StudentText) => {
    const shown = scopeRef.current;
    setTextState((previous) => ({
      scope: shown,
      texts: { ...(previous.scope === shown ? previous.texts : {}), [student.id]: entry },
    }));
  }, []);

  function readyToGenerate(): boolean {
    if (sentences.every((line) => line.trim() === '')) {
      toast.error(SUBJECT.needSentence);
      return false;
    }
    if (students.length === 0) {
      toast.error(SUBJECT.noStudents);
      return false;
    }
    return true;
  }

  function requestFor(gateway: { model: string; generate: Generate }, student: Student, position: number, earlier: readonly string[]) {
    return generateSubjectSentence({
      model: gateway.model,
      subject,
      standards,
      sentences,
      number: student.number,
      name: student.name,
      position,
      earlier,
      generate: gateway.generate,
      onStatus: (status) => { setText(student, { text: '', status }); },
      shouldStop: () => cancelled.current,
      plan: planFor(readLocal('perf_plan_store'), subject),
    });
  }

  async function startBatch() {
    if (!readyToGenerate()) return;
    if (!window.confirm(SUBJECT.confirm(subject, students.length))) return;
    cancelled.current = false;
    setProgress(null);
    setRunning(true);
    const unmark = markAiRun(() => { cancelled.current = true; });
    try {
      const gateway = await gatewayFor();
      if (gateway === null) {
        toast.error(NO_LOCAL_MODEL_MESSAGE);
        return;
      }
      await runSubjectBatch(students, {
        generateOne: (student, position, earlier) => requestFor(gateway, student, position, earlier),
        setText,
        shouldStop: () => cancelled.current,
        progress: (position, student, strategy) => {
          setProgress({ position: position + 1, total: students.length, name: student.name, strategy });
        },
        warn: (message) => { toast.warning(message, { duration: 5000 }); },
      });
      if (!isLive({ live: !cancelled.current })) return;
      toast.success(SUBJECT.batchDone(students.length));
    } catch (error) {
      toast.error(`${SUBJECT.batchError}${errorMessage(error)}`);
    } finally {
      unmark();
      setRunning(false);
      setProgress(null);
    }
  }

  function cancelBatch() {
    cancelled.current = true;
    setRunning(false);
    setProgress(null);
    toast.info(SUBJECT.cancelled);
  }

  async function regenerate(student: Student, position: number) {
    if (!readyToGenerate()) return;
    cancelled.current = false;
    setRegenerating(student.id);
    try {
      const gateway = await gatewayFor();
      if (gateway === null) {
        toast.error(NO_LOCAL_MODEL_MESSAGE);
        return;
      }
      setText(student, { text: '', status: 'generating' });
      const earlier = students.filter((other) => other.id !== student.id).map((other) => texts[other.id]?.text ?? '').filter((text) => text.trim() !== '');
      const result = await requestFor(gateway, student, position, earlier);
      const percent = shrunkPercent(result.metrics);
      if (percent !== null) toast.warning(SUBJECT.shrunk(student.number, percent), { duration: 5000 });
      setText(student, { text: result.text, status: result.text === '' ? 'error' : 'done' });
      toast.success(SUBJECT.regenerated(student.name));
    } catch (error) {
      setText(student, { text: '', status: 'error' });
      toast.error(`${student.name}: ${errorMessage(error)}`);
    } finally {
      setRegenerating(null);
    }
  }

  async function copyText(text: string): Promise<boolean> {
    try {
      await navigator.clipboard.writeText(text);
      return true;
    } catch (error) {
      toast.error(errorMessage(error));
      return false;
    }
  }

  async function copyOne(student: Student) {
    const text = texts[student.id]?.text ?? '';
    if (text.trim() === '') {
      toast.error(SUBJECT.nothingToCopy);
      return;
    }
    if (await copyText(text)) toast.success(SUBJECT.copied(student.name));
  }

  async function copyAll() {
    if (await copyText(allResultsText(students, texts))) toast.success(SUBJECT.copiedAll);
  }

  function resetTexts() {
    if (!window.confirm(SUBJECT.resetConfirm)) return;
    setTextState({ scope, texts: {} });
    toast.success(SUBJECT.resetDone);
  }

  async function pin(on: boolean) {
    if (await has('SetAlwaysOnTop')) await call('SetAlwaysOnTop', on).catch(() => undefined);
  }

  function showCopyToast(kind: 'success' | 'error', title: string) {
    if (copyToast.current !== null) dismissToast(copyToast.current);
    copyToast.current = kind === 'success' ? toast.success(title, { duration: 2500 }) : toast.error(title, { duration: 2500 });
  }

  async function copyTurn(index: number) {
    const student = students[index];
    if (student === undefined) return;
    const text = texts[student.id]?.text ?? '';
    if (text.trim() === '') {
      showCopyToast('error', SUBJECT.noTextFor(student.name));
      return;
    }
    if (!(await copyText(text))) return;
    if (index + 1 >= students.length) {
      showCopyToast('success', SUBJECT.allCopied);
      setClipboard(false);
      setTurn(0);
      await pin(false);
      return;
    }
    showCopyToast('success', SUBJECT.clipboardStudentCopied(student.number, student.name));
    setTurn(index + 1);
  }

  async function toggleClipboard() {
    if (clipboard) {
      setClipboard(false);
      toast.info(SUBJECT.clipboardOff);
      await pin(false);
      return;
    }
    const first = nextWithText(students, texts, 0);
    if (first < 0) return;
    setClipboard(true);
    await pin(true);
    const student = students[first];
    if (student !== undefined && (await copyText(texts[student.id]?.text ?? ''))) {
      toast.success(SUBJECT.clipboardCopied(student.name), { description: SUBJECT.clipboardCopiedNote, duration: 5000 });
    }
    setTurn(Math.min(first + 1, students.length - 1));
    toast.info(SUBJECT.clipboardOn, { description: SUBJECT.clipboardOnNote, duration: 6000 });
  }

  const busy = running || regenerating !== null;
  const hasSentence = sentences.some((line) => line.trim() !== '');
  const anyText = students.some((student) => (texts[student.id]?.text ?? '').trim() !== '');
  const doneCount = students.filter((student) => texts[student.id]?.status === 'done').length;
  const current = students[turn];

  return (
    <div className="subject-page">
      <div className="subject-header">
        <h2>{SUBJECT.title}</h2>
        <p className="muted">{SUBJECT.description}</p>
        <p className="subject-banner">⚠️ {SUBJECT.banner}</p>
      </div>

      <section className="subject-settings" aria-labelledby="subject-settings-title">
        <h3 id="subject-settings-title">
          {SUBJECT.settingsTitle}
          {loaded && <span className="subject-loaded"> · {SUBJECT.loadedNote}</span>}
        </h3>
        <div className="subject-selectors">
          <label>
            {SUBJECT.grade}
            <select aria-label={SUBJECT.grade} value={grade} disabled={busy} onChange={(event) => { chooseClass(Number(event.target.value), classNum); }}>
              {GRADES.map((value) => <option key={value} value={value}>{value === 0 ? SUBJECT.none : String(value)}</option>)}
            </select>
          </label>
          <label>
            {SUBJECT.classNum}
            <select aria-label={SUBJECT.classNum} value={classNum} disabled={busy} onChange={(event) => { chooseClass(grade, Number(event.target.value)); }}>
              {CLASSES.map((value) => <option key={value} value={value}>{value === 0 ? SUBJECT.none : String(value)}</option>)}
            </select>
          </label>
          <label>
            {SUBJECT.subject}
            <select aria-label={SUBJECT.subject} value={subject} disabled={busy} onChange={(event) => { if (confirmDiscard(sentencesDirty)) setPicked(event.target.value); }}>
              {subjects.map((name) => <option key={name} value={name}>{name}</option>)}
            </select>
          </label>
          <form
            className="subject-add"
            onSubmit={(event) => {
              event.preventDefault();
              addSubject();
            }}
          >
            <input aria-label={SUBJECT.addSubjectPlaceholder} placeholder={SUBJECT.addSubjectPlaceholder} value={newSubject} disabled={busy}
              onChange={(event) => { setNewSubject(event.target.value); }} />
            <button type="submit" disabled={busy}>{SUBJECT.addSubject}</button>
          </form>
        </div>

        <div className="subject-lines">
          <div className="subject-lines-head">
            <h4>{SUBJECT.baseSentences}</h4>
            <button type="button" title={SUBJECT.gradingImportTip} onClick={importGrading}>{SUBJECT.gradingImport}</button>
          </div>
          {sentences.map((line, index) => (
            <div key={index} className="subject-line">
              <input aria-label={SUBJECT.baseSentencePlaceholder(index + 1)} placeholder={SUBJECT.baseSentencePlaceholder(index + 1)} value={line}
                onChange={(event) => { setSentences((lines) => lines.map((item, at) => (at === index ? event.target.value : item))); }} />
              <button type="button" aria-label={`${SUBJECT.baseSentencePlaceholder(index + 1)} ${SUBJECT.removeLine}`}
                onClick={() => { setSentences((lines) => (lines.length <= 1 ? [''] : lines.filter((_, at) => at !== index))); }}>
                {SUBJECT.removeLine}
              </button>
            </div>
          ))}
          <button type="button" onClick={() => { setSentences((lines) => [...lines, '']); }}>+ {SUBJECT.addLine}</button>
        </div>

        <div className="subject-lines">
          <div className="subject-lines-head">
            <h4>{SUBJECT.standards}</h4>
            <button type="button" onClick={() => { setDialog(true); }}>{SUBJECT.fromDb}</button>
          </div>
          {standards.map((line, index) => (
            <div key={index} className="subject-line">
              <input aria-label={`성취기준 ${String(index + 1)}`} placeholder={SUBJECT.standardPlaceholder} value={line}
                onChange={(event) => { saveStandards(standards.map((item, at) => (at === index ? event.target.value : item))); }} />
              <button type="button" aria-label={`성취기준 ${String(index + 1)} ${SUBJECT.removeLine}`}
                onClick={() => { saveStandards(standards.filter((_, at) => at !== index)); }}>
                {SUBJECT.removeLine}
              </button>
            </div>
          ))}
          <button type="button" onClick={() => { saveStandards([...standards, '']); }}>+ {SUBJECT.addStandardLine}</button>
        </div>
        <p className="muted subject-strategies">
          {SUBJECT.oddStudents}: {SUBJECT.strategyOdd} · {SUBJECT.evenStudents}: {SUBJECT.strategyEven}
        </p>
      </section>

      <div className="subject-actions">
        {running ? (
          <div className="subject-progress" role="status">
            <strong>{SUBJECT.running}</strong>
            <span>
              {progress === null
                ? SUBJECT.waiting(seconds)
                : SUBJECT.runningStudent(progress.position, progress.total, progress.name, progress.strategy, seconds)}
            </span>
            <button type="button" onClick={cancelBatch}>{SUBJECT.cancel}</button>
          </div>
        ) : (
          <button type="button" className="primary" disabled={students.length === 0 || !hasSentence || busy} onClick={() => void startBatch()}>
            {SUBJECT.start(students.length)}
          </button>
        )}
        <button type="button" disabled={students.length === 0 || !anyText} aria-pressed={clipboard} onClick={() => void toggleClipboard()}>
          {SUBJECT.clipboard}{clipboard ? 'ON' : 'OFF'}
        </button>
        <button type="button" disabled={!anyText} onClick={() => void copyAll()}>{SUBJECT.copyAll}</button>
        <button type="button" disabled={busy || !anyText} onClick={resetTexts}>{SUBJECT.reset}</button>
      </div>

      {clipboard && current !== undefined && (
        <div className="subject-clipboard" role="status">
          <span>{SUBJECT.clipboardProgress(turn + 1, students.length)}</span>
          <span>{SUBJECT.clipboardCurrent(current.number, current.name)}</span>
          <button type="button" disabled={turn === 0} onClick={() => { setTurn((at) => Math.max(0, at - 1)); }}>{SUBJECT.previous}</button>
          <button type="button" className="primary" onClick={() => void copyTurn(turn)}>{SUBJECT.copyNext}</button>
        </div>
      )}

      {loadingRoster ? (
        <p>{SUBJECT.loading}</p>
      ) : students.length === 0 ? (
        <div className="subject-empty">
          <p><strong>{SUBJECT.emptyRoster}</strong></p>
          <p className="muted">{SUBJECT.emptyRosterNote}</p>
        </div>
      ) : (
        <ul className="subject-list">
          {students.map((student, position) => {
            const entry = texts[student.id] ?? { text: '', status: 'idle' as const };
            const odd = position % 2 === 0;
            return (
              <li key={student.id} className="subject-row" data-testid={`subject-${student.id}`}>
                <div className="subject-row-head">
                  <span className="subject-number">{student.number}</span>
                  <strong>{student.name}</strong>
                  <span className="subject-chip">{positionLabel(position)}</span>
                  <StatusBadge entry={entry} />
                  <span className="subject-row-actions">
                    <button type="button" disabled={busy} onClick={() => void regenerate(student, position)}>{SUBJECT.regenerate}</button>
                    <button type="button" onClick={() => void copyOne(student)}>{SUBJECT.copy}</button>
                  </span>
                </div>
                {clipboard && entry.text.trim() !== '' && (
                  <button type="button" className="subject-copy" onClick={() => void copyTurn(position)}>
                    {SUBJECT.clickToCopy}{position === turn ? ` ${SUBJECT.currentTurn}` : ''}
                  </button>
                )}
                <textarea
                  aria-label={SUBJECT.textLabel(student.name)}
                  rows={4}
                  value={entry.text}
                  placeholder={
                    entry.status === 'generating'
                      ? `${SUBJECT.generatingPlaceholder(odd)} ${SUBJECT.generatingNote}`
                      : entry.status === 'refining'
                        ? `${SUBJECT.refiningPlaceholder} ${SUBJECT.refiningNote}`
                        : ''
                  }
                  onChange={(event) => { setText(student, { text: event.target.value, status: 'done' }); }}
                />
                {entry.status === 'done' && entry.text.trim() !== '' && <NeisCheckBadge recordType="subject" text={entry.text} level={null} />}
              </li>
            );
          })}
        </ul>
      )}
      {students.length > 0 && <p className="subject-footer">{SUBJECT.footer(doneCount, students.length)}</p>}

      {dialog && (
        <StandardsDialog
          school={school}
          grade={grade}
          subject={subject}
          onClose={() => { setDialog(false); }}
          onChosen={(lines) => {
            saveStandards(appendLines(standards, lines));
            setDialog(false);
            toast.success(SUBJECT.standardsAdded(lines.length));
          }}
        />
      )}
    </div>
  );
}

function StatusBadge({ entry }: { entry: StudentText }) {
  switch (entry.status) {
    case 'generating':
      return <span className="subject-status subject-status-busy">{SUBJECT.statusGenerating}</span>;
    case 'refining':
      return <span className="subject-status subject-status-busy">{SUBJECT.statusRefining}</span>;
    case 'done':
      return <span className="subject-status subject-status-done">{SUBJECT.statusDone(Array.from(entry.text).length)}</span>;
    case 'error':
      return <span className="subject-status subject-status-error">{SUBJECT.statusError}</span>;
    default:
      return null;
  }
}
