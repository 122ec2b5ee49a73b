import { describe, expect, it } from 'vitest';
import { particle, withParticle, type ParticlePair } from './particle.ts';

describe('particle', () => {
  it.each<[string, ParticlePair, string]>([
    ['상담 및 관찰 기록', '이/가', '이'],
    ['학교', '이/가', '가'],
    ['생활기록(행동특성)', '이/가', '이'],
    ['과제(숙제)', '을/를', '를'],
    ['기록', '을/를', '을'],
    ['사과', '을/를', '를'],
    ['선생님', '은/는', '은'],
    ['나', '은/는', '는'],
    ['학생', '과/와', '과'],
    ['친구', '과/와', '와'],
    ['서울', '으로/로', '로'],
    ['부산', '으로/로', '으로'],
    ['학교', '으로/로', '로'],
    ['"수행평가"', '이/가', '가'],
    ['문제지 1', '을/를', '을'],
    ['문제지 2', '을/를', '를'],
    ['10', '이/가', '이'],
    ['7', '으로/로', '로'],
    ['3', '으로/로', '으로'],
    ['Excel', '을/를', '을'],
    ['PDF', '을/를', '를'],
    ['기록  ', '이/가', '이'],
  ])('%s + %s → %s', (word, pair, expected) => {
    expect(particle(word, pair)).toBe(expected);
  });

  it.each<[string, ParticlePair, string]>([
    ['', '이/가', '이(가)'],
    ['🙂', '을/를', '을(를)'],
    ['…', '으로/로', '(으)로'],
    ['()', '은/는', '은(는)'],
  ])('keeps both forms when the sound of %j is unknown', (word, pair, expected) => {
    expect(particle(word, pair)).toBe(expected);
  });

  it('joins the word and its particle', () => {
    expect(withParticle('상담 및 관찰 기록', '이/가')).toBe('상담 및 관찰 기록이');
    expect(withParticle('교무일지', '을/를')).toBe('교무일지를');
  });
});
