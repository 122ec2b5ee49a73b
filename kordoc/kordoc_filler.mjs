// HWPX forms: node kordoc_filler.mjs extract <form>
//   → {"fields":[{"label","name"}]} (labelled cells and named click-here fields)
// node kordoc_filler.mjs fill <form> <output> <values.json>
//   → {"success","error","unmatched"}; the filled form is written to <output>.
// The JSON answer is the last line of standard output.
import { readFileSync, writeFileSync } from 'node:fs';
import { extractClickHereFields, extractFormFields, fillForm, fillHwpx, isHwpxFile, parse } from 'kordoc';

function arrayBuffer(bytes) {
  return bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.byteLength);
}

function answer(value) {
  process.stdout.write(`${JSON.stringify(value)}\n`);
}

function message(e) {
  return e instanceof Error ? e.message : String(e);
}

async function extract(form) {
  const bytes = arrayBuffer(readFileSync(form));
  const fields = [];
  const seen = new Set();
  const add = (label, name) => {
    if (!name || seen.has(name)) return;
    seen.add(name);
    fields.push({ label, name });
  };
  if (isHwpxFile(bytes)) {
    for (const f of await extractClickHereFields(bytes)) add(f.placeholder || f.name, f.name);
  }
  const parsed = await parse(bytes);
  if (!parsed.success) throw new Error(parsed.error ?? 'parse failed');
  for (const f of extractFormFields(parsed.blocks).fields) add(f.label, f.label);
  answer({ fields });
}

// Extraction lists a click-here field under its guide text, so the page keys its value by that
// label; the fill matches fields by name. Move each value given under a field's guide text (spaces
// ignored) to the field's name, unless a value for the name itself is given.
async function byFieldName(bytes, values) {
  const squeeze = (text) => String(text).replace(/\s+/gu, '');
  const keyed = { ...values };
  const byLabel = new Map(Object.keys(values).map((key) => [squeeze(key), key]));
  for (const f of await extractClickHereFields(bytes)) {
    if (!f.name || !f.placeholder || f.placeholder === f.name || f.name in keyed) continue;
    const key = byLabel.get(squeeze(f.placeholder));
    if (key === undefined || key === f.name) continue;
    keyed[f.name] = values[key];
    delete keyed[key];
  }
  return keyed;
}

async function fill(form, output, valuesFile) {
  let values;
  try {
    values = JSON.parse(readFileSync(valuesFile, 'utf8'));
  } catch (e) {
    answer({ success: false, error: `값 JSON 파싱 실패: ${message(e)}`, unmatched: [] });
    return;
  }
  if (values === null || typeof values !== 'object' || Array.isArray(values)) {
    answer({ success: false, error: '값은 JSON 객체여야 합니다', unmatched: [] });
    return;
  }
  const bytes = arrayBuffer(readFileSync(form));
  let filled;
  let unmatched;
  if (isHwpxFile(bytes)) {
    const result = await fillHwpx(bytes, await byFieldName(bytes, values));
    filled = result.buffer;
    unmatched = result.unmatched;
  } else {
    const result = await fillForm(bytes, values, 'hwpx');
    filled = result.output;
    unmatched = result.fill.unmatched;
  }
  writeFileSync(output, Buffer.from(filled));
  answer({ success: true, error: '', unmatched });
}

const [command, ...rest] = process.argv.slice(2);
try {
  if (command === 'extract' && rest.length === 1) await extract(rest[0]);
  else if (command === 'fill' && rest.length === 3) await fill(rest[0], rest[1], rest[2]);
  else {
    process.stderr.write('usage: kordoc_filler.mjs extract <form> | fill <form> <output> <values.json>\n');
    process.exit(2);
  }
} catch (e) {
  process.stderr.write(`${message(e)}\n`);
  process.exit(1);
}
