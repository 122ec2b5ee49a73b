import { describe, expect, it } from 'vitest';
import { formatIdentifier, formatPhone, matchingPositions, positionSuggestions, schoolLevelOf } from './accountInputs.ts';

describe('schoolLevelOf', () => {
  it.each([
    ['', 'unknown'],
    ['마로초등학교', 'elementary'],
    [' 마로초 ', 'elementary'],
    ['마로고등학교', 'high'],
    ['마로중학교', 'middle'],
    ['마로중', 'middle'],
    ['마로특수학교', 'unknown'],
  ])('%s', (name, level) => {
    expect(schoolLevelOf(name)).toBe(level);
  });
});

describe('position suggestions', () => {
  it('puts the level list first and lists every title once', () => {
    const titles = positionSuggestions('elementary');
    expect(titles[0]).toBe('담임교사');
    expect(titles.filter((title) => title === '담임교사')).toHaveLength(1);
    expect(titles).toContain('교장');
  });

  it.each([
    ['', 'all'],
    ['담임교사', 'none'],
    ['부장', 'some'],
  ])('typed %j', (typed, expected) => {
    const all = positionSuggestions('middle');
    const shown = matchingPositions(all, typed);
    if (expected === 'all') expect(shown).toEqual(all);
    else if (expected === 'none') expect(shown).toEqual([]);
    else expect(shown.every((title) => title.includes(typed)) && shown.length > 1).toBe(true);
  });
});

describe('formatPhone', () => {
  it.each([
    ['', ''],
    ['전화 없음', ''],
    ['0', '0'],
    ['02', '02'],
    ['021', '02-1'],
    ['02123', '02-123'],
    ['021234', '02-123-4'],
    ['021234567', '02-123-4567'],
    ['0212345678', '02-1234-5678'],
    ['02-1234-5678-99', '02-1234-5678'],
    ['010', '010'],
    ['0101', '010-1'],
    ['0101234', '010-1234'],
    ['01012345', '010-1234-5'],
    ['010123456', '010-1234-56'],
    ['01012345678', '010-1234-5678'],
    ['010 1234 5678 9', '010-1234-5678'],
    ['031)123-4567', '031-1234-567'],
  ])('%j becomes %j', (typed, shown) => {
    expect(formatPhone(typed)).toBe(shown);
  });
});

describe('formatIdentifier', () => {
  it.each([
    ['  Kim@School.kr ', 'Kim@School.kr'],
    ['teacher01 ', 'teacher01'],
    ['01012345678', '010-1234-5678'],
    [' 010 1234 ', '010-1234'],
  ])('%j becomes %j', (typed, shown) => {
    expect(formatIdentifier(typed)).toBe(shown);
  });
});
