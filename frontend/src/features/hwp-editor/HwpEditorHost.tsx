// The in-window HWP editor: a modal that loads a document into the editor page, saves it back as HWP
// and fills a template's blanks with generated text (each filled document kept as a result).
import { useEffect, useRef, useState } from 'react';
import { endAiJob, startAiJob } from '../../lib/aiActivity.ts';
import { routeAI } from '../../lib/aiRouting.ts';
import { call, has } from '../../lib/app.ts';
import { errorMessage } from '../../lib/errors.ts';
import { readLocal } from '../../lib/storage.ts';
import { Spinner } from '../../components/Spinner.tsx';
import { toast } from '../../components/toast.ts';
import type { EditorClient } from './editor.ts';
import {
  base64ToBytes,
  BLOB_RELEASE_MS,
  DEFAULT_MODEL,
  DEFAULT_TIER,
  downloadName,
  EDITOR_URL_KEY,
  editorPageUrl,
  filledDownloadName,
  filledToast,
  fillPrompt,
  FILL_TASK,
  headerTitle,
  isLocalEditor,
  LOAD_SECONDS,
  matchFieldValues,
  overlayLabel,
  parseFillAnswer,
  reloadFailedWarning,
  resultTitle,
  type FillRoute,
} from './hostLogic.ts';
import type { TemplateField } from './templateTypes.ts';
import { FILL, HOST } from './texts.ts';
import './hwpEditor.css';

export interface HwpEditorHostProps {
  open: boolean;
  title: string;
  /** The document to show, as Base64; without one the editor opens empty. */
  documentBase64?: string;
  fileName: string;
  fields: TemplateField[];
  /** The template's kept source file; AI filling needs it and at least one field. */
  sourcePath?: string;
  /** The template's body as text, given to the model as the document's structure. */
  documentText?: string;
  onClose: () => void;
}

type HostState = { kind: 'loading' } | { kind: 'ready' } | { kind: 'error'; message: string };

function download(bytes: Uint8Array, name: string): void {
  const url = URL.createObjectURL(new Blob([bytes as BlobPart], { type: 'application/octet-stream' }));
  const link = document.createElement('a');
  link.href = url;
  link.download = name;
  document.body.append(link);
  link.click();
  link.remove();
  setTimeout(() => {
    URL.revokeObjectURL(url);
  }, BLOB_RELEASE_MS);
}

async function fillRoute(): Promise<FillRoute> {
  try {
    const route = await routeAI(FILL_TASK);
    if (route !== null) return { model: route.model, tier: route.tier, isCloud: route.isCloud };
  } catch {
    // The routing could not decide: the local default stands.
  }
  return { model: DEFAULT_MODEL, tier: DEFAULT_TIER, isCloud: false };
}

