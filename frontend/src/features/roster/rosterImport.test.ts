import { describe, expect, it } from 'vitest';
import ExcelJS from 'exceljs';
import type { RosterStudent } from './roster.ts';
import { pickCell, planClassImport, previewOf, readImportRows, wholeOf, type SheetRow } from './rosterImport.ts';
import { buildStudentTemplate, readFirstSheet, TEMPLATE_SHEET } from './xlsx.ts';

const NONE = { selected: { grade: 0, classNum: 0 }, user: { grade: 0, classNum: 0 } };

function rows(...cells: Record<string, string>[]): SheetRow[] {
  return cells.map((entry, i) => ({ row: i + 2, cells: entry }));
}

function buffer(bytes: Uint8Array): ArrayBuffer {
  return bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.byteLength) as ArrayBuffer;
}

async function workbook(headers: string[], data: (string | number | null)[][]): Promise<ArrayBuffer> {
  const book = new ExcelJS.Workbook();
  const sheet = book.addWorksheet('명단');
  sheet.addRow(headers);
  for (const line of data) sheet.addRow(line);
  return buffer(new Uint8Array(await book.xlsx.writeBuffer()));
}

describe('header aliases', () => {
  it.each([
    ['number', { 번: '3' }, '3', '번'],
    ['number', { 번호: '', number: '7' }, '7', 'number'],
    ['name', { 이름: ' 김하나 ' }, '김하나', '이름'],
    ['name', { 성명: '박셋', name: 'x' }, '박셋', '성명'],
    ['phone1', { 학부모전화번호: '010-1' }, '010-1', '학부모전화번호'],
    ['phone1', { 연락처1: '010-2' }, '010-2', '연락처1'],
    ['phone2', { 학부모전화번호2: '010-3' }, '010-3', '학부모전화번호2'],
    ['grade', { grade: '4' }, '4', 'grade'],
    ['classNum', { 반번호: '5' }, '5', '반번호'],
    ['classNum', { class_num: '6' }, '6', 'class_num'],
    ['gender', { gender: '여' }, '여', 'gender'],
  ] as const)('%s from %j', (field, cells, value, header) => {
    expect(pickCell(cells, field)).toEqual({ value, header });
  });

  it.each([['3', 3], [' 12 ', 12], ['3.0', 3], ['7번', 7], ['', 0], ['abc', 0]])('wholeOf(%j) = %d', (text, value) => {
    expect(wholeOf(text)).toBe(value);
  });
});

