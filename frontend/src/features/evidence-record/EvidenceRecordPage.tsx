import { useEffect, useMemo, useRef, useState } from 'react';
import { NeisGuidePanel } from '../../components/NeisGuidePanel.tsx';
import { NeisInputHelper } from '../../components/NeisInputHelper.tsx';
import { toast } from '../../components/toast.ts';
import { markAiRun } from '../../lib/aiActivity.ts';
import { NO_LOCAL_MODEL_MESSAGE, routeAI, type Route } from '../../lib/aiRouting.ts';
import { call, has } from '../../lib/app.ts';
import { loadClass } from '../../lib/classRoster.ts';
import { errorMessage, textOf } from '../../lib/errors.ts';
import { jsonList } from '../../lib/json.ts';
import { countNeisBytes, countVisibleChars, neisFieldLabel, neisMaxBytes, schoolLevelOf } from '../../lib/neis/neisCheck.ts';
import type { Generate } from '../../lib/neis/repair.ts';
import { readLocal } from '../../lib/storage.ts';
import type { Student } from '../behavior-opinion/behaviorOpinion.ts';
import { ActivitiesPanel } from '../record-lists/ActivitiesPanel.tsx';
import { RolesPanel } from '../record-lists/RolesPanel.tsx';
import {
  adoptBatch, adoptSingle, citedRowsLine, draftStudent, emptinessTone, emptyRow, issuesLine, lossLine, lossTone,
  offeredStandards, parseLevels, parseSimilarity, parseStandards, peerTexts, percent, recommendStandards, recordTypesFor,
  resultTexts, reviewSignals, rowCounts, rowFromPerformance, runBatchDrafts, schoolKindOf, similarityTone,
  standardOption, textList, type AdoptionStore, type DraftResult, type EvidenceRow, type Level, type Outcome,
  type Standard,
} from './evidenceRecord.ts';
import { EVIDENCE, LEVELS, SOURCES } from './texts.ts';
import './evidenceRecord.css';

export interface EvidenceUser {
  school?: string;
  grade?: number;
  classNum?: number;
}

const number = (value: number) => value.toLocaleString('ko-KR');

/** The model call of the route: the tiered gateway, else the plain one, else an error. */
async function generatorFor(route: Route): Promise<Generate> {
  const tiered = await has('GenerateAISyncTiered');
  const plain = !tiered && (await has('GenerateAISync'));
  return async (prompt) => {
    if (!tiered && !plain) throw new Error(EVIDENCE.missingAi);
    const answer = tiered
      ? await call<unknown>('GenerateAISyncTiered', route.model, prompt, route.tier, 'student_evaluation')
      : await call<unknown>('GenerateAISync', route.model, prompt);
    return typeof answer === 'string' ? answer : '';
  };
}

async function corpusTexts(): Promise<string[]> {
  if (!(await has('GetImproveCorpusTexts'))) return [];
  return textList(await call<unknown>('GetImproveCorpusTexts'));
}

function show(outcome: Outcome, failure: string): void {
  if (outcome.ok) toast.success(outcome.message);
  else if (outcome.kind === 'warning') toast.warning(outcome.message);
  else toast.error(outcome.message || failure);
}

interface BatchState {
  note: string;
  metric: string;
  result: DraftResult | null;
  checked: boolean;
}

const blankBatch: BatchState = { note: '', metric: '', result: null, checked: false };

