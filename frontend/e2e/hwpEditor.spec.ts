// The editor client against the program's own HWP editor page in Chromium: loading, pages, export,
// the field side list, and the answers the client must not take.
import { mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import type { Route } from '@playwright/test';
import { expect, test } from './fixtures.ts';
import { localEditorUrl, makeHwp, openClientPage } from './hwpEditor.ts';

interface Client {
  loadFile: (data: Uint8Array, fileName?: string) => Promise<unknown>;
  pageCount: () => Promise<number>;
  getPageSvg: (page?: number) => Promise<string>;
  exportHwp: () => Promise<Uint8Array>;
  exportHwpVerify: () => Promise<unknown>;
  destroy: () => void;
}
interface EditorModule {
  createEditor: (container: string, options: Record<string, unknown>) => Promise<Client>;
}
type Win = Window & { editorModule: EditorModule; editor: Client };

let dir = '';
let form: Buffer;

test.beforeAll(async () => {
  dir = await mkdtemp(join(tmpdir(), 'marovinta-hwp-editor-'));
  form = makeHwp(dir, 2);
});

test.afterAll(async () => {
  await rm(dir, { recursive: true, force: true });
});

function html(body: string): (route: Route) => Promise<void> {
  return (route) => route.fulfill({ status: 200, contentType: 'text/html; charset=utf-8', body: `<!doctype html><body><script>${body}</script></body>` });
}

test('the client loads a document into the local editor page, draws it and exports what the teacher typed', async ({ page, marovinta }) => {
  await openClientPage(page, marovinta.url);
  const url = localEditorUrl(marovinta.origin);
  const answers = await page.evaluate(
    async ({ url, bytes }) => {
      const win = window as unknown as Win;
      win.editor = await win.editorModule.createEditor('#editor-box', { url });
      const loaded = await win.editor.loadFile(Uint8Array.from(bytes), 'form.hwp');
      const svg = await win.editor.getPageSvg(1);
      let outside = '';
      await win.editor.getPageSvg(7).catch((error: unknown) => {
        outside = (error as Error).message;
      });
      return { loaded, pages: await win.editor.pageCount(), svg: svg.slice(0, 200), outside, verify: await win.editor.exportHwpVerify() };
    },
    { url, bytes: [...form] },
  );
  expect(answers.loaded).toEqual({ pageCount: 2 });
  expect(answers.pages).toBe(2);
  expect(answers.svg).toContain('<svg');
  expect(answers.outside).toBe('쪽 번호가 범위를 벗어났습니다: 7');
  expect(answers.verify).toMatchObject({ pageCountAfter: 2, recovered: true });

  // The editor page has an origin of its own, shows the pages as pictures and lists the field.
  const frame = page.frameLocator('iframe[title="한글 편집기"]');
  await expect(frame.locator('img.editor-page')).toHaveCount(2);
  const field = frame.getByLabel('학교명');
  await expect(field).toHaveValue('');
  await field.fill('마로초등학교');
  expect(await page.locator('iframe[title="한글 편집기"]').evaluate((el) => (el as HTMLIFrameElement).contentDocument)).toBeNull();

  const exported = await page.evaluate(async () => {
    const bytes = await (window as unknown as Win).editor.exportHwp();
    return [...bytes];
  });
  const read = (await marovinta.callOp('ConvertHwpToText', 'typed.hwp', Buffer.from(exported).toString('base64'))) as {
    success: boolean;
    text: string;
  };
  expect(read.success).toBe(true);
  expect(read.text).toContain('가정통신문 1쪽');
  expect(read.text).toContain('마로초등학교');
});

test('answers from another origin or another window are ignored', async ({ page, marovinta }) => {
  // A remote editor page that answers "pageCount" late, after two forged answers with the same id:
  // one from a page of another origin, one from another window of its own origin.
  await page.route('https://editor.example.test/', html(`
    addEventListener('message', (event) => {
      const { id, method } = event.data;
      if (method === 'ready') { parent.postMessage({ type: 'rhwp-response', id, result: true }, event.origin); return; }
      for (const forger of ['https://forger.example.test/#' + id, 'https://editor.example.test/forge#' + id]) {
        const frame = document.createElement('iframe');
        frame.src = forger;
        document.body.append(frame);
      }
      setTimeout(() => parent.postMessage({ type: 'rhwp-response', id, result: 3 }, event.origin), 1500);
    });`));
  let forged = 0;
  const forge = html(`
    top.postMessage({ type: 'rhwp-response', id: Number(location.hash.slice(1)), result: 999 }, '*');
    fetch('https://forger.example.test/sent').catch(() => {});`);
  await page.route('https://forger.example.test/', forge);
  await page.route('https://editor.example.test/forge', forge);
  await page.route('https://forger.example.test/sent', async (route) => {
    forged += 1;
    await route.fulfill({ status: 204 });
  });
  await openClientPage(page, marovinta.url);

  const count = await page.evaluate(async () => {
    const win = window as unknown as Win;
    win.editor = await win.editorModule.createEditor('#editor-box', { url: 'https://editor.example.test/' });
    return win.editor.pageCount();
  });
  expect(forged).toBe(2);
  expect(count).toBe(3);
  // The remote page runs sandboxed and may not read the clipboard.
  await expect(page.locator('iframe[title="한글 편집기"]')).toHaveAttribute('sandbox', 'allow-scripts allow-same-origin allow-downloads');
  await expect(page.locator('iframe[title="한글 편집기"]')).toHaveAttribute('allow', 'clipboard-write');
});

test('a page that never answers "ready" ends in the initialization time-out, and plain http pages are refused', async ({ page, marovinta }) => {
  let asked = 0;
  await page.route('https://silent.example.test/', html(`addEventListener('message', () => { fetch('/asked', { method: 'POST' }).catch(() => {}); });`));
  await page.route('https://silent.example.test/asked', async (route) => {
    asked += 1;
    await route.fulfill({ status: 204 });
  });
  await openClientPage(page, marovinta.url);
  const outcome = await page.evaluate(async () => {
    const win = window as unknown as Win;
    const errorOf = (promise: Promise<unknown>) => promise.then(() => '', (error: unknown) => (error as Error).message);
    const silent = await errorOf(
      win.editorModule.createEditor('#editor-box', { url: 'https://silent.example.test/', requestTimeoutMs: 40, readyPauseMs: 10 }),
    );
    const plain = await errorOf(win.editorModule.createEditor('#editor-box', { url: 'http://editor.example.test/' }));
    const missing = await errorOf(win.editorModule.createEditor('#nowhere', { url: 'https://silent.example.test/' }));
    return { silent, plain, missing, frames: document.querySelectorAll('#editor-box iframe').length };
  });
  expect(outcome.silent).toBe('Editor initialization timeout');
  expect(outcome.plain).toBe('외부 편집기 주소는 https 여야 합니다: http://editor.example.test/');
  expect(outcome.missing).toBe('Container not found: #nowhere');
  expect(outcome.frames).toBe(0);
  await expect.poll(() => asked).toBe(30);
});
