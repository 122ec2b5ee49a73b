import { useCallback, useEffect, useState } from 'react';
import { Modal } from '../../components/Modal.tsx';
import { dismissToast, toast } from '../../components/toast.ts';
import { endAiJob, startAiJob } from '../../lib/aiActivity.ts';
import { routeAI } from '../../lib/aiRouting.ts';
import { call, offered } from '../../lib/app.ts';
import { errorMessage } from '../../lib/errors.ts';
import { apiFetch, apiGetJson } from '../../lib/serverClient.ts';
import {
  DOCUMENT_LIMIT, documentDescription, documentPreview, documentPrompt, documentSteps, documentTodoTitle, entryKey,
  FALLBACK_MODEL, findDocument, firstChars, mergeTodos, pageCount, pageOf, parseDocumentAnswer, parseKnowledge,
  parseTodos, progressOf, pruneSelection, serverItemPath, serverListPath, splitBySource, splitDescription,
  TITLE_LIMIT, type ChecklistItem, type KnowledgeDocument, type ScopeFilter, type Status, type TodoEntry,
} from './todo.ts';
import { TODO } from './texts.ts';
import './todo.css';

const STATUSES: Status[] = ['active', 'completed', 'all'];
const SCOPES: ScopeFilter[] = ['all', 'personal', 'school'];

function goToKnowledge() {
  window.dispatchEvent(new CustomEvent('navigate-dashboard-page', { detail: 'knowledge' }));
}

/** Asks the model for one to-do out of a document and saves it; the overlay shows the job. */
async function makeTodoFromDocument(documentTitle: string, markdown: string): Promise<number> {
  const text = firstChars(markdown, DOCUMENT_LIMIT);
  if (text.trim() === '') throw new Error(TODO.emptyDocument);
  const tiered = await offered('GenerateAISyncTiered');
  if (!tiered && !(await offered('GenerateAISync'))) throw new Error(TODO.noEngine);
  if (!(await offered('SaveTodoItemWithChecklist'))) throw new Error(TODO.unsupported);
  const route = await routeAI('report').catch(() => null);
  const model = route?.model ?? FALLBACK_MODEL;
  const tier = route?.tier ?? 'standard';
  startAiJob(TODO.jobLabel);
  try {
    const prompt = documentPrompt(text);
    const answer = tiered
      ? await call<string>('GenerateAISyncTiered', model, prompt, tier, 'report')
      : await call<string>('GenerateAISync', model, prompt);
    const parsed = parseDocumentAnswer(typeof answer === 'string' ? answer : '');
    if (parsed === null) throw new Error('AI 응답에서 JSON을 찾지 못했습니다.');
    const steps = documentSteps(parsed);
    const title = firstChars(documentTodoTitle(parsed, documentTitle), TITLE_LIMIT);
    await call('SaveTodoItemWithChecklist', title, documentDescription(parsed, documentTitle), 'personal', JSON.stringify(steps), 1);
    endAiJob(true);
    return steps.length;
  } catch (error) {
    const message = `${TODO.generateFailed}${errorMessage(error)}`;
    endAiJob(false, message);
    throw new Error(message, { cause: error });
  }
}

