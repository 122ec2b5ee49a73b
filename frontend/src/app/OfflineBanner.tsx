import { useEffect, useRef, useState } from 'react';
import { call, has } from '../lib/app.ts';
import { SERVER_OFFLINE, SERVER_ONLINE } from '../lib/serverClient.ts';
import { createOfflineBanner, type OfflineBanner as Controller } from './offlineBanner.ts';
import { OFFLINE_BANNER } from './texts.ts';

async function schoolServerAnswers(): Promise<boolean> {
  return (await has('CheckConnection')) && (await call<unknown>('CheckConnection')) === true;
}

/** School mode: the red strip above the page while the school server cannot be reached. */
export function OfflineBanner() {
  const [visible, setVisible] = useState(false);
  const controller = useRef<Controller | null>(null);

  useEffect(() => {
    const banner = createOfflineBanner({
      probe: schoolServerAnswers,
      announceOnline: () => window.dispatchEvent(new Event(SERVER_ONLINE)),
      setVisible,
    });
    controller.current = banner;
    const offline = () => {
      banner.serverOffline();
    };
    const online = () => {
      banner.serverOnline();
    };
    window.addEventListener(SERVER_OFFLINE, offline);
    window.addEventListener(SERVER_ONLINE, online);
    return () => {
      window.removeEventListener(SERVER_OFFLINE, offline);
      window.removeEventListener(SERVER_ONLINE, online);
      banner.dispose();
      controller.current = null;
    };
  }, []);

  if (!visible) return null;
  return (
    <div className="offline-banner" role="alert">
      <div>
        <p className="offline-banner-title">{OFFLINE_BANNER.title}</p>
        <p className="offline-banner-note">{OFFLINE_BANNER.note}</p>
      </div>
      <button
        type="button"
        className="offline-banner-close"
        title={OFFLINE_BANNER.close}
        aria-label={OFFLINE_BANNER.close}
        onClick={() => controller.current?.dismiss()}
      >
        ✕
      </button>
    </div>
  );
}
