import { useCallback, useEffect, useRef, useState } from 'react';
import { toast } from '../../components/toast.ts';
import { endAiJob, startAiJob } from '../../lib/aiActivity.ts';
import { routeAI } from '../../lib/aiRouting.ts';
import { call, offered } from '../../lib/app.ts';
import { errorMessage, isRecord, textOf } from '../../lib/errors.ts';
import { jsonValue } from '../../lib/json.ts';
import { HwpEditorHost } from '../hwp-editor/HwpEditorHost.tsx';
import {
  applyAnswer, blocksJson, documentText, editorBlocks, FALLBACK_MODEL, FALLBACK_TIER, fieldsOfBody, fillPrompt,
  isHwpName, knowledgeBlock, knowledgeQuery, KNOWLEDGE_TOP_K, mergeBlanks, parseAiAnswer, parseExtractAnswer,
  parseHandOff, parseKnowledge, parseResults, parseSaveAnswer, parseSchema, parseTemplate, parseTemplates, TASK_TYPE,
  valuesJson, withoutHwpExtension, withoutTemplate, worthSearching, type Blank, type Edited,
  type TemplateField, type TemplateResult, type TemplateSummary,
} from './templateDoc.ts';
import { TPL } from './texts.ts';
import { EditorView, FillView, ListView } from './TemplateViews.tsx';
import './templateDoc.css';

export type View = 'list' | 'editor' | 'fill';

interface HostInputs {
  title: string;
  fileName: string;
  documentBase64?: string;
  fields: TemplateField[];
  sourcePath?: string;
  documentText?: string;
}

const EMPTY: Edited = { id: null, title: '', sourceFilename: '', sourcePath: '', blocks: [], pages: [], uploadBase64: '' };

declare global {
  interface Window {
    /** A form the home chat hands over before it opens this screen. */
    __pendingTemplateFile?: unknown;
  }
}

function readBase64(file: File): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => {
      const url = typeof reader.result === 'string' ? reader.result : '';
      resolve(url.slice(url.indexOf(',') + 1));
    };
    reader.onerror = () => {
      reject(reader.error ?? new Error('파일을 읽지 못했습니다.'));
    };
    reader.readAsDataURL(file);
  });
}

/** The library and the results; in school mode the server's templates are pulled in first. */
async function fetchLists(school: boolean): Promise<{ templates: TemplateSummary[]; results: TemplateResult[] }> {
  if (school && (await offered('PullTemplates'))) {
    try {
      await call('PullTemplates');
    } catch (error) {
      console.warn(`[TemplateDoc] pull failed: ${errorMessage(error)}`);
    }
  }
  const templates = parseTemplates(await call<unknown>('GetLocalTemplates'));
  let results: TemplateResult[] = [];
  try {
    results = parseResults(await call<unknown>('GetTemplateResults'));
  } catch (error) {
    console.warn(`[TemplateDoc] results failed: ${errorMessage(error)}`);
  }
  return { templates, results };
}

function base64Text(value: unknown): string {
  return typeof value === 'string' ? value : '';
}

