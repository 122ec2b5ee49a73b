import { describe, expect, it } from 'vitest';
import {
  documentDescription, documentPreview, documentPrompt, documentSteps, documentTodoTitle, entryKey, findDocument,
  mergeTodos, pageCount, pageOf, parseChecklist, parseDocumentAnswer, parseKnowledge, parseTodos, progressOf,
  pruneSelection, serverItemPath, serverListPath, shortDue, splitBySource, splitDescription, type DocumentAnswer,
} from './todo.ts';

const answer = (extra: Partial<DocumentAnswer> = {}): DocumentAnswer => ({ title: '', summary: '', tasks: [], due: '', place: '', ...extra });

describe('list', () => {
  it('reads local items with their checklist and server items without one, server first', () => {
    const local = parseTodos([
      { id: 'l1', title: '보고서', description: '', scope: 'personal', priority: 0, is_completed: true, created_at: '', checklist: '[{"text":"초안","done":true},{"text":"결재"}]' },
      { id: '', title: 'id 없는 항목' },
      'not an item',
    ], 'local');
    const server = parseTodos([{ id: 's1', title: '안전점검', scope: 'school', checklist: '[{"text":"x"}]' }], 'server');
    const list = mergeTodos(server, local);
    expect(list.map((entry) => [entry.source, entry.id])).toEqual([['server', 's1'], ['local', 'l1']]);
    expect(list[0]).toMatchObject({ description: '', priority: 0, isCompleted: false, checklist: [] });
    expect(list[1]?.checklist).toEqual([{ text: '초안', done: true }, { text: '결재', done: false }]);
    expect(parseTodos(null, 'local')).toEqual([]);
    expect(parseTodos({ items: [] }, 'server')).toEqual([]);
  });

  it.each([['[]', []], ['not json', []], ['{"text":"a"}', []], [[{ text: 'a', done: true }], [{ text: 'a', done: true }]]])(
    'reads the checklist %j', (value, steps) => {
      expect(parseChecklist(value)).toEqual(steps);
    });

  it.each([
    [0, 1, 0], [10, 1, 10], [11, 2, 1], [25, 3, 5],
  ])('pages %i entries into %i pages, the last holding %i', (total, pages, onLast) => {
    const list = Array.from({ length: total }, (_, i) => i);
    expect(pageCount(total)).toBe(pages);
    expect(pageOf(list, pages)).toHaveLength(onLast);
    expect(pageOf(list, pages + 3)).toEqual(pageOf(list, pages));
  });

  it('drops selected entries that left the list, keeping server and local ids apart', () => {
    const list = mergeTodos(parseTodos([{ id: 'x' }], 'server'), parseTodos([{ id: 'y' }], 'local'));
    const kept = pruneSelection(new Set(['server:x', 'local:x', 'local:y', 'local:gone']), list);
    expect([...kept]).toEqual(['server:x', 'local:y']);
    expect(splitBySource(['server:x', 'local:y', 'local:gone'], list)).toEqual({ local: ['y'], server: ['x'] });
    expect(entryKey(list[0] ?? { source: 'local', id: '' })).toBe('server:x');
  });

  it.each([
    [[], null],
    [[{ text: 'a', done: true }, { text: 'b', done: false }, { text: 'c', done: false }], { done: 1, total: 3, percent: 33 }],
    [[{ text: 'a', done: true }, { text: 'b', done: true }], { done: 2, total: 2, percent: 100 }],
  ])('progress of %j', (steps, progress) => {
    expect(progressOf(steps)).toEqual(progress);
  });

  it('percent-encodes server ids into the plug-in paths', () => {
    expect(serverItemPath('a/../b?c', '/toggle')).toBe('/api/plugins/todo/a%2F..%2Fb%3Fc/toggle');
    expect(serverItemPath('srv-1')).toBe('/api/plugins/todo/srv-1');
    expect(serverListPath('school', 'active')).toBe('/api/plugins/todo/?scope=school&status=active');
  });
});

