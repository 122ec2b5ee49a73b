import { useEffect, useRef, useState } from 'react';
import { dismissToast, toast } from '../../components/toast.ts';
import { UsageHelpButton } from '../../components/UsageHelpButton.tsx';
import { markAiRun } from '../../lib/aiActivity.ts';
import { coreSources, localModelChoice, NO_LOCAL_MODEL_MESSAGE, routeAI } from '../../lib/aiRouting.ts';
import { call, has } from '../../lib/app.ts';
import { loadClass } from '../../lib/classRoster.ts';
import { errorMessage } from '../../lib/errors.ts';
import { confirmDiscard, useUnsavedChanges } from '../../lib/leaveGuard.ts';
import type { Student } from '../behavior-opinion/behaviorOpinion.ts';
import {
  addTrait, aiFailureMessage, cleanSentence, copyDayOf, counselSentencePrompt, dayToStoredDate, draftChanged, formDayOf, isPictureName,
  isWebLink, localDay, notesOfMode, parseNotes, storedContent, storedType, uploadOutcome,
  type Attachment, type CounselMode, type Note,
} from './counseling.ts';
import { CATEGORIES, CATEGORY_COLOURS, COUNSEL, MODE_WORD, TRAIT_SUGGESTIONS } from './texts.ts';
import './counseling.css';

export interface CounselingUser {
  grade?: number;
  classNum?: number;
}

interface Form {
  editing: Note | null;
  day: string;
  category: string;
  text: string;
  attachments: Attachment[];
}

function emptyForm(mode: CounselMode): Form {
  return { editing: null, day: localDay(new Date()), category: CATEGORIES[mode][0] ?? '', text: '', attachments: [] };
}

function koreanDay(note: Note): string {
  const time = new Date(note.date !== '' ? note.date : note.createdAt);
  return Number.isNaN(time.getTime()) ? '' : time.toLocaleDateString('ko-KR');
}

async function generate(model: string, prompt: string, tier: string): Promise<string> {
  if (await has('GenerateAISyncTiered')) {
    const answer = await call<unknown>('GenerateAISyncTiered', model, prompt, tier, 'counsel_opinion');
    return typeof answer === 'string' ? answer : '';
  }
  // Counselling notes leave the computer only through the gateway, which masks names for a cloud
  // model; without it there is no generation at all.
  throw new Error(COUNSEL.aiMissing);
}

function openLink(url: string) {
  if (isWebLink(url)) window.open(url, '_blank', 'noopener,noreferrer');
}

