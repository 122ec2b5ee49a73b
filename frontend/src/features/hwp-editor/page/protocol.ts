// The editor page's side of the message protocol: which messages it takes as requests, and the
// document's fields as the side list shows them.
import { isRecord } from '../../../lib/errors.ts';
import { REQUEST_TYPE, RESPONSE_TYPE } from '../messages.ts';

export interface EditorRequest {
  id: number;
  method: string;
  params: Record<string, unknown>;
}

/** A request of the window that holds this page, from one of the program's own origins; else null. */
export function requestFrom(
  event: { origin: string; source: unknown; data: unknown },
  parentWindow: unknown,
  allowedOrigins: readonly string[],
): EditorRequest | null {
  if (event.source === null || event.source !== parentWindow) return null;
  if (!allowedOrigins.includes(event.origin)) return null;
  const data = event.data;
  if (!isRecord(data) || data.type !== REQUEST_TYPE) return null;
  if (typeof data.id !== 'number' || !Number.isFinite(data.id) || typeof data.method !== 'string') return null;
  return { id: data.id, method: data.method, params: isRecord(data.params) ? data.params : {} };
}

export function answer(id: number, result: unknown): Record<string, unknown> {
  return { type: RESPONSE_TYPE, id, result };
}

export function failure(id: number, error: string): Record<string, unknown> {
  return { type: RESPONSE_TYPE, id, error };
}

/** The bytes of a "loadFile" request: a list of numbers 0–255 (or a typed array). */
export function requestBytes(value: unknown): Uint8Array {
  if (value instanceof Uint8Array) return value;
  if (value instanceof ArrayBuffer) return new Uint8Array(value);
  if (Array.isArray(value) && value.every((b) => typeof b === 'number' && Number.isInteger(b) && b >= 0 && b <= 255)) {
    return Uint8Array.from(value as number[]);
  }
  throw new Error('문서 데이터가 올바르지 않습니다');
}

export interface FieldRow {
  id: number;
  /** The field's name, else its guide text. */
  label: string;
  guide: string;
  value: string;
}

/** The click-here fields (누름틀) of the engine's field list, in document order; others are left out. */
export function fieldRows(listJson: string): FieldRow[] {
  let list: unknown;
  try {
    list = JSON.parse(listJson);
  } catch {
    return [];
  }
  if (!Array.isArray(list)) return [];
  const rows: FieldRow[] = [];
  for (const entry of list as unknown[]) {
    if (!isRecord(entry) || typeof entry.fieldId !== 'number') continue;
    if (String(entry.fieldType).toLowerCase() !== 'clickhere') continue;
    const name = typeof entry.name === 'string' ? entry.name.trim() : '';
    const guide = typeof entry.guide === 'string' ? entry.guide.trim() : '';
    rows.push({
      id: entry.fieldId,
      label: name || guide || `누름틀 ${String(rows.length + 1)}`,
      guide,
      value: typeof entry.value === 'string' ? entry.value : '',
    });
  }
  return rows;
}