export function TodoPage({ mode }: { mode: 'school' | 'personal' }) {
  const [status, setStatus] = useState<Status>('active');
  const [scope, setScope] = useState<ScopeFilter>('all');
  const [page, setPage] = useState(1);
  const [list, setList] = useState<TodoEntry[]>([]);
  const [loadedKey, setLoadedKey] = useState<string | null>(null);
  const [selected, setSelected] = useState<Set<string>>(new Set());
  const [adding, setAdding] = useState<{ title: string; scope: 'personal' | 'school' } | null>(null);
  const [openKey, setOpenKey] = useState<string | null>(null);
  const [documentsOpen, setDocumentsOpen] = useState(false);

  // The list shows "loading" until the items of the current tab and scope are in.
  const filterKey = `${status}|${scope}`;
  const loading = loadedKey !== filterKey;

  const load = useCallback(async () => {
    let local: TodoEntry[] = [];
    try {
      local = parseTodos(await call<unknown>('GetTodos', scope, status), 'local');
    } catch (error) {
      console.error('할 일 불러오기 실패', error);
    }
    let server: TodoEntry[] = [];
    if (mode === 'school') {
      try {
        server = parseTodos(await apiGetJson(serverListPath(scope, status)), 'server');
      } catch (error) {
        console.warn('학교 서버 할 일 불러오기 실패', error);
      }
    }
    return mergeTodos(server, local);
  }, [mode, scope, status]);

  const reload = useCallback(async () => {
    const merged = await load();
    setList(merged);
    setSelected((current) => pruneSelection(current, merged));
  }, [load]);

  useEffect(() => {
    const state = { live: true };
    void load().then((merged) => {
      if (!state.live) return;
      setList(merged);
      setSelected((current) => pruneSelection(current, merged));
      setLoadedKey(filterKey);
    });
    return () => {
      state.live = false;
    };
  }, [load, filterKey]);

  const pages = pageCount(list.length);
  // Deleting items may leave fewer pages than the one shown.
  const current = Math.min(page, pages);
  const shown = pageOf(list, current);
  const open = list.find((entry) => entryKey(entry) === openKey) ?? null;

  async function toggle(entry: TodoEntry) {
    // The box shows the new state at once; the reload that follows shows what was stored.
    setList((current) => current.map((item) => (entryKey(item) === entryKey(entry) ? { ...item, isCompleted: !item.isCompleted } : item)));
    try {
      if (entry.source === 'server') {
        const response = await apiFetch(serverItemPath(entry.id, '/toggle'), { method: 'PUT' });
        if (!response.ok) throw new Error(`HTTP ${String(response.status)}`);
      } else {
        await call('ToggleTodoItem', entry.id);
      }
    } catch (error) {
      console.error('할 일 완료 표시 실패', error);
    }
    await reload();
  }

  async function deleteKeys(keys: string[], asked: number) {
    const { local, server } = splitBySource(keys, list);
    try {
      if (local.length > 0) await call('DeleteTodoItems', local);
    } catch (error) {
      toast.error(errorMessage(error) || TODO.deleteFailed);
      return;
    }
    await Promise.all(server.map((id) => apiFetch(serverItemPath(id), { method: 'DELETE' }).catch(() => undefined)));
    toast.success(TODO.deleted(asked));
    setSelected(new Set());
    await reload();
  }

  async function deleteSelected() {
    if (selected.size === 0) {
      toast.warning(TODO.nothingSelected);
      return;
    }
    if (!window.confirm(TODO.confirmSelected(selected.size))) return;
    await deleteKeys([...selected], selected.size);
  }

  async function deleteFinished() {
    let finished: TodoEntry[];
    try {
      finished = parseTodos(await call<unknown>('GetTodos', 'all', 'completed'), 'local');
    } catch {
      toast.error(TODO.finishedReadFailed);
      return;
    }
    if (finished.length === 0) {
      toast.info(TODO.noFinished);
      return;
    }
    if (!window.confirm(TODO.confirmFinished(finished.length))) return;
    try {
      await call('DeleteTodoItems', finished.map((entry) => entry.id));
    } catch (error) {
      toast.error(errorMessage(error) || TODO.deleteFailed);
      return;
    }
    toast.success(TODO.deleted(finished.length));
    setSelected(new Set());
    await reload();
  }

  async function add() {
    if (adding === null) return;
    if (adding.title.trim() === '') {
      toast.warning(TODO.blankTitle);
      return;
    }
    try {
      await call('SaveTodoItem', adding.title, '', adding.scope, 0);
    } catch (error) {
      toast.error(errorMessage(error) || TODO.addFailed);
      return;
    }
    toast.success(TODO.added);
    setAdding(null);
    await reload();
  }

  async function tickStep(entry: TodoEntry, index: number) {
    const steps: ChecklistItem[] = entry.checklist.map((step, at) => (at === index ? { ...step, done: !step.done } : step));
    const show = (checklist: ChecklistItem[]) => {
      setList((current) => current.map((item) => (entryKey(item) === entryKey(entry) ? { ...item, checklist } : item)));
    };
    // The tick shows at once and is taken back when it could not be saved.
    show(steps);
    try {
      await call('UpdateTodoChecklist', entry.id, JSON.stringify(steps));
    } catch {
      show(entry.checklist);
      toast.error(TODO.stepFailed);
    }
  }

  const allSelected = list.length > 0 && list.every((entry) => selected.has(entryKey(entry)));

  return (
    <div className="todo-page">
      {/* The shell's header shows the screen's title. */}
      <header className="todo-header">
        <div className="todo-header-actions">
          <button type="button" onClick={() => { setDocumentsOpen(true); }}>
            <i className="fi fi-rr-document" aria-hidden="true" />{TODO.fromDocument}
          </button>
          <button type="button" className="primary" onClick={() => { setAdding({ title: '', scope: 'personal' }); }}>{TODO.add}</button>
        </div>
      </header>
      <div className="todo-filters">
        <div className="todo-tabs" role="tablist">
          {STATUSES.map((value) => (
            <button key={value} type="button" role="tab" aria-selected={status === value} className={status === value ? 'is-active' : ''} onClick={() => { setStatus(value); setPage(1); }}>
              {TODO.tabs[value]}
            </button>
          ))}
        </div>
        <select aria-label={TODO.scopeLabel} value={scope} onChange={(change) => { setScope(change.target.value as ScopeFilter); setPage(1); }}>
          {SCOPES.map((value) => <option key={value} value={value}>{TODO.scopes[value]}</option>)}
        </select>
      </div>
      {loading ? (
        <p className="todo-empty"><i className="fi fi-rr-spinner" aria-hidden="true" />{TODO.loading}</p>
      ) : list.length === 0 ? (
        <p className="todo-empty">{TODO.empty}</p>
      ) : (
        <>
          <div className="todo-selection">
            <label><input type="checkbox" checked={allSelected} onChange={() => { setSelected(allSelected ? new Set() : new Set(list.map(entryKey))); }} />{TODO.selectAll}</label>
            <span>{TODO.selectedCount(selected.size)}</span>
            <button type="button" onClick={() => void deleteSelected()}>{TODO.deleteSelected}</button>
            <button type="button" onClick={() => void deleteFinished()}>{TODO.deleteFinished}</button>
          </div>
          <ul className="todo-list" aria-label={TODO.title}>
            {shown.map((entry) => {
              const progress = progressOf(entry.checklist);
              const key = entryKey(entry);
              return (
                <li key={key} className={entry.isCompleted ? 'todo-item is-done' : 'todo-item'}>
                  <input type="checkbox" title={TODO.doneTip} aria-label={`${entry.title} ${TODO.doneTip}`} checked={entry.isCompleted} onChange={() => void toggle(entry)} />
                  <button type="button" className="todo-item-body" onClick={() => { setOpenKey(key); }}>
                    <span className="todo-item-title">{entry.title}</span>
                    {entry.scope === 'school' && <span className="todo-badge">{TODO.schoolBadge}</span>}
                    {progress !== null && <span className="todo-badge is-progress">{TODO.progressBadge(progress.percent, progress.done, progress.total)}</span>}
                    {entry.description !== '' && <span className="todo-item-description">{entry.description}</span>}
                  </button>
                  <label className="todo-select">
                    <input type="checkbox" checked={selected.has(key)} onChange={() => {
                      setSelected((current) => {
                        const next = new Set(current);
                        if (!next.delete(key)) next.add(key);
                        return next;
                      });
                    }} />{TODO.select}
                  </label>
                </li>
              );
            })}
          </ul>
          {pages > 1 && (
            <nav className="todo-pages" aria-label={TODO.pages}>
              <button type="button" disabled={current <= 1} onClick={() => { setPage(current - 1); }}>{TODO.previous}</button>
              {Array.from({ length: pages }, (_, i) => i + 1).map((number) => (
                <button key={number} type="button" aria-current={number === current ? 'page' : undefined} className={number === current ? 'is-active' : ''} onClick={() => { setPage(number); }}>{number}</button>
              ))}
              <button type="button" disabled={current >= pages} onClick={() => { setPage(current + 1); }}>{TODO.next}</button>
            </nav>
          )}
        </>
      )}
      {adding !== null && (
        <Modal labelledBy="todo-add-title" onBackdrop={() => { setAdding(null); }}>
          <h2 id="todo-add-title">{TODO.addTitle}</h2>
          <form className="todo-form" onSubmit={(submit) => { submit.preventDefault(); void add(); }}>
            <label>{TODO.titleField}<input autoFocus value={adding.title} onChange={(change) => { setAdding({ ...adding, title: change.target.value }); }} /></label>
            <label>{TODO.scopeField}
              <select value={adding.scope} onChange={(change) => { setAdding({ ...adding, scope: change.target.value === 'school' ? 'school' : 'personal' }); }}>
                <option value="personal">{TODO.personalScope}</option>
                <option value="school">{TODO.schoolScope}</option>
              </select>
            </label>
            <div className="dialog-actions">
              <button type="button" onClick={() => { setAdding(null); }}>{TODO.cancel}</button>
              <button type="submit" className="primary">{TODO.confirmAdd}</button>
            </div>
          </form>
        </Modal>
      )}
      {open !== null && <ItemDialog entry={open} onClose={() => { setOpenKey(null); }} onTick={(index) => void tickStep(open, index)} />}
      {documentsOpen && <DocumentDialog onClose={() => { setDocumentsOpen(false); }} onMade={() => void reload()} />}
    </div>
  );
}

