import { Script } from 'node:vm';
import { describe, expect, it } from 'vitest';
import {
  bookmarkletAddress, bookmarkletQuery, bookmarkletScript, buildNeisBookmarklet, manualListQuery, NEIS_BRIDGE_URL,
  sessionAdvanced, sessionFinished, sessionFromStart, usableRecords,
} from './inputHelper.ts';

describe('bridge queries', () => {
  it.each([
    ['behavior', '', 'type=behavior', 'type=behavior'],
    ['subject', '국어', 'type=subject&subject=%EA%B5%AD%EC%96%B4&area=%EA%B5%AD%EC%96%B4', 'type=subject&area=%EA%B5%AD%EC%96%B4'],
    ['subject', '', 'type=subject', 'type=subject'],
    ['attendance', 'a&b=c', 'type=attendance&area=a%26b%3Dc', 'type=attendance&area=a%26b%3Dc'],
  ])('%s / %s', (type, area, manual, bookmarklet) => {
    expect(manualListQuery(type, area)).toBe(manual);
    expect(bookmarkletQuery(type, area)).toBe(bookmarklet);
  });
});

describe('the bridge answer', () => {
  it.each([
    ['null', null, []],
    ['not a list', { number: 1 }, []],
    ['blank texts only', [{ number: 1, name: '김', text: ' \n ' }, { number: 2, name: '이', text: '' }], []],
    [
      'sorted by number, blanks and broken items left out',
      [{ number: 3, name: '박', text: '셋' }, 'x', { number: 1, name: '김', text: '하나' }, { number: '2', name: '이', text: '둘' }],
      [{ number: 1, name: '김', text: '하나' }, { number: 3, name: '박', text: '셋' }],
    ],
  ])('%s', (_name, answer, expected) => {
    expect(usableRecords(answer)).toEqual(expected);
  });
});

describe('the paste session', () => {
  const started = sessionFromStart({ active: true, total: 3, index: 1, number: 1, name: '김하나', hotkey: 'Ctrl+V' });

  it('follows the advances and the end, and clears the end on a later advance', () => {
    expect(started).toEqual({ active: true, total: 3, index: 1, number: 1, name: '김하나', hotkey: 'Ctrl+V', finished: false });
    const second = sessionAdvanced(started, { index: 2, total: 3, number: 2, name: '이둘' });
    expect(second).toMatchObject({ index: 2, number: 2, name: '이둘', finished: false });
    const done = sessionFinished(second);
    expect(done?.finished).toBe(true);
    expect(sessionAdvanced(done, { index: 3, total: 3, number: 3, name: '박셋' })?.finished).toBe(false);
  });

  it('ignores events without a session', () => {
    expect(sessionAdvanced(null, { index: 2 })).toBeNull();
    expect(sessionFinished(null)).toBeNull();
    expect(sessionFromStart('oops')).toBeNull();
  });
});

describe('bookmarklets', () => {
  const scriptOf = (address: string) => decodeURIComponent(address.slice('javascript:'.length));

  it('is one URL-encoded javascript: address asking the bridge for type and area only', () => {
    const address = buildNeisBookmarklet('subject', '국어', '교과 세특');
    expect(address.startsWith('javascript:')).toBe(true);
    expect(address).not.toMatch(/[\s'"<>]/);
    const script = scriptOf(address);
    expect(script).toContain(JSON.stringify(`${NEIS_BRIDGE_URL}?type=subject&area=%EA%B5%AD%EC%96%B4`));
    expect(script).toContain(JSON.stringify('교과 세특: 총 '));
    expect(() => new Script(script)).not.toThrow();
  });

  it.each([
    ["an apostrophe", "O'Brien 과목", "OBrien 과목: 총 "],
    ['a closing script tag and quotes', '</script>"); alert(1); ("', '</script>"); alert(1); (": 총 '],
    ['no label', '', '특기사항: 총 '],
  ])('keeps a label with %s as plain data', (_name, label, shown) => {
    const script = scriptOf(buildNeisBookmarklet('behavior', "a'b", label));
    expect(() => new Script(script)).not.toThrow();
    expect(script).toContain(JSON.stringify(shown));
    expect(script).toContain(JSON.stringify(`${NEIS_BRIDGE_URL}?type=behavior&area=a'b`));
    expect(script).not.toContain('innerHTML');
  });

  it('embeds its texts as JSON', () => {
    const texts = { empty: "빈'", filledPrefix: '총 ', filledSuffix: '명', none: '\\없음' };
    const script = bookmarkletScript('http://localhost:5205/x', texts);
    expect(script).toContain(JSON.stringify(texts));
    expect(decodeURIComponent(bookmarkletAddress(script).slice('javascript:'.length))).toBe(script);
  });
});
