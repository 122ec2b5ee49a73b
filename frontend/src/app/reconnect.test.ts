import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createReconnectWatcher } from './reconnect.ts';

function setup(checkResult: () => Promise<boolean>) {
  const setOffline = vi.fn<(offline: boolean) => void>();
  const announceOnline = vi.fn<() => void>();
  const check = vi.fn(checkResult);
  const watcher = createReconnectWatcher({ check, setOffline, announceOnline });
  return { watcher, setOffline, announceOnline, check };
}

describe('reconnection check', () => {
  beforeEach(() => {
    vi.useFakeTimers();
  });
  afterEach(() => {
    vi.useRealTimers();
  });

  it('never marks the user offline when the server is back within 3 s', async () => {
    const { watcher, setOffline, check } = setup(() => Promise.resolve(false));
    watcher.serverOffline();
    await vi.advanceTimersByTimeAsync(2000);
    watcher.serverOnline();
    await vi.advanceTimersByTimeAsync(5000);
    expect(check).not.toHaveBeenCalled();
    expect(setOffline).not.toHaveBeenCalledWith(true);
  });

  it('checks once for a burst, then marks the user offline when the check fails', async () => {
    const { watcher, setOffline, check } = setup(() => Promise.resolve(false));
    watcher.serverOffline();
    watcher.serverOffline();
    await vi.advanceTimersByTimeAsync(3000);
    expect(check).toHaveBeenCalledTimes(1);
    expect(setOffline).toHaveBeenCalledWith(true);
  });

  it.each([
    ['a check that throws', () => Promise.reject(new Error('down'))],
    ['a check that says no', () => Promise.resolve(false)],
  ])('%s counts as offline', async (_, result) => {
    const { watcher, setOffline } = setup(result);
    watcher.serverOffline();
    await vi.advanceTimersByTimeAsync(3000);
    expect(setOffline).toHaveBeenCalledWith(true);
  });

  it('announces the server back when the check succeeds', async () => {
    const { watcher, setOffline, announceOnline } = setup(() => Promise.resolve(true));
    watcher.serverOffline();
    await vi.advanceTimersByTimeAsync(3000);
    expect(announceOnline).toHaveBeenCalledTimes(1);
    expect(setOffline).not.toHaveBeenCalled();
  });
});
