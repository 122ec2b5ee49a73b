// The HWP engine: one document at a time, driven by the core over standard input and output.
//
// Each request is one JSON line {"id", "op", ...}; each answer one JSON line {"id", "ok", "result"} or
// {"id", "ok": false, "error"}. The first line written is {"ready": true, "version"} once the engine can
// work. The engine ends when its input closes, on "quit", or when the program that started it is gone.
import { readFileSync, writeFileSync } from 'node:fs';
import { createInterface } from 'node:readline';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

import { measureTextWidth } from './metrics.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const parentArg = process.argv.indexOf('--parent');
const parentPid = parentArg > 0 ? Number(process.argv[parentArg + 1]) : 0;

function send(message) {
  process.stdout.write(JSON.stringify(message) + '\n');
}

// The layout asks the host for text widths; it must be there before the module starts.
globalThis.measureTextWidth = measureTextWidth;
const rhwp = await import('@rhwp/core');
rhwp.initSync({ module: readFileSync(join(here, 'node_modules', '@rhwp', 'core', 'rhwp_bg.wasm')) });

let doc = null;
// The insertion point that "move" sets and "insertText" uses.
let cursor = { section: 0, para: 0, offset: 0 };

function needDoc() {
  if (!doc) throw new Error('열린 문서가 없습니다');
  return doc;
}

function lastPosition(d) {
  const section = Math.max(0, d.getSectionCount() - 1);
  const para = Math.max(0, d.getParagraphCount(section) - 1);
  return { section, para, offset: d.getParagraphLength(section, para) };
}

function errorText(e) {
  if (e instanceof Error) return e.message;
  return String(e);
}

// The page's body cut into top-level tables and the runs of other content between them; runs holding
// nothing but white space and wrappers are left out.
function htmlPieces(html) {
  const body = /<body[^>]*>([\s\S]*)<\/body>/i.exec(html);
  const text = body ? body[1] : html;
  const pieces = [];
  const tag = /<(\/?)table\b[^>]*>/gi;
  let depth = 0;
  let start = 0;
  let m;
  while ((m = tag.exec(text))) {
    if (!m[1]) {
      if (depth === 0) {
        pieces.push(text.slice(start, m.index));
        start = m.index;
      }
      depth++;
    } else if (depth > 0 && --depth === 0) {
      pieces.push(text.slice(start, tag.lastIndex));
      start = tag.lastIndex;
    }
  }
  pieces.push(text.slice(start));
  return pieces.filter((p) => p.replace(/<\/?div\b[^>]*>/gi, '').trim() !== '');
}

const ops = {
  version: () => rhwp.version(),

  open: ({ path, format }) => {
    const bytes = readFileSync(path);
    const kind = String(format || '').toUpperCase();
    let opened;
    if (kind === 'HTML' || kind === 'HTM') {
      opened = rhwp.HwpDocument.createEmpty();
      opened.createBlankDocument();
      // The library stops on a table pasted below the second paragraph, and text pasted after a table
      // lands inside it; pasting the pieces last to first, each at the very start, keeps every piece
      // and its order.
      for (const piece of htmlPieces(bytes.toString('utf8')).reverse()) opened.pasteHtml(0, 0, 0, piece);
    } else {
      opened = new rhwp.HwpDocument(new Uint8Array(bytes));
    }
    doc = opened;
    cursor = { section: 0, para: 0, offset: 0 };
    return { pageCount: doc.pageCount() };
  },

  pageCount: () => needDoc().pageCount(),

  // 2: start of the document, 3: its end, 15: start of the next section (false when there is none).
  move: ({ to }) => {
    const d = needDoc();
    if (to === 2) {
      cursor = { section: 0, para: 0, offset: 0 };
      return true;
    }
    if (to === 3) {
      cursor = lastPosition(d);
      return true;
    }
    if (to === 15) {
      if (cursor.section + 1 >= d.getSectionCount()) return false;
      cursor = { section: cursor.section + 1, para: 0, offset: 0 };
      return true;
    }
    return false;
  },

  insertText: ({ text }) => {
    const d = needDoc();
    const lines = String(text).split(/\r\n|\n|\r/);
    lines.forEach((line, i) => {
      if (i > 0) {
        d.splitParagraph(cursor.section, cursor.para, cursor.offset);
        cursor = { section: cursor.section, para: cursor.para + 1, offset: 0 };
      }
      if (line.length > 0) {
        const answer = JSON.parse(d.insertText(cursor.section, cursor.para, cursor.offset, line));
        cursor.offset = answer.charOffset ?? cursor.offset + line.length;
      }
    });
    return true;
  },

  putField: ({ name, text }) => {
    const answer = JSON.parse(needDoc().setFieldValueByName(name, text));
    return answer.ok === true;
  },

  replaceAll: ({ find, replace, matchCase }) => {
    const answer = JSON.parse(needDoc().replaceAll(find, replace, !!matchCase));
    return answer.count ?? 0;
  },

  // The whole text, paragraphs ending in CR LF.
  text: () => JSON.parse(needDoc().getTextFileUnicode()),

  svg: ({ page }) => needDoc().renderPageSvg(page),

  html: () => {
    const d = needDoc();
    const pages = [];
    for (let i = 0; i < d.pageCount(); i++) pages.push(d.renderPageHtml(i));
    return '<!DOCTYPE html><html><head><meta charset="utf-8"></head><body>' + pages.join('\n') + '</body></html>';
  },

  // Writes the document as HWP 5 or HWPX.
  export: ({ path, format }) => {
    const d = needDoc();
    const bytes = String(format).toUpperCase() === 'HWPX' ? d.exportHwpx() : d.exportHwp();
    writeFileSync(path, bytes);
    return bytes.length;
  },

  clear: () => {
    doc = null;
    cursor = { section: 0, para: 0, offset: 0 };
    return true;
  },
};

function handle(line) {
  let request;
  try {
    request = JSON.parse(line);
  } catch {
    send({ id: null, ok: false, error: 'bad request' });
    return;
  }
  const { id, op } = request;
  if (op === 'quit') {
    send({ id, ok: true, result: true });
    process.exit(0);
  }
  const fn = Object.hasOwn(ops, op) ? ops[op] : null;
  if (!fn) {
    send({ id, ok: false, error: `unknown operation ${op}` });
    return;
  }
  try {
    send({ id, ok: true, result: fn(request) ?? null });
  } catch (e) {
    send({ id, ok: false, error: errorText(e) });
  }
}

if (parentPid > 0) {
  // Left behind by a program that ended: nobody will ask anything any more.
  setInterval(() => {
    if (process.ppid !== parentPid) process.exit(0);
  }, 1000).unref();
}

const input = createInterface({ input: process.stdin, crlfDelay: Infinity });
input.on('line', handle);
input.on('close', () => process.exit(0));
send({ ready: true, version: rhwp.version() });