export function TemplateDocPage({ mode }: { mode: 'school' | 'personal' }) {
  const school = mode === 'school';
  const [view, setView] = useState<View>('list');
  const [templates, setTemplates] = useState<TemplateSummary[]>([]);
  const [results, setResults] = useState<TemplateResult[]>([]);
  const [loading, setLoading] = useState(true);
  const [analysing, setAnalysing] = useState(false);
  const [saving, setSaving] = useState(false);
  const [edited, setEdited] = useState<Edited>(EMPTY);
  const [similar, setSimilar] = useState<TemplateSummary[]>([]);
  const [blanks, setBlanks] = useState<Blank[]>([]);
  const [aiBusy, setAiBusy] = useState(false);
  const [host, setHost] = useState<HostInputs | null>(null);
  const fileInput = useRef<HTMLInputElement>(null);
  // The template whose values the fill view holds, so going back to the editor and on keeps them.
  const blanksOf = useRef<string | null>(null);

  // "loading" is shown only until the first answer; later reloads keep the cards on screen.
  const load = useCallback(() => {
    void fetchLists(school).then(
      (lists) => {
        setTemplates(lists.templates);
        setResults(lists.results);
        setLoading(false);
      },
      (error: unknown) => {
        toast.error(TPL.loadFailed + errorMessage(error));
        setLoading(false);
      },
    );
  }, [school]);

  const upload = useCallback(async (name: string, readData: () => Promise<string>) => {
    if (!(await offered('ExtractTemplateSchema'))) {
      toast.error(TPL.unsupported);
      return;
    }
    if (!isHwpName(name)) {
      toast.error(TPL.notHwp);
      return;
    }
    setAnalysing(true);
    toast.info(TPL.analysingToast);
    try {
      const base64 = await readData();
      const answer = parseExtractAnswer(await call<unknown>('ExtractTemplateSchema', name, base64));
      if (!answer.success) {
        toast.error(TPL.recognitionFailed + (answer.error === '' ? TPL.unknownError : answer.error));
        return;
      }
      const title = withoutHwpExtension(name);
      const next: Edited = {
        id: null,
        title,
        sourceFilename: name,
        sourcePath: answer.sourcePath,
        blocks: answer.blocks,
        pages: answer.pages,
        uploadBase64: base64,
      };
      setEdited(next);
      setSimilar([]);
      setView('editor');
      const fields = fieldsOfBody(next.blocks);
      setHost({
        title,
        fileName: name,
        documentBase64: base64,
        fields,
        sourcePath: next.sourcePath,
        documentText: documentText(next.blocks),
      });
      toast.success(TPL.recognised(fields.length));
    } catch (error) {
      toast.error(TPL.analysisFailed + errorMessage(error));
    } finally {
      setAnalysing(false);
    }
  }, []);

  useEffect(() => {
    load();
    const handed = window.__pendingTemplateFile;
    if (handed === undefined || handed === null) return;
    delete window.__pendingTemplateFile;
    const file = parseHandOff(handed);
    if (file === null) {
      toast.error(TPL.handOffBroken);
      return;
    }
    toast.info(TPL.handOff(file.name));
    void Promise.resolve().then(() => upload(file.name, () => Promise.resolve(file.base64)));
  }, [load, upload]);

  function pickFile(file: File | undefined) {
    if (file === undefined) return;
    void upload(file.name, () => readBase64(file));
  }

  /** The saved template's kept form as Base64, or undefined (with a toast) when it cannot be read. */
  async function sourceDocument(id: string): Promise<string | undefined> {
    try {
      return base64Text(await call<unknown>('ReadTemplateSourceBase64', id)) || undefined;
    } catch (error) {
      toast.error(TPL.sourceReadFailed + errorMessage(error));
      return undefined;
    }
  }

  async function openForEditing(entry: TemplateSummary): Promise<Edited> {
    let full = entry;
    try {
      full = parseTemplate(await call<unknown>('GetLocalTemplate', entry.id)) ?? entry;
    } catch (error) {
      console.warn(`[TemplateDoc] reading ${entry.id} failed: ${errorMessage(error)}`);
    }
    const next: Edited = {
      id: full.id,
      title: full.title,
      sourceFilename: full.sourceFilename,
      sourcePath: full.sourcePath,
      blocks: editorBlocks(full.bodyJson),
      pages: [],
      uploadBase64: '',
    };
    setEdited(next);
    setSimilar([]);
    setView('editor');
    return next;
  }

  function startFill(template: Edited) {
    const keys = fieldsOfBody(template.blocks).map((field) => field.label);
    const sameTemplate = template.id !== null && blanksOf.current === template.id;
    setBlanks((previous) => mergeBlanks(keys, sameTemplate ? previous : []));
    blanksOf.current = template.id;
    setView('fill');
  }

  async function openEditorFromEditor() {
    const documentBase64 = edited.uploadBase64 !== '' ? edited.uploadBase64 : edited.id !== null ? await sourceDocument(edited.id) : undefined;
    setHost({
      title: edited.title,
      fileName: edited.sourceFilename === '' ? 'document.hwp' : edited.sourceFilename,
      ...(documentBase64 === undefined ? {} : { documentBase64 }),
      fields: fieldsOfBody(edited.blocks),
      sourcePath: edited.sourcePath,
      documentText: documentText(edited.blocks),
    });
  }

  async function openTemplateInEditor(entry: TemplateSummary) {
    let body = '';
    try {
      body = parseTemplate(await call<unknown>('GetLocalTemplate', entry.id))?.bodyJson ?? '';
    } catch (error) {
      console.warn(`[TemplateDoc] reading ${entry.id} failed: ${errorMessage(error)}`);
    }
    const documentBase64 = await sourceDocument(entry.id);
    setHost({
      title: entry.title,
      fileName: entry.sourceFilename === '' ? 'document.hwp' : entry.sourceFilename,
      ...(documentBase64 === undefined ? {} : { documentBase64 }),
      fields: parseSchema(entry.schemaJson),
      sourcePath: entry.sourcePath,
      documentText: documentText(editorBlocks(body)),
    });
  }

  async function openResult(result: TemplateResult) {
    if (!(await offered('ReadTemplateResultBase64'))) {
      toast.error(TPL.resultUnsupported);
      return;
    }
    try {
      const data = base64Text(await call<unknown>('ReadTemplateResultBase64', result.id));
      if (data === '') {
        toast.error(TPL.resultEmpty);
        return;
      }
      setHost({
        title: result.title,
        fileName: result.sourceFilename === '' ? 'document.hwpx' : result.sourceFilename,
        documentBase64: data,
        fields: [],
      });
    } catch (error) {
      toast.error(TPL.resultReadFailed + errorMessage(error));
    }
  }

  async function closeHost() {
    setHost(null);
    // A form uploaded and looked at in the editor is kept even when "템플릿 저장" was never pressed.
    if (edited.id === null && edited.title.trim() !== '' && edited.sourcePath !== '') {
      try {
        await call(
          'SaveLocalTemplate',
          '',
          edited.title.trim(),
          edited.sourceFilename,
          JSON.stringify(fieldsOfBody(edited.blocks)),
          blocksJson(edited.blocks),
          edited.sourcePath,
        );
      } catch (error) {
        console.warn(`[TemplateDoc] saving the uploaded form failed: ${errorMessage(error)}`);
      }
    }
    setEdited(EMPTY);
    setSimilar([]);
    setView('list');
    load();
  }

  async function save() {
    if (!(await offered('SaveLocalTemplate'))) {
      toast.error(TPL.unsupported);
      return;
    }
    const title = edited.title.trim();
    if (title === '') {
      toast.warning(TPL.titleRequired);
      return;
    }
    setSaving(true);
    try {
      const answer = parseSaveAnswer(
        await call<unknown>(
          'SaveLocalTemplate',
          edited.id ?? '',
          title,
          edited.sourceFilename,
          JSON.stringify(fieldsOfBody(edited.blocks)),
          blocksJson(edited.blocks),
          edited.sourcePath,
        ),
      );
      const saved = answer.template;
      if (saved !== null) {
        setEdited((current) => ({ ...current, id: saved.id, title, sourcePath: saved.sourcePath || current.sourcePath }));
        blanksOf.current ??= saved.id;
      }
      setSimilar(answer.similar);
      if (answer.similar.length > 0) toast.info(TPL.similarFound(answer.similar.length));
      else toast.success(school ? TPL.savedSchool : TPL.saved);
      load();
    } catch (error) {
      toast.error(TPL.saveFailed + errorMessage(error));
    } finally {
      setSaving(false);
    }
  }

  async function deleteTemplate(id: string) {
    if (!window.confirm(TPL.confirmDelete)) return;
    try {
      await call('DeleteLocalTemplate', id);
      toast.success(TPL.deleted);
      setSimilar((list) => withoutTemplate(list, id));
      load();
    } catch (error) {
      toast.error(TPL.deleteFailed + errorMessage(error));
    }
  }

  async function deleteResult(result: TemplateResult) {
    if (!window.confirm(TPL.confirmDeleteResult(result.title))) return;
    try {
      await call('DeleteTemplateResult', result.id);
      load();
    } catch (error) {
      toast.error(TPL.deleteFailed + errorMessage(error));
    }
  }

  async function fillWithAi() {
    const fields = fieldsOfBody(edited.blocks);
    if (!(await offered('GenerateAISyncTiered'))) {
      toast.error(TPL.noEngine);
      return;
    }
    if (fields.length === 0) {
      toast.error(TPL.nothingToFill);
      return;
    }
    setAiBusy(true);
    let announced = false;
    try {
      const route = await routeAI(TASK_TYPE).catch(() => null);
      const model = route?.model ?? FALLBACK_MODEL;
      const tier = route?.tier ?? FALLBACK_TIER;
      let knowledge = '';
      const query = knowledgeQuery(edited.title, fields);
      if (worthSearching(query)) {
        toast.info(TPL.knowledgeToast);
        try {
          if (await offered('SearchKnowledge')) {
            knowledge = knowledgeBlock(parseKnowledge(await call<unknown>('SearchKnowledge', query, KNOWLEDGE_TOP_K)));
          }
        } catch (error) {
          console.warn(`[TemplateDoc] knowledge search failed: ${errorMessage(error)}`);
        }
      }
      const prompt = fillPrompt(edited.title, documentText(edited.blocks), knowledge, fields);
      startAiJob(TPL.aiJobLabel);
      announced = true;
      toast.info(TPL.aiWorking, { duration: 4000 });
      const answer = await call<unknown>('GenerateAISyncTiered', model, prompt, tier, TASK_TYPE);
      const parsed = parseAiAnswer(typeof answer === 'string' ? answer : '');
      const { blanks: next, matched } = applyAnswer(fields, blanks, parsed ?? {});
      if (matched > 0) {
        setBlanks(next);
        endAiJob(true);
        toast.success(TPL.aiDone(matched, fields.length));
      } else {
        endAiJob(false, TPL.aiUnmatched);
        toast.error(TPL.aiUnmatched);
      }
    } catch (error) {
      const message = TPL.aiFailed + errorMessage(error);
      if (announced) endAiJob(false, message);
      toast.error(message);
    } finally {
      setAiBusy(false);
    }
  }

  async function download() {
    if (edited.id === null) {
      toast.warning(TPL.saveFirst);
      return;
    }
    if (edited.sourcePath === '') {
      toast.error(TPL.noSource);
      return;
    }
    if (!(await offered('SelectSaveFile')) || !(await offered('FillSavedTemplate'))) {
      toast.error(TPL.unsupported);
      return;
    }
    try {
      const path = base64Text(await call<unknown>('SelectSaveFile'));
      if (path === '') return;
      const answer = jsonValue(await call<unknown>('FillSavedTemplate', edited.id, valuesJson(blanks), path));
      if (isRecord(answer) && answer.success === true) toast.success(TPL.downloaded(path));
      else toast.error(TPL.saveFailed + (textOf(answer, 'error') || TPL.unknownError));
    } catch (error) {
      toast.error(TPL.saveFailed + errorMessage(error));
    }
  }

  return (
    <div className="tpl-page">
      <header className="tpl-header">
        <p className="tpl-intro">
          {TPL.intro}
          {school && TPL.introSchool}
        </p>
        <div className="tpl-header-actions">
          <input
            ref={fileInput}
            type="file"
            accept={TPL.uploadAccept}
            hidden
            data-testid="template-upload"
            onChange={(change) => {
              pickFile(change.target.files?.[0]);
              change.target.value = '';
            }}
          />
          <button type="button" className="primary" disabled={analysing} onClick={() => fileInput.current?.click()}>
            <i className="fi fi-rr-upload" aria-hidden="true" />
            {TPL.upload}
          </button>
        </div>
      </header>
      {analysing && (
        <p className="tpl-banner" role="status">
          <i className="fi fi-rr-spinner" aria-hidden="true" />
          {TPL.analysing}
        </p>
      )}
      {view === 'list' && (
        <ListView
          school={school}
          loading={loading}
          templates={templates}
          results={results}
          onEdit={(entry) => void openForEditing(entry)}
          onWrite={(entry) => {
            void openForEditing(entry).then(startFill);
          }}
          onDelete={(id) => void deleteTemplate(id)}
          onOpenInEditor={(entry) => void openTemplateInEditor(entry)}
          onOpenResult={(result) => void openResult(result)}
          onDeleteResult={(result) => void deleteResult(result)}
        />
      )}
      {view === 'editor' && (
        <EditorView
          edited={edited}
          similar={similar}
          saving={saving}
          onChange={(change) => {
            setEdited((current) => ({ ...current, ...change }));
          }}
          onSave={() => void save()}
          onFill={() => {
            startFill(edited);
          }}
          onOpenInEditor={() => void openEditorFromEditor()}
          onDeleteSimilar={(id) => void deleteTemplate(id)}
          onBack={() => {
            setView('list');
            load();
          }}
        />
      )}
      {view === 'fill' && (
        <FillView
          edited={edited}
          blanks={blanks}
          aiBusy={aiBusy}
          onBlanks={setBlanks}
          onAiFill={() => void fillWithAi()}
          onDownload={() => void download()}
          onBack={() => {
            setView('editor');
          }}
        />
      )}
      {host !== null && (
        <HwpEditorHost
          open
          title={host.title}
          fileName={host.fileName}
          fields={host.fields}
          {...(host.documentBase64 === undefined ? {} : { documentBase64: host.documentBase64 })}
          {...(host.sourcePath === undefined ? {} : { sourcePath: host.sourcePath })}
          {...(host.documentText === undefined ? {} : { documentText: host.documentText })}
          onClose={() => void closeHost()}
        />
      )}
    </div>
  );
}
