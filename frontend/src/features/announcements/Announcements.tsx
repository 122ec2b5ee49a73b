// The announcement dialog with its loader and schedule, mounted by the frame for a signed-in teacher.
// Texts from the admin web are shown as text, never as markup.
import { useCallback, useEffect, useState } from 'react';
import { Modal } from '../../components/Modal.tsx';
import { toast } from '../../components/toast.ts';
import { call } from '../../lib/app.ts';
import { adminBase, updateBase } from '../../lib/endpoints.ts';
import { errorMessage } from '../../lib/errors.ts';
import { readLocal, readLocalJson, removeLocal, writeLocal } from '../../lib/storage.ts';
import {
  addSeen,
  announcementsUrl,
  decideOpen,
  FIRST_LOAD_MS,
  KEYS,
  koreanDate,
  levelOf,
  LOAD_EVERY_MS,
  LOAD_TIMEOUT_MS,
  manualDownloadUrl,
  maxPositiveId,
  OPEN_EVENT,
  parseAnnouncements,
  parseSeen,
  SOFT_NOTICE_ID,
  softNoticeFromStatus,
  type Announcement,
  type LevelIcon,
} from './logic.ts';
import { ANNOUNCEMENTS } from './texts.ts';
import './announcements.css';

const ICONS: Record<LevelIcon, string> = { info: 'ℹ️', warning: '⚠️', critical: '❗' };

function profileSchoolCode(): string {
  const profile = readLocalJson('personalProfile', null);
  if (typeof profile !== 'object' || profile === null) return '';
  const code = (profile as Record<string, unknown>).school_code;
  return typeof code === 'string' ? code : '';
}

/** The active announcements and, in personal mode, the update notice in front; [] on any failure. */
async function loadAnnouncements(mode: string): Promise<Announcement[]> {
  let list: Announcement[] = [];
  try {
    const response = await fetch(announcementsUrl(adminBase(), profileSchoolCode()), {
      signal: AbortSignal.timeout(LOAD_TIMEOUT_MS),
    });
    if (response.ok) list = parseAnnouncements(await response.json());
  } catch {
    list = [];
  }
  if (mode === 'personal') {
    try {
      const soft = softNoticeFromStatus(await call<unknown>('GetSystemStatus'), new Date().toISOString());
      if (soft !== null) list = [soft, ...list];
    } catch {
      // No notice without a status.
    }
  }
  return list;
}

function rememberClosed(list: readonly Announcement[]): void {
  writeLocal(KEYS.seen, JSON.stringify(addSeen(parseSeen(readLocal(KEYS.seen)), list.map((item) => item.id))));
  const soft = list.find((item) => item.id === SOFT_NOTICE_ID);
  if (soft?.softVersion !== undefined && soft.softVersion !== '') writeLocal(KEYS.softSeen, soft.softVersion);
}

export function Announcements({ mode }: { mode: string }) {
  const [list, setList] = useState<Announcement[]>([]);
  const [open, setOpen] = useState(false);

  useEffect(() => {
    let live = true;
    const regular = async () => {
      const loaded = await loadAnnouncements(mode);
      if (!live) return;
      setList(loaded);
      const decision = decideOpen(loaded, {
        seen: parseSeen(readLocal(KEYS.seen)),
        dontShow: readLocal(KEYS.dontShow) === 'true',
        dontShowMaxId: Number(readLocal(KEYS.dontShowMaxId) ?? '0') || 0,
        softSeenVersion: readLocal(KEYS.softSeen) ?? '',
      });
      if (decision.clearDontShow) {
        removeLocal(KEYS.dontShow);
        removeLocal(KEYS.dontShowMaxId);
      }
      if (decision.open) setOpen(true);
    };
    const onDemand = async () => {
      const loaded = await loadAnnouncements(mode);
      if (!live) return;
      setList(loaded);
      setOpen(true);
    };
    const first = setTimeout(() => void regular(), FIRST_LOAD_MS);
    const every = setInterval(() => void regular(), LOAD_EVERY_MS);
    const listener = () => void onDemand();
    window.addEventListener(OPEN_EVENT, listener);
    return () => {
      live = false;
      clearTimeout(first);
      clearInterval(every);
      window.removeEventListener(OPEN_EVENT, listener);
    };
  }, [mode]);

  const close = useCallback(() => {
    rememberClosed(list);
    setOpen(false);
  }, [list]);

  const dontShowAgain = useCallback(() => {
    rememberClosed(list);
    writeLocal(KEYS.dontShow, 'true');
    writeLocal(KEYS.dontShowMaxId, String(maxPositiveId(list)));
    toast.info(ANNOUNCEMENTS.dontShowAgainToast);
    setOpen(false);
  }, [list]);

  if (!open) return null;
  return (
    <Modal labelledBy="announcements-title" onBackdrop={close} className="announcements-dialog">
      <div className="announcements-head">
        <h2 id="announcements-title">{ANNOUNCEMENTS.title}</h2>
        <button type="button" className="announcements-close" aria-label={ANNOUNCEMENTS.close} onClick={close}>
          ×
        </button>
      </div>
      <div className="announcements-list">
        {list.length === 0 ? (
          <p className="announcements-empty">{ANNOUNCEMENTS.empty}</p>
        ) : (
          list.map((item) => <AnnouncementItem key={item.id} item={item} />)
        )}
      </div>
      <div className="dialog-actions">
        {list.length > 0 && (
          <button type="button" onClick={dontShowAgain}>
            {ANNOUNCEMENTS.dontShowAgain}
          </button>
        )}
        <button type="button" className="primary" onClick={close}>
          {ANNOUNCEMENTS.ok}
        </button>
      </div>
    </Modal>
  );
}

function AnnouncementItem({ item }: { item: Announcement }) {
  const level = levelOf(item.level);
  return (
    <article className={`announcement announcement-${level.icon}`}>
      <header className="announcement-meta">
        <span className="announcement-badge">
          <span aria-hidden="true">{ICONS[level.icon]}</span> {level.badge}
        </span>
        {item.pinned && <span className="announcement-pinned">{ANNOUNCEMENTS.pinned}</span>}
        {item.category !== '' && <span className="announcement-category">{item.category}</span>}
        <span className="announcement-date">{koreanDate(item.created_at)}</span>
      </header>
      <h3 className="announcement-title">{item.title}</h3>
      <p className="announcement-body">{item.body}</p>
      {item.id === SOFT_NOTICE_ID && (
        <div className="announcement-actions">
          <button
            type="button"
            className="primary"
            onClick={() => {
              toast.info(ANNOUNCEMENTS.applyStarting);
              call('ApplyUpdate').catch((error: unknown) => {
                console.warn(`[Announcements] ApplyUpdate failed: ${errorMessage(error)}`);
                toast.error(ANNOUNCEMENTS.applyFailed);
              });
            }}
          >
            {ANNOUNCEMENTS.applyNow}
          </button>
          <button
            type="button"
            onClick={() => {
              call('OpenExternalURL', manualDownloadUrl(updateBase(), item.softVersion)).catch((error: unknown) => {
                toast.error(errorMessage(error));
              });
            }}
          >
            {ANNOUNCEMENTS.manualDownload}
          </button>
        </div>
      )}
    </article>
  );
}
