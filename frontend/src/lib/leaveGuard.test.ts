import { describe, expect, it, vi } from 'vitest';
import { confirmDiscard, createLeaveGuard, UNSAVED_CONFIRM } from './leaveGuard.ts';

describe('the leave guard', () => {
  it('holds while any form is marked and clears with the last one', () => {
    const guard = createLeaveGuard();
    const first = {};
    const second = {};
    expect(guard.unsaved()).toBe(false);
    guard.set(first, true);
    guard.set(second, true);
    guard.set(first, false);
    expect(guard.unsaved()).toBe(true);
    guard.set(second, false);
    expect(guard.unsaved()).toBe(false);
  });

  it.each([
    [false, false, true, 0],
    [true, true, true, 1],
    [true, false, false, 1],
  ])('dirty %s, teacher answers %s → may leave %s', (dirty, answer, leaves, asked) => {
    const ask = vi.fn(() => answer);
    expect(confirmDiscard(dirty, ask)).toBe(leaves);
    expect(ask).toHaveBeenCalledTimes(asked);
    if (asked > 0) expect(ask).toHaveBeenCalledWith(UNSAVED_CONFIRM);
  });
});
