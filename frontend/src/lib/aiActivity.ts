// Whether an AI generation is running, as announced by the screens with the window events
// "ai:start" and "ai:end"; navigation asks before leaving a page that is still generating.

let running = 0;
let installed = false;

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
  return running > 0;
}

/** After the teacher chose to cancel: the jobs' own end events may never come. */
export function clearAiGeneration(win: Window = window): void {
  running = 0;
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
