// The HWP library's own work on one document, for comparison with the program's conversions:
//   node engine_render.mjs <engine folder> <document>
// Prints {"initMs", "parseMs", "renderMs", "pages"}: start of the library, opening, and every page drawn.
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';

const [engineDir, file] = process.argv.slice(2);
const t0 = performance.now();
const core = join(engineDir, 'node_modules', '@rhwp', 'core');
const rhwp = await import(pathToFileURL(join(core, 'rhwp.js')).href);
rhwp.initSync({ module: readFileSync(join(core, 'rhwp_bg.wasm')) });
const t1 = performance.now();
const doc = new rhwp.HwpDocument(new Uint8Array(readFileSync(file)));
const pages = doc.pageCount();
const t2 = performance.now();
let bytes = 0;
for (let i = 0; i < pages; i++) bytes += doc.renderPageSvg(i).length;
const t3 = performance.now();
console.log(JSON.stringify({ initMs: t1 - t0, parseMs: t2 - t1, renderMs: t3 - t2, pages, svgBytes: bytes }));
