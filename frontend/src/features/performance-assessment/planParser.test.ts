// @vitest-environment jsdom
import { describe, expect, it } from 'vitest';
import {
  extractCriteriaItems, htmlToPlainText, markdownTables, parsePlanDocument, parsePlanTables, parsePlanText, readFileAsBase64,
  splitQuestionSheets,
} from './planParser.ts';

describe('plain text from converted HTML', () => {
  it.each([
    ['<p>가</p><p>나</p>', '가\n나'],
    ['줄<br>바꿈<BR/>끝', '줄\n바꿈\n끝'],
    ['<table><tr><td>a</td><td>b</td></tr></table>', 'ab'],
    ['&lt;b&gt; &quot;x&quot; &#39;y&#39; &amp;lt; a&nbsp;b', '<b> "x" \'y\' &lt; a b'],
    ['<div>a   </div>\n\n\n\n<div>b</div>', 'a\n\n\nb'.replace('\n\n\n', '\n\n')],
    ['<h3>제목</h3><span>본문</span>', '제목\n본문'],
  ])('%s', (html, text) => {
    expect(htmlToPlainText(html)).toBe(text);
  });
});

describe('criteria items', () => {
  it('keeps marked lines without their markers', () => {
    expect(extractCriteriaItems('1. 주제 파악 (40%)\n② 맞춤법\n표시 없는 줄\n- 발표 태도\n(3) 협력\n*   \n• 자료 활용\n12) 정리'))
      .toEqual(['주제 파악 (40%)', '맞춤법', '발표 태도', '협력', '자료 활용', '정리']);
  });
});

describe('a plan in plain text', () => {
  it.each([
    ['평가일: 2026. 6. 20.\n국어 수행평가', '2026-06-20'],
    ['안내\n시행 일: 2026년 3월 5일', '2026-03-05'],
    ['평가는 6월 20일에 실시', '6월 20일'],
    ['작성 2026-04-01\n평 가 기 간 : 2026/5/7 ~ 2026/5/9', '2026-05-07'],
    ['날짜 없음', ''],
  ])('day of %j', (text, day) => {
    expect(parsePlanText(text, 'plan.hwp').evalDate).toBe(day);
  });

  it('takes subject, title, task and criteria', () => {
    const draft = parsePlanText(
      '과목: 과학\n평가명: 물질의 상태 변화 탐구\n국어 시간과 연계\n평가 과제: 얼음이 녹는 과정을 관찰하고 기록한다.\n채점 기준:\n1. 관찰의 정확성\n② 기록의 충실성',
      '과학 계획.hwp',
    );
    expect(draft.subject).toBe('과학');
    expect(draft.title).toBe('물질의 상태 변화 탐구');
    expect(draft.questions.startsWith('얼음이 녹는 과정을 관찰하고 기록한다.')).toBe(true);
    expect(draft.criteria).toBe('1. 관찰의 정확성\n② 기록의 충실성');
    expect(draft.items).toEqual(['관찰의 정확성', '기록의 충실성']);
  });

  it.each([
    ['2학기 국어 수행평가 계획\n내용', '국어 계획.hwp', '2학기 국어 수행평가 계획'],
    ['내용만 있음', '국어 계획.hwp', '국어 계획'],
    ['내용만 있음', '', '수행평가'],
  ])('title falls back: %j', (text, file, title) => {
    expect(parsePlanText(text, file).title).toBe(title);
  });

  it('cuts the task and criteria excerpts at 600 characters', () => {
    const draft = parsePlanText(`평가 내용:${'가'.repeat(700)}`, 'a.txt');
    expect(Array.from(draft.questions)).toHaveLength(600);
  });
});

describe('plans in tables', () => {
  it('groups rows of one subject and title under the header', () => {
    const html = `<table>
      <tr><th>교과</th><th>평가과제</th><th>평가방법</th><th>평가기준</th><th>시기</th></tr>
      <tr><td>국어</td><td>요약하기</td><td>서술형</td><td>핵심 내용을 정확히 요약함</td><td>4월</td></tr>
      <tr><td>국어</td><td>요약하기</td><td>서술형</td><td>요약이 일부 부족함</td><td>5월</td></tr>
    </table>`;
    expect(parsePlanTables(html)).toEqual([{
      subject: '국어',
      title: '요약하기',
      evalDate: '4월',
      questions: '서술형',
      criteria: '서술형: 핵심 내용을 정확히 요약함\n서술형: 요약이 일부 부족함',
      items: ['서술형: 핵심 내용을 정확히 요약함', '서술형: 요약이 일부 부족함'],
    }]);
  });

  it('fills row and column spans', () => {
    const html = `<table>
      <tr><td>교과</td><td>평가과제</td><td>수준</td><td>평가기준</td></tr>
      <tr><td rowspan="2">수학</td><td rowspan="2">분수의 덧셈</td><td>상</td><td>통분하여 정확히 계산함</td></tr>
      <tr><td>하</td><td>도움을 받아 계산함</td></tr>
      <tr><td colspan="2">영역</td><td>상</td><td>x</td></tr>
    </table>`;
    const [draft] = parsePlanTables(html);
    expect(parsePlanTables(html)).toHaveLength(1);
    expect(draft?.subject).toBe('수학');
    // The criteria column is the last one here, so its rows carry no level label.
    expect(draft?.criteria).toBe('통분하여 정확히 계산함\n도움을 받아 계산함');
  });

  it('finds the subject column of a table without headers by its contents', () => {
    const html = `<table>
      <tr><td>1</td><td>국어</td><td>토론하며 의견 나누기</td><td>잘함: 근거를 들어 말함</td></tr>
      <tr><td>2</td><td>수학</td><td>도형의 넓이 구하기</td><td>보통: 공식을 적용함</td></tr>
    </table>`;
    const drafts = parsePlanTables(html);
    expect(drafts.map((d) => d.subject)).toEqual(['국어', '수학']);
  });
});

