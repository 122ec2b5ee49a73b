import { useCallback, useEffect, useState, type KeyboardEvent } from 'react';
import { Modal } from '../../components/Modal.tsx';
import { NeisGuidePanel } from '../../components/NeisGuidePanel.tsx';
import { NeisInputHelper } from '../../components/NeisInputHelper.tsx';
import { toast } from '../../components/toast.ts';
import { call } from '../../lib/app.ts';
import { useClassRoster } from '../../lib/useClassRoster.ts';
import { errorMessage } from '../../lib/errors.ts';
import { schoolLevelOf } from '../../lib/neis/neisCheck.ts';
import {
  ATTENDANCE_KINDS, buildEvents, countSchoolDays, currentMonth, dayFieldChange, eventDays,
  eventDocs, kindLook, monthTabs, OFF_CAMPUS, offCampusDaysOf, parseRows, planRegistration, registrationDay,
  schoolYearOf, spanLabel, stageRemarks, type AttendanceEvent, type AttendanceRow,
} from './attendance.ts';
import { ATTENDANCE } from './texts.ts';
import './attendance.css';

export interface AttendanceUser {
  id?: string;
  school?: string;
  grade?: number;
  classNum?: number;
}

/** The month's rows and the school year's rows, read together; events are built from the year's. */
async function readRecords(month: string): Promise<AttendanceRow[]> {
  const [, year] = await Promise.all([
    call<unknown>('GetMonthAttendanceRecords', month),
    call<unknown>('GetSchoolYearRecords', schoolYearOf(month)),
  ]);
  return parseRows(year);
}

interface Draft {
  event: AttendanceEvent | null;
  studentId: string;
  kind: string;
  first: string;
  last: string;
  reason: string;
}

