// Saving bytes the page made as a file the teacher keeps: through the program's save dialog when the
// core offers it, otherwise as a browser download.
import { call, offered } from './app.ts';
import { textOf } from './errors.ts';
import { jsonValue } from './json.ts';

function toBase64(bytes: Uint8Array): string {
  let binary = '';
  for (const byte of bytes) binary += String.fromCharCode(byte);
  return btoa(binary);
}

/** Saves `bytes` under `fileName`; the result's error is the core's reason, '' when saved (or cancelled in the dialog). */
export async function saveFileBytes(fileName: string, bytes: Uint8Array, mimeType: string): Promise<{ error: string }> {
  if (await offered('SaveFileBytes')) {
    return { error: textOf(jsonValue(await call<unknown>('SaveFileBytes', fileName, toBase64(bytes))), 'error') };
  }
  const url = URL.createObjectURL(new Blob([bytes as BlobPart], { type: mimeType }));
  const link = document.createElement('a');
  link.href = url;
  link.download = fileName;
  link.click();
  setTimeout(() => {
    URL.revokeObjectURL(url);
  }, 10_000);
  return { error: '' };
}
