import { useEffect, useMemo, useState } from 'react';
import { Modal } from '../../components/Modal.tsx';
import { toast } from '../../components/toast.ts';
import { call } from '../../lib/app.ts';
import { errorMessage } from '../../lib/errors.ts';
import {
  filterStandards, gradeBandFor, parseStandards, standardLine, standardSubjects, startingSubjectFilter, type Standard,
} from './subjectLearning.ts';
import { SUBJECT } from './texts.ts';

export interface StandardsDialogProps {
  school: string;
  grade: number;
  subject: string;
  onClose: () => void;
  onChosen: (lines: string[]) => void;
}

/** Picking achievement standards from the local copy of the curriculum. */
export function StandardsDialog({ school, grade, subject, onClose, onChosen }: StandardsDialogProps) {
  const band = gradeBandFor(school, grade);
  const [standards, setStandards] = useState<Standard[] | null>(null);
  const [filter, setFilter] = useState('');
  const [search, setSearch] = useState('');
  const [selected, setSelected] = useState<string[]>([]);
  const [syncing, setSyncing] = useState(false);
  const [generation, setGeneration] = useState(0);

  useEffect(() => {
    const state = { live: true };
    void (async () => {
      let list: Standard[] = [];
      try {
        list = parseStandards(await call<unknown>('GetCurriculumStandards', '', band));
      } catch (error) {
        console.warn('성취기준 불러오기 실패', error);
      }
      if (!state.live) return;
      setStandards(list);
      setFilter(startingSubjectFilter(subject, standardSubjects(list)));
    })();
    return () => {
      state.live = false;
    };
  }, [band, subject, generation]);

  const subjects = useMemo(() => standardSubjects(standards ?? []), [standards]);
  const shown = useMemo(() => filterStandards(standards ?? [], filter, search), [standards, filter, search]);

  async function sync() {
    setSyncing(true);
    try {
      for (const name of ['SyncCurriculumStandardsFromServer', 'SyncCurriculumLevelsFromServer']) {
        const message = await call<unknown>(name);
        if (typeof message === 'string') {
          if (message.includes('동기화 완료')) toast.success(message);
          else toast.error(message);
        }
      }
    } catch (error) {
      toast.error(errorMessage(error));
    } finally {
      setSyncing(false);
      setStandards(null);
      setGeneration((value) => value + 1);
    }
  }

  function toggle(line: string) {
    setSelected((lines) => (lines.includes(line) ? lines.filter((item) => item !== line) : [...lines, line]));
  }

  return (
    <Modal labelledBy="standards-title" className="subject-standards">
      <div className="subject-standards-head">
        <h2 id="standards-title">{SUBJECT.dialogTitle}</h2>
        <button type="button" disabled={syncing} onClick={() => void sync()}>{syncing ? SUBJECT.dialogSyncing : SUBJECT.dialogSync}</button>
      </div>
      <p className="muted">{SUBJECT.dialogText}</p>
      <div className="subject-standards-filters">
        <select aria-label={SUBJECT.subject} value={filter} onChange={(event) => { setFilter(event.target.value); }}>
          <option value="">{SUBJECT.allSubjects}</option>
          {subjects.map((name) => <option key={name} value={name}>{name}</option>)}
        </select>
        <input type="search" aria-label={SUBJECT.searchPlaceholder} placeholder={SUBJECT.searchPlaceholder} value={search}
          onChange={(event) => { setSearch(event.target.value); }} />
      </div>
      <div className="subject-standards-list" role="list">
        {standards === null ? (
          <p>{SUBJECT.loadingStandards}</p>
        ) : shown.length === 0 ? (
          <p>{SUBJECT.noStandards}</p>
        ) : (
          shown.map((standard) => {
            const line = standardLine(standard);
            return (
              <label key={`${standard.code}|${standard.content}`} role="listitem" className="subject-standard">
                <input type="checkbox" checked={selected.includes(line)} onChange={() => { toggle(line); }} />
                <span className="subject-standard-code">{standard.code}</span>
                <span className="subject-standard-area">{standard.area}</span>
                <span>{standard.content}</span>
              </label>
            );
          })
        )}
      </div>
      <div className="modal-actions">
        <span className="muted">{SUBJECT.selected(selected.length)}</span>
        <button type="button" onClick={onClose}>{SUBJECT.dialogCancel}</button>
        <button type="button" className="primary" disabled={selected.length === 0} onClick={() => { onChosen(selected); }}>
          {SUBJECT.dialogDone}
        </button>
      </div>
    </Modal>
  );
}
