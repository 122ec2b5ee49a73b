// The my-classes panel: chips of the classes this teacher works with, shown above the roster table.
import { useCallback, useEffect, useState } from 'react';
import { toast } from '../../components/toast.ts';
import { call, offered } from '../../lib/app.ts';
import { errorMessage } from '../../lib/errors.ts';
import {
  chipText, CLASS_CHOICES, GRADE_CHOICES, MY_CLASSES, newClassJson, parseTeacherClasses, TEACHER_CLASSES_CHANGED,
  type ClassRole, type TeacherClass,
} from './myClasses.ts';
import './myClasses.css';

export interface MyClassesPanelProps {
  grade: number;
  classNum: number;
  onSelect: (grade: number, classNum: number) => void;
}

interface Draft {
  grade: string;
  classNum: string;
  role: ClassRole;
}

const EMPTY_DRAFT: Draft = { grade: '', classNum: '', role: 'homeroom' };

export function MyClassesPanel({ grade, classNum, onSelect }: MyClassesPanelProps) {
  const [classes, setClasses] = useState<TeacherClass[]>([]);
  const [draft, setDraft] = useState<Draft | null>(null);

  const fetchClasses = useCallback(async () => parseTeacherClasses(await call<unknown>('GetTeacherClasses')), []);
  const reload = useCallback(async () => {
    try {
      setClasses(await fetchClasses());
    } catch (error) {
      console.error(MY_CLASSES.loadFailed, error);
    }
  }, [fetchClasses]);

  useEffect(() => {
    const state = { live: true };
    const load = () => {
      fetchClasses().then(
        (list) => {
          if (state.live) setClasses(list);
        },
        (error: unknown) => {
          console.error(MY_CLASSES.loadFailed, error);
        },
      );
    };
    load();
    window.addEventListener(TEACHER_CLASSES_CHANGED, load);
    return () => {
      state.live = false;
      window.removeEventListener(TEACHER_CLASSES_CHANGED, load);
    };
  }, [fetchClasses]);

  async function remove(item: TeacherClass) {
    if (!window.confirm(MY_CLASSES.confirmRemove(item.grade, item.classNum))) return;
    if (!(await offered('DeleteTeacherClass'))) {
      toast.error(MY_CLASSES.noBackend);
      return;
    }
    try {
      await call('DeleteTeacherClass', item.id);
      await reload();
      toast.success(MY_CLASSES.removed);
    } catch (error) {
      toast.error(errorMessage(error) || MY_CLASSES.removeFailed);
    }
  }

  async function add() {
    if (draft === null) return;
    const chosenGrade = Number(draft.grade);
    const chosenClass = Number(draft.classNum);
    if (draft.grade === '' || draft.classNum === '') {
      toast.warning(MY_CLASSES.chooseBoth);
      return;
    }
    if (!(await offered('InsertTeacherClass'))) {
      toast.error(MY_CLASSES.noBackend);
      return;
    }
    try {
      await call('InsertTeacherClass', newClassJson(chosenGrade, chosenClass, draft.role));
      await reload();
      onSelect(chosenGrade, chosenClass);
      setDraft(null);
      toast.success(MY_CLASSES.added(chosenGrade, chosenClass, draft.role));
    } catch (error) {
      toast.error(errorMessage(error) || MY_CLASSES.addFailed);
    }
  }

  return (
    <section className="my-classes" aria-label={MY_CLASSES.caption}>
      <strong className="my-classes-caption">{MY_CLASSES.caption}</strong>
      {classes.length === 0 ? (
        <span className="muted">{MY_CLASSES.empty}</span>
      ) : (
        classes.map((item) => {
          const chosen = item.grade === grade && item.classNum === classNum;
          return (
            <span key={item.id} className={chosen ? 'my-class-chip is-selected' : 'my-class-chip'}>
              <button type="button" aria-pressed={chosen} onClick={() => { onSelect(item.grade, item.classNum); }}>{chipText(item)}</button>
              <button type="button" className="my-class-remove" title={MY_CLASSES.removeTip} aria-label={`${chipText(item)} ${MY_CLASSES.removeTip}`} onClick={() => void remove(item)}>×</button>
            </span>
          );
        })
      )}
      {draft === null ? (
        <button type="button" onClick={() => { setDraft(EMPTY_DRAFT); }}>{MY_CLASSES.add}</button>
      ) : (
        <span className="my-classes-form">
          <select aria-label={MY_CLASSES.gradePlaceholder} value={draft.grade} onChange={(change) => { setDraft({ ...draft, grade: change.target.value }); }}>
            <option value="">{MY_CLASSES.gradePlaceholder}</option>
            {GRADE_CHOICES.map((value) => <option key={value} value={value}>{value}학년</option>)}
          </select>
          <select aria-label={MY_CLASSES.classPlaceholder} value={draft.classNum} onChange={(change) => { setDraft({ ...draft, classNum: change.target.value }); }}>
            <option value="">{MY_CLASSES.classPlaceholder}</option>
            {CLASS_CHOICES.map((value) => <option key={value} value={value}>{value}반</option>)}
          </select>
          <select aria-label={MY_CLASSES.role} value={draft.role} onChange={(change) => { setDraft({ ...draft, role: change.target.value === 'subject' ? 'subject' : 'homeroom' }); }}>
            <option value="homeroom">담임</option>
            <option value="subject">전담</option>
          </select>
          <button type="button" className="primary" onClick={() => void add()}>{MY_CLASSES.confirm}</button>
          <button type="button" onClick={() => { setDraft(null); }}>{MY_CLASSES.cancel}</button>
        </span>
      )}
    </section>
  );
}
