import { describe, expect, it } from 'vitest';
import {
  answerFor, applyAnswer, blocksJson, cleanValue, documentText, editorBlocks, fieldBlock, fieldsOfBody, fillPrompt,
  insertBlock, isHwpName, knowledgeBlock, knowledgeQuery, koreanDateTime, mergeBlanks, moveBlock, paletteBlock,
  parseAiAnswer, parseExtractAnswer, parseHandOff, parseKnowledge, parseResults, parseSaveAnswer, parseTemplates,
  previewParts, removeBlock, schemaCount, textBlock, textRows, updateBlock, valuesJson, withoutHwpExtension,
  worthSearching, type Block, type TemplateField,
} from './templateDoc.ts';

const shape = (blocks: readonly Block[]) =>
  blocks.map((block) => (block.kind === 'text' ? `T:${block.text}` : `F:${block.label}:${block.ftype}`));

describe('block editor', () => {
  it('reads stored bodies, keeps the kinds it knows and starts an empty body with one text line', () => {
    const blocks = editorBlocks('[{"kind":"text","text":"성명: "},{"kind":"field","label":"이름","ftype":"text"},{"kind":"field","label":"날짜"},{"kind":"image"},3]');
    expect(shape(blocks)).toEqual(['T:성명: ', 'F:이름:text', 'F:날짜:text']);
    expect(new Set(blocks.map((block) => block.key)).size).toBe(3);
    for (const empty of ['[]', 'not json', null, [{ kind: 'x' }]]) expect(shape(editorBlocks(empty))).toEqual(['T:']);
  });

  it('stores blocks without empty members and without the row keys', () => {
    const json = blocksJson([textBlock('가정통신문'), textBlock(''), fieldBlock('인원', 'number'), fieldBlock('', 'date')]);
    expect(JSON.parse(json)).toEqual([
      { kind: 'text', text: '가정통신문' },
      { kind: 'text' },
      { kind: 'field', label: '인원', ftype: 'number' },
      { kind: 'field', ftype: 'date' },
    ]);
  });

  it.each([
    [[], 'date', '날짜1'],
    [[fieldBlock('이름', 'text'), textBlock('x'), fieldBlock('날짜1', 'date')], 'date', '날짜3'],
    [[textBlock('a')], 'longtext', '장문1'],
    [[fieldBlock('a', 'text')], 'checkbox', '체크2'],
  ] as const)('a palette blank after %j of type %s is named %s', (blocks, type, label) => {
    const block = paletteBlock(blocks, type);
    expect([block.kind, block.label, block.ftype]).toEqual(['field', label, type]);
  });

  it('inserts, updates, removes and moves rows by key', () => {
    const [a, b, c] = [textBlock('a'), textBlock('b'), fieldBlock('c', 'text')];
    let blocks = insertBlock([a, c], b, 1);
    expect(shape(blocks)).toEqual(['T:a', 'T:b', 'F:c:text']);
    expect(shape(insertBlock(blocks, textBlock('z'), 99))).toEqual(['T:a', 'T:b', 'F:c:text', 'T:z']);
    blocks = updateBlock(blocks, c.key, { ftype: 'date', label: '기간' });
    expect(shape(blocks)).toEqual(['T:a', 'T:b', 'F:기간:date']);
    expect(shape(moveBlock(blocks, c.key, a.key))).toEqual(['F:기간:date', 'T:a', 'T:b']);
    expect(shape(moveBlock(blocks, a.key, null))).toEqual(['T:b', 'F:기간:date', 'T:a']);
    expect(shape(moveBlock(blocks, a.key, a.key))).toEqual(shape(blocks));
    expect(shape(moveBlock(blocks, 'gone', a.key))).toEqual(shape(blocks));
    expect(shape(removeBlock(blocks, b.key))).toEqual(['T:a', 'F:기간:date']);
  });

  it('lists each label once as a field and writes the body as text', () => {
    const blocks = [textBlock('신청서'), fieldBlock('이름', 'text'), textBlock('보호자'), fieldBlock('이름', 'date'), fieldBlock('기간', 'date')];
    expect(fieldsOfBody(blocks)).toEqual([
      { type: 'text', label: '이름', order: 0 },
      { type: 'date', label: '기간', order: 1 },
    ]);
    expect(documentText(blocks)).toBe('신청서\n[이름]\n보호자\n[이름]\n[기간]');
    expect(textRows('')).toBe(1);
    expect(textRows('a\nb\n')).toBe(3);
  });
});