function ItemDialog({ entry, onClose, onTick }: { entry: TodoEntry; onClose: () => void; onTick: (index: number) => void }) {
  const progress = progressOf(entry.checklist);
  const { summary, documentTitle } = splitDescription(entry.description);

  async function openDocument() {
    try {
      if (await offered('GetLocalKnowledge')) {
        const found = findDocument(parseKnowledge(await call<unknown>('GetLocalKnowledge')), documentTitle);
        if (found !== undefined && found.fileUrl !== '' && (await offered('OpenLocalKnowledgeFile'))) {
          await call('OpenLocalKnowledgeFile', found.id, found.fileName);
          return;
        }
      }
    } catch (error) {
      console.warn('관련 문서 열기 실패', error);
    }
    onClose();
    goToKnowledge();
  }

  return (
    <Modal labelledBy="todo-item-title" onBackdrop={onClose} className="todo-item-dialog">
      <div className="todo-dialog-head">
        <span className="todo-badge">{entry.scope === 'school' ? TODO.schoolWork : TODO.personalWork}</span>
        <button type="button" className="todo-close" aria-label={TODO.close} onClick={onClose}>✕</button>
      </div>
      <h2 id="todo-item-title">{entry.title}</h2>
      {progress !== null && (
        <div className="todo-progress">
          <span>{TODO.overall}</span>
          <span>{TODO.overallValue(progress.percent, progress.done, progress.total)}</span>
          <div className="todo-progress-bar"><div style={{ width: `${String(progress.percent)}%` }} /></div>
        </div>
      )}
      <h3>{TODO.summary}</h3>
      <p className="todo-summary">{summary === '' ? TODO.noSummary : summary}</p>
      <h3>{TODO.steps}</h3>
      {entry.checklist.length === 0 ? (
        <p className="muted">{TODO.noSteps}</p>
      ) : (
        <ul className="todo-steps">
          {entry.checklist.map((step, index) => (
            <li key={index}>
              <label className={step.done ? 'is-done' : ''}><input type="checkbox" checked={step.done} onChange={() => { onTick(index); }} />{step.text}</label>
            </li>
          ))}
        </ul>
      )}
      {documentTitle !== '' && (
        <>
          <h3>{TODO.related}</h3>
          <p>{documentTitle}</p>
          <div className="todo-header-actions">
            <button type="button" onClick={() => void openDocument()}><i className="fi fi-rr-folder-open" aria-hidden="true" />{TODO.openDocument}</button>
            <button type="button" onClick={() => { onClose(); goToKnowledge(); }}><i className="fi fi-rr-list" aria-hidden="true" />{TODO.showInList}</button>
          </div>
        </>
      )}
      <div className="dialog-actions"><button type="button" onClick={onClose}>{TODO.close}</button></div>
    </Modal>
  );
}

