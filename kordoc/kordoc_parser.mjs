// Prints the text (Markdown) of one document: node kordoc_parser.mjs <file>.
// Exits with 1 and a message on standard error when the document cannot be read.
import { readFileSync } from 'node:fs';
import { parse } from 'kordoc';

const file = process.argv[2];
if (!file) {
  process.stderr.write('usage: kordoc_parser.mjs <file>\n');
  process.exit(2);
}
try {
  const bytes = readFileSync(file);
  const result = await parse(bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.byteLength));
  if (!result.success) {
    process.stderr.write(`${result.error ?? 'parse failed'}\n`);
    process.exit(1);
  }
  process.stdout.write(result.markdown ?? '');
} catch (e) {
  process.stderr.write(`${e instanceof Error ? e.message : String(e)}\n`);
  process.exit(1);
}