describe('readImportRows', () => {
  it('groups several classes and skips rows without number or name silently', () => {
    const read = readImportRows(['학년', '반', '번호', '이름'], rows(
      { 학년: '3', 반: '1', 번호: '1', 이름: '가' },
      { 학년: '3', 반: '2', 번호: '1', 이름: '나' },
      { 학년: '3', 반: '1', 번호: '2.0', 이름: '다' },
      { 학년: '', 반: '', 번호: '', 이름: '' },
      { 학년: '3', 반: '1', 번호: '3', 이름: '' },
    ), NONE);
    expect(read.problems).toEqual([]);
    expect(read.total).toBe(5);
    expect(read.skipped).toBe(2);
    expect(read.groups.map((g) => [g.grade, g.classNum, g.rows.map((r) => r.number)])).toEqual([[3, 1, [1, 2]], [3, 2, [1]]]);
  });

  it('takes the selected class, else the profile, else skips with a line', () => {
    const sheet = rows({ 번호: '1', 성명: '가' });
    expect(readImportRows(['번호', '성명'], sheet, { ...NONE, selected: { grade: 2, classNum: 4 } }).groups[0]).toMatchObject({ grade: 2, classNum: 4 });
    expect(readImportRows(['번호', '성명'], sheet, { ...NONE, user: { grade: 5, classNum: 1 } }).groups[0]).toMatchObject({ grade: 5, classNum: 1 });
    const none = readImportRows(['번호', '성명'], sheet, NONE);
    expect(none.groups).toEqual([]);
    expect(none.skipLines).toEqual(['가: 학년/반을 알 수 없어 건너뜀(엑셀에 학년·반 열을 넣거나 학급을 선택하세요)']);
  });

  it('refuses a sheet without the name column as a whole', () => {
    const read = readImportRows(['학년', '반', '번호'], rows({ 학년: '3', 반: '1', 번호: '1' }), NONE);
    expect(read.groups).toEqual([]);
    expect(read.problems).toEqual(["1행: '성명' 열이 없습니다. (인식하는 제목: 성명, 이름, name)"]);
  });

  it.each([
    [{ 번호: '1.5', 이름: '가' }, "2행 '번호' 열: 1 이상의 정수로 적어 주세요 (입력값: 1.5)"],
    [{ 번호: '0', 이름: '가' }, "2행 '번호' 열: 1 이상의 정수로 적어 주세요 (입력값: 0)"],
    [{ 번호: '1', 이름: '가', 학년: '삼' }, "2행 '학년' 열: 1 이상의 정수로 적어 주세요 (입력값: 삼)"],
    [{ 번호: '1', 이름: '가', 성별: 'M' }, "2행 '성별' 열: 남 또는 여로 적어 주세요 (입력값: M)"],
    [{ 번호: '1', 이름: '가', 연락처1: '010-1234-abcd' }, "2행 '연락처1' 열: 전화번호는 숫자와 - 만 적어 주세요 (입력값: 010-1234-abcd)"],
  ])('names row and column of a bad cell: %j', (cells, problem) => {
    const read = readImportRows(Object.keys(cells).concat(['학년', '반']), rows(cells), { ...NONE, selected: { grade: 1, classNum: 1 } });
    expect(read.problems).toEqual([problem]);
  });

  it('lists every refused cell of every row, not only the first', () => {
    const read = readImportRows(['학년', '반', '번호', '이름', '성별'], rows(
      { 학년: '3', 반: '1', 번호: '100', 이름: '가', 성별: '남' },
      { 학년: '3', 반: '1', 번호: '2', 이름: '나', 성별: '?' },
      { 학년: '3', 반: '1', 번호: '3', 이름: '다', 성별: '남' },
      { 학년: '3', 반: '1', 번호: '-1', 이름: '라'.repeat(256), 성별: '여' },
    ), NONE);
    expect(read.groups).toEqual([{ grade: 3, classNum: 1, rows: [expect.objectContaining({ number: 3 })] }]);
    expect(read.problems).toEqual([
      "2행 '번호' 열: 1부터 99까지의 정수로 적어 주세요 (입력값: 100)",
      "3행 '성별' 열: 남 또는 여로 적어 주세요 (입력값: ?)",
      "5행 '번호' 열: 1 이상의 정수로 적어 주세요 (입력값: -1)",
      `5행 '이름' 열: 255자 이내로 적어 주세요 (입력값: ${'라'.repeat(20)}… (256자))`,
    ]);
  });

  it('refuses the same number twice in one class', () => {
    const read = readImportRows(['번호', '이름'], rows({ 번호: '1', 이름: '가' }, { 번호: '1', 이름: '나' }), { ...NONE, selected: { grade: 1, classNum: 1 } });
    expect(read.problems).toEqual(["3행 '번호' 열: 1학년 1반 1번이 2행과 겹칩니다."]);
  });
});

