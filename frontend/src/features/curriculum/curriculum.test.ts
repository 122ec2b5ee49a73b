import { describe, expect, it } from 'vitest';
import {
  canGenerate, checkForSave, CURRICULUM_SUBJECTS, EMPTY_FORM, evaluationsOf, formFromGrading, formWithAnswer,
  gradeForScore, gradingResultOf, keywordsOf, sentencePrompt, splitAiAnswer, storedFeedback, storedParts,
  subjectOptions, type EvalForm, type WriteMode,
} from './curriculum.ts';

const form = (changes: Partial<EvalForm>): EvalForm => ({ ...EMPTY_FORM, ...changes });

describe('subjects by school', () => {
  it.each([
    ['마로초등학교', 1, '바른 생활', 8],
    ['마로초등학교', 2, '안전한 생활', 8],
    ['마로초등학교', 3, '영어', 11],
    ['마로초등학교', 4, '창의적 체험활동', 11],
    ['마로초등학교', 5, '실과', 12],
    ['마로초등학교', 0, '실과', 12],
    ['마로중학교', 2, '기가', 14],
    ['마로고등학교', 1, '제2외국어/한문', 12],
    ['마로학교', 1, '기술·가정', 13],
    ['', 0, '정보', 13],
  ])('%s grade %i offers %s among %i subjects starting with 국어', (school, grade, subject, count) => {
    const list = CURRICULUM_SUBJECTS(school, grade);
    expect(list).toContain(subject);
    expect(list).toHaveLength(count);
    expect(list[0]).toBe('국어');
    expect(list.at(-1)).toBe('기타');
  });

  it('an elementary name wins over the other words, and an imported subject stays choosable', () => {
    expect(CURRICULUM_SUBJECTS('초등중학교', 5)).toContain('실과');
    expect(subjectOptions(['국어', '수학'], '통합교과')).toEqual(['국어', '수학', '통합교과']);
    expect(subjectOptions(['국어', '수학'], '수학')).toEqual(['국어', '수학']);
  });
});

describe('stored feedback', () => {
  const filled = form({ memo: '  줄글 메모함.  ', achievement: ' 성취 잘함 ', feedback: ' 발표 우수함 ' });
  it.each<[WriteMode, EvalForm, string]>([
    ['blend', filled, '줄글 메모함.'],
    ['separate', filled, '[성취수준] 성취 잘함 [특이사항] 발표 우수함'],
    ['separate', form({ achievement: '', feedback: '피드백만' }), '[성취수준]  [특이사항] 피드백만'],
    ['blend', form({ memo: '   ' }), ''],
  ])('%s mode stores %#', (mode, given, stored) => {
    expect(storedFeedback(given, mode)).toBe(stored);
  });

  it.each([
    ['[성취수준] 성취 잘함 [특이사항] 발표 우수함', { achievement: '성취 잘함', remarks: '발표 우수함' }],
    ['[성취수준]  [특이사항] 피드백만', { achievement: '', remarks: '피드백만' }],
    ['[성취수준] 여러\n줄 [특이사항] 끝\n줄', { achievement: '여러\n줄', remarks: '끝\n줄' }],
    ['줄글 메모함.', null],
    ['[성취수준]만 있음', null],
    ['[특이사항]만 있음', null],
  ])('a stored %j lists as %j', (stored, parts) => {
    expect(storedParts(stored)).toEqual(parts);
  });

  it('a record saved in the separate mode reads back as its two parts', () => {
    const given = form({ achievement: '비유 표현을 이해함', feedback: '시를 낭송함' });
    expect(storedParts(storedFeedback(given, 'separate'))).toEqual({ achievement: '비유 표현을 이해함', remarks: '시를 낭송함' });
    expect(storedParts(storedFeedback(form({ memo: '[성취수준] 없이 쓴 줄글' }), 'blend'))).toBeNull();
  });
});

