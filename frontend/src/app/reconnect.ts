// School mode: when the page hears that the school server went away, it checks again after a pause
// before telling the teacher, so a blip that heals by itself never shows the offline state.

export const RECHECK_DELAY_MS = 3000;

export interface ReconnectDeps {
  /** The school server's health check; true when it answered in time. */
  check: () => Promise<boolean>;
  /** Tell the page (and this watcher) that the server is back. */
  announceOnline: () => void;
  setOffline: (offline: boolean) => void;
  delayMs?: number;
}

export interface ReconnectWatcher {
  serverOffline(): void;
  serverOnline(): void;
  dispose(): void;
}

export function createReconnectWatcher(deps: ReconnectDeps): ReconnectWatcher {
  let pending: ReturnType<typeof setTimeout> | null = null;
  // Bumped whenever a pending check is cancelled, so a check already in flight is ignored.
  let generation = 0;

  function cancel() {
    if (pending !== null) clearTimeout(pending);
    pending = null;
    generation += 1;
  }

  return {
    serverOffline() {
      if (pending !== null) return;
      const mine = generation;
      pending = setTimeout(() => {
        pending = null;
        deps.check().then(
          (ok) => {
            if (mine !== generation) return;
            if (ok) deps.announceOnline();
            else deps.setOffline(true);
          },
          () => {
            if (mine === generation) deps.setOffline(true);
          },
        );
      }, deps.delayMs ?? RECHECK_DELAY_MS);
    },
    serverOnline() {
      cancel();
      deps.setOffline(false);
    },
    dispose: cancel,
  };
}