export function EvidenceRecordPage({ user }: { user: EvidenceUser }) {
  const level = schoolLevelOf(user.school);
  const [grade, setGrade] = useState(user.grade ?? 0);
  const [classNum, setClassNum] = useState(user.classNum ?? 0);
  const [subject, setSubject] = useState('');
  const [recordType, setRecordType] = useState('subject');
  const [mode, setMode] = useState<'single' | 'batch'>('single');
  const [students, setStudents] = useState<Student[]>([]);
  const [studentId, setStudentId] = useState('');
  const [standards, setStandards] = useState<Standard[]>([]);
  const [standardsVersion, setStandardsVersion] = useState(0);
  const [syncing, setSyncing] = useState(false);
  const [levelCache, setLevelCache] = useState<Readonly<Record<string, Level[]>>>({});
  const syncedKinds = useRef(new Set<string>());
  const [rows, setRows] = useState<EvidenceRow[]>([emptyRow()]);
  const [busy, setBusy] = useState(false);
  // The draft shown belongs to one student; choosing another student hides it.
  const [shown, setShown] = useState<{ studentId: string; result: DraftResult; checked: boolean } | null>(null);
  const [batch, setBatch] = useState<Record<string, BatchState>>({});
  const [batchChecked, setBatchChecked] = useState(false);
  const [progress, setProgress] = useState<{ done: number; total: number } | null>(null);
  const stopRequested = useRef(false);

  const types = recordTypesFor(level);
  const type = types.some((entry) => entry.value === recordType) ? recordType : 'subject';
  const limit = neisMaxBytes(type, level);
  const student = students.find((entry) => entry.id === studentId) ?? null;
  const current = shown?.studentId === studentId ? shown : null;
  const result = current?.result ?? null;
  const checked = current?.checked ?? false;
  const offered = useMemo(() => offeredStandards(standards, subject), [standards, subject]);

  useEffect(() => {
    const state = { live: true };
    void (async () => {
      const list = await loadClass(grade, classNum).catch((): Student[] => []);
      if (!state.live) return;
      setStudents(list);
      setStudentId((current) => (list.some((entry) => entry.id === current) ? current : (list[0]?.id ?? '')));
    })();
    return () => {
      state.live = false;
    };
  }, [grade, classNum]);

  // The standards of the grade's school kind; an empty list is pulled from the server once per kind.
  useEffect(() => {
    const state = { live: true };
    const kind = schoolKindOf(grade);
    void (async () => {
      const read = async () => parseStandards(await call<unknown>('GetCurriculumStandards', '', kind));
      let list: Standard[];
      try {
        list = await read();
        if (list.length === 0 && !syncedKinds.current.has(kind)) {
          syncedKinds.current.add(kind);
          await call('SyncCurriculumStandardsFromServer');
          list = await read();
        }
      } catch {
        list = [];
      }
      if (state.live) setStandards(list);
    })();
    return () => {
      state.live = false;
    };
  }, [grade, standardsVersion]);

  useEffect(() => () => {
    stopRequested.current = true;
  }, []);

  async function levelsOf(code: string): Promise<Level[]> {
    const cached = Object.hasOwn(levelCache, code) ? levelCache[code] : undefined;
    if (cached !== undefined) return cached;
    const levels = await call<unknown>('GetAchievementLevels', code, '').then(parseLevels, (): Level[] => []);
    setLevelCache((known) => ({ ...known, [code]: levels }));
    return levels;
  }

  async function syncStandards() {
    setSyncing(true);
    try {
      const message = await call<unknown>('SyncCurriculumStandardsFromServer');
      await call('SyncCurriculumLevelsFromServer').catch(() => undefined);
      setLevelCache({});
      setStandardsVersion((version) => version + 1);
      if (typeof message === 'string' && message.trim() !== '') toast.success(message);
    } catch (error) {
      toast.error(errorMessage(error) || EVIDENCE.syncFailed);
    } finally {
      setSyncing(false);
    }
  }

  function updateRow(index: number, change: Partial<EvidenceRow>) {
    setRows((current) => current.map((row, at) => (at === index ? { ...row, ...change } : row)));
  }

  function chooseStandard(index: number, code: string) {
    const standard = standards.find((entry) => entry.code === code);
    updateRow(index, { achievementCode: standard?.code ?? '', achievementText: standard?.content ?? '', level: '', levelDescriptor: '' });
    if (standard !== undefined && standard.code !== '') void levelsOf(standard.code);
  }

  async function chooseLevel(index: number, chosen: string) {
    const code = rows[index]?.achievementCode ?? '';
    const levels = code === '' ? [] : await levelsOf(code);
    updateRow(index, { level: chosen, levelDescriptor: levels.find((entry) => entry.level === chosen)?.descriptor ?? '' });
  }

  function fillFromPerformance() {
    const fill = rowFromPerformance(readLocal('perf_autograde_results'), student?.id ?? '', subject);
    if (fill.kind === 'error') {
      toast.error(fill.message);
      return;
    }
    if (fill.kind === 'info') {
      toast.info(fill.message);
      return;
    }
    if (fill.subject !== null) setSubject(fill.subject);
    setRows((current) => [...current, fill.row]);
    toast.success(EVIDENCE.performanceAdded);
  }

  const draftFor =
    (route: Route, generate: Generate, shouldStop: () => boolean) => async (id: string, evidence: EvidenceRow[]) =>
      draftStudent(
        { recordType: type, subject, level, model: route.model, rows: evidence },
        {
          generate,
          shouldStop,
          rolesText: async () => String(await call<unknown>('FormatStudentRolesForNeis', id)),
          activitiesText: async () => String(await call<unknown>('FormatStudentActivitiesForNeis', id)),
          peers: async () => {
            const results = resultTexts(await call<unknown>('GetSubjectResults', grade, classNum, subject.trim()));
            const corpus = await corpusTexts().catch((): string[] => []);
            return peerTexts(results, id, corpus);
          },
          similarity: async (text, peers) => parseSimilarity(await call<unknown>('ComputeRecordSimilarity', text, JSON.stringify(peers))),
        },
      );

  async function generateSingle() {
    if (student === null) {
      toast.error(EVIDENCE.pickStudent);
      return;
    }
    const counted = rows.filter(rowCounts);
    if (counted.length === 0) {
      toast.error(EVIDENCE.needEvidence);
      return;
    }
    setBusy(true);
    const unmark = markAiRun(() => undefined);
    try {
      const route = await routeAI('student_evaluation');
      if (route === null) {
        toast.error(NO_LOCAL_MODEL_MESSAGE);
        return;
      }
      const drafted = await draftFor(route, await generatorFor(route), () => false)(student.id, counted);
      setShown({ studentId: student.id, result: drafted, checked: false });
      if (route.isCloud) toast.info(EVIDENCE.cloudNotice);
    } catch (error) {
      toast.error(errorMessage(error) || EVIDENCE.generateFailed);
    } finally {
      unmark();
      setBusy(false);
    }
  }

  const store: AdoptionStore = {
      readResults: async () => resultTexts(await call<unknown>('GetSubjectResults', grade, classNum, subject.trim())),
      saveResults: async (results) => {
        await call('SaveSubjectResults', grade, classNum, subject.trim(), JSON.stringify(results));
      },
      saveDraft: async (id, recordTypeOf, area, text) => {
        await call('SaveNeisDraft', id, recordTypeOf, area, text);
      },
      currentOpinion: async (id) => {
        const found = jsonList(await call<unknown>('GetOpinionRecords')).find((entry) => textOf(entry, 'student_id') === id);
        return textOf(found, 'content');
      },
      keepOpinionHistory: async (id, text) => {
        await call('SaveOpinionHistory', id, text);
      },
      saveOpinion: async (id, text) => {
        await call('SaveOpinionRecord', id, text);
      },
  };

  async function adoptShown() {
    if (student === null || result === null) return;
    try {
      const outcome = await adoptSingle({ recordType: type, subject, studentId: student.id, text: result.text, checked }, store);
      show(outcome, EVIDENCE.saveFailed);
      if (outcome.ok) setShown({ studentId: student.id, result: { ...result, accepted: true }, checked });
    } catch (error) {
      toast.error(errorMessage(error) || EVIDENCE.saveFailed);
    }
  }

  function setBatchOf(id: string, change: Partial<BatchState>) {
    setBatch((current) => ({ ...current, [id]: { ...(current[id] ?? blankBatch), ...change } }));
  }

  async function runBatch() {
    const notes = students.map((entry) => ({ studentId: entry.id, note: batch[entry.id]?.note ?? '', metric: batch[entry.id]?.metric ?? '' }));
    if (!notes.some((entry) => entry.note.trim() !== '')) {
      toast.error(EVIDENCE.batchNeedNote);
      return;
    }
    stopRequested.current = false;
    setProgress({ done: 0, total: notes.filter((entry) => entry.note.trim() !== '').length });
    const unmark = markAiRun(() => {
      stopRequested.current = true;
    });
    try {
      const route = await routeAI('student_evaluation');
      if (route === null) {
        toast.error(NO_LOCAL_MODEL_MESSAGE);
        return;
      }
      const draft = draftFor(route, await generatorFor(route), () => false);
      const outcome = await runBatchDrafts(notes, {
        draft,
        shouldStop: () => stopRequested.current,
        progress: (done, total) => { setProgress({ done, total }); },
        done: (id, drafted) => { setBatchOf(id, { result: drafted, checked: false }); },
      });
      if (route.isCloud) toast.info(EVIDENCE.cloudNotice);
      if (outcome.failed > 0) toast.warning(EVIDENCE.batchFailedSome(outcome.failed));
      else toast.success(EVIDENCE.batchDone);
    } catch (error) {
      toast.error(errorMessage(error) || EVIDENCE.batchFailed);
    } finally {
      unmark();
      setProgress(null);
    }
  }

  async function adoptAll() {
    try {
      const entries = students.map((entry) => ({
        studentId: entry.id,
        result: batch[entry.id]?.result ?? null,
        checked: batch[entry.id]?.checked ?? false,
      }));
      const outcome = await adoptBatch({ recordType: type, subject, entries, checked: batchChecked }, store);
      show(outcome, EVIDENCE.batchAdoptFailed);
      if (outcome.ok && outcome.adopted !== undefined) {
        const adopted = new Set(outcome.adopted);
        setBatch((current) =>
          Object.fromEntries(
            Object.entries(current).map(([id, state]) => [
              id,
              adopted.has(id) && state.result !== null ? { ...state, result: { ...state.result, accepted: true } } : state,
            ]),
          ),
        );
      }
    } catch (error) {
      toast.error(errorMessage(error) || EVIDENCE.batchAdoptFailed);
    }
  }

  const running = progress !== null;
  const drafts = students.some((entry) => (batch[entry.id]?.result ?? null) !== null);

  return (
    <div className="evidence-page">
      <div className="evidence-header">
        <h2>{EVIDENCE.title}</h2>
        <p className="muted">
          {EVIDENCE.introBefore}<strong>{EVIDENCE.introCited}</strong>{EVIDENCE.introMiddle}
          <strong>{EVIDENCE.introAdopt}</strong>{EVIDENCE.introAfter}
        </p>
      </div>
      <div className="evidence-controls">
        <label>
          {EVIDENCE.grade}
          <input type="number" min={0} value={grade} onChange={(event) => { setGrade(Number(event.target.value) || 0); }} />
        </label>
        <label>
          {EVIDENCE.classNum}
          <input type="number" min={0} value={classNum} onChange={(event) => { setClassNum(Number(event.target.value) || 0); }} />
        </label>
        <label>
          {EVIDENCE.subject}
          <input placeholder={EVIDENCE.subjectPlaceholder} value={subject} onChange={(event) => { setSubject(event.target.value); }} />
        </label>
        <label>
          {EVIDENCE.recordType}
          <select value={type} onChange={(event) => { setRecordType(event.target.value); }}>
            {types.map((entry) => <option key={entry.value} value={entry.value}>{entry.label}</option>)}
          </select>
        </label>
        <label>
          {EVIDENCE.student}
          <select value={studentId} onChange={(event) => { setStudentId(event.target.value); }}>
            {students.length === 0 && <option value="">{EVIDENCE.noStudentOption}</option>}
            {students.map((entry) => <option key={entry.id} value={entry.id}>{entry.number}번 {entry.name}</option>)}
          </select>
        </label>
        <button type="button" title={EVIDENCE.syncTip} disabled={syncing} onClick={() => void syncStandards()}>
          {syncing ? EVIDENCE.syncing : EVIDENCE.sync}
        </button>
      </div>
      <div className="evidence-modes" role="group">
        <button type="button" aria-pressed={mode === 'single'} className={mode === 'single' ? 'primary' : ''} onClick={() => { setMode('single'); }}>
          {EVIDENCE.modeSingle}
        </button>
        <button type="button" aria-pressed={mode === 'batch'} className={mode === 'batch' ? 'primary' : ''} onClick={() => { setMode('batch'); }}>
          {EVIDENCE.modeBatch}
        </button>
      </div>
      <NeisGuidePanel recordType={type} level={level} />

      {mode === 'single' ? (
        <>
          <section className="evidence-rows" aria-label={EVIDENCE.evidenceHeading}>
            {rows.map((row, index) => (
              <EvidenceRowEditor
                key={index}
                index={index}
                row={row}
                offered={offered}
                all={standards}
                removable={rows.length > 1}
                onChange={(change) => { updateRow(index, change); }}
                onStandard={(code) => { chooseStandard(index, code); }}
                onLevel={(chosen) => void chooseLevel(index, chosen)}
                onRemove={() => { setRows((current) => current.filter((_, at) => at !== index)); }}
              />
            ))}
            <div className="evidence-actions">
              <button type="button" onClick={() => { setRows((current) => [...current, emptyRow()]); }}>{EVIDENCE.addRow}</button>
              <button type="button" onClick={fillFromPerformance}>{EVIDENCE.fromPerformance}</button>
              <button type="button" className="primary" disabled={busy} onClick={() => void generateSingle()}>
                {busy ? EVIDENCE.generating : EVIDENCE.generate}
              </button>
            </div>
          </section>
          {result !== null && (
            <ResultPanel
              result={result}
              limit={limit}
              checked={checked}
              busy={busy}
              onEdit={(text) => {
                setShown({ studentId, result: { ...result, text, accepted: false }, checked: false });
              }}
              onCheck={(value) => {
                setShown({ studentId, result, checked: value });
              }}
              onSave={() => void adoptShown()}
              onRegenerate={() => void generateSingle()}
            />
          )}
          {type === 'autonomy' && student !== null && (
            <div className="evidence-panels">
              <RolesPanel studentId={student.id} />
              <ActivitiesPanel studentId={student.id} />
            </div>
          )}
        </>
      ) : (
        <section className="evidence-batch" aria-label={EVIDENCE.batchHeader}>
          <div className="evidence-batch-head">
            <h3>{EVIDENCE.batchHeader} <span className="muted">{EVIDENCE.batchCount(students.length)}</span></h3>
            <button type="button" className="primary" disabled={running || students.length === 0} onClick={() => void runBatch()}>
              {running ? EVIDENCE.batchRunning(progress.done, progress.total) : EVIDENCE.batchRun}
            </button>
            <button type="button" disabled={!running} onClick={() => { stopRequested.current = true; }}>{EVIDENCE.batchStop}</button>
          </div>
          {type === 'autonomy' && <p className="muted">{EVIDENCE.autonomyNote}</p>}
          {students.length === 0 ? (
            <p className="muted">{EVIDENCE.noClass}</p>
          ) : (
            <ul className="evidence-batch-list">
              {students.map((entry) => {
                const state = batch[entry.id] ?? blankBatch;
                const signals = state.result === null ? null : reviewSignals(state.result);
                return (
                  <li key={entry.id} className="evidence-batch-row" data-testid={`evidence-${entry.id}`}>
                    <div className="evidence-batch-row-head">
                      <span className="evidence-number">{entry.number}</span>
                      <strong>{entry.name}</strong>
                      {state.result !== null && signals !== null && (
                        <>
                          <span className={`evidence-badge tone-${signals.tone}`}>
                            {signals.count > 0 ? EVIDENCE.batchReview(signals.count) : EVIDENCE.batchPassed}
                          </span>
                          <span className="evidence-chip">{EVIDENCE.batchBytes(countNeisBytes(state.result.text), limit)}</span>
                          {state.result.accepted && <span className="evidence-badge tone-good">{EVIDENCE.adoptedMark}</span>}
                        </>
                      )}
                    </div>
                    <div className="evidence-batch-inputs">
                      <input
                        aria-label={`${entry.name} ${EVIDENCE.batchNotePlaceholder}`}
                        placeholder={EVIDENCE.batchNotePlaceholder}
                        value={state.note}
                        onChange={(event) => { setBatchOf(entry.id, { note: event.target.value }); }}
                      />
                      <input
                        className="evidence-metric"
                        aria-label={`${entry.name} ${EVIDENCE.batchMetricPlaceholder}`}
                        placeholder={EVIDENCE.batchMetricPlaceholder}
                        value={state.metric}
                        onChange={(event) => { setBatchOf(entry.id, { metric: event.target.value }); }}
                      />
                    </div>
                    {state.result !== null && (
                      <textarea
                        aria-label={`${entry.name} ${EVIDENCE.draftLabel}`}
                        rows={3}
                        value={state.result.text}
                        onChange={(event) => {
                          const text = event.target.value;
                          setBatch((current) => {
                            const now = current[entry.id] ?? blankBatch;
                            return now.result === null ? current : { ...current, [entry.id]: { ...now, result: { ...now.result, text, accepted: false } } };
                          });
                        }}
                      />
                    )}
                    {signals?.needsReview === true && (
                      <label className="evidence-check">
                        <input type="checkbox" checked={state.checked} onChange={(event) => { setBatchOf(entry.id, { checked: event.target.checked }); }} />
                        {EVIDENCE.batchRowCheck}
                      </label>
                    )}
                  </li>
                );
              })}
            </ul>
          )}
          {drafts && (
            <div className="evidence-batch-adopt">
              <label className="evidence-check">
                <input type="checkbox" checked={batchChecked} onChange={(event) => { setBatchChecked(event.target.checked); }} />
                <span>{EVIDENCE.batchCheckBefore}<strong>{EVIDENCE.checkBold}</strong>{EVIDENCE.batchCheckAfter}</span>
              </label>
              <button type="button" className="primary" disabled={running} onClick={() => void adoptAll()}>{EVIDENCE.batchAdopt}</button>
            </div>
          )}
        </section>
      )}

      <NeisInputHelper recordType={type} area={type === 'subject' ? subject.trim() : ''} label={neisFieldLabel(type)} />
    </div>
  );
}

