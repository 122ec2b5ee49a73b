// The roster screen ("학생관리"): the class picker, the student table, add/edit/delete, the spreadsheet
// import, the consent letters, the roster backup file and, in school mode, the server's class list.
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import type { User } from '../../app/frame.ts';
import { Modal } from '../../components/Modal.tsx';
import { toast } from '../../components/toast.ts';
import { call, offered, on } from '../../lib/app.ts';
import { classFromServer, classQuery } from '../../lib/classRoster.ts';
import { studentWebBase } from '../../lib/endpoints.ts';
import { errorMessage, isRecord, textOf } from '../../lib/errors.ts';
import { jsonValue } from '../../lib/json.ts';
import { saveFileBytes } from '../../lib/saveFile.ts';
import { schoolServerGet } from '../../lib/schoolServer.ts';
import { apiFetch } from '../../lib/serverClient.ts';
import { readLocal, readLocalJson, writeLocal } from '../../lib/storage.ts';
import { MyClassesPanel } from '../teacher-classes/MyClassesPanel.tsx';
import { newClassJson, parseTeacherClasses, TEACHER_CLASSES_CHANGED, type TeacherClass } from '../teacher-classes/myClasses.ts';
import {
  addFormProblem, busiestClass, classKey, requestedClasses, requestedClassesKey, classConsentAddress, consentCell, parentStatusCacheKey, parseConsentEntries, serverErrorText, consentCacheOf, type ConsentEntry, classFromRegistry, consentLetterText, editFormOf,
  editFormProblem, formatConsentCode, parseRoster, pinKey, pinMapOf, profileClassToFill, studentFromAddForm,
  studentFromEditForm, studentJson, type AddForm, type ClassChoice, type EditForm, type RosterStudent,
} from './roster.ts';
import {
  IMPORT_BACKUP_REASON, planClassImport, previewOf, readImportRows, studentFromRow, type ClassGroup, type ClassPlan,
  type ClassPreview, type ReadResult,
} from './rosterImport.ts';
import { INITIAL_PIN, ROSTER } from './texts.ts';
import './roster.css';

export interface RosterPageProps {
  user: User;
  /** Called with the class the profile took (profile class fill). */
  onProfileClass?: (grade: number, classNum: number) => void;
}

interface ImportOutcome {
  total: number;
  created: number;
  skipped: number;
  errors: string[];
  rejected: boolean;
}

/** A class of the import as the preview showed it: the plan the teacher confirmed. */
interface PreviewClass {
  group: ClassGroup;
  plan: ClassPlan;
  shown: ClassPreview;
}

interface ImportPreview {
  read: ReadResult;
  classes: PreviewClass[];
}

const GRADES = [1, 2, 3, 4, 5, 6];
const TEMPLATE_FILE_NAME = 'student_template.xlsx';
const CLASSES = Array.from({ length: 12 }, (_, i) => i + 1);
const EMPTY_ADD = { number: '', name: '', gender: '', phone1: '', phone2: '' };

function newStudentId(): string {
  return `local_${String(Date.now())}_${String(Math.round(performance.now() * 1000))}`;
}

async function personalPush(user: User): Promise<void> {
  if (user.mode !== 'personal' || !(await offered('PushPersonalSync'))) return;
  try {
    const result = await call<unknown>('PushPersonalSync');
    const error = textOf(jsonValue(result), 'error');
    if (error !== '') console.warn(`[Roster] personal backup push: ${error}`);
  } catch (error) {
    console.warn(`[Roster] personal backup push failed: ${errorMessage(error)}`);
  }
}

async function readRegistry(): Promise<TeacherClass[]> {
  if (!(await offered('GetTeacherClasses'))) return [];
  try {
    return parseTeacherClasses(await call<unknown>('GetTeacherClasses'));
  } catch {
    return [];
  }
}

function resultOf(value: unknown): { success: boolean; error: string; message: string } {
  const parsed = jsonValue(value);
  return {
    success: isRecord(parsed) && parsed.success === true,
    error: textOf(parsed, 'error'),
    message: textOf(parsed, 'message'),
  };
}

