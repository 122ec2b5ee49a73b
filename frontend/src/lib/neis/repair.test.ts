import { describe, expect, it, vi } from 'vitest';
import { countNeisBytes } from './neisCheck.ts';
import {
  cleanDraft, generateAndRepair, localRepair, nominalize, repairDraft, scoreDraft, shorteningTarget, truncateToBytes,
} from './repair.ts';

describe('nominalize', () => {
  it.each([
    ['', ''], ['친구예요.', '친구임'], ['열심히 해요', '열심히 함'], ['잘 돼요', '잘 됨'], ['재능이 있어요', '재능이 있음'],
    ['먹어요', '먹음'], ['좋습니다.', '좋음'], ['참여합니다.', '참여함'], ['인정됩니다', '인정됨'], ['읽는다', '읽음'],
    ['모범이다', '모범임'], ['관심이 있다', '관심이 있음'], ['발표한다.', '발표함'], ['성장이 보인다', '성장이 보임'],
    ['길을 만들다', '길을 만듦'], ['노력했다.', '노력했음'], ['성실함.', '성실함'],
  ])('%j → %j', (sentence, nominal) => {
    expect(nominalize(sentence)).toBe(nominal);
  });
});

describe('cleanDraft', () => {
  it.each([
    ['학생은 수업에 성실히 참여합니다.', '', '수업에 성실히 참여함.'],
    ['## 행동특성 및 종합의견\n1. 친구를 잘 도움.\n2. 책임감이 강함.', '', '친구를 잘 도움. 책임감이 강함.'],
    ['김민수는 친구를 잘 도움.', '김민수', '친구를 잘 도움.'],
    ['**종합**: 3번 김민수의 발표가 뛰어남.', '', '발표가 뛰어남.'],
    ['다음과 같습니다. 그는 배려심이 깊다.', '', '배려심이 깊음.'],
    ['  \r\n ', '', ''],
  ])('%j', (raw, name, cleaned) => {
    expect(cleanDraft(raw, name)).toBe(cleaned);
  });
});

describe('scoreDraft and local repair', () => {
  it.each([
    ['', Number.MAX_SAFE_INTEGER],
    ['수업에 성실히 참여함.', 0],
    ['성실합니다. 착함.', 50],
    ['漢字를 씀. 착함.', 100],
    ['토익 공부를 함.', 100],
  ])('score of %j is %i', (text, score) => {
    expect(scoreDraft('behavior', text, false, null).score).toBe(score);
  });

  it('allows Chinese characters for a subject of that language', () => {
    expect(scoreDraft('subject', '漢字를 익힘.', true, null).score).toBe(0);
    expect(localRepair('subject', '漢字를 익힘.', true, null).text).toBe('漢字를 익힘.');
  });

  it('keeps whole sentences up to the limit', () => {
    const sentence = `${'가'.repeat(99)}함.`; // 301 bytes
    const { text, metrics } = localRepair('behavior', [sentence, sentence, sentence, sentence].join(' '), false, '중');
    expect(countNeisBytes(text)).toBeLessThanOrEqual(900);
    expect(metrics).toMatchObject({ sentencesBefore: 4, sentencesAfter: 2, droppedByteLimit: 2, damaged: true });
  });

  it('hard-truncates a single over-long sentence', () => {
    const { text, metrics } = localRepair('behavior', `${'가'.repeat(400)}함.`, false, '중');
    expect(countNeisBytes(text)).toBe(900);
    expect(metrics.hardTruncatedBytes).toBe(304);
  });

  it('drops forbidden and foreign sentences and rewrites endings', () => {
    const { text, metrics } = localRepair('behavior', '토익 점수가 높음. 漢字. 성실합니다.', false, null);
    expect(text).toBe('성실함.');
    expect(metrics).toMatchObject({ droppedForbidden: 1, droppedForeign: 1, endingsRewritten: 1 });
  });

  it.each([
    ['가나', 6, '가나'], ['가나', 5, '가'], ['a\nb', 3, 'a'], ['a\nb', 4, 'a\nb'],
  ])('truncate %j to %i bytes', (text, limit, cut) => {
    expect(truncateToBytes(text, limit)).toBe(cut);
  });

  it.each([[900, 290], [150, 80], [1500, 490]])('shortening target for %i bytes is %i', (limit, target) => {
    expect(shorteningTarget(limit)).toBe(target);
  });
});

function scripted(...answers: string[]) {
  const prompts: string[] = [];
  const generate = vi.fn((prompt: string) => {
    prompts.push(prompt);
    return Promise.resolve(answers.shift() ?? '');
  });
  return { generate, prompts };
}

describe('the repair loop', () => {
  const long = `${'가'.repeat(99)}함.`;
  const tooLong = [long, long, long, long].join(' '); // 1207 bytes, over 900

  it('makes no further call for a fitting answer', async () => {
    const { generate } = scripted('수업에 성실히 참여합니다.');
    const result = await generateAndRepair('prompt', generate, 'behavior', { level: '중' });
    expect(result).toMatchObject({ text: '수업에 성실히 참여함.', attempts: 1, remainingIssues: [] });
    expect(generate).toHaveBeenCalledTimes(1);
  });

  it('repairs an answer over the byte limit', async () => {
    const { generate, prompts } = scripted(tooLong, '성실하고 배려심이 깊음.');
    const result = await generateAndRepair('prompt', generate, 'behavior', { level: '중' });
    expect(result.text).toBe('성실하고 배려심이 깊음.');
    expect(result.attempts).toBe(2);
    expect(prompts[1]).toContain('[위반 사항]\n- NEIS 한도 900바이트를 307바이트 초과');
  });

  it('repairs twice, shortens twice, then mends locally', async () => {
    const { generate, prompts } = scripted(tooLong, tooLong, tooLong, tooLong, tooLong);
    const result = await generateAndRepair('prompt', generate, 'behavior', { level: '중' });
    expect(result.attempts).toBe(5);
    expect(prompts[3]).toContain('NEIS 한도(900바이트)를 초과합니다');
    expect(result.repairMetrics.droppedByteLimit).toBe(2);
    expect(countNeisBytes(result.text)).toBeLessThanOrEqual(900);
  });

  it('stops before the first call when asked', async () => {
    const { generate } = scripted('x');
    const result = await generateAndRepair('prompt', generate, 'behavior', { shouldStop: () => true });
    expect(result).toMatchObject({ text: '', attempts: 0, remainingIssues: ['중단됨'] });
    expect(generate).not.toHaveBeenCalled();
  });

  it('reports an empty result', async () => {
    const { generate } = scripted();
    const result = await repairDraft('behavior', '   ', generate);
    expect(result).toMatchObject({ text: '', attempts: 0, remainingIssues: ['생성 결과가 비어 있음'] });
  });
});
