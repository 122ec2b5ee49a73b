// The program's own HWP editor page: the HWP library (WebAssembly, bundled with the program) opens the
// document, its pages are shown as pictures, and the document's fields (누름틀) are filled in a side
// list. The window that holds the page drives it with the editor protocol.
import init, { HwpDocument } from '@rhwp/core';
import wasmUrl from '@rhwp/core/rhwp_bg.wasm?url';
import { errorMessage } from '../../../lib/errors.ts';
import { programOrigins } from '../messages.ts';
import { answer, failure, fieldRows, requestBytes, requestFrom, type FieldRow } from './protocol.ts';
import './page.css';

// The layout asks the host for text widths; the browser measures them with the installed fonts.
const measure = document.createElement('canvas').getContext('2d');
(globalThis as Record<string, unknown>).measureTextWidth = (font: string, text: string): number => {
  if (measure === null) return text.length * 10;
  measure.font = font;
  return measure.measureText(text).width;
};

const root = document.getElementById('editor-root') ?? document.body;
root.className = 'editor';
const pagesView = document.createElement('main');
pagesView.className = 'editor-pages';
pagesView.setAttribute('aria-label', '문서 쪽');
const side = document.createElement('aside');
side.className = 'editor-side';
side.setAttribute('aria-label', '누름틀');
root.append(pagesView, side);

const status = document.createElement('p');
status.className = 'editor-status';
status.textContent = '한글 편집기를 준비하는 중…';
pagesView.append(status);

let doc: HwpDocument | null = null;
let fileName = 'document.hwp';
// Each drawing pass gets a number; a pass that a newer one replaced stops.
let drawPass = 0;
let redrawTimer: ReturnType<typeof setTimeout> | undefined;

const engineReady: Promise<void> = init({ module_or_path: wasmUrl }).then(() => {
  const blank = HwpDocument.createEmpty();
  blank.createBlankDocument();
  open(blank, 'document.hwp');
});

function needDoc(): HwpDocument {
  if (doc === null) throw new Error('열린 문서가 없습니다');
  return doc;
}

function pageImage(svg: string, index: number): HTMLImageElement {
  // As a picture the page's SVG runs no script and loads nothing from elsewhere.
  const img = document.createElement('img');
  img.className = 'editor-page';
  img.alt = `${String(index + 1)}쪽`;
  img.src = URL.createObjectURL(new Blob([svg], { type: 'image/svg+xml' }));
  return img;
}

function removePage(img: Element): void {
  if (img instanceof HTMLImageElement) URL.revokeObjectURL(img.src);
  img.remove();
}

/** Draws every page: the first at once, the others a few at a time so the first shows quickly. */
function drawPages(): void {
  const current = needDoc();
  const pass = ++drawPass;
  const count = current.pageCount();
  let next = 0;
  const step = () => {
    if (pass !== drawPass || current !== doc) return;
    const until = Math.min(count, next + (next === 0 ? 1 : 4));
    for (; next < until; next++) {
      const img = pageImage(current.renderPageSvg(next), next);
      const shown = pagesView.children[next];
      if (shown instanceof HTMLImageElement) {
        shown.replaceWith(img);
        URL.revokeObjectURL(shown.src);
      } else if (next === 0) {
        pagesView.replaceChildren(img);
      } else {
        pagesView.append(img);
      }
    }
    if (next < count) {
      setTimeout(step, 0);
      return;
    }
    for (const extra of [...pagesView.children].slice(count)) removePage(extra);
    pagesView.dataset.pages = String(count);
  };
  if (count === 0) {
    for (const shown of [...pagesView.children]) removePage(shown);
    status.textContent = '표시할 쪽이 없습니다.';
    pagesView.append(status);
    return;
  }
  step();
}

function scheduleRedraw(): void {
  clearTimeout(redrawTimer);
  redrawTimer = setTimeout(drawPages, 250);
}

function fieldInput(row: FieldRow): HTMLElement {
  const label = document.createElement('label');
  label.className = 'editor-field';
  const name = document.createElement('span');
  name.textContent = row.label;
  const input = document.createElement('input');
  input.type = 'text';
  input.value = row.value;
  if (row.guide !== '' && row.guide !== row.label) input.placeholder = row.guide;
  input.addEventListener('input', () => {
    let written: boolean;
    try {
      written = needDoc().setFieldValue(row.id, input.value).includes('"ok":true');
    } catch {
      written = false;
    }
    // A value the engine refused stays marked in the list; the pages show what the document holds.
    input.setAttribute('aria-invalid', String(!written));
    scheduleRedraw();
  });
  label.append(name, input);
  return label;
}

function drawFields(): void {
  const heading = document.createElement('h2');
  heading.textContent = '누름틀';
  const rows = fieldRows(needDoc().getFieldList());
  if (rows.length === 0) {
    const none = document.createElement('p');
    none.className = 'editor-hint';
    none.textContent = '이 문서에는 누름틀이 없습니다.';
    side.replaceChildren(heading, none);
    return;
  }
  const hint = document.createElement('p');
  hint.className = 'editor-hint';
  hint.textContent = '값을 입력하면 문서에 바로 반영됩니다.';
  side.replaceChildren(heading, hint, ...rows.map(fieldInput));
}

function open(next: HwpDocument, name: string): void {
  const previous = doc;
  doc = next;
  fileName = name;
  document.title = `한글 편집기 — ${fileName}`;
  previous?.free();
  drawPages();
  drawFields();
}

async function handle(method: string, params: Record<string, unknown>): Promise<unknown> {
  await engineReady;
  switch (method) {
    case 'ready':
      return true;
    case 'loadFile': {
      const bytes = requestBytes(params.data);
      const name = typeof params.fileName === 'string' && params.fileName !== '' ? params.fileName : 'document.hwp';
      let opened: HwpDocument;
      try {
        opened = new HwpDocument(bytes);
      } catch (error) {
        throw new Error(`문서를 열 수 없습니다: ${errorMessage(error) || String(error)}`, { cause: error });
      }
      open(opened, name);
      return { pageCount: opened.pageCount() };
    }
    case 'pageCount':
      return needDoc().pageCount();
    case 'getPageSvg': {
      const page = typeof params.page === 'number' ? params.page : 0;
      const current = needDoc();
      if (!Number.isInteger(page) || page < 0 || page >= current.pageCount()) throw new Error(`쪽 번호가 범위를 벗어났습니다: ${String(page)}`);
      return current.renderPageSvg(page);
    }
    case 'exportHwp':
      return needDoc().exportHwp();
    case 'exportHwpx':
      return needDoc().exportHwpx();
    case 'exportHwpVerify':
      return JSON.parse(needDoc().exportHwpVerify()) as unknown;
    default:
      throw new Error(`알 수 없는 요청입니다: ${method}`);
  }
}

// Only the program's own window may drive this page.
const allowed = programOrigins(window.location);
window.addEventListener('message', (event: MessageEvent) => {
  const request = requestFrom(event, window.parent === window ? null : window.parent, allowed);
  if (request === null) return;
  const reply = (message: Record<string, unknown>) => {
    window.parent.postMessage(message, event.origin);
  };
  handle(request.method, request.params).then(
    (result) => {
      reply(answer(request.id, result));
    },
    (error: unknown) => {
      reply(failure(request.id, errorMessage(error) || String(error)));
    },
  );
});

engineReady.catch((error: unknown) => {
  status.textContent = `한글 편집기를 시작하지 못했습니다: ${errorMessage(error) || String(error)}`;
});
