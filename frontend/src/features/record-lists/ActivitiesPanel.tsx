// One student's activities: typed by the teacher, attached from the school's events, or imported from
// NEIS spreadsheets (the student's accumulated records, and the school schedule as events).
import { useCallback, useEffect, useState, type KeyboardEvent } from 'react';
import { ImportPreviewDialog } from '../../components/ImportPreviewDialog.tsx';
import { call } from '../../lib/app.ts';
import {
  ACTIVITY_COLUMNS, activityImportRows, activityLine, eventChip, parseActivities, parseEvents, SCHEDULE_COLUMNS,
  scheduleImportRows, type SchoolEvent, type StudentActivity,
} from './recordLists.ts';
import { ACTIVITIES, IMPORT, RECORD_ITEMS } from './texts.ts';
import { useRecordRows } from './useRecordRows.ts';
import { useSpreadsheetImport } from './useSpreadsheetImport.ts';
import './recordLists.css';

async function readActivities(studentId: string): Promise<StudentActivity[]> {
  try {
    return parseActivities(await call<unknown>('GetStudentActivities', studentId));
  } catch {
    return [];
  }
}

async function readEvents(): Promise<SchoolEvent[]> {
  try {
    return parseEvents(await call<unknown>('GetSchoolEvents'));
  } catch {
    return [];
  }
}

export function ActivitiesPanel({ studentId }: { studentId: string }) {
  const read = useCallback(() => readActivities(studentId), [studentId]);
  const { rows: activities, busy, change, reload: loadActivities } = useRecordRows(read);
  const [events, setEvents] = useState<SchoolEvent[]>([]);
  const [title, setTitle] = useState('');
  const [date, setDate] = useState('');
  const [detail, setDetail] = useState('');

  const loadEvents = useCallback(async () => { setEvents(await readEvents()); }, []);
  useEffect(() => {
    const state = { live: true };
    void readEvents().then((all) => {
      if (state.live) setEvents(all);
    });
    return () => {
      state.live = false;
    };
  }, [studentId]);

  const activityImport = useSpreadsheetImport({
    previewOp: 'PreviewAutonomyXlsx',
    importOp: 'ImportStudentActivities',
    rowsOf: activityImportRows,
    doneFallback: IMPORT.importDone,
    onImported: () => void loadActivities(),
  });
  const scheduleImport = useSpreadsheetImport({
    previewOp: 'PreviewScheduleXlsx',
    importOp: 'ImportSchoolEvents',
    rowsOf: scheduleImportRows,
    doneFallback: IMPORT.scheduleDone,
    schedule: true,
    onImported: () => void loadEvents(),
  });

  const save = (area: string, activityDate: string, activityTitle: string, activityDetail: string, source: string) =>
    change(() => call('SaveStudentActivity', studentId, area, activityDate, activityTitle, activityDetail, source));

  async function add() {
    if (title.trim() === '' || busy) return;
    if (await save('autonomy', date.trim(), title, detail.trim(), '수기')) {
      setTitle('');
      setDate('');
      setDetail('');
    }
  }

  const remove = (id: string) => change(() => call('DeleteStudentActivity', id));

  const onKey = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key === 'Enter' && !event.nativeEvent.isComposing) void add();
  };

  return (
    <section className="fact-panel" aria-label={ACTIVITIES.title}>
      <h3>{ACTIVITIES.title}</h3>
      <p className="fact-hint">{ACTIVITIES.hint}</p>
      {activities.length === 0 ? (
        <p className="record-empty">{ACTIVITIES.none}</p>
      ) : (
        <ul className="record-item-list">
          {activities.map((activity) => (
            <li key={activity.id}>
              <span className="record-item-line">
                • {activityLine(activity)}
                {activity.source !== '' && <small className="fact-source"> [{activity.source}]</small>}
              </span>
              <button type="button" className="record-delete" disabled={busy} onClick={() => void remove(activity.id)}>{RECORD_ITEMS.remove}</button>
            </li>
          ))}
        </ul>
      )}
      <div className="record-item-form">
        <input aria-label={ACTIVITIES.titlePlaceholder} placeholder={ACTIVITIES.titlePlaceholder} value={title} onChange={(event) => { setTitle(event.target.value); }} onKeyDown={onKey} />
        <input aria-label={ACTIVITIES.datePlaceholder} placeholder={ACTIVITIES.datePlaceholder} value={date} onChange={(event) => { setDate(event.target.value); }} />
        <input aria-label={ACTIVITIES.detailPlaceholder} placeholder={ACTIVITIES.detailPlaceholder} value={detail} onChange={(event) => { setDetail(event.target.value); }} onKeyDown={onKey} />
        <button type="button" className="primary" disabled={title.trim() === '' || busy} onClick={() => void add()}>{RECORD_ITEMS.add}</button>
      </div>
      {events.length > 0 && (
        <div className="fact-events">
          <p>{ACTIVITIES.eventsLead}</p>
          <div className="fact-chips">
            {events.map((event) => (
              <button
                key={event.id}
                type="button"
                className="fact-chip"
                title={event.eventDate}
                disabled={busy}
                onClick={() => void save('autonomy', event.eventDate, event.name, '', '학사일정')}
              >
                {eventChip(event)}
              </button>
            ))}
          </div>
        </div>
      )}
      <div className="record-import">
        <button type="button" onClick={activityImport.pick}>{ACTIVITIES.importActivities}</button>
        <button type="button" onClick={scheduleImport.pick}>{ACTIVITIES.importSchedule}</button>
      </div>
      {activityImport.preview !== null && (
        <ImportPreviewDialog title={IMPORT.activityTitle} columns={ACTIVITY_COLUMNS} rows={activityImport.preview.rows}
          matched={activityImport.preview.matched} unmatched={activityImport.preview.unmatched} note={IMPORT.note}
          busy={activityImport.busy} onConfirm={() => void activityImport.confirm()} onCancel={activityImport.cancel} />
      )}
      {scheduleImport.preview !== null && (
        <ImportPreviewDialog title={IMPORT.scheduleTitle} columns={SCHEDULE_COLUMNS} rows={scheduleImport.preview.rows}
          note={IMPORT.scheduleNote} busy={scheduleImport.busy}
          onConfirm={() => void scheduleImport.confirm()} onCancel={scheduleImport.cancel} />
      )}
    </section>
  );
}
