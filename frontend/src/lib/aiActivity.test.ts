// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from 'vitest';
import { aiGenerationRunning, clearAiGeneration, markAiRun } from './aiActivity.ts';

describe('a screen marking its own AI run', () => {
  afterEach(() => {
    clearAiGeneration();
  });

  it('counts as a running generation until the mark ends', () => {
    const stop = vi.fn();
    const unmark = markAiRun(stop);
    expect(aiGenerationRunning()).toBe(true);
    unmark();
    expect(aiGenerationRunning()).toBe(false);
    expect(stop).not.toHaveBeenCalled();
  });

  it('is stopped once when the teacher leaves anyway', () => {
    const stop = vi.fn();
    const unmark = markAiRun(stop);
    clearAiGeneration();
    expect(stop).toHaveBeenCalledTimes(1);
    expect(aiGenerationRunning()).toBe(false);
    unmark();
    clearAiGeneration();
    expect(stop).toHaveBeenCalledTimes(1);
  });
});
