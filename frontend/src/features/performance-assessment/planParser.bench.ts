// @vitest-environment jsdom
// Reading a 30-page converted plan in each of the converter's forms, beside the floor of the table form:
// the HTML parser on the same document and a read of every cell's text, with nothing recognised.
//   npx vitest bench --run src/features/performance-assessment
import { bench, describe } from 'vitest';
import { parsePlanDocument } from './planParser.ts';

const PAGES = 30;
const SUBJECTS = ['국어', '수학', '영어', '과학', '사회', '도덕', '음악', '미술', '체육', '실과'];
const LEVELS = ['상', '중', '하'];

function row(page: number, line: number): string[] {
  const subject = SUBJECTS[page % SUBJECTS.length] ?? '국어';
  return [subject, `${String(page + 1)}단원 수행평가 과제 ${String(Math.floor(line / 3) + 1)}`, '서술형 · 관찰 평가', LEVELS[line % 3] ?? '상',
    `성취기준에 비추어 ${String(line + 1)}번째 요소를 충실히 수행함`, `${String((page % 12) + 1)}월`];
}

const header = ['교과', '평가과제', '평가방법', '수준', '평가기준', '시기'];
const paragraph = '이 평가는 학생이 배운 내용을 스스로 정리하고 표현하는 과정을 관찰하여 기록합니다. '.repeat(4);

const html = Array.from({ length: PAGES }, (_, page) => [
  `<h2>${String(page + 1)}쪽 수행평가 운영 계획</h2><p>${paragraph}</p>`,
  `<table><tr>${header.map((cell) => `<th>${cell}</th>`).join('')}</tr>`,
  ...Array.from({ length: 12 }, (_, line) => `<tr>${row(page, line).map((cell) => `<td>${cell}</td>`).join('')}</tr>`),
  '</table>',
].join('')).join('\n');

const markdown = Array.from({ length: PAGES }, (_, page) => [
  `# ${String(page + 1)} 쪽 수행평가 운영 계획`, '', paragraph, '',
  `| ${header.join(' | ')} |`, `| ${header.map(() => '---').join(' | ')} |`,
  ...Array.from({ length: 12 }, (_, line) => `| ${row(page, line).join(' | ')} |`), '',
].join('\n')).join('\n');

const text = Array.from({ length: PAGES }, (_, page) => [
  `평가명: ${String(page + 1)}단원 수행평가`, `과목: ${SUBJECTS[page % SUBJECTS.length] ?? '국어'}`,
  `평가일: 2026. ${String((page % 12) + 1)}. ${String((page % 28) + 1)}.`, paragraph, '평가 문항: 배운 내용을 요약하여 설명하시오.',
  '채점 기준', ...Array.from({ length: 10 }, (_, line) => `${String(line + 1)}. 요소 ${String(line + 1)} (10점)`), '',
].join('\n')).join('\n');

function expectDrafts(count: number, drafts: unknown[]): void {
  if (drafts.length !== count) throw new Error(`${String(drafts.length)} assessments instead of ${String(count)}`);
}

describe(`a ${String(PAGES)}-page plan`, () => {
  bench('HTML tables (the HWP and PDF route)', () => {
    expectDrafts(PAGES * 4, parsePlanDocument(html, 'plan.hwp'));
  });
  bench('floor: parse the same document and read every cell', () => {
    const doc = new DOMParser().parseFromString(html, 'text/html');
    let length = 0;
    for (const table of Array.from(doc.querySelectorAll('table')))
      for (const tableRow of Array.from(table.rows)) for (const cell of Array.from(tableRow.cells)) length += cell.textContent.length;
    if (length === 0) throw new Error('no cells');
  });
  bench('Markdown tables (the Office route)', () => {
    expectDrafts(PAGES * 4, parsePlanDocument(markdown, 'plan.docx'));
  });
  bench('plain text with one heading per assessment', () => {
    expectDrafts(PAGES, parsePlanDocument(text, 'plan.txt'));
  });
});