export function HwpEditorHost(props: HwpEditorHostProps) {
  const { open, title, documentBase64, fileName, fields, sourcePath, documentText, onClose } = props;
  const area = useRef<HTMLDivElement>(null);
  const editor = useRef<EditorClient | null>(null);
  const module = useRef<typeof import('./editor.ts') | null>(null);
  // Set from the click on, so a second click while the checks run starts nothing.
  const filling = useRef(false);
  const [state, setState] = useState<HostState>({ kind: 'loading' });
  const [busy, setBusy] = useState(false);
  const [asking, setAsking] = useState(false);
  const [content, setContent] = useState('');
  const [requests, setRequests] = useState('');
  const pageUrl = editorPageUrl(readLocal(EDITOR_URL_KEY), window.location);
  const canFill = fields.length > 0 && (sourcePath ?? '') !== '';

  useEffect(() => {
    if (!open) return undefined;
    // Closing or new inputs end this run; what it still finishes afterwards is dropped.
    const run = { live: true };
    const alive = () => run.live;
    let client: EditorClient | null = null;
    void (async () => {
      try {
        const loaded = await import('./editor.ts');
        module.current = loaded;
        const container = area.current;
        if (container === null || !alive()) return;
        client = await loaded.createEditor(container, { url: pageUrl });
        if (!alive()) {
          client.destroy();
          return;
        }
        editor.current = client;
        if (documentBase64 !== undefined && documentBase64 !== '') {
          const bytes = base64ToBytes(documentBase64);
          await loaded.requestWithin(client, 'loadFile', { data: Array.from(bytes), fileName: fileName || 'document.hwp' }, LOAD_SECONDS);
        }
        if (alive()) setState({ kind: 'ready' });
      } catch (error) {
        if (alive()) setState({ kind: 'error', message: errorMessage(error) || String(error) });
      }
    })();
    return () => {
      run.live = false;
      client?.destroy();
      editor.current = null;
      setState({ kind: 'loading' });
    };
  }, [open, documentBase64, fileName, pageUrl]);

  if (!open) return null;
  const ready = state.kind === 'ready';

  async function saveHwp(): Promise<void> {
    const client = editor.current;
    try {
      if (client === null) throw new Error(module.current?.NO_FRAME ?? HOST.errorTitle);
      const bytes = await client.exportHwp();
      // An empty answer is no document: saving it would hand the teacher an empty file as a success.
      if (bytes.length === 0) throw new Error(HOST.emptyExport);
      download(bytes, downloadName(title, fileName, '', '.hwp'));
      toast.success(HOST.exported);
    } catch (error) {
      toast.error(HOST.exportFailed + (errorMessage(error) || String(error)));
    }
  }

  async function startFill(): Promise<void> {
    if (filling.current) return;
    filling.current = true;
    try {
      await fill();
    } finally {
      filling.current = false;
    }
  }

  async function fill(): Promise<void> {
    const client = editor.current;
    const loaded = module.current;
    if (client === null || loaded === null || !canFill || !(await has('FillTemplateSourceToBase64'))) {
      toast.error(FILL.unavailable);
      return;
    }
    const route = await fillRoute();
    if (!(await has('GenerateAISyncTiered'))) {
      toast.error(FILL.noEngine);
      return;
    }
    setAsking(false);
    setBusy(true);
    startAiJob(overlayLabel(route));
    try {
      const prompt = fillPrompt(title, documentText ?? '', fields, content, requests);
      const answer = await call<unknown>('GenerateAISyncTiered', route.model, prompt, route.tier, FILL_TASK);
      const values = matchFieldValues(parseFillAnswer(typeof answer === 'string' ? answer : ''), fields);
      const count = Object.keys(values).length;
      const filled = await call<string>('FillTemplateSourceToBase64', sourcePath ?? '', JSON.stringify(values));
      try {
        await call('SaveTemplateResultFile', resultTitle(title, new Date()), fileName || 'document.hwpx', filled);
      } catch (error) {
        console.warn('[HWP editor] the filled document was not kept among the results:', errorMessage(error));
      }
      const bytes = base64ToBytes(filled);
      try {
        await loaded.requestWithin(client, 'loadFile', { data: Array.from(bytes), fileName: fileName || 'document.hwp' }, LOAD_SECONDS);
        endAiJob(true);
        toast.success(filledToast(count));
      } catch (error) {
        download(bytes, filledDownloadName(title, fileName));
        endAiJob(true, FILL.reloadFallback);
        toast.warning(reloadFailedWarning(count, errorMessage(error) || String(error)), { duration: 8000 });
      }
    } catch (error) {
      const message = FILL.failed + (errorMessage(error) || String(error));
      endAiJob(false, message);
      toast.error(message);
    } finally {
      setBusy(false);
    }
  }

  return (
    <div className="modal-backdrop hwp-editor-backdrop">
      <div className="hwp-editor" role="dialog" aria-modal="true" aria-labelledby="hwp-editor-title">
        <header className="hwp-editor-header">
          <h2 id="hwp-editor-title">
            <i className="fi fi-rr-document" aria-hidden="true" />
            {headerTitle(HOST.heading, title)}
          </h2>
          <div className="hwp-editor-actions">
            {canFill && (
              <button type="button" disabled={!ready || busy} onClick={() => {
                  setAsking(true);
                }}>
                <i className="fi fi-rr-magic-wand" aria-hidden="true" />
                {busy ? ` ${HOST.aiBusy}` : HOST.aiFill}
              </button>
            )}
            <button type="button" className="primary" disabled={!ready} onClick={() => void saveHwp()}>
              <i className="fi fi-rr-download" aria-hidden="true" />
              {HOST.save}
            </button>
            <button type="button" onClick={onClose}>
              {HOST.close}
            </button>
          </div>
        </header>
        <div className="hwp-editor-body">
          <div ref={area} className="hwp-editor-area" hidden={state.kind === 'error'} />
          {state.kind === 'loading' && (
            <div className="hwp-editor-overlay" role="status">
              <Spinner />
              <p>{HOST.loading}</p>
            </div>
          )}
          {state.kind === 'error' && (
            <div className="hwp-editor-overlay" role="alert">
              <p className="hwp-editor-error-icon" aria-hidden="true">
                {HOST.errorIcon}
              </p>
              <p className="hwp-editor-error-title">{HOST.errorTitle}</p>
              <p className="hwp-editor-error-message">{state.message}</p>
              {!isLocalEditor(pageUrl, window.location) && <p className="hwp-editor-note">{HOST.offlineNote}</p>}
              <button type="button" onClick={onClose}>
                {HOST.close}
              </button>
            </div>
          )}
        </div>
      </div>
      {asking && (
        <div className="modal-backdrop">
          <div className="modal hwp-fill-dialog" role="dialog" aria-modal="true" aria-labelledby="hwp-fill-title">
            <h3 id="hwp-fill-title">{FILL.dialogTitle}</h3>
            <p className="hwp-fill-hint">{FILL.hint}</p>
            <label className="hwp-fill-field">
              <span>{FILL.contentLabel}</span>
              <textarea rows={3} value={content} placeholder={FILL.contentPlaceholder} onChange={(e) => {
                  setContent(e.target.value);
                }} />
            </label>
            <label className="hwp-fill-field">
              <span>{FILL.requestsLabel}</span>
              <textarea rows={2} value={requests} placeholder={FILL.requestsPlaceholder} onChange={(e) => {
                  setRequests(e.target.value);
                }} />
            </label>
            <div className="dialog-actions">
              <button type="button" onClick={() => {
                  setAsking(false);
                }}>
                {FILL.cancel}
              </button>
              <button type="button" className="primary" onClick={() => void startFill()}>
                <i className="fi fi-rr-magic-wand" aria-hidden="true" />
                {FILL.start}
              </button>
            </div>
          </div>
        </div>
      )}
    </div>
  );
}
