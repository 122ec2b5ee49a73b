// Build step: writes the built-in manual PDF from the help dialog's sections, so that the dialog and
// the manual always say the same thing.
//
//   node scripts/build-manual.mjs <helpSections.json> <output.pdf> <version>
//
// The text is set in NanumGothic (Debian's fonts-nanum), embedded as a subset. Lines break only at
// spaces, so Korean words are never split; a character the font cannot show stops the build.
import { readFileSync, mkdirSync, writeFileSync } from 'node:fs';
import { dirname } from 'node:path';
import PDFDocument from 'pdfkit';

const FONT_DIR = '/usr/share/fonts/truetype/nanum';
const REGULAR = `${FONT_DIR}/NanumGothic.ttf`;
const BOLD = `${FONT_DIR}/NanumGothicBold.ttf`;
const KINDS = new Set(['paragraph', 'heading', 'steps', 'list', 'tip', 'warning']);

const [sectionsPath, outputPath, version = ''] = process.argv.slice(2);
if (!sectionsPath || !outputPath) {
  console.error('usage: build-manual.mjs <helpSections.json> <output.pdf> <version>');
  process.exit(2);
}
const sections = JSON.parse(readFileSync(sectionsPath, 'utf8'));

const doc = new PDFDocument({
  size: 'A4',
  margins: { top: 64, bottom: 64, left: 64, right: 64 },
  bufferPages: true,
  // A fixed date keeps the file the same from build to build.
  info: { Title: 'marovinta 사용 설명서', Author: 'marovinta', CreationDate: new Date(Date.UTC(2026, 0, 1)) },
});
doc.registerFont('regular', REGULAR);
doc.registerFont('bold', BOLD);
const chunks = [];
doc.on('data', (chunk) => chunks.push(chunk));

const width = doc.page.width - doc.page.margins.left - doc.page.margins.right;
const bottom = () => doc.page.height - doc.page.margins.bottom;

function checkGlyphs(text, where) {
  for (const font of ['regular', 'bold']) {
    doc.font(font);
    for (const char of text) {
      if (char === '\n') continue;
      if (!doc._font.font.hasGlyphForCodePoint(char.codePointAt(0)))
        throw new Error(`${where}: NanumGothic has no glyph for "${char}" (U+${char.codePointAt(0).toString(16)})`);
    }
  }
}

/** Lines of at most `max` points, broken at spaces only (a single over-long word is cut). */
function wrap(text, max) {
  const lines = [];
  for (const paragraph of text.split('\n')) {
    let line = '';
    for (const word of paragraph.split(' ')) {
      const candidate = line === '' ? word : `${line} ${word}`;
      if (line !== '' && doc.widthOfString(candidate) > max) {
        lines.push(line);
        line = word;
      } else {
        line = candidate;
      }
      while (doc.widthOfString(line) > max && [...line].length > 1) {
        const chars = [...line];
        let cut = chars.length - 1;
        while (cut > 1 && doc.widthOfString(chars.slice(0, cut).join('')) > max) cut -= 1;
        lines.push(chars.slice(0, cut).join(''));
        line = chars.slice(cut).join('');
      }
    }
    lines.push(line);
  }
  return lines;
}

function write(text, { font = 'regular', size = 10.5, color = '#1f2937', indent = 0, gap = 4, where = '' } = {}) {
  checkGlyphs(text, where);
  doc.font(font).fontSize(size).fillColor(color);
  const lineHeight = size * 1.55;
  for (const line of wrap(text, width - indent)) {
    if (doc.y + lineHeight > bottom()) doc.addPage();
    doc.text(line, doc.page.margins.left + indent, doc.y, { lineBreak: false });
    doc.y += lineHeight;
  }
  doc.y += gap;
}

function box(title, text, colors, where) {
  const start = doc.y;
  if (start + 60 > bottom()) doc.addPage();
  const top = doc.y;
  doc.y += 8;
  write(title, { font: 'bold', size: 10.5, color: colors.title, indent: 12, gap: 2, where });
  write(text, { indent: 12, gap: 6, where });
  doc.save().rect(doc.page.margins.left, top, 3, doc.y - top).fill(colors.bar).restore();
  doc.y += 6;
}

// Cover.
doc.y = 260;
write('marovinta 사용 설명서', { font: 'bold', size: 26, color: '#111827', gap: 10 });
write('교사용 업무 도우미의 메뉴별 사용 방법', { size: 13, color: '#4b5563', gap: 6 });
if (version !== '') write(version, { size: 11, color: '#6b7280' });

for (const [page, section] of Object.entries(sections)) {
  const where = `help section "${page}"`;
  if (typeof section.title !== 'string' || typeof section.intro !== 'string' || !Array.isArray(section.blocks))
    throw new Error(`${where}: needs a title, an introduction and blocks`);
  doc.addPage();
  write(section.title, { font: 'bold', size: 18, color: '#111827', gap: 8, where });
  write(section.intro, { size: 11, color: '#374151', gap: 10, where });
  for (const block of section.blocks) {
    if (!KINDS.has(block.kind)) throw new Error(`${where}: unknown block kind "${String(block.kind)}"`);
    switch (block.kind) {
      case 'heading':
        doc.y += 4;
        write(block.text, { font: 'bold', size: 13, color: '#1e3a8a', where });
        break;
      case 'paragraph':
        write(block.text, { where });
        break;
      case 'steps':
      case 'list':
        block.items.forEach((item, index) => {
          const mark = block.kind === 'steps' ? `${String(index + 1)}. ` : '• ';
          write(`${mark}${item}`, { indent: 10, gap: 2, where });
        });
        doc.y += 4;
        break;
      case 'tip':
        box(block.title, block.text, { title: '#065f46', bar: '#10b981' }, where);
        break;
      case 'warning':
        box(block.title, block.text, { title: '#92400e', bar: '#f59e0b' }, where);
        break;
    }
  }
}

// Page numbers.
const range = doc.bufferedPageRange();
for (let index = 1; index < range.count; index += 1) {
  doc.switchToPage(index);
  // The number sits in the bottom margin, where pdfkit would otherwise start a new page.
  doc.page.margins.bottom = 0;
  doc.font('regular').fontSize(9).fillColor('#9ca3af');
  doc.text(`${String(index)} / ${String(range.count - 1)}`, doc.page.margins.left, doc.page.height - 40, {
    width,
    align: 'center',
    lineBreak: false,
  });
}

doc.end();
await new Promise((done) => doc.on('end', done));
mkdirSync(dirname(outputPath), { recursive: true });
writeFileSync(outputPath, Buffer.concat(chunks));
