// The file-pick → preview → confirm → import steps that the volunteer, activity and schedule imports share.
import { useState } from 'react';
import { call } from '../../lib/app.ts';
import { errorMessage } from '../../lib/errors.ts';
import { importFailure, importMessage, isXlsxName, parsePreview, type ImportPreview, type PreviewRow } from './recordLists.ts';
import { readFileBase64 } from './spreadsheetFile.ts';
import { IMPORT } from './texts.ts';

export interface SpreadsheetImport {
  previewOp: string;
  importOp: string;
  /** The rows to send, as the import operation takes them. */
  rowsOf: (rows: readonly PreviewRow[]) => unknown[];
  doneFallback: string;
  schedule?: boolean;
  onImported: () => void;
}

export function useSpreadsheetImport(options: SpreadsheetImport) {
  const [preview, setPreview] = useState<ImportPreview | null>(null);
  const [busy, setBusy] = useState(false);

  async function onFile(file: File | undefined) {
    if (file === undefined) return;
    if (!isXlsxName(file.name)) {
      window.alert(IMPORT.notXlsx);
      return;
    }
    try {
      const answer = parsePreview(await call<unknown>(options.previewOp, await readFileBase64(file)));
      if (answer === null) window.alert(IMPORT.previewFailed);
      else if (answer.error !== '') window.alert(answer.error);
      else setPreview(answer);
    } catch (error) {
      window.alert(errorMessage(error) || IMPORT.previewFailed);
    }
  }

  async function confirm() {
    if (preview === null) return;
    setBusy(true);
    try {
      const answer = await call<unknown>(options.importOp, JSON.stringify(options.rowsOf(preview.rows)));
      window.alert(importFailure(answer) ?? importMessage(answer, options.doneFallback, options.schedule));
      setPreview(null);
      options.onImported();
    } catch (error) {
      window.alert(errorMessage(error) || IMPORT.importFailed);
    } finally {
      setBusy(false);
    }
  }

  /** Opens the file chooser for one spreadsheet. */
  function pick() {
    const chooser = document.createElement('input');
    chooser.type = 'file';
    chooser.accept = IMPORT.fileAccept;
    chooser.addEventListener('change', () => void onFile(chooser.files?.[0]));
    chooser.click();
  }

  return { preview, busy, pick, confirm, cancel: () => { setPreview(null); } };
}
