// Writes a small HWPX form for the template tests, made by the HWP library itself:
//   node make_template_form.mjs <engine folder> <out.hwpx>
// One line of text, then one paragraph per click-here field (학생이름, 학교명), each named as its guide.
import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';

const [engineDir, outHwpx] = process.argv.slice(2);
const core = join(engineDir, 'node_modules', '@rhwp', 'core');
const rhwp = await import(pathToFileURL(join(core, 'rhwp.js')).href);
rhwp.initSync({ module: readFileSync(join(core, 'rhwp_bg.wasm')) });

const fields = ['학생이름', '학교명'];
const doc = rhwp.HwpDocument.createEmpty();
doc.createBlankDocument();
doc.insertText(0, 0, 0, '현장체험학습 참가 신청서');
// The paragraphs first, then each filled in; a field ends its paragraph, so nothing lands inside it.
for (let i = 0; i < fields.length; i++) doc.splitParagraph(0, i, doc.getParagraphLength(0, i));
fields.forEach((name, i) => {
  doc.insertText(0, i + 1, 0, `${name}: `);
  doc.insertClickHereField(0, i + 1, doc.getParagraphLength(0, i + 1), name, '', name, true);
});
writeFileSync(outHwpx, doc.exportHwpx());
console.log(JSON.stringify({ pages: doc.pageCount() }));
