import { useCallback, useEffect, useRef, useState, type ReactNode } from 'react';
import { toast } from '../../components/toast.ts';
import { aiGenerationRunning, clearAiGeneration } from '../../lib/aiActivity.ts';
import { call, has, on } from '../../lib/app.ts';
import { errorMessage, textOf } from '../../lib/errors.ts';
import { confirmLeave } from '../../lib/leaveGuard.ts';
import { schoolServerGet } from '../../lib/schoolServer.ts';
import { readLocal } from '../../lib/storage.ts';
import type { User } from '../frame.ts';
import { openVoteCount, unsignedCount } from './badges.ts';
import { helpSectionFor } from './help.ts';
import { HelpDialog } from './HelpDialog.tsx';
import { checkUnlock, DEFAULT_LOCK_MINUTES, parseLockMinutes } from './lock.ts';
import { LockDialog, type LockReason } from './LockDialog.tsx';
import { pageTitle, ROSTER_PAGES, STUDENT_INFO_PAGES, type PageId } from './pages.ts';
import { Sidebar } from './Sidebar.tsx';
import { SHELL, SIDEBAR } from './texts.ts';
import './shell.css';

export interface ShellProps {
  user: User;
  onSignOut: () => void;
  /** The screen of a page id, or null for the placeholder. */
  renderPage: (page: PageId, neisClipboard: NeisClipboard) => ReactNode;
  /** A notice shown between the header and the page (the school server's offline banner). */
  notice?: ReactNode;
}

/** The header's NEIS clipboard switch of the life-record page, as that screen sees it. */
export interface NeisClipboard {
  on: boolean;
  turnOff: () => void;
}

const ACTIVITY_EVENTS = ['mousemove', 'mousedown', 'keydown', 'wheel', 'scroll', 'touchstart'] as const;
const BADGE_INTERVAL_MS = 30_000;

function koreanLongDate(date: Date): string {
  return new Intl.DateTimeFormat('ko-KR', { dateStyle: 'full' }).format(date);
}

async function rosterIsEmpty(user: User): Promise<boolean> {
  if (!(await has('GetLocalStudents'))) return false;
  const text = await call<unknown>('GetLocalStudents', user.grade ?? 0, user.classNum ?? 0);
  const list: unknown = typeof text === 'string' ? JSON.parse(text) : text;
  return Array.isArray(list) ? list.length === 0 : list === null;
}

