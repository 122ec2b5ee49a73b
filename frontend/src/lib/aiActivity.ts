// Whether an AI generation is running, as announced by the screens with the window events
// "ai:start" and "ai:end"; navigation asks before leaving a page that is still generating.

let running = 0;
let installed = false;
// Screens' own long runs (with a progress display of their own, so no overlay): each entry stops one.
const screenRuns = new Set<() => void>();

export function installAiActivity(win: Window = window): void {
  if (installed) return;
  installed = true;
  win.addEventListener('ai:start', () => {
    running += 1;
  });
  win.addEventListener('ai:end', () => {
    running = Math.max(0, running - 1);
  });
}

export function aiGenerationRunning(): boolean {
  return running > 0 || screenRuns.size > 0;
}

/**
 * Marks a screen's own AI run (a batch with its own progress and cancel button) as running, so that
 * leaving the screen asks first; `stop` is called when the teacher leaves anyway. Returns the function
 * that ends the mark.
 */
export function markAiRun(stop: () => void): () => void {
  const entry = () => {
    stop();
  };
  screenRuns.add(entry);
  return () => {
    screenRuns.delete(entry);
  };
}

/** After the teacher chose to cancel: the jobs' own end events may never come. */
export function clearAiGeneration(win: Window = window): void {
  running = 0;
  const stops = [...screenRuns];
  screenRuns.clear();
  for (const stop of stops) stop();
  win.dispatchEvent(new Event(AI_CLEARED_EVENT));
}

/** Tells the progress overlay that the running jobs were abandoned. */
export const AI_CLEARED_EVENT = 'ai:cleared';

/** Announces a page-side AI job to the progress overlay (and to the navigation guard). */
export function startAiJob(label = '', win: Window = window): void {
  win.dispatchEvent(new CustomEvent('ai:start', { detail: { label: label === '' ? 'AI 작업' : label } }));
}

export function endAiJob(ok = true, message = '', win: Window = window): void {
  win.dispatchEvent(new CustomEvent('ai:end', { detail: { ok, message } }));
}
