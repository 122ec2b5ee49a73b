// Workbooks in the page: the built-in roster template and the first sheet of a chosen file as rows
// keyed by its header row, through exceljs.
import ExcelJS from 'exceljs';
import { TEMPLATE_HEADERS, type SheetRow } from './rosterImport.ts';

export const TEMPLATE_SHEET = '학생등록양식';
const TEMPLATE_WIDTHS = [8, 8, 8, 10, 10, 18, 18];

export async function buildStudentTemplate(): Promise<Uint8Array> {
  const workbook = new ExcelJS.Workbook();
  const sheet = workbook.addWorksheet(TEMPLATE_SHEET);
  sheet.columns = TEMPLATE_HEADERS.map((header, i) => ({ header, width: TEMPLATE_WIDTHS[i] ?? 10 }));
  sheet.addRow([3, 2, 1, '김철수', '남', '010-1234-5678', '010-2345-6789']);
  sheet.addRow([3, 2, 2, '이영희', '여', '010-3456-7890', '']);
  sheet.getCell('A5').value = '※ 성별 입력: 남 또는 여';
  return new Uint8Array(await workbook.xlsx.writeBuffer());
}

function cellText(cell: ExcelJS.Cell): string {
  const value = cell.value;
  if (typeof value === 'number') return String(value);
  if (typeof value === 'string') return value;
  return cell.text;
}

/** The first sheet: its header texts and one entry per data row (header row excluded). */
export async function readFirstSheet(bytes: ArrayBuffer): Promise<{ headers: string[]; rows: SheetRow[] }> {
  const workbook = new ExcelJS.Workbook();
  await workbook.xlsx.load(bytes);
  const sheet = workbook.worksheets.at(0);
  if (sheet === undefined) throw new Error('no sheet');
  const headers: string[] = [];
  sheet.getRow(1).eachCell({ includeEmpty: true }, (cell, column) => {
    headers[column - 1] = cellText(cell).trim();
  });
  const rows: SheetRow[] = [];
  for (let index = 2; index <= sheet.rowCount; index += 1) {
    const row = sheet.getRow(index);
    const cells: Record<string, string> = {};
    let filled = false;
    for (const [i, header] of headers.entries()) {
      if (header === '') continue;
      const text = cellText(row.getCell(i + 1)).trim();
      if (text !== '') filled = true;
      if (!(header in cells) || cells[header] === '') cells[header] = text;
    }
    if (filled) rows.push({ row: index, cells });
  }
  return { headers: headers.filter((header) => header !== ''), rows };
}
