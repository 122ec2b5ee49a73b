// Time for the program's own HWP editor page to start and show page 1 of a 20-page HWP document:
// frame and WebAssembly start (the editor answers "ready"), then the document sent and its first page
// drawn as a picture in the page. Medians of RUNS fresh pages against one headless program.
import { mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { test } from '../fixtures.ts';
import { localEditorUrl, makeHwp, openClientPage } from '../hwpEditor.ts';

const PAGES = Number(process.env.BENCH_PAGES ?? 20);
const RUNS = Number(process.env.BENCH_RUNS ?? 5);

interface Client {
  loadFile: (data: Uint8Array, fileName?: string) => Promise<unknown>;
}
type Win = Window & {
  editorModule: { createEditor: (container: string, options: Record<string, unknown>) => Promise<Client> };
  editor: Client;
};

function median(values: number[]): number {
  const sorted = [...values].sort((a, b) => a - b);
  const mid = Math.floor(sorted.length / 2);
  return sorted.length % 2 === 1 ? (sorted[mid] ?? 0) : ((sorted[mid - 1] ?? 0) + (sorted[mid] ?? 0)) / 2;
}

test('local HWP editor page: start and first page of a 20-page document', async ({ browser, marovinta }) => {
  const dir = await mkdtemp(join(tmpdir(), 'marovinta-editor-bench-'));
  try {
    const bytes = [...makeHwp(dir, PAGES)];
    const url = localEditorUrl(marovinta.origin);
    const ready: number[] = [];
    const firstPage: number[] = [];
    const total: number[] = [];
    for (let run = 0; run < RUNS; run++) {
      const context = await browser.newContext();
      const page = await context.newPage();
      await openClientPage(page, marovinta.url);
      const started = Date.now();
      await page.evaluate(async (address) => {
        const win = window as unknown as Win;
        win.editor = await win.editorModule.createEditor('#editor-box', { url: address });
      }, url);
      const readyAt = Date.now();
      const loading = page.evaluate(async (data) => {
        await (window as unknown as Win).editor.loadFile(Uint8Array.from(data), 'bench.hwp');
      }, bytes);
      const frame = page.frames().find((f) => f.url().includes('/hwp-editor/'));
      if (frame === undefined) throw new Error('no editor frame');
      await frame.waitForFunction(
        () => {
          const img = document.querySelector<HTMLImageElement>('img.editor-page');
          return img !== null && img.complete && img.naturalWidth > 0 && img.alt === '1쪽' && document.title.includes('bench.hwp');
        },
        undefined,
        { polling: 'raf' },
      );
      const shownAt = Date.now();
      await loading;
      ready.push(readyAt - started);
      firstPage.push(shownAt - readyAt);
      total.push(shownAt - started);
      await context.close();
    }
    console.log(`HWP editor page, ${String(PAGES)}-page document, medians of ${String(RUNS)} runs:`);
    console.log(`  frame + WebAssembly start to "ready"   ${median(ready).toFixed(0)} ms   (${ready.join(', ')})`);
    console.log(`  document sent to page 1 shown          ${median(firstPage).toFixed(0)} ms   (${firstPage.join(', ')})`);
    console.log(`  start to page 1 shown                  ${median(total).toFixed(0)} ms   (${total.join(', ')})`);
  } finally {
    await rm(dir, { recursive: true, force: true });
  }
});