describe('library answers', () => {
  it('reads templates, results and the save answer with its similar templates', () => {
    const list = parseTemplates(JSON.stringify([
      { id: 't1', title: '현장체험학습 신청서', source_filename: 'a.hwpx', schema_json: '[{"type":"date","label":"기간","order":0},{"type":"x","label":"이름","order":1}]', version: 2, school_synced: true, updated_at: '2026-03-02T09:05:00+09:00' },
      { title: 'no id' },
    ]));
    expect(list).toHaveLength(1);
    expect(list[0]).toMatchObject({ id: 't1', version: 2, schoolSynced: true, sourceFilename: 'a.hwpx', bodyJson: '' });
    expect(list[0] && schemaCount(list[0])).toBe(2);
    expect(parseTemplates(null)).toEqual([]);

    expect(parseResults([{ id: 'r1', title: '신청서 (3월 2일)', source_filename: 'a.hwpx', file_path: '/x/r1.hwpx', created_at: '2026-03-02T09:05:00+09:00' }, {}])).toEqual([
      { id: 'r1', title: '신청서 (3월 2일)', sourceFilename: 'a.hwpx', filePath: '/x/r1.hwpx', createdAt: '2026-03-02T09:05:00+09:00' },
    ]);

    const saved = parseSaveAnswer({ template: { id: 'n1', title: '현장체험학습', version: 1 }, similar_to_purge: [{ id: 't1', title: '현장체험학습 신청서', version: 3 }] });
    expect(saved.template?.id).toBe('n1');
    expect(saved.similar.map((entry) => [entry.id, entry.version])).toEqual([['t1', 3]]);
    expect(parseSaveAnswer('{"template":{"id":"n1"},"similar_to_purge":null}').similar).toEqual([]);
  });

  it('reads a recognition answer; a missing body becomes one empty text line', () => {
    const answer = parseExtractAnswer({
      success: true,
      fields: [{ type: 'number', label: '학년', order: 0 }],
      blocks: [{ kind: 'text', text: '학년: ' }, { kind: 'field', label: '학년', ftype: 'number' }],
      source_path: '/t/abc_a.hwpx',
      pages: null,
    });
    expect(answer).toMatchObject({ success: true, sourcePath: '/t/abc_a.hwpx', pages: [], error: '' });
    expect(shape(answer.blocks)).toEqual(['T:학년: ', 'F:학년:number']);
    expect(shape(parseExtractAnswer({ success: true, blocks: [] }).blocks)).toEqual(['T:']);
    expect(parseExtractAnswer({ success: false, error: '데이터 디코딩 실패' })).toMatchObject({ success: false, error: '데이터 디코딩 실패' });
    expect(parseExtractAnswer('garbage').success).toBe(false);
  });
});

describe('file names and times', () => {
  it.each([
    ['신청서.hwp', true, '신청서'],
    ['신청서.HWPX', true, '신청서'],
    ['a.hwp.hwpx', true, 'a.hwp'],
    ['신청서.pdf', false, '신청서.pdf'],
    ['hwp', false, 'hwp'],
  ])('%s: a form %s, titled %s', (name, form, title) => {
    expect(isHwpName(name)).toBe(form);
    expect(withoutHwpExtension(name)).toBe(title);
  });

  it('shows times in Korean with a two-digit hour and minute, and unreadable times as they are', () => {
    const shown = koreanDateTime('2026-03-02T09:05:00');
    expect(shown).toMatch(/2026년 3월 2일/);
    expect(shown).toMatch(/09:05/);
    expect(koreanDateTime('어제')).toBe('어제');
  });

  it.each([
    [{ name: '신청서.hwpx', base64: 'UEsD' }, { name: '신청서.hwpx', base64: 'UEsD' }],
    [{ fileName: 'a.hwp', data: 'AA==' }, { name: 'a.hwp', base64: 'AA==' }],
    [{ name: 'a.hwp', base64: '' }, null],
    [undefined, null],
    ['a.hwp', null],
  ])('a hand-off %j reads as %j', (value, expected) => {
    expect(parseHandOff(value)).toEqual(expected);
  });
});

describe('fill view', () => {
  it.each([
    ['fresh keys only', ['이름', '날짜'], [], [['이름', ''], ['날짜', '']]],
    ['typed values kept for keys still there', ['이름', '날짜'], [['날짜', '2026-03-02']], [['이름', ''], ['날짜', '2026-03-02']]],
    ['a key both fresh and typed appears once', ['이름'], [['이름', '홍길동'], ['이름', '']], [['이름', '홍길동']]],
    ['gone keys kept only with a value', ['이름'], [['비고', '없음'], ['사유', ' ']], [['이름', ''], ['비고', '없음']]],
    ['fresh keys listed twice appear once', ['이름', '이름'], [], [['이름', '']]],
    ['earlier duplicates collapse', [], [['비고', 'a'], ['비고', 'b']], [['비고', 'a']]],
  ])('merging blanks: %s', (_, fresh, previous, expected) => {
    const merged = mergeBlanks(fresh, previous.map(([key, value]) => ({ key: key ?? '', value: value ?? '' })));
    expect(merged.map((blank) => [blank.key, blank.value])).toEqual(expected);
    expect(new Set(merged.map((blank) => blank.key)).size).toBe(merged.length);
  });

  it('previews values in place of the blanks and marks empty ones', () => {
    const blocks = [textBlock('성명: '), fieldBlock('이름', 'text'), fieldBlock('날짜', 'date')];
    expect(previewParts(blocks, [{ key: '이름', value: '홍길동' }])).toEqual([
      { kind: 'text', text: '성명: ' },
      { kind: 'value', text: '홍길동' },
      { kind: 'empty', text: '〔날짜〕' },
    ]);
    expect(JSON.parse(valuesJson([{ key: '이름', value: '홍길동' }, { key: '날짜', value: '' }]))).toEqual({ 이름: '홍길동', 날짜: '' });
  });
});

