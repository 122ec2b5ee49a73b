import { describe, expect, it } from 'vitest';
import { pickBase } from './endpoints.ts';

describe('pickBase', () => {
  it.each([
    ['the cached entry, trimmed', '  https://admin.example.kr  ', 'https://admin.example.kr'],
    ['one trailing slash removed', 'https://admin.example.kr/', 'https://admin.example.kr'],
    ['only one of two slashes removed', 'https://admin.example.kr//', 'https://admin.example.kr/'],
    ['the default when empty', '   ', 'https://default.example.kr'],
    ['the default when absent', undefined, 'https://default.example.kr'],
  ])('%s', (_, entry, expected) => {
    expect(pickBase(entry, 'https://default.example.kr/')).toBe(expected);
  });
});