function DocumentDialog({ onClose, onMade }: { onClose: () => void; onMade: () => void }) {
  const [documents, setDocuments] = useState<KnowledgeDocument[] | null>(null);
  const [pastedTitle, setPastedTitle] = useState('');
  const [pasted, setPasted] = useState('');
  const [busy, setBusy] = useState(false);

  useEffect(() => {
    const state = { live: true };
    void (async () => {
      let found: KnowledgeDocument[] = [];
      try {
        if (await offered('GetLocalKnowledge')) found = parseKnowledge(await call<unknown>('GetLocalKnowledge'));
      } catch (error) {
        console.warn('지식 문서 불러오기 실패', error);
      }
      if (state.live) setDocuments(found);
    })();
    return () => {
      state.live = false;
    };
  }, []);

  async function make(title: string, markdown: string) {
    setBusy(true);
    try {
      const steps = await makeTodoFromDocument(title, markdown);
      toast.success(TODO.generated(steps));
      onClose();
      onMade();
    } catch (error) {
      toast.error(errorMessage(error));
    } finally {
      setBusy(false);
    }
  }

  async function extract() {
    if (!(await offered('ExtractTodoAndNotifyFromDoc'))) {
      toast.error(TODO.noExtractor);
      return;
    }
    if (pasted.trim() === '') {
      toast.error(TODO.emptyDocument);
      return;
    }
    setBusy(true);
    const progress = toast.info(TODO.extracting, { duration: 600_000 });
    try {
      await call('ExtractTodoAndNotifyFromDoc', pastedTitle.trim(), pasted);
      toast.success(TODO.extracted);
      onClose();
      onMade();
    } catch (error) {
      toast.error(errorMessage(error) || TODO.extractFailed);
    } finally {
      dismissToast(progress);
      setBusy(false);
    }
  }

  return (
    <Modal labelledBy="todo-document-title" onBackdrop={() => { if (!busy) onClose(); }} className="todo-document-dialog">
      <h2 id="todo-document-title">{TODO.docTitle}</h2>
      <p className="muted">{TODO.docExplain}</p>
      {busy && <p role="status" className="todo-busy">{TODO.generating}</p>}
      {documents === null ? (
        <p>{TODO.docsLoading}</p>
      ) : documents.length === 0 ? (
        <p className="muted">{TODO.noDocs}</p>
      ) : (
        <ul className="todo-documents">
          {documents.map((doc) => (
            <li key={doc.id}>
              <button type="button" disabled={busy} onClick={() => void make(doc.title, doc.markdown)}>
                <strong>{doc.title === '' ? TODO.untitled : doc.title}</strong>
                <span className="muted">{documentPreview(doc.markdown)}</span>
              </button>
            </li>
          ))}
        </ul>
      )}
      <form className="todo-form" onSubmit={(submit) => { submit.preventDefault(); void make(pastedTitle, pasted); }}>
        <label>{TODO.pasteTitle}<input value={pastedTitle} disabled={busy} onChange={(change) => { setPastedTitle(change.target.value); }} /></label>
        <label>{TODO.pasteText}<textarea rows={6} value={pasted} disabled={busy} placeholder={TODO.pastePlaceholder} onChange={(change) => { setPasted(change.target.value); }} /></label>
        <div className="dialog-actions">
          <button type="button" disabled={busy} onClick={onClose}>{TODO.close}</button>
          <button type="button" disabled={busy} onClick={() => void extract()}>{TODO.extract}</button>
          <button type="submit" className="primary" disabled={busy}>{TODO.makeOne}</button>
        </div>
      </form>
    </Modal>
  );
}