export function CounselingPage({
  user, mode, neisClipboard, onNeisClipboardOff,
}: {
  user: CounselingUser;
  mode: CounselMode;
  neisClipboard: boolean;
  onNeisClipboardOff: () => void;
}) {
  const word = MODE_WORD[mode];
  const grade = user.grade ?? 0;
  const classNum = user.classNum ?? 0;
  const [loading, setLoading] = useState(true);
  const [students, setStudents] = useState<Student[]>([]);
  const [selected, setSelected] = useState<Student | null>(null);
  const [notes, setNotes] = useState<Note[]>([]);
  const [formOpen, setFormOpen] = useState(false);
  const [form, setForm] = useState<Form>(() => emptyForm(mode));
  // The form as it was opened: typed changes against it are asked about before they are dropped.
  const [opened, setOpened] = useState<Form>(form);
  const dirty = formOpen && draftChanged(opened, form);
  useUnsavedChanges(dirty);
  const openForm = (next: Form) => {
    setForm(next);
    setOpened(next);
    setFormOpen(true);
  };
  const [saving, setSaving] = useState(false);
  const [aiStatus, setAiStatus] = useState<string | null>(null);
  const [uploading, setUploading] = useState(false);

  useEffect(() => {
    const state = { live: true };
    loadClass(grade, classNum).then(
      (list) => {
        if (state.live) setStudents(list);
      },
      (error: unknown) => {
        console.error('상담 화면 학생 불러오기 실패', error);
      },
    ).finally(() => {
      if (state.live) setLoading(false);
    });
    return () => {
      state.live = false;
    };
  }, [grade, classNum]);

  // Switching the mode starts afresh: first category, no attachments, the notes of the new mode.
  const [shownMode, setShownMode] = useState(mode);
  if (shownMode !== mode) {
    setShownMode(mode);
    setForm(emptyForm(mode));
    setFormOpen(false);
  }

  // The chosen student's notes of this mode, read again after each change (`reads` counts them).
  const [reads, setReads] = useState(0);
  const readNotes = () => {
    setReads((count) => count + 1);
  };
  useEffect(() => {
    if (selected === null) return;
    const state = { live: true };
    call<unknown>('GetCounselingRecords', selected.id).then(
      (value) => {
        if (state.live) setNotes(notesOfMode(parseNotes(value), mode));
      },
      (error: unknown) => {
        console.error('상담 기록 불러오기 실패', error);
        if (state.live) setNotes([]);
      },
    );
    return () => {
      state.live = false;
    };
  }, [selected, mode, reads]);

  function choose(student: Student) {
    if (student.id === selected?.id || !confirmDiscard(dirty)) return;
    setSelected(student);
    setFormOpen(false);
    setForm(emptyForm(mode));
  }

  async function save() {
    if (selected === null) return;
    if (form.text.trim() === '') {
      toast.error(COUNSEL.emptyText(word));
      return;
    }
    setSaving(true);
    try {
      const type = storedType(mode, form.category);
      const content = storedContent(form.text, form.attachments);
      const date = dayToStoredDate(form.day);
      if (form.editing !== null) {
        if (await has('UpdateCounselingRecord')) {
          await call('UpdateCounselingRecord', form.editing.id, date, type, content);
        } else {
          await call('DeleteCounselingRecord', form.editing.id);
          await call('SaveCounselingRecord', selected.id, date, type, content);
        }
        toast.success(COUNSEL.updated(word));
      } else {
        await call('SaveCounselingRecord', selected.id, date, type, content);
        toast.success(COUNSEL.saved(word));
      }
      setFormOpen(false);
      setForm(emptyForm(mode));
      readNotes();
    } catch (error) {
      console.error('상담 기록 저장 실패', error);
      toast.error(COUNSEL.saveFailed);
    } finally {
      setSaving(false);
    }
  }

  function edit(note: Note) {
    if (!confirmDiscard(dirty)) return;
    openForm({ editing: note, day: formDayOf(note), category: note.category, text: note.text, attachments: note.attachments });
  }

  async function remove(note: Note) {
    if (selected === null || !window.confirm(COUNSEL.deleteConfirm(word))) return;
    try {
      await call('DeleteCounselingRecord', note.id);
      toast.success(COUNSEL.deleted);
      readNotes();
    } catch {
      toast.error(COUNSEL.deleteFailed);
    }
  }

  async function completeSentence() {
    if (form.text.trim() === '') {
      toast.error(COUNSEL.aiNeedsText);
      return;
    }
    const prompt = counselSentencePrompt(mode, form.text);
    setAiStatus(COUNSEL.aiChecking);
    const unmark = markAiRun(() => undefined);
    try {
      const route = await routeAI('counsel_opinion');
      if (route === null) {
        toast.error(NO_LOCAL_MODEL_MESSAGE);
        return;
      }
      setAiStatus(route.isCloud ? COUNSEL.aiCloud : COUNSEL.aiLocal);
      try {
        const answer = await generate(route.model, prompt, route.tier);
        if (answer.trim() === '') throw new Error(COUNSEL.aiEmpty);
        setForm((old) => ({ ...old, text: cleanSentence(answer) }));
        toast.success(COUNSEL.aiDone);
      } catch (error) {
        if (!route.isCloud) throw error;
        toast.error(COUNSEL.aiCloudFailed(errorMessage(error)));
        setAiStatus(COUNSEL.aiFallbackLocal);
        const local = await localModelChoice(coreSources);
        if (local === null) {
          toast.error(NO_LOCAL_MODEL_MESSAGE);
          return;
        }
        const answer = await generate(local.model, prompt, 'standard');
        if (answer.trim() === '') throw new Error(COUNSEL.aiEmpty, { cause: error });
        setForm((old) => ({ ...old, text: cleanSentence(answer) }));
        toast.success(COUNSEL.aiLocalDone);
      }
    } catch (error) {
      toast.error(aiFailureMessage(errorMessage(error)));
    } finally {
      unmark();
      setAiStatus(null);
    }
  }

  async function upload() {
    if (!(await has('SelectAndUploadFiles'))) {
      toast.error(COUNSEL.attachMissing);
      return;
    }
    setUploading(true);
    toast.info(COUNSEL.attachStarting);
    try {
      const { added, firstError } = uploadOutcome(await call<unknown>('SelectAndUploadFiles'));
      if (added.length > 0) {
        setForm((old) => ({ ...old, attachments: [...old.attachments, ...added] }));
        toast.success(COUNSEL.attachDone(added.length));
      } else if (firstError !== '') {
        toast.error(COUNSEL.attachFailed(firstError));
      }
    } catch (error) {
      console.error('파일 업로드 실패', error);
      toast.error(COUNSEL.attachError);
    } finally {
      setUploading(false);
    }
  }

  const categories = CATEGORIES[mode];
  const traits = TRAIT_SUGGESTIONS[form.category] ?? [];
  return (
    <div className="counsel-page">
      <p className="counsel-notice">⚠️ {COUNSEL.notice}</p>
      <div className="counsel-columns">
        <aside className="counsel-students">
          <h2>{word}{COUNSEL.studentList}</h2>
          {loading ? (
            <p>{COUNSEL.loading}</p>
          ) : students.length === 0 ? (
            <p>{COUNSEL.noStudents}</p>
          ) : (
            <ul>
              {students.map((student) => (
                <li key={student.id}>
                  <button
                    type="button"
                    className={selected?.id === student.id ? 'selected' : ''}
                    onClick={() => { choose(student); }}
                  >
                    <span className="counsel-number">{student.number}</span> {student.name}
                  </button>
                </li>
              ))}
            </ul>
          )}
        </aside>
        <section className="counsel-main">
          {selected === null ? (
            <p className="counsel-pick">{COUNSEL.pickStudent(word)}</p>
          ) : (
            <>
              <div className="counsel-head">
                <div>
                  <h2>{COUNSEL.studentTitle(selected.name, word)}</h2>
                  <p className="muted">{COUNSEL.studentLine(selected.grade, selected.classNum, selected.number)}</p>
                </div>
                <div className="counsel-head-actions">
                  <UsageHelpButton topic={mode === 'liferecord' ? 'behavior-opinion' : 'counseling'} />
                  <button
                    type="button"
                    className="primary"
                    onClick={() => {
                      if (!confirmDiscard(dirty)) return;
                      if (formOpen) setFormOpen(false);
                      else openForm(emptyForm(mode));
                    }}
                  >
                    {COUNSEL.addNew(word)}
                  </button>
                </div>
              </div>
              {formOpen && (
                <form
                  className="counsel-form"
                  onSubmit={(event) => {
                    event.preventDefault();
                    void save();
                  }}
                >
                  <h3>{form.editing === null ? COUNSEL.formNew(word) : COUNSEL.formEdit(word)}</h3>
                  <div className="counsel-form-row">
                    <label>
                      {COUNSEL.date}
                      <input type="date" value={form.day} onChange={(e) => { setForm({ ...form, day: e.target.value }); }} required />
                    </label>
                    <label>
                      {COUNSEL.category}
                      <select value={form.category} onChange={(e) => { setForm({ ...form, category: e.target.value }); }}>
                        {categories.map((category) => <option key={category} value={category}>{category}</option>)}
                      </select>
                    </label>
                  </div>
                  {mode === 'liferecord' && traits.length > 0 && (
                    <div className="counsel-traits">
                      <p className="counsel-traits-title">{COUNSEL.traitsTitle}</p>
                      <p className="muted">{COUNSEL.traitsTip}</p>
                      <div className="counsel-chips">
                        {traits.map((trait) => (
                          <button key={trait} type="button" className="counsel-chip" onClick={() => { setForm((old) => ({ ...old, text: addTrait(old.text, trait) })); }}>
                            + {trait}
                          </button>
                        ))}
                      </div>
                    </div>
                  )}
                  <label className="counsel-text">
                    {COUNSEL.content}
                    <textarea
                      rows={5}
                      value={form.text}
                      placeholder={COUNSEL.contentPlaceholder}
                      onChange={(e) => { setForm({ ...form, text: e.target.value }); }}
                    />
                  </label>
                  <div className="counsel-ai">
                    <button type="button" disabled={form.text.trim() === '' || aiStatus !== null} onClick={() => void completeSentence()}>
                      ✨ {COUNSEL.aiButton}
                    </button>
                    {aiStatus !== null && <span role="status" className="muted">{aiStatus}</span>}
                  </div>
                  <div className="counsel-attach">
                    <span>{COUNSEL.attachTitle}</span>
                    <button type="button" disabled={uploading} onClick={() => void upload()}>{COUNSEL.attachButton}</button>
                    {form.attachments.length > 0 && (
                      <ul>
                        {form.attachments.map((file, index) => (
                          <li key={`${file.url}-${String(index)}`}>
                            <span>📎 {file.name}</span>
                            <button
                              type="button"
                              aria-label={`${file.name} ${COUNSEL.attachRemove}`}
                              title={COUNSEL.attachRemove}
                              onClick={() => { setForm((old) => ({ ...old, attachments: old.attachments.filter((_, i) => i !== index) })); }}
                            >
                              ✕
                            </button>
                          </li>
                        ))}
                      </ul>
                    )}
                  </div>
                  <div className="counsel-form-actions">
                    <button type="button" onClick={() => { setFormOpen(false); setForm(emptyForm(mode)); }}>{COUNSEL.cancel}</button>
                    <button type="submit" className="primary" disabled={saving}>
                      {saving ? COUNSEL.saving : form.editing === null ? COUNSEL.save : COUNSEL.update}
                    </button>
                  </div>
                </form>
              )}
              {notes.length === 0 ? (
                <p className="muted">{COUNSEL.noNotes(word)}</p>
              ) : (
                <ul className="counsel-notes">
                  {notes.map((note) => {
                    const colour = CATEGORY_COLOURS[note.category] ?? CATEGORY_COLOURS['기타'];
                    return (
                      <li key={note.id} className="counsel-note" data-testid={`note-${note.id}`}>
                        <div className="counsel-note-head">
                          <span className="counsel-badge" style={{ background: colour?.background, color: colour?.text }}>{note.category}</span>
                          <span className="muted">{koreanDay(note)}</span>
                          <span className="counsel-note-actions">
                            <button type="button" onClick={() => { edit(note); }}>{COUNSEL.edit}</button>
                            <button type="button" onClick={() => void remove(note)}>{COUNSEL.remove}</button>
                          </span>
                        </div>
                        <p className="counsel-note-text">{note.text}</p>
                        {note.attachments.length > 0 && (
                          <div className="counsel-files">
                            <p className="muted">{COUNSEL.attachmentsOf(note.attachments.length)}</p>
                            <ul>
                              {note.attachments.map((file, index) => (
                                <li key={`${file.url}-${String(index)}`}>
                                  {isWebLink(file.url) ? (
                                    <a href={file.url} target="_blank" rel="noopener noreferrer" onClick={(e) => { e.preventDefault(); openLink(file.url); }}>
                                      {isPictureName(file.name) && (
                                        <img
                                          src={file.url}
                                          alt=""
                                          className="counsel-thumb"
                                          onError={(e) => { e.currentTarget.hidden = true; }}
                                        />
                                      )}
                                      {file.name}
                                    </a>
                                  ) : (
                                    <span>{file.name}</span>
                                  )}
                                </li>
                              ))}
                            </ul>
                          </div>
                        )}
                      </li>
                    );
                  })}
                </ul>
              )}
            </>
          )}
        </section>
      </div>
      {mode === 'liferecord' && neisClipboard && <CopyList students={students} onOff={onNeisClipboardOff} />}
    </div>
  );
}