interface RowEditorProps {
  index: number;
  row: EvidenceRow;
  offered: readonly Standard[];
  all: readonly Standard[];
  removable: boolean;
  onChange: (change: Partial<EvidenceRow>) => void;
  onStandard: (code: string) => void;
  onLevel: (level: string) => void;
  onRemove: () => void;
}

function EvidenceRowEditor({ index, row, offered, all, removable, onChange, onStandard, onLevel, onRemove }: RowEditorProps) {
  const label = `근거 ${String(index + 1)}`;
  const choices = offered.slice(0, 300);
  // A standard chosen before the subject changed stays selectable.
  const chosen = row.achievementCode !== '' && !choices.some((standard) => standard.code === row.achievementCode)
    ? all.filter((standard) => standard.code === row.achievementCode)
    : [];
  const recommended = row.achievementCode === '' && row.achievementText === '' ? recommendStandards(row.note, offered) : [];
  return (
    <div className="evidence-row" data-testid={`evidence-row-${String(index + 1)}`}>
      <div className="evidence-row-fields">
        <span className="evidence-number">[{index + 1}]</span>
        <select aria-label={`${label} ${EVIDENCE.source}`} value={row.source} onChange={(event) => { onChange({ source: event.target.value }); }}>
          {SOURCES.map((source) => <option key={source} value={source}>{source}</option>)}
        </select>
        <select
          className="evidence-standard"
          aria-label={`${label} ${EVIDENCE.standardPlaceholder}`}
          value={row.achievementCode}
          onChange={(event) => { onStandard(event.target.value); }}
        >
          <option value="">{EVIDENCE.standardPlaceholder}</option>
          {[...chosen, ...choices].map((standard) => (
            <option key={`${standard.code}|${standard.subject}`} value={standard.code}>{standardOption(standard)}</option>
          ))}
        </select>
        <select aria-label={`${label} ${EVIDENCE.levelPlaceholder}`} value={row.level} onChange={(event) => { onLevel(event.target.value); }}>
          <option value="">{EVIDENCE.levelPlaceholder}</option>
          {LEVELS.map((name) => <option key={name} value={name}>{name}</option>)}
        </select>
        <input
          className="evidence-metric"
          aria-label={`${label} ${EVIDENCE.metricPlaceholder}`}
          placeholder={EVIDENCE.metricPlaceholder}
          value={row.metric}
          onChange={(event) => { onChange({ metric: event.target.value }); }}
        />
        {removable && (
          <button type="button" aria-label={`${label} ${EVIDENCE.removeRowLabel}`} onClick={onRemove}>{EVIDENCE.removeRow}</button>
        )}
      </div>
      <textarea
        aria-label={`${label} ${EVIDENCE.notePlaceholder}`}
        placeholder={EVIDENCE.notePlaceholder}
        rows={2}
        value={row.note}
        onChange={(event) => { onChange({ note: event.target.value }); }}
      />
      {row.levelDescriptor !== '' && <p className="evidence-descriptor">{EVIDENCE.descriptor(row.level, row.levelDescriptor)}</p>}
      {recommended.length > 0 && (
        <div className="evidence-recommended">
          <span>{EVIDENCE.recommended}</span>
          {recommended.map((standard) => (
            <button key={standard.code} type="button" className="evidence-chip" onClick={() => { onStandard(standard.code); }}>
              {standardOption(standard)}
            </button>
          ))}
        </div>
      )}
    </div>
  );
}