describe('description', () => {
  it.each([
    ['요약입니다.\n\n[관련문서] 안전교육 계획', '요약입니다.', '안전교육 계획'],
    ['요약\n[관련문서]   공문  ', '요약', '공문'],
    ['[관련문서] 공문', '', '공문'],
    ['추출된 설명만 있음', '추출된 설명만 있음', ''],
    ['요약\n[관련문서]  ', '요약\n[관련문서]', ''],
    ['[관련문서] 가\n둘째 줄', '[관련문서] 가\n둘째 줄', ''],
  ])('%j', (description, summary, documentTitle) => {
    expect(splitDescription(description)).toEqual({ summary, documentTitle });
  });
});

describe('document to to-do', () => {
  it('prompts with the fixed lines and the document last', () => {
    const lines = documentPrompt('본문').split('\n');
    expect(lines).toHaveLength(10);
    expect(lines[1]).toBe('{');
    expect(lines[6]).toBe('  "place": "장소 (없으면 빈 문자열)"');
    expect(lines[8]).toBe('[문서]');
    expect(lines[9]).toBe('본문');
  });

  it('reads the JSON object out of text around it', () => {
    expect(parseDocumentAnswer('네, 결과입니다: {"title":"안전교육","tasks":["계획 수립"," ",3],"due":"2026-03-05"} 감사합니다')).toEqual(
      { title: '안전교육', summary: '', tasks: ['계획 수립', ' '], due: '2026-03-05', place: '' });
    expect(parseDocumentAnswer('} 거꾸로 {')).toBeNull();
    expect(parseDocumentAnswer('{깨진 JSON}')).toBeNull();
    expect(parseDocumentAnswer('JSON 없음')).toBeNull();
  });

  it.each([['2026-03-05', '3/5'], ['2026-11-30T09:00', '11/30'], [' 2026-3-5 ', '3/5'], ['3월 5일', '3월 5일'], ['', '']])(
    'due %j → %j', (due, short) => {
      expect(shortDue(due)).toBe(short);
    });

  it.each([
    ['due and place', answer({ title: '안전교육 계획 제출', due: '2026-11-30', place: ' 강당 ' }), '', '[제출 11/30 · 강당] 안전교육 계획 제출'],
    ['a leading tag and runs of blanks', answer({ title: ' [긴급]  학부모   상담 주간 ' }), '', '학부모 상담 주간'],
    ['the document title when the answer has none', answer({ place: '교무실' }), '현장체험학습 안내', '[교무실] 현장체험학습 안내'],
    ['nothing at all', answer(), ' ', '문서 업무'],
    ['35 characters', answer({ title: '가'.repeat(28) + ' 나다라마바사' }), '', `${'가'.repeat(28)}…`],
    ['only due', answer({ title: '보고', due: '내일까지' }), '', '[제출 내일까지] 보고'],
  ])('title: %s', (_name, given, documentTitle, title) => {
    expect(documentTodoTitle(given, documentTitle)).toBe(title);
  });

  it('keeps the non-blank tasks as steps and names the document under the summary', () => {
    const given = answer({ summary: ' 요약 두 문장. ', tasks: ['하나', ' ', '둘'] });
    expect(documentSteps(given)).toEqual([{ text: '하나', done: false }, { text: '둘', done: false }]);
    expect(documentDescription(given, '공문')).toBe('요약 두 문장.\n\n[관련문서] 공문');
    expect(documentDescription(given, '')).toBe('요약 두 문장.');
    expect(splitDescription(documentDescription(given, '공문'))).toEqual({ summary: '요약 두 문장.', documentTitle: '공문' });
  });

  it('lists mirrored documents and finds one by its title', () => {
    const docs = parseKnowledge([{ id: 'd1', title: '  현장체험학습   안내 ', markdown_content: '# 안내\n\n내용', original_filename: 'a.hwp', file_url: '/f/a' }, 3]);
    expect(docs).toHaveLength(1);
    expect(findDocument(docs, '현장체험학습 안내')?.id).toBe('d1');
    expect(findDocument(docs, '다른 문서')).toBeUndefined();
    expect(documentPreview(`# 안내\n\n${'가'.repeat(80)}`)).toBe(`# 안내 ${'가'.repeat(55)}`);
  });
});