export function AttendancePage({ user }: { user: AttendanceUser }) {
  const known = (user.grade ?? 0) > 0 && (user.classNum ?? 0) > 0;
  const grade = known ? (user.grade ?? 0) : 0;
  const classNum = known ? (user.classNum ?? 0) : 0;
  const level = schoolLevelOf(user.school);
  const [month, setMonth] = useState(() => currentMonth(new Date()));
  const { students } = useClassRoster(grade, classNum, user.id, '출결 화면');
  const [yearRows, setYearRows] = useState<AttendanceRow[]>([]);
  const [loadedKey, setLoadedKey] = useState<string | null>(null);
  const [draft, setDraft] = useState<Draft | null>(null);
  const [saving, setSaving] = useState(false);
  const [staging, setStaging] = useState(false);
  const [dayEdits, setDayEdits] = useState<Record<string, string>>({});
  const [reasonEdits, setReasonEdits] = useState<Record<string, string>>({});
  const schoolYear = schoolYearOf(month);

  const reload = useCallback(async () => {
    setYearRows(await readRecords(month));
    setDayEdits({});
    setReasonEdits({});
  }, [month]);

  // The list shows "loading" until the records of the chosen month (and user) are in.
  const recordsKey = `${month}|${user.id ?? ''}`;
  const loading = loadedKey !== recordsKey;
  useEffect(() => {
    const state = { live: true };
    void (async () => {
      try {
        const rows = await readRecords(month);
        if (!state.live) return;
        setYearRows(rows);
        setDayEdits({});
        setReasonEdits({});
      } catch (error) {
        console.error('출결 기록 불러오기 실패', error);
      } finally {
        if (state.live) setLoadedKey(recordsKey);
      }
    })();
    return () => {
      state.live = false;
    };
  }, [month, recordsKey]);

  const cards = buildEvents(students, yearRows, month);

  function openRegister() {
    const day = registrationDay(month, new Date());
    // Nobody is chosen for the teacher: a registration is always for the student picked here.
    setDraft({ event: null, studentId: '', kind: '질병결석', first: day, last: day, reason: '' });
  }

  function openEdit(event: AttendanceEvent) {
    setDraft({ event, studentId: event.studentId, kind: event.kind, first: event.first, last: event.last, reason: event.reason });
  }

  async function submit() {
    if (draft === null) return;
    const plan = planRegistration(draft.studentId, draft.first, draft.last);
    if (plan.kind === 'error') {
      toast.error(plan.message);
      return;
    }
    if (plan.kind === 'weekend') {
      toast.warning(ATTENDANCE.onlyWeekend);
      return;
    }
    setSaving(true);
    try {
      if (draft.event === null) {
        for (const day of plan.dates) await call('SaveAttendanceRecord', draft.studentId, day, draft.kind, draft.reason);
        toast.success(ATTENDANCE.registered(plan.dates.length));
      } else {
        const docs = eventDocs(draft.event);
        await call('ReplaceAttendanceEvent', draft.event.ids, draft.studentId, plan.dates, draft.kind, draft.reason,
          plan.dates.length, docs.app, docs.report, docs.absReport);
        toast.success(ATTENDANCE.edited);
      }
      setDraft(null);
      await reload();
    } catch (error) {
      toast.error(`${ATTENDANCE.registerFailed}${errorMessage(error)}`);
    } finally {
      setSaving(false);
    }
  }

  async function change(run: () => Promise<unknown>, done: string, failed: string): Promise<boolean> {
    try {
      await run();
      toast.success(done);
      await reload();
      return true;
    } catch (error) {
      console.error(failed, error);
      toast.error(failed);
      return false;
    }
  }

  async function changeKind(event: AttendanceEvent, kind: string) {
    if (kind === event.kind) return;
    // The selector shows the stored kind until the store has the new one; a failure leaves it there.
    await change(() => call('SaveAttendanceType', event.ids, kind), ATTENDANCE.typeSaved, ATTENDANCE.typeFailed);
  }

  async function leaveDays(event: AttendanceEvent) {
    const key = event.ids[0] ?? '';
    const typed = dayEdits[key];
    if (typed === undefined) return;
    const outcome = dayFieldChange(typed, eventDays(event));
    setDayEdits((previous) => Object.fromEntries(Object.entries(previous).filter(([id]) => id !== key)));
    if (outcome.kind !== 'save') return;
    await change(() => call('SaveAttendanceDays', event.ids, outcome.days), ATTENDANCE.daysSaved, ATTENDANCE.daysFailed);
  }

  async function leaveReason(event: AttendanceEvent) {
    const key = event.ids[0] ?? '';
    const typed = reasonEdits[key];
    if (typed === undefined || typed === event.reason) return;
    await change(() => call('SaveAttendanceRemarks', event.ids, typed), ATTENDANCE.remarkSaved, ATTENDANCE.remarkFailed);
  }

  async function remove(event: AttendanceEvent) {
    if (!window.confirm(ATTENDANCE.deleteConfirm)) return;
    await change(async () => {
      for (const id of event.ids) await call('DeleteAttendanceRecord', id);
    }, ATTENDANCE.deleted, ATTENDANCE.deleteFailed);
  }

  async function toggleDoc(event: AttendanceEvent, kind: 'app' | 'report' | 'abs_report', value: boolean) {
    try {
      await call('SaveAttendanceDocs', event.ids, kind, value);
      await reload();
    } catch (error) {
      console.warn('증빙 서류 저장 실패', error);
    }
  }

  async function stage() {
    setStaging(true);
    try {
      const outcome = await stageRemarks(students, schoolYear, (id, year) => call('GenerateAndStageAttendanceRemark', id, year));
      if (outcome.kind === 'none') toast.error(ATTENDANCE.noStudents);
      else if (outcome.kind === 'done') toast.success(ATTENDANCE.staged(outcome.count));
      else toast.error(outcome.message);
    } finally {
      setStaging(false);
    }
  }

  const draftDays = draft === null ? 0 : countSchoolDays(draft.first, draft.last);
  const enter = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key === 'Enter') event.currentTarget.blur();
  };

  return (
    <div className="attendance-page">
      <nav className="attendance-months" aria-label={ATTENDANCE.monthTabs}>
        {monthTabs(schoolYearOf(currentMonth(new Date()))).map((tab) => (
          <button
            type="button"
            key={tab.month}
            aria-pressed={tab.month === month}
            className={tab.month === month ? 'is-active' : ''}
            onClick={() => { setMonth(tab.month); }}
          >
            {tab.label}
          </button>
        ))}
      </nav>
      <div className="attendance-bar">
        <span className="attendance-bar-title"><i className="fi fi-rr-calendar" aria-hidden="true" /> {ATTENDANCE.calendarBar}</span>
        <div className="attendance-bar-actions">
          <button type="button" disabled={staging} onClick={() => void stage()}>{staging ? ATTENDANCE.staging : ATTENDANCE.stage}</button>
          <button type="button" className="primary" onClick={openRegister}>{ATTENDANCE.register}</button>
        </div>
      </div>
      <NeisGuidePanel recordType="attendance" level={level} />
      {loading ? (
        <p className="muted">{ATTENDANCE.loading}</p>
      ) : cards.length === 0 ? (
        <div className="attendance-empty">
          <p>{ATTENDANCE.empty}</p>
          <p className="muted">{ATTENDANCE.emptyHint}</p>
        </div>
      ) : (
        <ul className="attendance-cards">
          {cards.map(({ student, events, offCampusDays }) => (
            <li key={student.id} className="attendance-card" data-testid={`attendance-${student.id}`}>
              <h3><span className="attendance-number">{student.number}번</span> {student.name}</h3>
              <ul className="attendance-events">
                {events.map((event) => {
                  const key = event.ids[0] ?? '';
                  const look = kindLook(event.kind);
                  const docs = eventDocs(event);
                  const kinds: string[] = ATTENDANCE_KINDS.includes(event.kind as (typeof ATTENDANCE_KINDS)[number])
                    ? [...ATTENDANCE_KINDS]
                    : [event.kind, ...ATTENDANCE_KINDS];
                  return (
                    <li key={key} className={`attendance-event tone-${look.tone}`} data-testid="attendance-event">
                      <span className={`attendance-kind tone-${look.tone}`}>
                        <i className={look.icon} aria-hidden="true" />
                        <select
                          aria-label={`${student.name} ${ATTENDANCE.kind}`}
                          value={event.kind}
                          onChange={(change) => void changeKind(event, change.target.value)}
                        >
                          {kinds.map((kind) => <option key={kind} value={kind}>{kind}</option>)}
                        </select>
                      </span>
                      <button type="button" className="attendance-span" aria-label={`${student.name} ${ATTENDANCE.span} ${spanLabel(event)}`} onClick={() => { openEdit(event); }}>
                        {spanLabel(event)}
                      </button>
                      <label className="attendance-days">
                        <input
                          type="number"
                          step={0.5}
                          min={0}
                          aria-label={`${student.name} ${ATTENDANCE.days}`}
                          value={dayEdits[key] ?? String(eventDays(event))}
                          onChange={(change) => { setDayEdits((previous) => ({ ...previous, [key]: change.target.value })); }}
                          onBlur={() => void leaveDays(event)}
                          onKeyDown={enter}
                        />
                        <span>일</span>
                      </label>
                      {event.kind === OFF_CAMPUS && <span className="attendance-yearly">{ATTENDANCE.yearlyCount(offCampusDays)}</span>}
                      <input
                        className="attendance-reason"
                        aria-label={`${student.name} ${ATTENDANCE.reason}`}
                        placeholder={ATTENDANCE.remarkPlaceholder}
                        value={reasonEdits[key] ?? event.reason}
                        onChange={(change) => { setReasonEdits((previous) => ({ ...previous, [key]: change.target.value })); }}
                        onBlur={() => void leaveReason(event)}
                        onKeyDown={enter}
                      />
                      <div className="attendance-docs">
                        {event.kind === OFF_CAMPUS ? (
                          <>
                            <label><input type="checkbox" checked={docs.app} onChange={(change) => void toggleDoc(event, 'app', change.target.checked)} />{ATTENDANCE.docApp}</label>
                            <label><input type="checkbox" checked={docs.report} onChange={(change) => void toggleDoc(event, 'report', change.target.checked)} />{ATTENDANCE.docReport}</label>
                          </>
                        ) : (
                          <label><input type="checkbox" checked={docs.absReport} onChange={(change) => void toggleDoc(event, 'abs_report', change.target.checked)} />{ATTENDANCE.docAbsReport}</label>
                        )}
                      </div>
                      <button type="button" className="attendance-delete" aria-label={`${student.name} ${spanLabel(event)} ${ATTENDANCE.delete}`} title={ATTENDANCE.delete} onClick={() => void remove(event)}>
                        <i className="fi fi-rr-trash" aria-hidden="true" />
                      </button>
                    </li>
                  );
                })}
              </ul>
            </li>
          ))}
        </ul>
      )}
      <NeisInputHelper recordType="attendance" label={ATTENDANCE.neisLabel} />
      {draft !== null && (
        <Modal labelledBy="attendance-modal-title" onBackdrop={() => { setDraft(null); }} className="attendance-modal">
          <h2 id="attendance-modal-title">{draft.event === null ? ATTENDANCE.registerTitle : ATTENDANCE.editTitle}</h2>
          <form
            className="attendance-form"
            onSubmit={(submitEvent) => {
              submitEvent.preventDefault();
              void submit();
            }}
          >
            <label>
              {ATTENDANCE.student}
              <select
                value={draft.studentId}
                disabled={draft.event !== null}
                onChange={(change) => { setDraft({ ...draft, studentId: change.target.value }); }}
              >
                {draft.studentId === '' && <option value="" disabled>{ATTENDANCE.pickStudent}</option>}
                {students.map((student) => <option key={student.id} value={student.id}>{student.number}번 {student.name}</option>)}
              </select>
            </label>
            <label>
              {ATTENDANCE.kind}
              <select value={draft.kind} onChange={(change) => { setDraft({ ...draft, kind: change.target.value }); }}>
                {(ATTENDANCE_KINDS.includes(draft.kind as (typeof ATTENDANCE_KINDS)[number]) ? [...ATTENDANCE_KINDS] : [draft.kind, ...ATTENDANCE_KINDS]).map((kind) => (
                  <option key={kind} value={kind}>{kind}</option>
                ))}
              </select>
            </label>
            <div className="attendance-form-dates">
              <label>
                {ATTENDANCE.firstDate}
                <input type="date" value={draft.first} onChange={(change) => { setDraft({ ...draft, first: change.target.value, last: change.target.value }); }} />
              </label>
              <label>
                {ATTENDANCE.lastDate}
                <input type="date" value={draft.last} onChange={(change) => { setDraft({ ...draft, last: change.target.value }); }} />
              </label>
            </div>
            <p className={draftDays > 0 ? 'attendance-expected is-ok' : 'attendance-expected is-none'} role="status">
              {ATTENDANCE.expectedDays}{draftDays}{ATTENDANCE.expectedDaysTail}
            </p>
            <label>
              {ATTENDANCE.reason}
              <input value={draft.reason} placeholder={ATTENDANCE.reasonPlaceholder} onChange={(change) => { setDraft({ ...draft, reason: change.target.value }); }} />
            </label>
            {draft.kind === OFF_CAMPUS && (
              <div className="attendance-guide">
                <strong>{ATTENDANCE.offCampusGuideTitle}</strong>
                <p>{ATTENDANCE.offCampusCount(offCampusDaysOf(draft.studentId, yearRows))}</p>
                <p className="muted">{ATTENDANCE.offCampusNote}</p>
                <p>{ATTENDANCE.offCampusUnexcused}</p>
                <p>{ATTENDANCE.offCampusSafety}</p>
              </div>
            )}
            <div className="dialog-actions">
              <button type="button" onClick={() => { setDraft(null); }}>{ATTENDANCE.cancel}</button>
              <button type="submit" className="primary" disabled={saving}>
                {saving ? ATTENDANCE.saving : draft.event === null ? ATTENDANCE.register : ATTENDANCE.editDone}
              </button>
            </div>
          </form>
        </Modal>
      )}
    </div>
  );
}
