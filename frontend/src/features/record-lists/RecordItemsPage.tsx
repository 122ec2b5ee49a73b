// The record-items screen: one student and one item type at a time, the NEIS guide of the type, and the
// import of NEIS volunteer-work spreadsheets.
import { useEffect, useId, useState } from 'react';
import { ImportPreviewDialog } from '../../components/ImportPreviewDialog.tsx';
import { NeisGuidePanel } from '../../components/NeisGuidePanel.tsx';
import { loadClass, refreshClassQuietly } from '../../lib/classRoster.ts';
import { schoolLevelOf } from '../../lib/neis/neisCheck.ts';
import type { Student } from '../behavior-opinion/behaviorOpinion.ts';
import { RecordItemPanel } from './RecordItemPanel.tsx';
import { RECORD_ITEM_TABS, VOLUNTEER_COLUMNS, volunteerImportRows, type RecordItemType } from './recordLists.ts';
import { IMPORT, RECORD_ITEMS } from './texts.ts';
import { useSpreadsheetImport } from './useSpreadsheetImport.ts';
import './recordLists.css';

export interface RecordItemsUser {
  school?: string;
  grade?: number;
  classNum?: number;
}

export function RecordItemsPage({ user }: { user: RecordItemsUser }) {
  const grade = user.grade ?? 0;
  const classNum = user.classNum ?? 0;
  const level = schoolLevelOf(user.school);
  const [students, setStudents] = useState<Student[]>([]);
  const [studentId, setStudentId] = useState('');
  const [itemType, setItemType] = useState<RecordItemType>('award');
  const [reloadKey, setReloadKey] = useState(0);
  const selectId = useId();
  const volunteer = useSpreadsheetImport({
    previewOp: 'PreviewVolunteerXlsx',
    importOp: 'ImportVolunteerRows',
    rowsOf: volunteerImportRows,
    doneFallback: IMPORT.importDone,
    onImported: () => { setReloadKey((key) => key + 1); },
  });

  useEffect(() => {
    const state = { live: true };
    const sorted = (list: Student[]) => [...list].sort((a, b) => a.number - b.number);
    void (async () => {
      try {
        const list = await loadClass(grade, classNum);
        if (state.live) setStudents(sorted(list));
      } catch (error) {
        console.error('목록형 기재 화면 학생 명단 불러오기 실패', error);
      }
      if (grade === 0 || classNum === 0 || !navigator.onLine) return;
      const fresh = await refreshClassQuietly(grade, classNum);
      if (state.live && fresh.length > 0) setStudents(sorted(fresh));
    })();
    return () => {
      state.live = false;
    };
  }, [grade, classNum]);

  return (
    <div className="record-lists-page">
      <header className="record-lists-head">
        <h2>{RECORD_ITEMS.heading}</h2>
        <p>{RECORD_ITEMS.intro}</p>
      </header>
      <div className="record-student">
        <label htmlFor={selectId}>{RECORD_ITEMS.studentLabel}</label>
        <select id={selectId} value={studentId} onChange={(event) => { setStudentId(event.target.value); }}>
          <option value="">{RECORD_ITEMS.chooseStudent}</option>
          {students.map((student) => (
            <option key={student.id} value={student.id}>{`${String(student.number)} ${student.name}`}</option>
          ))}
        </select>
      </div>
      <div className="record-tabs" role="tablist" aria-label={RECORD_ITEMS.tabsLabel}>
        {RECORD_ITEM_TABS.map((tab) => (
          <button
            key={tab.type}
            type="button"
            role="tab"
            aria-selected={tab.type === itemType}
            className={tab.type === itemType ? 'is-active' : undefined}
            onClick={() => { setItemType(tab.type); }}
          >
            {tab.label}
          </button>
        ))}
      </div>
      <NeisGuidePanel recordType={itemType} level={level} />
      {itemType === 'volunteer' && (
        <div className="record-import">
          <button type="button" onClick={volunteer.pick}>{RECORD_ITEMS.importVolunteer}</button>
        </div>
      )}
      {studentId === '' ? (
        <p className="record-empty">{RECORD_ITEMS.pickStudentFirst}</p>
      ) : (
        <RecordItemPanel key={`${studentId}:${itemType}`} studentId={studentId} itemType={itemType} level={level} reloadKey={reloadKey} />
      )}
      {volunteer.preview !== null && (
        <ImportPreviewDialog
          title={RECORD_ITEMS.volunteerDialogTitle}
          columns={VOLUNTEER_COLUMNS}
          rows={volunteer.preview.rows}
          matched={volunteer.preview.matched}
          unmatched={volunteer.preview.unmatched}
          note={IMPORT.note}
          busy={volunteer.busy}
          onConfirm={() => void volunteer.confirm()}
          onCancel={volunteer.cancel}
        />
      )}
    </div>
  );
}
