import { describe, expect, it } from 'vitest';
import { localDay, localTime } from './localTime.ts';

describe('localTime', () => {
  it.each([
    ['an afternoon in Seoul', '2026-12-18T06:04:05Z', 'Asia/Seoul', '2026. 12. 18. 오후 3:04:05'],
    ['a morning that is the day before in UTC', '2026-03-04T23:30:00Z', 'Asia/Seoul', '2026. 3. 5. 오전 8:30:00'],
    ['the same time in UTC', '2026-03-04T23:30:00Z', 'UTC', '2026. 3. 4. 오후 11:30:00'],
    ['an offset of its own', '2026-03-05T10:00:00+09:00', 'Asia/Seoul', '2026. 3. 5. 오전 10:00:00'],
    ['empty', '', 'Asia/Seoul', ''],
    ['not a time', '어제', 'Asia/Seoul', '어제'],
    ['midnight', '2026-03-04T15:00:00Z', 'Asia/Seoul', '2026. 3. 5. 오전 12:00:00'],
    ['noon', '2026-03-05T03:00:00Z', 'Asia/Seoul', '2026. 3. 5. 오후 12:00:00'],
  ])('%s', (_, value, zone, shown) => {
    expect(localTime(value, zone)).toBe(shown);
  });
});

describe('localDay', () => {
  it.each([
    ['UTC evening is the next day in Seoul', '2026-03-04T23:30:00Z', 'Asia/Seoul', '2026-03-05'],
    ['and stays that day in UTC', '2026-03-04T23:30:00Z', 'UTC', '2026-03-04'],
    ['a year turns over', '2026-12-31T15:00:00Z', 'Asia/Seoul', '2027-01-01'],
    ['not a time: its first ten characters', '2026-03-05 garbled', 'Asia/Seoul', '2026-03-05'],
    ['empty', '', 'UTC', ''],
  ])('%s', (_, value, zone, day) => {
    expect(localDay(value, zone)).toBe(day);
  });
});