describe('a whole converted document', () => {
  it('reads several assessments of one text and keeps the first of two alike', () => {
    const text = [
      '평가명: 시 낭송하기', '과목: 국어', '평가일: 2026. 6. 20.', '채점 기준', '1. 발음', '2. 감정 표현',
      '평가명: 그래프 그리기', '과목: 수학', '채점 기준', '① 축 표시',
      '평가명: 시 낭송하기', '과목: 국어',
    ].join('\n');
    const drafts = parsePlanDocument(text, 'plan.hwp');
    expect(drafts.map((d) => [d.subject, d.title, d.evalDate, d.items])).toEqual([
      ['국어', '시 낭송하기', '2026-06-20', ['발음', '감정 표현']],
      ['수학', '그래프 그리기', '', ['축 표시']],
    ]);
  });

  it('reads one assessment from a text with a single heading and tables first when there are any', () => {
    expect(parsePlanDocument('과목: 영어\n평가 내용: 자기소개 말하기', 'x.odt')).toHaveLength(1);
    const withTable = '<p>안내</p><table><tr><th>과목</th><th>평가명</th></tr><tr><td>체육</td><td>줄넘기</td></tr></table>';
    expect(parsePlanDocument(withTable, 'x.hwp').map((d) => d.title)).toEqual(['줄넘기']);
    const emptyTable = '<table><tr><td></td></tr></table><p>과목: 음악</p>';
    expect(parsePlanDocument(emptyTable, 'x.hwp').map((d) => d.subject)).toEqual(['음악']);
  });
});

describe('tables the converter writes in Markdown', () => {
  const plan = [
    '# 2026 학년도 3 학년 수행평가 계획',
    '',
    '| 교과 | 평가과제 | 평가방법 | 평가기준 | 시기 |',
    '| --- | --- | --- | --- | --- |',
    '| 국어 | 요약하기 | 서술형 | 핵심 내용을 요약함 | 6 월 |',
    '| 국어 | 요약하기 | 서술형 | 맞춤법이 바름<br>띄어쓰기도 바름 | 7 월 |',
    '| 과학 | 실험 보고서 | 보고서 | 가설과 결과가 맞음 | 9 월 |',
    '',
    '끝.',
  ].join('\n');

  it('reads each table as an HTML table, the header row as header cells', () => {
    expect(markdownTables(plan)).toBe(
      '<table><tr><th>교과</th><th>평가과제</th><th>평가방법</th><th>평가기준</th><th>시기</th></tr>' +
        '<tr><td>국어</td><td>요약하기</td><td>서술형</td><td>핵심 내용을 요약함</td><td>6 월</td></tr>' +
        '<tr><td>국어</td><td>요약하기</td><td>서술형</td><td>맞춤법이 바름<br>띄어쓰기도 바름</td><td>7 월</td></tr>' +
        '<tr><td>과학</td><td>실험 보고서</td><td>보고서</td><td>가설과 결과가 맞음</td><td>9 월</td></tr></table>',
    );
  });

  it.each([
    ['no table', '과목: 국어\n| 홀로 선 줄 |', ''],
    ['cell text stays text', '| 과목 | 평가명 |\n|:---|---:|\n| 국어 | <img src=x onerror=alert(1)> a\\|b |',
      '<table><tr><th>과목</th><th>평가명</th></tr><tr><td>국어</td><td>&lt;img src=x onerror=alert(1)&gt; a|b</td></tr></table>'],
    ['a first row that names no column is a row', '| 국어 | 요약 |\n| --- | --- |\n| 과학 | 실험 |',
      '<table><tr><td>국어</td><td>요약</td></tr><tr><td>과학</td><td>실험</td></tr></table>'],
  ])('%s', (_, text, html) => {
    expect(markdownTables(text)).toBe(html);
  });

  it('recognises the assessments of a Markdown table', () => {
    expect(parsePlanDocument(plan, 'plan.docx').map((d) => [d.subject, d.title, d.evalDate, d.items])).toEqual([
      ['국어', '요약하기', '6 월', ['서술형: 핵심 내용을 요약함', '서술형: 맞춤법이 바름', '띄어쓰기도 바름']],
      ['과학', '실험 보고서', '9 월', ['보고서: 가설과 결과가 맞음']],
    ]);
  });
});

describe('question sheets', () => {
  it.each([
    ['문제 1\n다음 글을 읽고 답하시오.\n문제 2\n주제를 쓰시오.', ['문제 1\n다음 글을 읽고 답하시오.', '문제 2\n주제를 쓰시오.']],
    ['안내문만 있는 긴 글입니다.\n둘째 줄', ['안내문만 있는 긴 글입니다.\n둘째 줄']],
    ['제1문 가나다라마바\n【문제 2】 사아자차카타', ['제1문 가나다라마바', '【문제 2】 사아자차카타']],
    ['1. 짧음\n2) 두 번째 문항입니다', ['2) 두 번째 문항입니다']],
  ])('%j', (text, sheets) => {
    expect(splitQuestionSheets(text)).toEqual(sheets);
  });
});

describe('reading a chosen file', () => {
  it('gives the bytes after the data address prefix', async () => {
    expect(await readFileAsBase64(new Blob(['한글'], { type: 'text/plain' }))).toBe(btoa(String.fromCharCode(...new TextEncoder().encode('한글'))));
  });
});
