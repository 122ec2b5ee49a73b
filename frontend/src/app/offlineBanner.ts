// School mode: while the school server cannot be reached the banner says so and keeps probing it in the
// background, each wait longer than the last, until it answers and the page is told it is back.

export const ARM_DELAY_MS = 8000;
export const FIRST_RETRY_MS = 1000;
export const MAX_RETRY_MS = 16_000;

export interface OfflineBannerDeps {
  /** The school server's health check; true when it answered. */
  probe: () => Promise<boolean>;
  /** Tell the page that the server is back. */
  announceOnline: () => void;
  setVisible: (visible: boolean) => void;
}

export interface OfflineBanner {
  serverOffline(): void;
  serverOnline(): void;
  /** The teacher closed the banner: later outages stay quiet, a running retry loop goes on. */
  dismiss(): void;
  dispose(): void;
}

export function createOfflineBanner(deps: OfflineBannerDeps): OfflineBanner {
  // Outages right after start-up are the page settling, not news for the teacher.
  let armed = false;
  let dismissed = false;
  let disposed = false;
  let delay = FIRST_RETRY_MS;
  let retry: ReturnType<typeof setTimeout> | null = null;
  let looping = false;
  // Bumped when the loop is cancelled, so a probe already under way is ignored.
  let loop = 0;

  const armTimer = setTimeout(() => {
    armed = true;
  }, ARM_DELAY_MS);

  async function probe(): Promise<boolean> {
    try {
      return await deps.probe();
    } catch {
      return false;
    }
  }

  function stopLoop() {
    if (retry !== null) clearTimeout(retry);
    retry = null;
    looping = false;
    loop += 1;
    delay = FIRST_RETRY_MS;
  }

  function schedule(wait: number) {
    const mine = loop;
    retry = setTimeout(() => {
      retry = null;
      void probe().then((ok) => {
        if (disposed || mine !== loop) return;
        if (ok) {
          stopLoop();
          deps.setVisible(false);
          deps.announceOnline();
          return;
        }
        const next = delay;
        delay = Math.min(delay * 2, MAX_RETRY_MS);
        schedule(next);
      });
    }, wait);
  }

  function startLoop() {
    if (looping) return;
    looping = true;
    delay = FIRST_RETRY_MS;
    schedule(FIRST_RETRY_MS);
  }

  return {
    serverOffline() {
      if (!armed || dismissed || disposed) return;
      void probe().then((ok) => {
        if (disposed) return;
        if (ok) {
          deps.announceOnline();
          return;
        }
        if (dismissed) return;
        deps.setVisible(true);
        startLoop();
      });
    },
    serverOnline() {
      stopLoop();
      deps.setVisible(false);
    },
    dismiss() {
      dismissed = true;
      deps.setVisible(false);
    },
    dispose() {
      disposed = true;
      clearTimeout(armTimer);
      stopLoop();
    },
  };
}