interface ResultPanelProps {
  result: DraftResult;
  limit: number;
  checked: boolean;
  busy: boolean;
  onEdit: (text: string) => void;
  onCheck: (checked: boolean) => void;
  onSave: () => void;
  onRegenerate: () => void;
}

function ResultPanel({ result, limit, checked, busy, onEdit, onCheck, onSave, onRegenerate }: ResultPanelProps) {
  const signals = reviewSignals(result);
  const issues = result.remainingIssues;
  const metrics = result.repairMetrics;
  const empty = emptinessTone(result.map.emptiness);
  const loss = lossLine(metrics);
  const issueLine = issuesLine(issues);
  return (
    <section className="evidence-result" aria-label={EVIDENCE.draftHeading}>
      <div className="evidence-result-head">
        <h3>{EVIDENCE.draftHeading}</h3>
        <span className={`evidence-badge tone-${signals.tone}`}>
          {signals.count > 0 ? EVIDENCE.reviewNeeded(signals.count) : EVIDENCE.noSignals}
        </span>
        <span className="evidence-chip">{EVIDENCE.modelCalls(result.attempts + 1)}</span>
      </div>
      <textarea aria-label={EVIDENCE.draftLabel} rows={5} value={result.text} onChange={(event) => { onEdit(event.target.value); }} />
      <p className="evidence-bytes">{EVIDENCE.bytesLine(number(countNeisBytes(result.text)), number(limit), number(countVisibleChars(result.text)))}</p>
      {signals.count > 0 && (
        <details className="evidence-signals" open={issues.length > 0}>
          <summary>{EVIDENCE.signalDetails(signals.count)}</summary>
          <div className="evidence-signal-badges">
            <span className={`evidence-badge tone-${issues.length > 0 ? 'bad' : 'good'}`}>
              {issues.length > 0 ? EVIDENCE.violations(issues.length) : EVIDENCE.rulesPassed}
            </span>
            <span className={`evidence-badge tone-${empty}`}>{EVIDENCE.emptiness(percent(result.map.emptiness))}</span>
            {result.similarity !== null && (
              <span className={`evidence-badge tone-${similarityTone(result.similarity)}`}>{EVIDENCE.similarity(percent(result.similarity.maxSimilarity))}</span>
            )}
            {metrics.damaged && (
              <span className={`evidence-badge tone-${lossTone(metrics)}`}>{EVIDENCE.loss(100 - percent(metrics.retentionRatio))}</span>
            )}
          </div>
          {issueLine !== null && <p className="evidence-warning">{issueLine}</p>}
          {loss !== null && <p className="evidence-warning">{loss}</p>}
          {result.similarity?.highOverlap === true && (
            <p className="evidence-warning">{EVIDENCE.overlapWarning(percent(result.similarity.maxSimilarity))}</p>
          )}
        </details>
      )}
      <details className="evidence-citations">
        <summary>{EVIDENCE.citations}</summary>
        <ol>
          {result.map.sentences.map((sentence, index) => (
            <li key={index} className={sentence.cites.length === 0 ? 'uncited' : ''} data-testid="evidence-sentence">
              <span>{sentence.text === '' ? EVIDENCE.emptySentence : sentence.text}</span>
              {sentence.cites.length > 0 ? (
                <span className="evidence-cited">{EVIDENCE.citedBy}{citedRowsLine(sentence.cites, result.evidence)}</span>
              ) : (
                <span className="evidence-warning">{EVIDENCE.uncited}</span>
              )}
              {sentence.unknown.length > 0 && (
                <span className="evidence-warning">{EVIDENCE.unknownCitation(sentence.unknown.map((k) => `[${String(k)}]`).join(''))}</span>
              )}
            </li>
          ))}
        </ol>
      </details>
      <label className="evidence-check">
        <input type="checkbox" checked={checked} onChange={(event) => { onCheck(event.target.checked); }} />
        <span>{EVIDENCE.checkBefore}<strong>{EVIDENCE.checkBold}</strong>{EVIDENCE.checkAfter}</span>
      </label>
      <div className="evidence-actions">
        <button type="button" className="primary" disabled={!checked} onClick={onSave}>
          {result.accepted ? EVIDENCE.savedMark : EVIDENCE.save}
        </button>
        <button type="button" disabled={busy} onClick={onRegenerate}>{EVIDENCE.regenerate}</button>
      </div>
    </section>
  );
}
