// Office documents for the browser tests, written by LibreOffice itself: an HTML page converted with
// `soffice --convert-to` in a fresh profile of its own, so runs never wait for each other.
import { execFile } from 'node:child_process';
import { mkdtemp, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';
import { promisify } from 'node:util';

const run = promisify(execFile);

export const SOFFICE = '/usr/lib/libreoffice/program/soffice';

/** Writes `html` as `<name>.docx` in `folder` and returns the document's path. */
export async function makeDocx(folder: string, name: string, html: string): Promise<string> {
  const source = join(folder, `${name}.html`);
  await writeFile(source, html, 'utf8');
  const profile = await mkdtemp(join(tmpdir(), 'marovinta-soffice-'));
  try {
    await run(
      SOFFICE,
      [`-env:UserInstallation=${pathToFileURL(profile).href}`, '--headless', '--convert-to', 'docx:MS Word 2007 XML', '--outdir', folder, source],
      { timeout: 120_000 },
    );
  } finally {
    await rm(profile, { recursive: true, force: true });
  }
  return join(folder, `${name}.docx`);
}
