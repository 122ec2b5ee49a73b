import { describe, expect, it } from 'vitest';
import { openVoteCount, unsignedCount } from './badges.ts';

const now = Date.parse('2026-05-10T12:00:00Z');

describe('badges', () => {
  it('counts documents not yet signed', () => {
    expect(unsignedCount([{ is_signed: false }, { is_signed: true }, { is_signed: false }, {}])).toBe(2);
    expect(unsignedCount({ items: [{ is_signed: false }] })).toBe(1);
    expect(unsignedCount('nonsense')).toBe(0);
  });

  it.each([
    ['open and not voted', { starts_at: '2026-05-01T00:00:00Z', ends_at: '2026-05-20T00:00:00Z' }, 1],
    ['already voted', { starts_at: '2026-05-01T00:00:00Z', my_vote_option: 2 }, 0],
    ['not started', { starts_at: '2026-05-11T00:00:00Z' }, 0],
    ['started by its creation time', { created_at: '2026-05-01T00:00:00Z', my_vote_option: null }, 1],
    ['ended', { starts_at: '2026-05-01T00:00:00Z', ends_at: '2026-05-10T11:59:59Z' }, 0],
  ])('%s', (_, vote, count) => {
    expect(openVoteCount([vote], now)).toBe(count);
  });
});
