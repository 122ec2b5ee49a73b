import { describe, expect, it } from 'vitest';
import { matchingPositions, positionSuggestions, schoolLevelOf } from './accountInputs.ts';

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
