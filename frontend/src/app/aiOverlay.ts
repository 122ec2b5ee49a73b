// The AI progress overlay's state: overlapping jobs keep it busy until the last one ends, whose
// outcome it then shows until the teacher confirms.
import { isRecord } from '../lib/errors.ts';

export type OverlayPhase = 'idle' | 'busy' | 'done' | 'error';

export interface OverlayState {
  phase: OverlayPhase;
  label: string;
  message: string;
  running: number;
}

export const DEFAULT_JOB_LABEL = 'AI 작업';

export const initialOverlay: OverlayState = { phase: 'idle', label: DEFAULT_JOB_LABEL, message: '', running: 0 };

export type OverlayEvent =
  | { type: 'start'; detail: unknown }
  | { type: 'end'; detail: unknown }
  | { type: 'confirm' }
  | { type: 'cleared' };

export function overlayReducer(state: OverlayState, event: OverlayEvent): OverlayState {
  switch (event.type) {
    case 'start': {
      const label = isRecord(event.detail) && typeof event.detail.label === 'string' && event.detail.label !== ''
        ? event.detail.label
        : DEFAULT_JOB_LABEL;
      return { phase: 'busy', label, message: '', running: state.running + 1 };
    }
    case 'end': {
      const running = Math.max(0, state.running - 1);
      if (running > 0) return { ...state, running };
      const detail = isRecord(event.detail) ? event.detail : {};
      const message = typeof detail.message === 'string' ? detail.message : '';
      return { ...state, running, message, phase: detail.ok === false ? 'error' : 'done' };
    }
    case 'confirm':
      return { ...state, phase: 'idle' };
    case 'cleared':
      return { ...state, phase: 'idle', running: 0 };
  }
}
