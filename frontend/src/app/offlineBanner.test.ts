import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createOfflineBanner } from './offlineBanner.ts';

/** A banner whose probes answer from `answers` in turn (the last one repeating), on a fake clock. */
function setup(answers: (boolean | Error)[]) {
  const probeTimes: number[] = [];
  const visible: boolean[] = [];
  const onlineTimes: number[] = [];
  let next = 0;
  const probe = vi.fn(() => {
    probeTimes.push(Date.now());
    const answer = answers[Math.min(next, answers.length - 1)];
    next += 1;
    return answer instanceof Error ? Promise.reject(answer) : Promise.resolve(answer ?? false);
  });
  const banner = createOfflineBanner({
    probe,
    announceOnline: () => onlineTimes.push(Date.now()),
    setVisible: (shown) => visible.push(shown),
  });
  return { banner, probe, probeTimes, visible, onlineTimes, shown: () => visible.at(-1) === true };
}

describe('server-offline banner', () => {
  beforeEach(() => {
    vi.useFakeTimers({ now: 0 });
  });
  afterEach(() => {
    vi.useRealTimers();
  });

  it('ignores outages in the first 8 s after it appears', async () => {
    const { banner, probe, shown } = setup([false]);
    await vi.advanceTimersByTimeAsync(5000);
    banner.serverOffline();
    await vi.advanceTimersByTimeAsync(20_000);
    expect(probe).not.toHaveBeenCalled();
    expect(shown()).toBe(false);
    banner.dispose();
  });

  it('announces the server back when the first probe already answers, without showing anything', async () => {
    const { banner, visible, onlineTimes } = setup([true]);
    await vi.advanceTimersByTimeAsync(8000);
    banner.serverOffline();
    await vi.advanceTimersByTimeAsync(0);
    expect(visible).toEqual([]);
    expect(onlineTimes).toEqual([8000]);
    banner.dispose();
  });

  it('retries 1, 2, 4 and 8 s after it appeared, and hides once the server answers', async () => {
    // The first probe and three retries fail; the fourth retry answers.
    const { banner, probeTimes, onlineTimes, shown } = setup([false, false, false, false, true]);
    await vi.advanceTimersByTimeAsync(8000);
    banner.serverOffline();
    await vi.advanceTimersByTimeAsync(0);
    expect(shown()).toBe(true);
    await vi.advanceTimersByTimeAsync(20_000);
    expect(probeTimes.map((t) => t - 8000)).toEqual([0, 1000, 2000, 4000, 8000]);
    expect(onlineTimes).toEqual([16_000]);
    expect(shown()).toBe(false);
    banner.dispose();
  });

  it('waits at most 16 s between retries and counts a failing probe as offline', async () => {
    const { banner, probeTimes } = setup([new Error('core gone')]);
    await vi.advanceTimersByTimeAsync(8000);
    banner.serverOffline();
    await vi.advanceTimersByTimeAsync(80_000);
    const gaps = probeTimes.slice(1).map((t, i) => t - (probeTimes[i] ?? 0));
    expect(gaps).toEqual([1000, 1000, 2000, 4000, 8000, 16_000, 16_000, 16_000, 16_000]);
    banner.dispose();
  });

  it('runs one retry loop however many outages are heard', async () => {
    const { banner, probeTimes } = setup([false]);
    await vi.advanceTimersByTimeAsync(8000);
    banner.serverOffline();
    await vi.advanceTimersByTimeAsync(500);
    banner.serverOffline();
    await vi.advanceTimersByTimeAsync(3500);
    // Two first probes (one per event), then retries at 1, 2 and 4 s of the one loop.
    expect(probeTimes.map((t) => t - 8000)).toEqual([0, 500, 1000, 2000, 4000]);
    banner.dispose();
  });

  it('hides and stops retrying when the page hears the server is back, starting afresh next time', async () => {
    const { banner, probeTimes, shown } = setup([false]);
    await vi.advanceTimersByTimeAsync(8000);
    banner.serverOffline();
    await vi.advanceTimersByTimeAsync(3000);
    banner.serverOnline();
    expect(shown()).toBe(false);
    const before = probeTimes.length;
    await vi.advanceTimersByTimeAsync(30_000);
    expect(probeTimes).toHaveLength(before);

    banner.serverOffline();
    await vi.advanceTimersByTimeAsync(1000);
    expect(shown()).toBe(true);
    expect(probeTimes.slice(before).map((t) => t - 41_000)).toEqual([0, 1000]);
    banner.dispose();
  });

  it('stays closed after the teacher closes it, while the running loop still announces the server back', async () => {
    const { banner, onlineTimes, shown, visible } = setup([false, false, false, true]);
    await vi.advanceTimersByTimeAsync(8000);
    banner.serverOffline();
    await vi.advanceTimersByTimeAsync(0);
    banner.dismiss();
    expect(shown()).toBe(false);
    banner.serverOffline();
    await vi.advanceTimersByTimeAsync(10_000);
    expect(visible.filter(Boolean)).toHaveLength(1);
    expect(onlineTimes).toHaveLength(1);

    banner.serverOffline();
    await vi.advanceTimersByTimeAsync(60_000);
    expect(visible.filter(Boolean)).toHaveLength(1);
    banner.dispose();
  });

  it('drops a probe result that arrives after it was removed', async () => {
    let answer: (ok: boolean) => void = () => undefined;
    const visible: boolean[] = [];
    const announceOnline = vi.fn();
    const banner = createOfflineBanner({
      probe: () => new Promise<boolean>((done) => (answer = done)),
      announceOnline,
      setVisible: (shown) => visible.push(shown),
    });
    await vi.advanceTimersByTimeAsync(8000);
    banner.serverOffline();
    banner.dispose();
    answer(false);
    await vi.advanceTimersByTimeAsync(30_000);
    expect(visible).toEqual([]);
    expect(announceOnline).not.toHaveBeenCalled();
  });
});
