// Shared by the HWP editor's browser test and benchmark: test documents made by the HWP library, and
// the editor client loaded into the interface's page the way the editor host loads it.
import { execFileSync } from 'node:child_process';
import { readdirSync, readFileSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import type { Page } from '@playwright/test';

const FRONTEND_DIR = resolve(dirname(fileURLToPath(import.meta.url)), '..');
const REPO_DIR = resolve(FRONTEND_DIR, '..');

/** An HWP document of `pages` pages with the field 학교명 on page 1, made by the HWP library. */
export function makeHwp(dir: string, pages: number): Buffer {
  const out = join(dir, `form-${String(pages)}.hwp`);
  execFileSync(process.execPath, [
    join(REPO_DIR, 'tests', 'support', 'make_hwp_fixture.mjs'),
    join(REPO_DIR, 'hwp-engine'),
    String(pages),
    out,
  ]);
  return readFileSync(out);
}

/** The address of the editor client among the built interface files. */
export function editorClientPath(): string {
  const name = readdirSync(join(FRONTEND_DIR, 'dist', 'assets')).find((file) => /^editor-[\w-]+\.js$/u.test(file));
  if (name === undefined) throw new Error('the editor client is not among the built interface files');
  return `/assets/${name}`;
}

/** The program's own editor page under its other loopback name, as the host addresses it. */
export function localEditorUrl(origin: string): string {
  const url = new URL(origin);
  return `http://localhost:${url.port}/hwp-editor/index.html`;
}

/**
 * Opens the interface's page and loads the editor client into it as `window.editorModule`, with a
 * container `#editor-box` of `width` × `height` pixels.
 */
export async function openClientPage(page: Page, url: string, width = 1100, height = 700): Promise<void> {
  await page.goto(url);
  await page.evaluate(
    async ({ path, w, h }) => {
      const box = document.createElement('div');
      box.id = 'editor-box';
      box.style.cssText = `position:fixed;left:0;top:0;width:${String(w)}px;height:${String(h)}px;z-index:10000;background:#fff`;
      document.body.append(box);
      (window as unknown as Record<string, unknown>).editorModule = (await import(path)) as unknown;
    },
    { path: editorClientPath(), w: width, h: height },
  );
}