describe('planClassImport', () => {
  const stored: RosterStudent[] = [
    { id: 'a', number: 1, name: '가', grade: 3, classNum: 2, gender: '남', parentPhone: '010-1', parentPhone2: '', consentCode: '111111', isActive: true },
    { id: 'b', number: 2, name: '나', grade: 3, classNum: 2, gender: '여', parentPhone: '010-2', parentPhone2: '', consentCode: '222222', isActive: true },
  ];
  it('updates by number keeping unset cells, inserts new numbers and removes missing ones', () => {
    const plan = planClassImport({ grade: 3, classNum: 2, rows: [
      { row: 2, grade: 3, classNum: 2, number: 1, name: '가가', gender: '', phone1: '010-9', phone2: '' },
      { row: 3, grade: 3, classNum: 2, number: 3, name: '다', gender: '남', phone1: '', phone2: '' },
    ] }, stored);
    expect(plan.updates).toEqual([{ ...stored[0], name: '가가', parentPhone: '010-9' }]);
    expect(plan.inserts.map((row) => row.number)).toEqual([3]);
    expect(plan.removals.map((s) => s.id)).toEqual(['b']);
  });

  it('previews the added rows, the changed names and the students the file drops', () => {
    const plan = planClassImport({ grade: 3, classNum: 2, rows: [
      { row: 2, grade: 3, classNum: 2, number: 1, name: '가', gender: '', phone1: '010-9', phone2: '' },
      { row: 3, grade: 3, classNum: 2, number: 2, name: '나나', gender: '', phone1: '', phone2: '' },
      { row: 4, grade: 3, classNum: 2, number: 4, name: '라', gender: '', phone1: '', phone2: '' },
    ] }, stored);
    const shown = previewOf(plan, stored);
    expect(shown.added.map((row) => [row.number, row.name])).toEqual([[4, '라']]);
    expect(shown.renamed).toEqual([{ number: 2, from: '나', to: '나나' }]);
    expect(shown.kept).toBe(1);
    expect(shown.removed).toEqual([]);

    const dropping = previewOf(planClassImport({ grade: 3, classNum: 2, rows: [] }, stored), stored);
    expect(dropping.removed.map((s) => [s.number, s.name])).toEqual([[1, '가'], [2, '나']]);
  });
});

describe('workbooks', () => {
  it('the template round trip gives its two example students and skips the note row', async () => {
    const bytes = await buildStudentTemplate();
    const book = new ExcelJS.Workbook();
    await book.xlsx.load(buffer(bytes));
    const sheet = book.worksheets[0];
    expect(sheet?.name).toBe(TEMPLATE_SHEET);
    expect(sheet?.columns.map((column) => column.width)).toEqual([8, 8, 8, 10, 10, 18, 18]);
    expect(sheet?.getCell('A5').value).toBe('※ 성별 입력: 남 또는 여');

    const { headers, rows: data } = await readFirstSheet(buffer(bytes));
    expect(headers).toEqual(['학년', '반', '번호', '성명', '성별', '학부모 전화번호1', '학부모 전화번호2']);
    const read = readImportRows(headers, data, NONE);
    expect(read.problems).toEqual([]);
    expect(read.total).toBe(3);
    expect(read.skipped).toBe(1);
    expect(read.groups).toHaveLength(1);
    expect(read.groups[0]?.rows.map((r) => [r.grade, r.classNum, r.number, r.gender])).toEqual([[3, 2, 1, '남'], [3, 2, 2, '여']]);
  });

  it('reads numbers typed as 3.0, drops empty rows and keeps text as text', async () => {
    const bytes = await workbook(['학년', '반', '번', '이름'], [[3, 1, '3.0', '<b>가</b>'], [null, null, null, null], [3, 1, 4.0, '나']]);
    const { headers, rows: data } = await readFirstSheet(bytes);
    const read = readImportRows(headers, data, NONE);
    expect(read.problems).toEqual([]);
    expect(read.total).toBe(2);
    expect(read.groups[0]?.rows.map((r) => [r.number, r.name])).toEqual([[3, '<b>가</b>'], [4, '나']]);
  });

  it('a file that is no workbook fails to read', async () => {
    await expect(readFirstSheet(buffer(new TextEncoder().encode('not a workbook')))).rejects.toThrow();
  });
});
