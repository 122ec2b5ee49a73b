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
export function clearAiGeneration(): void {
  running = 0;
}
