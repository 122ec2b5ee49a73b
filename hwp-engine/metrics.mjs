// Text widths for the layout, from the advance widths of the installed Korean fonts (the same fonts the
// page drawings fall back to), so line and page breaks match what is drawn.
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';

// The font parser is loaded on first use too: it costs more start-up time than the rest of the engine.
const require = createRequire(import.meta.url);
let opentype = null;

const FONT_DIR = process.env.MAROVINTA_FONT_DIR || '/usr/share/fonts/truetype/nanum';
const FILES = {
  sans: 'NanumGothic.ttf',
  sansBold: 'NanumGothicBold.ttf',
  serif: 'NanumMyeongjo.ttf',
  serifBold: 'NanumMyeongjoBold.ttf',
};

// Font files are read on first use only: most jobs never measure.
const loaded = new Map();
function font(key) {
  if (!loaded.has(key)) {
    let parsed = null;
    try {
      opentype ??= require('opentype.js');
      const bytes = readFileSync(`${FONT_DIR}/${FILES[key]}`);
      parsed = opentype.parse(bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.byteLength), {
        lowMemory: true,
      });
    } catch {
      parsed = null;
    }
    loaded.set(key, parsed);
  }
  return loaded.get(key);
}

const SERIF = /바탕|명조|궁서|batang|myeongjo|myungjo|gungsuh|times|^serif$/i;

// "bold 13.3px '함초롬바탕', serif" → { size, bold, serif } (the first family decides the face).
export function parseFont(spec) {
  const text = String(spec || '');
  const size = Number((/(\d+(?:\.\d+)?)px/.exec(text) || [])[1] || 16);
  const bold = /\bbold\b|\b(?:[6-9]00)\b/i.test(text);
  const afterSize = text.replace(/^.*?\d+(?:\.\d+)?px(?:\/\S+)?\s*/, '');
  const first = (afterSize.split(',')[0] || '').trim().replace(/^['"]|['"]$/g, '');
  return { size, bold, serif: SERIF.test(first) };
}

// The width in pixels of `text` drawn in the CSS font `spec`.
export function measureTextWidth(spec, text) {
  const { size, bold, serif } = parseFont(spec);
  const primary = font(serif ? (bold ? 'serifBold' : 'serif') : bold ? 'sansBold' : 'sans');
  const fallback = font(bold ? 'sansBold' : 'sans');
  const faces = [primary, fallback].filter(Boolean);
  if (faces.length === 0) return String(text).length * size;
  let units = 0;
  for (const ch of String(text)) {
    let face = faces[0];
    let index = face.charToGlyphIndex(ch);
    if (index === 0 && faces.length > 1) {
      face = faces[1];
      index = face.charToGlyphIndex(ch);
    }
    const glyph = face.glyphs.get(index);
    units += ((glyph && glyph.advanceWidth) || face.unitsPerEm / 2) / face.unitsPerEm;
  }
  return units * size;
}
