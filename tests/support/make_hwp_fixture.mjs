// Writes a small HWP document (and its HWPX twin) for the tests, made by the HWP library itself:
//   node make_hwp_fixture.mjs <engine folder> <pages> <out.hwp> [out.hwpx]
// Page i (from 1) holds "가정통신문 i쪽 …"; page 1 also a placeholder {{이름}} and a field named 학교명.
import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';

const [engineDir, pagesArg, outHwp, outHwpx] = process.argv.slice(2);
const core = join(engineDir, 'node_modules', '@rhwp', 'core');
const rhwp = await import(pathToFileURL(join(core, 'rhwp.js')).href);
rhwp.initSync({ module: readFileSync(join(core, 'rhwp_bg.wasm')) });

const pages = Math.max(1, Number(pagesArg) || 1);
const doc = rhwp.HwpDocument.createEmpty();
doc.createBlankDocument();
for (let i = 1; i <= pages; i++) {
  const para = i - 1;
  if (i > 1) doc.insertPageBreak(0, para - 1, doc.getParagraphLength(0, para - 1));
  const text =
    i === 1
      ? '가정통신문 1쪽: 안녕하세요 {{이름}} 학부모님, 봄 현장체험학습을 안내합니다. '
      : `가정통신문 ${i}쪽: 준비물과 일정은 다음과 같습니다. `;
  doc.insertText(0, para, 0, text);
}
// The field last, at the end of page 1, so no later insertion lands inside it.
doc.insertClickHereField(0, 0, doc.getParagraphLength(0, 0), '학교 이름', '', '학교명', true);
writeFileSync(outHwp, doc.exportHwp());
if (outHwpx) writeFileSync(outHwpx, doc.exportHwpx());
console.log(JSON.stringify({ pages: doc.pageCount() }));
