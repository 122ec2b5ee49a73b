import { describe, expect, it } from 'vitest';
import { initialOverlay, overlayReducer, type OverlayEvent } from './aiOverlay.ts';

function run(...events: OverlayEvent[]) {
  return events.reduce(overlayReducer, initialOverlay);
}

describe('overlayReducer', () => {
  it.each([
    ['one job started', [{ type: 'start', detail: { label: '요약' } }], { phase: 'busy', label: '요약' }],
    ['a job without a label', [{ type: 'start', detail: {} }], { phase: 'busy', label: 'AI 작업' }],
    ['two started, one failed', [
      { type: 'start', detail: {} }, { type: 'start', detail: {} }, { type: 'end', detail: { ok: false, message: 'x' } },
    ], { phase: 'busy', running: 1 }],
    ['two started, the second ends well', [
      { type: 'start', detail: {} }, { type: 'start', detail: {} }, { type: 'end', detail: { ok: false, message: 'x' } },
      { type: 'end', detail: { ok: true, message: '완료' } },
    ], { phase: 'done', message: '완료', running: 0 }],
    ['an end without a start', [{ type: 'end', detail: { ok: false, message: '실패' } }], { phase: 'error', message: '실패', running: 0 }],
    ['ok undefined counts as success', [{ type: 'start', detail: {} }, { type: 'end', detail: { ok: undefined } }], { phase: 'done', message: '' }],
    ['abandoned jobs', [{ type: 'start', detail: {} }, { type: 'start', detail: {} }, { type: 'cleared' }], { phase: 'idle', running: 0 }],
    ['confirmed', [{ type: 'end', detail: null }, { type: 'confirm' }], { phase: 'idle' }],
  ] as [string, OverlayEvent[], object][])('%s', (_name, events, expected) => {
    expect(run(...events)).toMatchObject(expected);
  });
});