describe('generation', () => {
  const fields: TemplateField[] = [
    { type: 'text', label: '위원장', order: 0 },
    { type: 'date', label: '회의 일자', order: 1 },
  ];

  it('searches the knowledge base with the title and labels, and only with more than two characters', () => {
    expect(knowledgeQuery('  학년협의회 회의록', fields)).toBe('학년협의회 회의록 위원장 회의 일자');
    expect(knowledgeQuery('', [])).toBe('');
    expect([worthSearching('회의'), worthSearching('회의록'), worthSearching('ab')]).toEqual([false, true, false]);
    expect(parseKnowledge('[{"doc_title":"학업성적관리규정","display_text":"제3조 ...","score":1},"x"]')).toEqual([
      { title: '학업성적관리규정', text: '제3조 ...' },
    ]);
  });

  it('writes the knowledge block and the prompt', () => {
    expect(knowledgeBlock([])).toBe('');
    const knowledge = knowledgeBlock([{ title: '규정', text: '제1조' }, { title: '안내', text: '일정' }]);
    expect(knowledge).toBe(
      '\n[지식 저장소 참고 자료 — 반드시 참고할 것]\n\n--- 참고 1 (규정) ---\n제1조\n\n--- 참고 2 (안내) ---\n일정\n',
    );
    const prompt = fillPrompt('학년협의회 회의록', '회의록\n[위원장]', knowledge, fields);
    const lines = prompt.split('\n');
    expect(lines.slice(0, 4)).toEqual(['[문서 제목] 학년협의회 회의록', '[문서 본문 구조]', '회의록', '[위원장]']);
    expect(prompt).toContain(`[위원장]\n${knowledge}\n주어진 문서와 참고 자료를 바탕으로`);
    expect(prompt).toContain('작성 규칙:\n- **모든 누름틀을 빠짐없이 채우세요.');
    expect(prompt).toContain('반드시 순수 JSON만 출력하세요(가장 바깥 중괄호로 시작, markdown 금지).\n[작성할 누름틀 — 이 키를 그대로 사용]\n{\n  "위원장": "작성할 내용",\n  "회의 일자": "작성할 내용"\n}');
  });

  it.each([
    ['plain', '{"a":"1"}', { a: '1' }],
    ['fenced with a preamble', '결과입니다:\n```json\n{"a":"1","b":{"c":2}}\n```\n끝', { a: '1', b: { c: 2 } }],
    ['fence without braces', '```json\n[1]\n```', null],
    ['no JSON', '작성하지 못했습니다', null],
    ['braces in the wrong order', '} {', null],
  ])('reads an answer: %s', (_, answer, expected) => {
    expect(parseAiAnswer(answer)).toEqual(expected);
  });

  it.each([
    ['exact key', { 위원장: '홍길동' }, '위원장', '홍길동'],
    ['key without spaces', { 회의일자: '2026-06-12' }, '회의 일자', '2026-06-12'],
    ['answer key with spaces', { '회의  일 자': 'x' }, '회의일자', 'x'],
    ['key containing the label', { '위원장 이름': '김영희' }, '위원장', '김영희'],
    ['key inside the label', { 일자: '6월' }, '회의 일자', '6월'],
    ['nothing close', { 비고: '없음' }, '위원장', undefined],
  ])('finds a value by %s', (_, answer, label, value) => {
    expect(answerFor(answer, label)).toBe(value);
  });

  it('fills only the blanks the answer gives a value, counting them, and takes Markdown marks out', () => {
    const { blanks, matched } = applyAnswer(fields, [{ key: '위원장', value: '이전 값' }], { 위원장: '**홍길동** 교장', '회의 일자': '  ' });
    expect(matched).toBe(1);
    expect(blanks).toEqual([{ key: '위원장', value: '홍길동 교장' }]);
    expect(applyAnswer(fields, [], {}).matched).toBe(0);
  });

  it.each([
    ['**굵게** 시작', '굵게 시작'],
    ['# 제목\n- 하나\n* 둘', '제목\n· 하나\n· 둘'],
    ['~~취소~~ `코드` [링크](http://x)', '취소 코드 링크'],
    ['snake_case_name 그대로', 'snake_case_name 그대로'],
    [12, '12'],
    [{ a: 1 }, '{"a":1}'],
    [null, ''],
  ])('cleans %j to %j', (value, cleaned) => {
    expect(cleanValue(value)).toBe(cleaned);
  });
});
