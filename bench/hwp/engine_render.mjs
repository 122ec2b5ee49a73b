// The HWP library's own work on one document, for comparison with the program's conversions:
//   node engine_render.mjs <engine folder> <document> [times=1]
// Prints {"initMs", "parseMs", "renderMs", "pages"}: start of the library, then opening and drawing every
// page, `times` times over in the same process (summed).
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';

const [engineDir, file, timesArg] = process.argv.slice(2);
const times = Math.max(1, Number(timesArg ?? 1));
const t0 = performance.now();
// The text widths the engine gives the layout, so both sides lay out the same way.
const { measureTextWidth } = await import(pathToFileURL(join(engineDir, 'metrics.mjs')).href);
globalThis.measureTextWidth = measureTextWidth;
const core = join(engineDir, 'node_modules', '@rhwp', 'core');
const rhwp = await import(pathToFileURL(join(core, 'rhwp.js')).href);
rhwp.initSync({ module: readFileSync(join(core, 'rhwp_bg.wasm')) });
const t1 = performance.now();
let parseMs = 0;
let renderMs = 0;
let pages = 0;
let bytes = 0;
for (let n = 0; n < times; n++) {
  const s = performance.now();
  const doc = new rhwp.HwpDocument(new Uint8Array(readFileSync(file)));
  pages = doc.pageCount();
  const p = performance.now();
  for (let i = 0; i < pages; i++) bytes += doc.renderPageSvg(i).length;
  parseMs += p - s;
  renderMs += performance.now() - p;
}
console.log(JSON.stringify({ initMs: t1 - t0, parseMs, renderMs, pages, svgBytes: bytes }));