export function Shell({ user, onSignOut, renderPage, notice }: ShellProps) {
  const [page, setPage] = useState<PageId>('dashboard');
  const [minutes, setMinutes] = useState(DEFAULT_LOCK_MINUTES);
  const [lock, setLock] = useState<LockReason | null>(null);
  const [helpOpen, setHelpOpen] = useState(false);
  const [version, setVersion] = useState<string>(SIDEBAR.versionFallback);
  const [badges, setBadges] = useState<Record<PageId, number>>({});
  const [neisClipboard, setNeisClipboard] = useState(false);
  // Until when student-information pages open without asking again (epoch ms; 0 = ask).
  const recheckUntil = useRef(0);
  const idleTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const school = user.mode === 'school';

  useEffect(() => {
    call<unknown>('GetLockTimeout').then(
      (value) => {
        setMinutes(parseLockMinutes(value) ?? DEFAULT_LOCK_MINUTES);
      },
      () => undefined,
    );
    const offChanged = on('lock_timeout_changed', (value) => {
      const next = parseLockMinutes(value);
      if (next !== null) setMinutes(next);
    });
    has('GetAppVersion')
      .then((offered) => (offered ? call<unknown>('GetAppVersion') : null))
      .then(
        (value) => {
          if (typeof value === 'string' && value !== '') setVersion(value);
        },
        () => undefined,
      );
    return offChanged;
  }, []);

  // Idle lock: any input restarts the countdown; while locked nothing counts.
  useEffect(() => {
    if (lock !== null) return;
    const restart = () => {
      if (idleTimer.current !== null) clearTimeout(idleTimer.current);
      idleTimer.current = setTimeout(() => {
        recheckUntil.current = 0;
        setLock({ kind: 'idle' });
      }, minutes * 60_000);
    };
    restart();
    for (const type of ACTIVITY_EVENTS) window.addEventListener(type, restart, { passive: true, capture: true });
    return () => {
      for (const type of ACTIVITY_EVENTS) window.removeEventListener(type, restart, { capture: true });
      if (idleTimer.current !== null) clearTimeout(idleTimer.current);
      idleTimer.current = null;
    };
  }, [lock, minutes]);

  const navigate = useCallback(
    async (target: PageId) => {
      // Typed text that is not saved yet: the teacher decides before it is dropped.
      if (target !== page && !confirmLeave()) return;
      if (aiGenerationRunning()) {
        if (!window.confirm(SHELL.aiRunningConfirm)) return;
        clearAiGeneration();
        has('CancelAIGenerate')
          .then((offered) => (offered ? call('CancelAIGenerate') : undefined))
          .catch((error: unknown) => {
            console.warn(`[Shell] CancelAIGenerate failed: ${errorMessage(error)}`);
          });
      }
      if (STUDENT_INFO_PAGES.has(target) && Date.now() >= recheckUntil.current) {
        setLock({ kind: 'recheck', pending: target });
        return;
      }
      if (ROSTER_PAGES.has(target)) {
        try {
          if (await rosterIsEmpty(user)) {
            toast.error(SHELL.emptyRoster);
            setPage('studentmgmt');
            return;
          }
        } catch (error) {
          console.error(`[Shell] roster check failed: ${errorMessage(error)}`);
        }
      }
      setPage(target);
    },
    [user, page],
  );

  const go = useCallback(
    (target: PageId) => {
      void navigate(target);
    },
    [navigate],
  );

  async function unlock(password: string): Promise<string | null> {
    const problem = await checkUnlock({ mode: user.mode, password, call, readLocal });
    if (problem !== null) return problem;
    recheckUntil.current = Date.now() + minutes * 60_000;
    if (lock?.kind === 'recheck') setPage(lock.pending);
    setLock(null);
    return null;
  }

  useEffect(
    () =>
      on('todo:extracted', (payload) => {
        const title = textOf(payload, 'title');
        const docTitle = textOf(payload, 'doc_title');
        toast.success(SHELL.todoExtractedTitle, {
          description: `"${docTitle}"${SHELL.todoExtractedMiddle}\n${title}`,
          duration: 10_000,
          action: {
            label: SHELL.todoExtractedAction,
            onClick: () => {
              go('todo');
            },
          },
        });
      }),
    [go],
  );

  // School mode: badge counts and the direct page requests of other screens.
  useEffect(() => {
    if (!school) return;
    let current = true;
    const refreshSigns = () => {
      schoolServerGet('/api/plugins/ravaru/sign').then(
        (reply) => {
          if (current) setBadges((old) => ({ ...old, ravaru: unsignedCount(reply) }));
        },
        (error: unknown) => {
          console.info(`[Shell] document badge: ${errorMessage(error)}`);
        },
      );
    };
    const refreshVotes = () => {
      schoolServerGet('/api/plugins/schoolevents/votings').then(
        (reply) => {
          if (current) setBadges((old) => ({ ...old, schoolevents: openVoteCount(reply, Date.now()) }));
        },
        (error: unknown) => {
          console.info(`[Shell] vote badge: ${errorMessage(error)}`);
        },
      );
    };
    const refresh = () => {
      refreshSigns();
      refreshVotes();
    };
    refresh();
    const timer = setInterval(refresh, BADGE_INTERVAL_MS);
    const onNavigateRequest = (event: Event) => {
      const detail = (event as CustomEvent<unknown>).detail;
      if (typeof detail === 'string' && detail !== '') setPage(detail);
    };
    window.addEventListener('ravaru_updated', refreshSigns);
    window.addEventListener('navigate-dashboard-page', onNavigateRequest);
    return () => {
      current = false;
      clearInterval(timer);
      window.removeEventListener('ravaru_updated', refreshSigns);
      window.removeEventListener('navigate-dashboard-page', onNavigateRequest);
    };
  }, [school]);

  const switchNeisClipboard = useCallback((next: boolean) => {
    setNeisClipboard(next);
    if (next) toast.success(SHELL.neisClipboardOn, { description: SHELL.neisClipboardOnNote, duration: 4000 });
    else toast.error(SHELL.neisClipboardOff);
  }, []);

  // The switch belongs to the life-record page: leaving it ends the mode and the window's pinning.
  const [switchPage, setSwitchPage] = useState<PageId>(page);
  if (switchPage !== page) {
    setSwitchPage(page);
    if (page !== 'liferecord' && neisClipboard) setNeisClipboard(false);
  }
  const pinned = useRef(false);
  useEffect(() => {
    if (pinned.current === neisClipboard) return;
    pinned.current = neisClipboard;
    has('SetAlwaysOnTop')
      .then((offered) => (offered ? call('SetAlwaysOnTop', neisClipboard) : undefined))
      .catch(() => undefined);
  }, [neisClipboard]);

  const help = helpSectionFor(page);
  const place = school ? user.school || SHELL.schoolFallback : SHELL.personal;

  return (
    <div className="shell">
      <Sidebar user={user} page={page} badges={badges} version={version} onNavigate={go} onSignOut={onSignOut} />
      <div className="shell-main">
        <header className="shell-header">
          {page === 'dashboard' ? (
            <div className="greeting">
              <h1>
                {SHELL.greeting}
                {user.name || SHELL.teacherFallback}
              </h1>
              <p>
                {place} · {koreanLongDate(new Date())}
              </p>
            </div>
          ) : (
            <h1>{pageTitle(page)}</h1>
          )}
          {help !== null && (
            <button
              type="button"
              className="help-button"
              title={SHELL.helpTooltip}
              onClick={() => {
                setHelpOpen(true);
              }}
            >
              <i className="fi fi-rr-interrogation" aria-hidden="true" />
              {SHELL.helpButton}
            </button>
          )}
          {page === 'liferecord' && (
            <button
              type="button"
              className={neisClipboard ? 'neis-clipboard-switch on' : 'neis-clipboard-switch'}
              title={SHELL.neisClipboardTip}
              aria-pressed={neisClipboard}
              onClick={() => {
                switchNeisClipboard(!neisClipboard);
              }}
            >
              {SHELL.neisClipboard}
              {neisClipboard ? 'ON' : 'OFF'}
            </button>
          )}
        </header>
        {notice}
        <main className="shell-page" data-page={page}>
          {renderPage(page, {
            on: neisClipboard,
            turnOff: () => {
              switchNeisClipboard(false);
            },
          })}
        </main>
      </div>
      {helpOpen && help !== null && (
        <HelpDialog
          section={help}
          onClose={() => {
            setHelpOpen(false);
          }}
        />
      )}
      {lock !== null && (
        <LockDialog key={lock.kind} reason={lock} minutes={minutes} onUnlock={unlock} onSignOut={onSignOut} />
      )}
    </div>
  );
}