interface CopyRow {
  key: string;
  name: string;
  day: string;
  text: string;
}

/** The full-screen list of every student's life-record notes, each day and text copied on a click. */
function CopyList({ students, onOff }: { students: readonly Student[]; onOff: () => void }) {
  const [rows, setRows] = useState<CopyRow[] | null>(null);
  const copyToast = useRef<number | null>(null);

  useEffect(() => {
    const state = { live: true };
    void (async () => {
      const found: CopyRow[] = [];
      for (const student of students) {
        let notes: Note[] = [];
        try {
          notes = notesOfMode(parseNotes(await call<unknown>('GetCounselingRecords', student.id)), 'liferecord');
        } catch (error) {
          console.error('생활기록 불러오기 실패', error);
        }
        for (const note of notes) found.push({ key: note.id, name: student.name, day: copyDayOf(note), text: note.stored });
      }
      if (state.live) setRows(found);
    })();
    return () => {
      state.live = false;
    };
  }, [students]);

  async function copy(what: '날짜' | '내용', text: string) {
    if (copyToast.current !== null) dismissToast(copyToast.current);
    try {
      await navigator.clipboard.writeText(text);
      copyToast.current = toast.success(COUNSEL.copied(what), { description: text, duration: 3000 });
    } catch {
      copyToast.current = toast.error(COUNSEL.copyFailed, { duration: 3000 });
    }
  }

  return (
    <div className="counsel-copy-layer" role="dialog" aria-label={COUNSEL.copyTitle}>
      <div className="counsel-copy-head">
        <div>
          <h2>{COUNSEL.copyTitle}</h2>
          <p>{COUNSEL.copyTip}</p>
        </div>
        <button type="button" className="danger" onClick={onOff}>{COUNSEL.copyOff}</button>
      </div>
      {rows === null ? (
        <p>{COUNSEL.copyLoading}</p>
      ) : rows.length === 0 ? (
        <p>{COUNSEL.copyEmpty}</p>
      ) : (
        <table className="counsel-copy-table">
          <thead>
            <tr><th>{COUNSEL.copyHeadName}</th><th>{COUNSEL.copyHeadDate}</th><th>{COUNSEL.copyHeadText}</th></tr>
          </thead>
          <tbody>
            {rows.map((row) => (
              <tr key={row.key}>
                <td className="counsel-copy-name">{row.name}</td>
                <td><button type="button" onClick={() => void copy('날짜', row.day)}>{row.day}</button></td>
                <td><button type="button" className="counsel-copy-text" onClick={() => void copy('내용', row.text)}>{row.text}</button></td>
              </tr>
            ))}
          </tbody>
        </table>
      )}
    </div>
  );
}
