// The page's side of a 1,000-student import: reading the workbook and checking and grouping its rows.
//   npx vitest bench --run src/features/roster
import ExcelJS from 'exceljs';
import { bench } from 'vitest';
import { readImportRows } from './rosterImport.ts';
import { readFirstSheet } from './xlsx.ts';

const book = new ExcelJS.Workbook();
const sheet = book.addWorksheet('명단');
sheet.addRow(['학년', '반', '번호', '성명', '성별', '학부모 전화번호1', '학부모 전화번호2']);
for (let i = 0; i < 1000; i += 1) sheet.addRow([1 + Math.floor(i / 200), 1 + (Math.floor(i / 25) % 8), 1 + (i % 25), `학생${String(i)}`, i % 2 === 0 ? '남' : '여', '010-1234-5678', '']);
const bytes = new Uint8Array(await book.xlsx.writeBuffer());
const buffer = bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.byteLength);
const none = { selected: { grade: 0, classNum: 0 }, user: { grade: 0, classNum: 0 } };

bench('read and check a 1,000-student workbook', async () => {
  const { headers, rows } = await readFirstSheet(buffer);
  const read = readImportRows(headers, rows, none);
  if (read.groups.length !== 40) throw new Error(`groups: ${String(read.groups.length)}`);
}, { iterations: 10 });