describe('the model answer', () => {
  it.each([
    ['[성취수준] 성취기준을 이해함.\n[특이사항] 발표가 돋보임.', '성취기준을 이해함.', '발표가 돋보임.'],
    ['[특이사항] 발표가 돋보임.', '교과 성취기준을 성실히 이수함.', '발표가 돋보임.'],
    ['[성취수준] 성취기준을 이해함.', '성취기준을 이해함.', '성취기준을 이해함.'],
    ['그냥 문장으로 답함.', '교과 성취기준을 성실히 이수함.', '그냥 문장으로 답함.'],
    ['[성취수준]   \n[특이사항] 발표함.', '교과 성취기준을 성실히 이수함.', '발표함.'],
    ['[성취수준] 이해함. [특이사항]   ', '이해함.', '이해함.'],
  ])('%j splits into its parts', (answer, achievement, remarks) => {
    expect(splitAiAnswer(answer)).toEqual({ achievement, remarks });
  });

  it('fills the memo in the blend mode and the two parts in the separate mode', () => {
    const start = form({ memo: '키워드', achievement: 'a', feedback: 'b', title: '시 감상' });
    expect(formWithAnswer(start, 'blend', '  시를 감상함.  \n')).toEqual({ ...start, memo: '시를 감상함.' });
    expect(formWithAnswer(start, 'separate', '[특이사항] 낭송함.')).toEqual({
      ...start, achievement: '교과 성취기준을 성실히 이수함.', feedback: '낭송함.',
    });
  });

  it('sends the key words of the mode in a prompt of that mode', () => {
    const given = form({ memo: ' 비유, 낭송 ', achievement: '비유', feedback: '낭송' });
    expect(keywordsOf(given, 'blend')).toBe('비유, 낭송');
    expect(keywordsOf(given, 'separate')).toBe('성취수준 키워드: 비유, 특이사항 키워드: 낭송');
    expect(keywordsOf(form({ memo: '  ' }), 'blend')).toBe('');

    const separate = sentencePrompt('separate', '국어', '시 감상', '성취수준 키워드: 비유, 특이사항 키워드: 낭송').split('\n');
    expect(separate[0]).toContain('성취수준(과목별 성취기준 이수 상황 명)과 특이사항/피드백을 명확히 분리하여 평어 형태로 작성해주세요.');
    expect(separate.slice(1, 6)).toEqual(['', '[입력 정보]', '- 과목: 국어', '- 주제: 시 감상', '- 키워드(단어): 성취수준 키워드: 비유, 특이사항 키워드: 낭송']);
    expect(separate.filter((line) => line.startsWith('[성취수준] <') || line.startsWith('[특이사항] <'))).toHaveLength(2);
    expect(separate.slice(-2)).toEqual(['', '[생성 결과]:']);

    const blend = sentencePrompt('blend', '국어', '시 감상', '비유').split('\n');
    expect(blend[0]).toMatch(/교과학습발달상황\(과세특 또는 수행평가 기록\)에 들어갈 만한 자연스러운 평어 문장으로 바꿔주세요\.$/);
    expect(blend).toContain('3. 글머리 기호, 부연 설명 없이 오직 완성된 1~2문장만 한 줄로 출력하세요.');
    expect(blend.slice(-2)).toEqual(['', '[생성된 문장]:']);
  });

  it.each<[WriteMode, Partial<EvalForm>, boolean, boolean]>([
    ['separate', {}, false, false],
    ['separate', { achievement: '  ' , feedback: ' ' }, false, false],
    ['separate', { achievement: '비유' }, false, true],
    ['separate', { feedback: '낭송' }, false, true],
    ['separate', { feedback: '낭송' }, true, false],
    ['separate', { memo: '메모만' }, false, false],
    ['blend', {}, false, false],
    ['blend', { memo: ' ' }, false, false],
    ['blend', { memo: '비유' }, false, true],
    ['blend', { memo: '비유' }, true, false],
    ['blend', { achievement: '비유' }, false, false],
  ])('the button in the %s mode with %j (running %s) is usable: %s', (mode, changes, running, usable) => {
    expect(canGenerate(form(changes), mode, running)).toBe(usable);
  });
});