export function RosterPage({ user, onProfileClass }: RosterPageProps) {
  const school = user.mode === 'school';
  const [choice, setChoice] = useState<ClassChoice>({ grade: user.grade ?? 0, classNum: user.classNum ?? 0 });
  const [students, setStudents] = useState<RosterStudent[]>([]);
  const [loading, setLoading] = useState(true);
  const [selected, setSelected] = useState<Set<string>>(new Set());
  const [adding, setAdding] = useState<AddForm | null>(null);
  const [addError, setAddError] = useState('');
  const [busy, setBusy] = useState(false);
  const [editing, setEditing] = useState<{ student: RosterStudent; form: EditForm } | null>(null);
  const [pins, setPins] = useState<Record<string, boolean>>({});
  const [schoolCode, setSchoolCode] = useState('demo_school');
  const [syncing, setSyncing] = useState(false);
  const [importing, setImporting] = useState(false);
  const [preview, setPreview] = useState<ImportPreview | null>(null);
  const [editError, setEditError] = useState('');
  const [outcome, setOutcome] = useState<ImportOutcome | null>(null);
  const [letters, setLetters] = useState(false);
  const [parentPlugin, setParentPlugin] = useState(false);
  const [consents, setConsents] = useState<Record<string, ConsentEntry>>({});
  const [requestsWritten, setRequestsWritten] = useState(0);
  const fileInput = useRef<HTMLInputElement>(null);
  const lastServerRefresh = useRef(0);
  const chosen = choice.grade > 0 && choice.classNum > 0;

  const load = useCallback(async (target: ClassChoice, fromServer: boolean): Promise<RosterStudent[]> => {
    const whole = target.grade <= 0 || target.classNum <= 0;
    let list = parseRoster(await call<unknown>('GetLocalStudents', whole ? 0 : target.grade, whole ? 0 : target.classNum));
    setStudents(list);
    if (!whole && fromServer && school && navigator.onLine) {
      try {
        const { raw } = classFromServer(await schoolServerGet(classQuery(target.grade, target.classNum, 100)), target.grade, target.classNum);
        try {
          await call('MergeLocalStudentsConfig', target.grade, target.classNum, JSON.stringify(raw));
        } catch (error) {
          console.warn(`[Roster] merge with the server's class failed: ${errorMessage(error)}`);
        }
        list = parseRoster(await call<unknown>('GetLocalStudents', target.grade, target.classNum));
        setStudents(list);
      } catch (error) {
        console.info(`[Roster] server class refresh failed: ${errorMessage(error)}`);
      }
    }
    return list;
  }, [school]);

  const reload = useCallback(async (target: ClassChoice = choice) => {
    setLoading(true);
    try {
      await load(target, false);
    } catch (error) {
      console.error(`[Roster] loading failed: ${errorMessage(error)}`);
    } finally {
      setLoading(false);
    }
  }, [choice, load]);

  // Opening: the class registry, the school code, the students.
  useEffect(() => {
    const state = { live: true };
    const alive = () => state.live;
    void (async () => {
      const registry = await readRegistry();
      const start = classFromRegistry({ grade: user.grade ?? 0, classNum: user.classNum ?? 0 }, registry);
      try {
        const code = await call<unknown>('GetSchoolCode');
        if (alive() && typeof code === 'string' && code !== '') setSchoolCode(code);
      } catch {
        // the demo code stays
      }
      if (!alive()) return;
      setChoice(start);
      setLoading(true);
      try {
        const list = await load(start, true);
        if (alive() && (start.grade <= 0 || start.classNum <= 0)) {
          const busiest = busiestClass(list);
          if (busiest !== null) {
            setChoice(busiest);
            await load(busiest, true);
          }
        }
      } catch (error) {
        console.error(`[Roster] loading failed: ${errorMessage(error)}`);
      } finally {
        if (alive()) setLoading(false);
      }
    })();
    return () => {
      state.live = false;
    };
  }, [load, user.grade, user.classNum]);

  // The school server came back: refresh the class, at most every 10 s.
  useEffect(() => {
    if (!school) return;
    return on('server-online', () => {
      if (Date.now() - lastServerRefresh.current < 10_000 || !chosen) return;
      lastServerRefresh.current = Date.now();
      void load(choice, true);
    });
  }, [school, chosen, choice, load]);

  // Devices' PIN status from the sync service, every 5 s while there are students. The core asks the
  // service: the page's own request would be cross-origin there.
  useEffect(() => {
    if (students.length === 0 || schoolCode === '') return;
    let live = true;
    const poll = () => {
      call<unknown>('GetStudentPinStatus', schoolCode)
        .then((answer) => {
          const map = pinMapOf(answer);
          if (live && map !== null) setPins(map);
        })
        .catch((error: unknown) => {
          console.info(`[Roster] PIN status: ${errorMessage(error)}`);
        });
    };
    poll();
    const timer = setInterval(poll, 5000);
    return () => {
      live = false;
      clearInterval(timer);
    };
  }, [students.length, schoolCode]);

  // School mode: the parent plug-in decides the consent column; its entries are cached per class.
  useEffect(() => {
    if (!school) return;
    const state = { live: true };
    const alive = () => state.live;
    void (async () => {
      let available: boolean;
      try {
        await schoolServerGet('/api/core/plugins');
        try {
          await schoolServerGet('/api/parent/student-links?grade=0&class_num=0');
          available = true;
        } catch {
          available = false;
        }
        writeLocal('parent_plugin_enabled', available ? 'true' : 'false');
      } catch {
        available = readLocal('parent_plugin_enabled') !== 'false';
      }
      if (!alive()) return;
      setParentPlugin(available);
      if (!available || !chosen) return;
      const key = parentStatusCacheKey(choice.grade, choice.classNum);
      try {
        const answer = await schoolServerGet(`/api/parent/student-links?grade=${String(choice.grade)}&class_num=${String(choice.classNum)}`);
        writeLocal(key, JSON.stringify(consentCacheOf(answer)));
        if (alive()) setConsents(parseConsentEntries(answer));
      } catch {
        if (alive()) setConsents(parseConsentEntries(readLocalJson(key, {})));
      }
    })();
    return () => {
      state.live = false;
    };
  }, [school, chosen, choice.grade, choice.classNum]);

  // Subject teachers: the classes whose students were requested follow the server every 5 s.
  const subjectTeacher = school && user.position === '전담';
  // Read again after each request this screen writes.
  const requested = useMemo(
    () => requestedClasses(readLocalJson(requestedClassesKey(schoolCode), {})),
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [schoolCode, requestsWritten],
  );
  const following = subjectTeacher && chosen && requested.has(classKey(choice));
  useEffect(() => {
    if (!following) return;
    const timer = setInterval(() => {
      void load(choice, true).catch(() => undefined);
    }, 5000);
    return () => {
      clearInterval(timer);
    };
  }, [following, choice, load]);

  async function requestClass() {
    if (!chosen) {
      toast.warning(ROSTER.requestNoClass);
      return;
    }
    try {
      const next = new Set(requested).add(classKey(choice));
      writeLocal(requestedClassesKey(schoolCode), JSON.stringify(Object.fromEntries([...next].map((key) => [key, true]))));
      setRequestsWritten((count) => count + 1);
      if (!following) toast.success(ROSTER.requestSent(choice.grade, choice.classNum));
      await load(choice, true);
    } catch {
      toast.error(ROSTER.requestFailed);
    }
  }

  function choose(next: ClassChoice) {
    setChoice(next);
    setSelected(new Set());
    setLoading(true);
    load(next, true)
      .catch((error: unknown) => {
        console.error(`[Roster] loading failed: ${errorMessage(error)}`);
      })
      .finally(() => {
        setLoading(false);
      });
  }

  async function fillProfileClass(target: ClassChoice) {
    const registry = await readRegistry();
    if (!profileClassToFill(user, target, registry)) return;
    try {
      if (user.mode === 'personal') {
        const profile = jsonValue(await call<unknown>('GetPersonalProfile'));
        await call('SavePersonalProfile', { ...(isRecord(profile) ? profile : {}), grade: target.grade, class_num: target.classNum });
      } else {
        const response = await apiFetch(`/api/core/users/${encodeURIComponent(user.id)}`, {
          method: 'PUT',
          headers: { 'Content-Type': 'application/json' },
          body: JSON.stringify({ grade: target.grade, class_num: target.classNum }),
        });
        if (!response.ok) throw new Error(`HTTP ${String(response.status)}`);
      }
      onProfileClass?.(target.grade, target.classNum);
      toast.success(ROSTER.profileFilled(target.grade, target.classNum));
    } catch (error) {
      console.warn(`[Roster] profile class fill failed: ${errorMessage(error)}`);
    }
  }

  async function submitAdd() {
    if (adding === null || busy) return;
    const problem = addFormProblem(adding, students);
    if (problem !== null) {
      setAddError(problem);
      return;
    }
    setBusy(true);
    try {
      const student = studentFromAddForm(adding, `local_${String(Date.now())}`);
      await call('InsertLocalStudent', studentJson(student));
      setAdding(null);
      setAddError('');
      toast.success(school ? ROSTER.added : ROSTER.addedPersonal);
      const target = { grade: student.grade, classNum: student.classNum };
      if (target.grade !== choice.grade || target.classNum !== choice.classNum) setChoice(target);
      await reload(target);
      void personalPush(user);
      void fillProfileClass(target);
    } catch (error) {
      console.error(`[Roster] adding failed: ${errorMessage(error)}`);
      // The core's refusals (number, name, a number taken) say what to change.
      setAddError(errorMessage(error) || ROSTER.failed);
    } finally {
      setBusy(false);
    }
  }

  async function submitEdit() {
    if (editing === null || busy) return;
    const problem = editFormProblem(editing.student, editing.form, students);
    const next = studentFromEditForm(editing.student, editing.form);
    if (problem === ROSTER.editRequired || next === null) {
      toast.warning(ROSTER.editRequired);
      return;
    }
    if (problem !== null) {
      setEditError(problem);
      return;
    }
    setBusy(true);
    try {
      await call('UpdateLocalStudent', studentJson(next));
      setEditing(null);
      setEditError('');
      toast.success(ROSTER.edited);
      await reload();
      void personalPush(user);
    } catch (error) {
      console.error(`[Roster] editing failed: ${errorMessage(error)}`);
      setEditError(errorMessage(error));
      toast.error(ROSTER.editFailed);
    } finally {
      setBusy(false);
    }
  }

  /** Asks with a toast (10 s) and removes on "삭제": the selection or the class, then reloads and backs up. */
  function confirmRemoval(question: string, remove: () => Promise<unknown>, done: string, failed: string) {
    toast.warning(question, {
      duration: 10_000,
      action: {
        label: ROSTER.deleteAction,
        onClick: () => {
          void (async () => {
            try {
              await remove();
              toast.success(done);
              setSelected(new Set());
              await reload();
              void personalPush(user);
            } catch (error) {
              console.error(`[Roster] removing failed: ${errorMessage(error)}`);
              toast.error(failed);
            }
          })();
        },
      },
    });
  }

  function askDeleteSelected() {
    const ids = [...selected];
    if (ids.length === 0) return;
    confirmRemoval(ROSTER.confirmDelete(ids.length), () => call('DeleteLocalStudentBatch', ids), ROSTER.deleted, ROSTER.deleteFailed);
  }

  function askClearClass() {
    if (!chosen) {
      toast.warning(ROSTER.clearNoClass);
      return;
    }
    const { grade, classNum } = choice;
    confirmRemoval(ROSTER.confirmClear(grade, classNum), () => call('ClearLocalClass', grade, classNum), ROSTER.cleared, ROSTER.clearFailed);
  }

  async function syncWithServer() {
    if (!chosen) {
      toast.warning(ROSTER.syncNoClass);
      return;
    }
    if (!navigator.onLine) {
      toast.error(ROSTER.offline);
      return;
    }
    setSyncing(true);
    toast.info(ROSTER.syncStarted);
    try {
      const response = await apiFetch(classQuery(choice.grade, choice.classNum, 100));
      if (!response.ok) {
        toast.error(ROSTER.syncHttpFailed(response.status, serverErrorText(await response.text().catch(() => ''))));
        return;
      }
      const { raw } = classFromServer(await response.json(), choice.grade, choice.classNum);
      if (raw.length === 0) {
        toast.warning(ROSTER.syncEmpty);
        return;
      }
      await call('SyncLocalStudentsConfig', choice.grade, choice.classNum, JSON.stringify(raw));
      await reload();
      toast.success(ROSTER.synced(choice.grade, choice.classNum, raw.length));
    } catch (error) {
      toast.error(ROSTER.syncBroken(errorMessage(error)));
    } finally {
      setSyncing(false);
    }
  }

  async function resetPin(student: RosterStudent) {
    if (!window.confirm(ROSTER.pinResetConfirm(student.name, INITIAL_PIN))) return;
    try {
      await call('ResetStudentPin', student.grade, student.classNum, student.number, student.name);
      toast.success(ROSTER.pinResetDone(student.name, INITIAL_PIN));
      setPins((old) => ({ ...old, [pinKey(student)]: true }));
    } catch (error) {
      toast.error(errorMessage(error) || ROSTER.pinResetFailed);
    }
  }

  async function unregister(student: RosterStudent) {
    if (!window.confirm(ROSTER.unregisterConfirm(student.name))) return;
    try {
      await call('DeleteStudentPin', student.grade, student.classNum, student.number, student.name);
      toast.success(ROSTER.unregistered(student.name));
      setPins((old) => ({ ...old, [pinKey(student)]: false }));
    } catch (error) {
      toast.error(errorMessage(error) || ROSTER.unregisterFailed);
    }
  }

  async function downloadTemplate() {
    let bytes: Uint8Array;
    try {
      // The workbook library is large and only this screen's tools need it: loaded on first use.
      const { buildStudentTemplate } = await import('./xlsx.ts');
      bytes = await buildStudentTemplate();
    } catch {
      toast.error(ROSTER.templateMissing);
      return;
    }
    try {
      const { error } = await saveFileBytes(TEMPLATE_FILE_NAME, bytes, 'application/vnd.openxmlformats-officedocument.spreadsheetml.sheet');
      if (error !== '') toast.error(error);
      else toast.success(ROSTER.templateSaved);
    } catch (error) {
      console.error(`[Roster] template download failed: ${errorMessage(error)}`);
      toast.error(ROSTER.templateFailed);
    }
  }

  async function chooseImportFile(file: File) {
    setOutcome(null);
    try {
      const queued = Number(await call<unknown>('GetQueueLength'));
      if (queued > 0) {
        if (!window.confirm(ROSTER.queuedConfirm)) return;
        await call('ClearUserQueue');
      }
      let sheet;
      try {
        const { readFirstSheet } = await import('./xlsx.ts');
        sheet = await readFirstSheet(await file.arrayBuffer());
      } catch (error) {
        console.error(`[Roster] reading the workbook failed: ${errorMessage(error)}`);
        setOutcome({ total: 0, created: 0, skipped: 0, errors: [ROSTER.parseFailed], rejected: true });
        return;
      }
      const read = readImportRows(sheet.headers, sheet.rows, {
        selected: choice,
        user: { grade: user.grade ?? 0, classNum: user.classNum ?? 0 },
      });
      if (read.problems.length > 0) {
        setOutcome({ total: read.total, created: 0, skipped: read.total, errors: [ROSTER.importRejected, ...read.problems], rejected: true });
        return;
      }
      if (read.groups.length === 0) {
        setOutcome({ total: read.total, created: 0, skipped: read.skipped, errors: read.skipLines, rejected: false });
        return;
      }
      // What each class will gain, change and lose, against the roster as it stands now.
      const classes: PreviewClass[] = [];
      for (const group of read.groups) {
        const stored = parseRoster(await call<unknown>('GetLocalStudents', group.grade, group.classNum));
        const plan = planClassImport(group, stored);
        classes.push({ group, plan, shown: previewOf(plan, stored) });
      }
      setPreview({ read, classes });
    } finally {
      if (fileInput.current !== null) fileInput.current.value = '';
    }
  }

  async function runImport({ read, classes }: ImportPreview) {
    setPreview(null);
    setImporting(true);
    let inserted = 0;
    let updated = 0;
    let removed = 0;
    // The roster as it was, before the import writes anything: restorable from the settings screen.
    try {
      await call('BackupAllLocalStudents', IMPORT_BACKUP_REASON);
    } catch (error) {
      setOutcome({ total: read.total, created: 0, skipped: read.total, errors: [ROSTER.importBackupFailed(errorMessage(error))], rejected: true });
      setImporting(false);
      return;
    }
    try {
      for (const { plan } of classes) {
        for (const student of plan.updates) {
          await call('UpdateLocalStudent', studentJson(student));
          updated += 1;
        }
        for (const row of plan.inserts) {
          await call('InsertLocalStudent', studentJson(studentFromRow(row, newStudentId())));
          inserted += 1;
        }
        if (plan.removals.length > 0) {
          await call('DeleteLocalStudentBatch', plan.removals.map((student) => student.id));
          removed += plan.removals.length;
        }
      }
      try {
        const registry = await readRegistry();
        const role = read.groups.length > 1 ? 'subject' : 'homeroom';
        for (const group of read.groups)
          if (!registry.some((item) => item.grade === group.grade && item.classNum === group.classNum))
            await call('InsertTeacherClass', newClassJson(group.grade, group.classNum, role));
        window.dispatchEvent(new Event(TEACHER_CLASSES_CHANGED));
      } catch (error) {
        console.warn(`[Roster] registering the imported classes failed: ${errorMessage(error)}`);
      }
      const first = read.groups.at(0);
      if (read.groups.length === 1 && first !== undefined) await fillProfileClass({ grade: first.grade, classNum: first.classNum });
      const target = chosen || first === undefined ? choice : { grade: first.grade, classNum: first.classNum };
      if (!chosen) setChoice(target);
      await reload(target);
      const errors = [ROSTER.importStored(read.groups.length)];
      if (removed > 0) errors.push(ROSTER.importPruned(removed));
      errors.push(...read.skipLines);
      setOutcome({ total: read.total, created: inserted + updated, skipped: read.skipped, errors, rejected: false });
      toast.success(ROSTER.importDone(read.groups.length, inserted, updated));
      void personalPush(user);
    } catch (error) {
      console.error(`[Roster] import failed: ${errorMessage(error)}`);
      setOutcome({ total: read.total, created: inserted + updated, skipped: read.skipped, errors: [ROSTER.failed, errorMessage(error)], rejected: true });
      await reload();
    } finally {
      setImporting(false);
    }
  }

  async function copyLetterText() {
    const text = consentLetterText(classConsentAddress(studentWebBase(), schoolCode, choice.grade, choice.classNum), students);
    try {
      await navigator.clipboard.writeText(text);
      toast.success(ROSTER.lettersCopied);
    } catch {
      try {
        await call('SetClipboardText', text);
        toast.success(ROSTER.lettersCopied);
      } catch {
        toast.error(ROSTER.lettersCopyFailed);
      }
    }
  }

  async function printLetters() {
    try {
      const { buildConsentPrintPage } = await import('./consentLetters.ts');
      const html = await buildConsentPrintPage(studentWebBase(), schoolCode, choice.grade, choice.classNum, students);
      await call('OpenPrintHTML', html);
    } catch (error) {
      toast.error(errorMessage(error) || ROSTER.lettersPrintFailed);
    }
  }

  async function exportBackup() {
    try {
      const result = resultOf(await call<unknown>('ExportStudentsToFile'));
      if (result.success) toast.success(result.message);
      else if (result.error !== '') toast.error(result.error);
    } catch (error) {
      toast.error(errorMessage(error));
    }
  }

  async function importBackup() {
    if (!window.confirm(ROSTER.backupImportConfirm)) return;
    try {
      const result = resultOf(await call<unknown>('ImportStudentsFromFile'));
      if (result.success) {
        toast.success(result.message);
        await reload();
        void personalPush(user);
      } else if (result.error !== '') toast.error(result.error);
    } catch (error) {
      toast.error(errorMessage(error));
    }
  }

  const allTicked = students.length > 0 && students.every((student) => selected.has(student.id));
  const someTicked = selected.size > 0 && !allTicked;
  const lettersBlocked = !chosen ? ROSTER.lettersNoClass : students.length === 0 ? ROSTER.lettersNoStudents : '';

  function tick(student: RosterStudent, on: boolean) {
    setSelected((old) => {
      const next = new Set(old);
      if (on) next.add(student.id);
      else next.delete(student.id);
      return next;
    });
  }

  function openEdit(student: RosterStudent) {
    setEditError('');
    setEditing({ student, form: editFormOf(student) });
  }

  return (
    <div className="roster-page">
      <MyClassesPanel grade={choice.grade} classNum={choice.classNum} onSelect={(grade, classNum) => { choose({ grade, classNum }); }} />
      <div className="roster-toolbar">
        <div className="roster-picker">
          <strong>{ROSTER.pickerCaption}</strong>
          <select aria-label={ROSTER.gradePlaceholder} value={choice.grade} onChange={(event) => { choose({ grade: Number(event.target.value), classNum: choice.classNum }); }}>
            <option value={0}>{ROSTER.gradePlaceholder}</option>
            {GRADES.map((grade) => <option key={grade} value={grade}>{grade}학년</option>)}
          </select>
          <select aria-label={ROSTER.classPlaceholder} value={choice.classNum} onChange={(event) => { choose({ grade: choice.grade, classNum: Number(event.target.value) }); }}>
            <option value={0}>{ROSTER.classPlaceholder}</option>
            {CLASSES.map((classNum) => <option key={classNum} value={classNum}>{classNum}반</option>)}
          </select>
          {user.role === 'admin' && (
            <button type="button" className="danger" title={ROSTER.clearClassTip} onClick={askClearClass}>{ROSTER.clearClass}</button>
          )}
        </div>
        <div className="roster-actions">
          <button type="button" className="primary" disabled={!chosen} title={ROSTER.addTip} onClick={() => { setAdding({ grade: String(choice.grade), classNum: String(choice.classNum), ...EMPTY_ADD }); setAddError(''); }}>
            <i className="fi fi-rr-user-add" aria-hidden="true" />{ROSTER.add}
          </button>
          <button type="button" title={ROSTER.templateTip} onClick={() => void downloadTemplate()}>
            <i className="fi fi-rr-download" aria-hidden="true" />{ROSTER.template}
          </button>
          <button type="button" title={ROSTER.importTip} disabled={importing} onClick={() => fileInput.current?.click()}>
            {importing ? ROSTER.importing : ROSTER.import}
          </button>
          <input
            ref={fileInput}
            type="file"
            hidden
            aria-label={ROSTER.import}
            accept=".xlsx,.xls"
            onChange={(event) => {
              const file = event.target.files?.[0];
              if (file !== undefined) void chooseImportFile(file);
            }}
          />
          <button type="button" disabled={lettersBlocked !== ''} title={lettersBlocked || undefined} onClick={() => { setLetters(true); }}>
            <i className="fi fi-rr-qrcode" aria-hidden="true" />{ROSTER.letters}
          </button>
          {school && (
            <button type="button" disabled={!chosen || syncing} title={chosen ? ROSTER.syncTip : ROSTER.syncNoClassTip} onClick={() => void syncWithServer()}>
              {syncing ? ROSTER.syncing : ROSTER.sync}
            </button>
          )}
          {subjectTeacher && (
            <button type="button" disabled={!chosen} title={following ? ROSTER.requestingTip : ROSTER.requestTip} onClick={() => void requestClass()}>
              {following && <span className="roster-live-dot" aria-hidden="true" />}
              {following ? ROSTER.requesting : ROSTER.request}
            </button>
          )}
          <button type="button" onClick={() => void exportBackup()}>{ROSTER.backupExport}</button>
          <button type="button" onClick={() => void importBackup()}>{ROSTER.backupImport}</button>
        </div>
      </div>
      {outcome !== null && (
        <div className={outcome.rejected ? 'roster-outcome is-rejected' : 'roster-outcome'} role="status">
          <strong>{ROSTER.importSummary(outcome.total, outcome.created, outcome.skipped)}</strong>
          <ul>{outcome.errors.map((line, i) => <li key={i}>{line}</li>)}</ul>
        </div>
      )}
      {selected.size > 0 && (
        <div className="roster-selection" role="toolbar">
          <span>{selected.size}{ROSTER.selectedCount}</span>
          <button type="button" onClick={() => { setSelected(allTicked ? new Set() : new Set(students.map((s) => s.id))); }}>
            {allTicked ? ROSTER.selectNone : ROSTER.selectAll}
          </button>
          {selected.size === 1 && (
            <button type="button" onClick={() => {
              const student = students.find((s) => selected.has(s.id));
              if (student !== undefined) openEdit(student);
            }}>{ROSTER.edit}</button>
          )}
          <button type="button" className="danger" onClick={askDeleteSelected}>{allTicked ? ROSTER.deleteAll : ROSTER.deleteSelected}</button>
        </div>
      )}
      <div className="roster-table-wrap">
        <table className="roster-table">
          <thead>
            <tr>
              <th>
                <input
                  type="checkbox"
                  aria-label={ROSTER.selectAll}
                  checked={allTicked}
                  ref={(box) => { if (box !== null) box.indeterminate = someTicked; }}
                  onChange={() => { setSelected(allTicked ? new Set() : new Set(students.map((s) => s.id))); }}
                />
              </th>
              <th>{ROSTER.colNumber}</th>
              <th>{ROSTER.colName}</th>
              <th>{ROSTER.colGrade}</th>
              <th>{ROSTER.colClass}</th>
              <th>{ROSTER.colGender}</th>
              {parentPlugin && <th className="consent-col">{ROSTER.colConsent}</th>}
              <th>{ROSTER.colSettings}</th>
              <th>{ROSTER.colDevice}</th>
            </tr>
          </thead>
          <tbody>
            {loading ? (
              <tr><td colSpan={parentPlugin ? 9 : 8} className="roster-empty">{ROSTER.loading}</td></tr>
            ) : students.length === 0 ? (
              <tr><td colSpan={parentPlugin ? 9 : 8} className="roster-empty">{chosen ? ROSTER.emptyClass : ROSTER.emptyNoClass}</td></tr>
            ) : (
              students.map((student) => {
                const registered = pins[pinKey(student)] === true;
                return (
                  <tr key={student.id} data-testid={`roster-row-${String(student.number)}`}>
                    <td>
                      <input type="checkbox" aria-label={`${student.name} 선택`} checked={selected.has(student.id)} onChange={(event) => { tick(student, event.target.checked); }} />
                    </td>
                    <td>{student.number}</td>
                    <td className="roster-name" title={student.name}>{student.name}</td>
                    <td>{student.grade}학년</td>
                    <td>{student.classNum}반</td>
                    <td className={student.gender === '남' ? 'gender-m' : student.gender === '여' ? 'gender-f' : ''}>
                      {student.gender === '남' || student.gender === '여' ? student.gender : '—'}
                    </td>
                    {parentPlugin && (() => {
                      const cell = consentCell(consents[student.id], student.consentCode);
                      return <td className={cell.done ? 'consent-done' : 'consent-waiting'}>{cell.text}</td>;
                    })()}
                    <td>
                      <button type="button" className="small" title={ROSTER.pinResetTip} onClick={() => void resetPin(student)}>
                        <i className="fi fi-rr-key" aria-hidden="true" />{ROSTER.pinReset}
                      </button>
                    </td>
                    <td>
                      {registered ? (
                        <button type="button" className="badge-ok" title={ROSTER.registeredTip} onClick={() => void unregister(student)}>{ROSTER.registered}</button>
                      ) : (
                        <span className="badge-need">{ROSTER.needsRegistration}</span>
                      )}
                    </td>
                  </tr>
                );
              })
            )}
          </tbody>
        </table>
      </div>
      {adding !== null && (
        <Modal labelledBy="roster-add-title" className="roster-dialog" onEscape={() => { setAdding(null); }}>
          <h2 id="roster-add-title">{ROSTER.addTitle}</h2>
          <p className="roster-note">{ROSTER.addNote}</p>
          <div className="roster-form-row">
            <label>{ROSTER.fieldGrade}<input type="number" min={1} value={adding.grade} onChange={(e) => { setAdding({ ...adding, grade: e.target.value }); }} /></label>
            <label>{ROSTER.fieldClass}<input type="number" min={1} value={adding.classNum} onChange={(e) => { setAdding({ ...adding, classNum: e.target.value }); }} /></label>
            <label>{ROSTER.fieldNumber}<input type="number" min={1} value={adding.number} onChange={(e) => { setAdding({ ...adding, number: e.target.value }); }} /></label>
          </div>
          <div className="roster-form-row">
            <label>{ROSTER.fieldName}<input placeholder={ROSTER.namePlaceholder} value={adding.name} onChange={(e) => { setAdding({ ...adding, name: e.target.value }); }} onKeyDown={(e) => { if (e.key === 'Enter') void submitAdd(); }} /></label>
            <label>{ROSTER.fieldGender}
              <select value={adding.gender} onChange={(e) => { setAdding({ ...adding, gender: e.target.value }); }}>
                <option value="">{ROSTER.genderUnknown}</option><option value="남">남</option><option value="여">여</option>
              </select>
            </label>
          </div>
          <div className="roster-form-row">
            <label><span>{ROSTER.phone1}<span className="muted">{ROSTER.optional}</span></span><input placeholder={ROSTER.phonePlaceholder} value={adding.phone1} onChange={(e) => { setAdding({ ...adding, phone1: e.target.value }); }} /></label>
            <label><span>{ROSTER.phone2}<span className="muted">{ROSTER.optional}</span></span><input placeholder={ROSTER.phonePlaceholder} value={adding.phone2} onChange={(e) => { setAdding({ ...adding, phone2: e.target.value }); }} /></label>
          </div>
          {addError !== '' && <p className="form-error" role="alert">{addError}</p>}
          <div className="modal-actions">
            <button type="button" onClick={() => { setAdding(null); }}>{ROSTER.cancel}</button>
            <button type="button" className="primary" disabled={busy} onClick={() => void submitAdd()}>{busy ? ROSTER.registering : ROSTER.register}</button>
          </div>
        </Modal>
      )}
      {editing !== null && (
        <Modal labelledBy="roster-edit-title" className="roster-dialog" onEscape={() => { setEditing(null); }}>
          <h2 id="roster-edit-title">{ROSTER.editTitle}</h2>
          <div className="roster-consent-box">{ROSTER.consentBox}<strong>{formatConsentCode(editing.student.consentCode)}</strong></div>
          <div className="roster-form-row">
            <label>{ROSTER.fieldGrade}<input readOnly value={editing.student.grade} /></label>
            <label>{ROSTER.fieldClass}<input readOnly value={editing.student.classNum} /></label>
            <label>{ROSTER.fieldNumber}<input type="number" value={editing.form.number} onChange={(e) => { setEditing({ ...editing, form: { ...editing.form, number: e.target.value } }); }} /></label>
          </div>
          <div className="roster-form-row">
            <label>{ROSTER.fieldName}<input value={editing.form.name} onChange={(e) => { setEditing({ ...editing, form: { ...editing.form, name: e.target.value } }); }} onKeyDown={(e) => { if (e.key === 'Enter') void submitEdit(); }} /></label>
            <label>{ROSTER.fieldGender}
              <select value={editing.form.gender} onChange={(e) => { setEditing({ ...editing, form: { ...editing.form, gender: e.target.value } }); }}>
                <option value="">{ROSTER.genderUnknown}</option><option value="남">남</option><option value="여">여</option>
              </select>
            </label>
          </div>
          <div className="roster-form-row">
            <label>{ROSTER.phone1}<input placeholder={ROSTER.phonePlaceholder} value={editing.form.phone1} onChange={(e) => { setEditing({ ...editing, form: { ...editing.form, phone1: e.target.value } }); }} /></label>
            <label>{ROSTER.phone2}<input placeholder={ROSTER.phonePlaceholder} value={editing.form.phone2} onChange={(e) => { setEditing({ ...editing, form: { ...editing.form, phone2: e.target.value } }); }} /></label>
          </div>
          {editError !== '' && <p className="form-error" role="alert">{editError}</p>}
          <div className="modal-actions">
            <button type="button" onClick={() => { setEditing(null); }}>{ROSTER.cancel}</button>
            <button type="button" className="primary" disabled={busy} onClick={() => void submitEdit()}>{busy ? ROSTER.editSaving : ROSTER.editSave}</button>
          </div>
        </Modal>
      )}
      {preview !== null && (
        <Modal labelledBy="roster-preview-title" className="roster-dialog" onBackdrop={() => { setPreview(null); }} onEscape={() => { setPreview(null); }}>
          <h2 id="roster-preview-title">{ROSTER.previewTitle}</h2>
          {preview.classes.map(({ group, shown }) => (
            <section key={`${String(group.grade)}_${String(group.classNum)}`} className="roster-preview-class" aria-label={ROSTER.previewClass(group.grade, group.classNum, group.rows.length)}>
              <h3>{ROSTER.previewClass(group.grade, group.classNum, group.rows.length)}</h3>
              {shown.added.length > 0 && (
                <p><strong>{ROSTER.previewAdded(shown.added.length)}</strong>: {shown.added.map((row) => `${String(row.number)}번 ${row.name}`).join(', ')}</p>
              )}
              {shown.renamed.length > 0 && (
                <div>
                  <strong>{ROSTER.previewChanged(shown.renamed.length)}</strong>
                  <ul>{shown.renamed.map((change) => <li key={change.number}>{`${String(change.number)}번 ${change.from} → ${change.to}`}</li>)}</ul>
                </div>
              )}
              {shown.kept > 0 && <p>{ROSTER.previewKept(shown.kept)}</p>}
              {shown.removed.length > 0 ? (
                <div className="roster-preview-removed">
                  <strong>{ROSTER.previewRemoved(shown.removed.length)}</strong>
                  <p>{shown.removed.map((student) => `${String(student.number)}번 ${student.name}`).join(', ')}</p>
                </div>
              ) : <p>{ROSTER.previewNoRemoval}</p>}
            </section>
          ))}
          {preview.read.skipLines.length > 0 && <ul>{preview.read.skipLines.map((line, i) => <li key={i}>{line}</li>)}</ul>}
          <p className="roster-note">{ROSTER.previewBackupNote}</p>
          <div className="modal-actions">
            <button type="button" onClick={() => { setPreview(null); }}>{ROSTER.cancel}</button>
            <button type="button" className="primary" onClick={() => void runImport(preview)}>{ROSTER.previewConfirm}</button>
          </div>
        </Modal>
      )}
      {letters && (
        <Modal labelledBy="roster-letters-title" className="roster-dialog" onBackdrop={() => { setLetters(false); }} onEscape={() => { setLetters(false); }}>
          <h2 id="roster-letters-title">{ROSTER.lettersTitle}</h2>
          <div className="modal-actions">
            <button type="button" onClick={() => void copyLetterText()}>{ROSTER.lettersCopy}</button>
            <button type="button" className="primary" onClick={() => void printLetters()}>{ROSTER.lettersPrint}</button>
            <button type="button" onClick={() => { setLetters(false); }}>{ROSTER.close}</button>
          </div>
        </Modal>
      )}
    </div>
  );
}