describe('import from the automatic grading', () => {
  const kept = (entry: unknown) => JSON.stringify({ 'st-1': entry, 'st-2': { subject: '수학', score: '50' } });

  it.each([
    ['92', '상'],
    ['90', '상'],
    ['89', '중'],
    ['70', '중'],
    ['69', '하'],
    ['0', '하'],
  ])('a score of %s gives %s', (score, grade) => {
    expect(gradeForScore(Number(score))).toBe(grade);
    const result = gradingResultOf(kept({ subject: '국어', title: '요약', score, feedback: '잘함.', items: [] }), 'st-1');
    expect(result).not.toBeNull();
    if (result !== null) expect(formFromGrading(EMPTY_FORM, result).grade).toBe(grade);
  });

  it('fills subject, title, score, memo and the items as the achievement part', () => {
    const stored = kept({
      subject: '국어', title: '글을 읽고 요약하기 수행평가', score: 89, feedback: ' 핵심을 잘 요약함. ',
      criteria: '1. 주제 파악 능력 (40%)', items: ['1. 주제 파악 능력 (40%)', '2. 문장의 자연스러운 연결 (30%)', { name: '맞춤법' }, ''],
      at: '2026-06-20T09:00:00Z',
    });
    const result = gradingResultOf(stored, 'st-1');
    expect(result).toEqual({
      subject: '국어', title: '글을 읽고 요약하기 수행평가', score: '89', feedback: '핵심을 잘 요약함.',
      items: ['1. 주제 파악 능력 (40%)', '2. 문장의 자연스러운 연결 (30%)', '맞춤법'],
    });
    if (result === null) return;
    expect(formFromGrading(form({ subject: '수학', memo: '이전' }), result)).toEqual({
      subject: '국어', title: '글을 읽고 요약하기 수행평가', score: '89', grade: '중', memo: '핵심을 잘 요약함.',
      achievement: '평가 항목: 1. 주제 파악 능력 (40%), 2. 문장의 자연스러운 연결 (30%), 맞춤법', feedback: '',
    });
  });

  it('keeps what the result lacks, and makes up no grade without a score', () => {
    const before = form({ subject: '과학', title: '실험', score: '75', grade: '중', memo: '메모', achievement: '성취' });
    const result = gradingResultOf(kept({ feedback: '' }), 'st-1');
    expect(result).not.toBeNull();
    if (result !== null) expect(formFromGrading(before, result)).toEqual(before);
    const noScore = gradingResultOf(kept({ subject: '국어', score: 'abc' }), 'st-1');
    if (noScore !== null) expect(formFromGrading(before, noScore)).toEqual({ ...before, subject: '국어', score: 'abc' });
  });

  it.each([
    ['no store', null],
    ['not JSON', '{grading'],
    ['a list', '[]'],
    ['another student only', JSON.stringify({ 'st-9': { subject: '국어' } })],
    ['a text entry', JSON.stringify({ 'st-1': '국어' })],
  ])('finds no result with %s', (_, store) => {
    expect(gradingResultOf(store, 'st-1')).toBeNull();
  });
});

describe('saving and listing', () => {
  it.each([
    [{ title: ' 시 감상 ', score: '88' }, { ok: true, title: '시 감상', score: 88 }],
    [{ title: '시 감상', score: '0' }, { ok: true, title: '시 감상', score: 0 }],
    [{ title: '시 감상', score: '87.6' }, { ok: true, title: '시 감상', score: 88 }],
    [{ title: '   ', score: '88' }, { ok: false, message: '평가명과 점수를 입력해주세요.' }],
    [{ title: '시 감상', score: '' }, { ok: false, message: '평가명과 점수를 입력해주세요.' }],
    [{ title: '시 감상', score: 'abc' }, { ok: false, message: '평가명과 점수를 입력해주세요.' }],
  ])('%j saves as %j', (changes, expected) => {
    expect(checkForSave(form(changes))).toEqual(expected);
  });

  it("keeps the chosen student's evaluations in the store's order", () => {
    const stored = JSON.stringify([
      { id: 'e3', student_id: 'st-1', subject: '국어', evaluation_type: '시 감상', score: 95, grade: '상', period: '', feedback: 'b', created_at: '2026-06-21T09:00:00Z' },
      { id: 'e2', student_id: 'st-2', subject: '국어', evaluation_type: '요약', score: 80, grade: '', period: '', feedback: 'x', created_at: '2026-06-20T09:00:00Z' },
      { id: 'e1', student_id: 'st-1', subject: '수학', evaluation_type: '계산', score: 60, grade: '하', period: '', feedback: 'a', created_at: '2026-06-19T09:00:00Z' },
    ]);
    expect(evaluationsOf(stored, 'st-1').map((row) => [row.id, row.title, row.score, row.grade])).toEqual([
      ['e3', '시 감상', 95, '상'],
      ['e1', '계산', 60, '하'],
    ]);
    expect(evaluationsOf(null, 'st-1')).toEqual([]);
  });
});
