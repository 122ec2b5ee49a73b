// The root: decides the full-window screen from the mode and the signed-in user, and owns the mode
// switches, signing out and the reconnection check of school mode.
import { Suspense, useCallback, useEffect, useRef, useState } from 'react';
import { toast } from '../components/toast.ts';
import { Spinner } from '../components/Spinner.tsx';
import { Toaster } from '../components/Toaster.tsx';
import type { Completion, SchoolUserRecord } from '../features/school-auth/logic.ts';
import { call, offered } from '../lib/app.ts';
import { loadEndpoints, parseEndpoints, pickBase } from '../lib/endpoints.ts';
import { errorMessage } from '../lib/errors.ts';
import { secrets } from '../lib/secrets.ts';
import { apiFetch, SERVER_ONLINE } from '../lib/serverClient.ts';
import { readLocal, removeLocal, writeLocal } from '../lib/storage.ts';
import {
  profileCopy,
  selectScreen,
  SIGN_OUT_LOCAL_KEYS,
  SIGN_OUT_SECRETS,
  startupMode,
  userFromProfile,
  type Mode,
  type User,
} from './frame.ts';
import { lazyScreen } from './lazyScreen.tsx';
import { ModeChoice, type ModeChoiceTarget } from './ModeChoice.tsx';
import { OfflineBanner } from './OfflineBanner.tsx';
import { createReconnectWatcher } from './reconnect.ts';
import { Placeholder } from './shell/Placeholder.tsx';
import { pageTitle } from './shell/pages.ts';
import { MODE_CHOICE, PAGE_LOADING, SCHOOL_SIGN_OUT_CONFIRM } from './texts.ts';
import { on } from '../lib/app.ts';
import {
  createVersionCheck,
  eventVersion,
  UPDATE_NOTICE,
  VERSION_CHECK_EVERY_MS,
  VERSION_CHECK_FIRST_MS,
} from './updateNotices.ts';
import './app.css';

// Screens are loaded when first shown: the first paint needs the shell and the current screen only.
const PersonalLogin = lazyScreen(() => import('../features/personal-auth/PersonalLogin.tsx').then((m) => m.PersonalLogin));
const PersonalSignup = lazyScreen(() => import('../features/personal-auth/PersonalSignup.tsx').then((m) => m.PersonalSignup));
const CompleteProfile = lazyScreen(() => import('../features/school-auth/CompleteProfile.tsx').then((m) => m.CompleteProfile));
const SchoolLogin = lazyScreen(() => import('../features/school-auth/SchoolLogin.tsx').then((m) => m.SchoolLogin));
const SettingsPage = lazyScreen(() => import('../features/settings/SettingsPage.tsx').then((m) => m.SettingsPage));
const BehaviorOpinionPage = lazyScreen(() => import('../features/behavior-opinion/BehaviorOpinionPage.tsx').then((m) => m.BehaviorOpinionPage));
const CounselingPage = lazyScreen(() => import('../features/counseling/CounselingPage.tsx').then((m) => m.CounselingPage));
const SubjectLearningPage = lazyScreen(() => import('../features/subject-learning/SubjectLearningPage.tsx').then((m) => m.SubjectLearningPage));
const EvidenceRecordPage = lazyScreen(() => import('../features/evidence-record/EvidenceRecordPage.tsx').then((m) => m.EvidenceRecordPage));
const AttendancePage = lazyScreen(() => import('../features/attendance/AttendancePage.tsx').then((m) => m.AttendancePage));
const TodoPage = lazyScreen(() => import('../features/todo/TodoPage.tsx').then((m) => m.TodoPage));
const RecordItemsPage = lazyScreen(() => import('../features/record-lists/RecordItemsPage.tsx').then((m) => m.RecordItemsPage));
const ActivityLogPage = lazyScreen(() => import('../features/activity-log/ActivityLogPage.tsx').then((m) => m.ActivityLogPage));
const FeedbackPage = lazyScreen(() => import('../features/feedback/FeedbackPage.tsx').then((m) => m.FeedbackPage));
const RosterPage = lazyScreen(() => import('../features/roster/RosterPage.tsx').then((m) => m.RosterPage));
const PerformanceAssessmentPage = lazyScreen(() => import('../features/performance-assessment/PerformanceAssessmentPage.tsx').then((m) => m.PerformanceAssessmentPage));
const CurriculumPage = lazyScreen(() => import('../features/curriculum/CurriculumPage.tsx').then((m) => m.CurriculumPage));
const TemplateDocPage = lazyScreen(() => import('../features/template-doc/TemplateDocPage.tsx').then((m) => m.TemplateDocPage));
const Shell = lazyScreen(() => import('./shell/Shell.tsx').then((m) => m.Shell));
const AiFrame = lazyScreen(() => import('./AiFrame.tsx').then((m) => m.AiFrame));
const Announcements = lazyScreen(() => import('../features/announcements/Announcements.tsx').then((m) => m.Announcements));

// Fetched while the first screen is shown: the screens a sign-in leads to, then those of the shell.
const SIGN_IN_SCREENS = [PersonalLogin, PersonalSignup, SchoolLogin, CompleteProfile, Shell, AiFrame, Announcements];
const SHELL_PAGES = [
  SettingsPage,
  BehaviorOpinionPage,
  CounselingPage,
  SubjectLearningPage,
  EvidenceRecordPage,
  AttendancePage,
  TodoPage,
  RecordItemsPage,
  ActivityLogPage,
  FeedbackPage,
  RosterPage,
  PerformanceAssessmentPage,
  CurriculumPage,
  TemplateDocPage,
];

function preloadAfterPaint(screens: { preload: () => Promise<unknown> }[]): () => void {
  const timer = setTimeout(() => {
    for (const screen of screens) screen.preload().catch(() => undefined);
  }, 50);
  return () => {
    clearTimeout(timer);
  };
}

function ScreenLoading() {
  return (
    <div className="screen-loading">
      <Spinner label={PAGE_LOADING} />
    </div>
  );
}

const MODE_KEY = 'appMode';

/** Personal mode talks to the sync service: the core's server address follows the mode. */
async function pointCoreAtSyncService(): Promise<void> {
  try {
    if (!(await offered('SetAPIBase')) || !(await offered('GetResolvedEndpoints'))) return;
    const endpoints = parseEndpoints(await call('GetResolvedEndpoints'));
    const sync = endpoints?.sync ?? '';
    if (sync.trim() !== '') await call('SetAPIBase', pickBase(sync, ''));
  } catch (error) {
    console.warn(`[Frame] SetAPIBase failed: ${errorMessage(error)}`);
  }
}

async function hasPersonalCredentials(): Promise<boolean> {
  try {
    return (await call<unknown>('HasPersonalCredentials')) === true;
  } catch {
    return false;
  }
}

export function App() {
  const [starting, setStarting] = useState(true);
  const [mode, setMode] = useState<Mode | null>(null);
  const [user, setUser] = useState<User | null>(null);
  const [signupWanted, setSignupWanted] = useState(false);
  const started = useRef(false);
  // One flag for the life of the page: a newer server version is announced once.
  const versionCheck = useRef(
    createVersionCheck({
      appVersion: async () => String(await call<unknown>('GetAppVersion')),
      versions: async () => {
        const response = await apiFetch('/api/versions');
        const body: unknown = await response.json().catch(() => null);
        return { ok: response.ok, body };
      },
      notify: (version) => {
        toast.warning(UPDATE_NOTICE.serverNewer(version), {
          key: UPDATE_NOTICE.serverToastKey,
          duration: Infinity,
          description: UPDATE_NOTICE.serverNewerDescription,
        });
      },
      startBackgroundCheck: () => {
        call('CheckForUpdateWithDelay', true).catch((error: unknown) => {
          console.warn(`[VersionCheck] CheckForUpdateWithDelay failed: ${errorMessage(error)}`);
        });
      },
      warn: (message) => {
        console.warn(message);
      },
    }),
  );

  // A verified download waits for the teacher's consent, whatever screen is open.
  useEffect(
    () =>
      on('update:ready', (payload) => {
        toast.success(UPDATE_NOTICE.readyTitle(eventVersion(payload)), {
          duration: Infinity,
          action: {
            label: UPDATE_NOTICE.installNow,
            onClick: () => {
              toast.info(UPDATE_NOTICE.installing);
              call('ApplyUpdate').catch((error: unknown) => {
                toast.error(UPDATE_NOTICE.installFailed(errorMessage(error)));
              });
            },
          },
        });
      }),
    [],
  );

  // School mode: the version the school server lists for this program, from the login screen on.
  useEffect(() => {
    if (mode !== 'school') return;
    const check = versionCheck.current;
    const first = setTimeout(() => void check.run(), VERSION_CHECK_FIRST_MS);
    const every = setInterval(() => void check.run(), VERSION_CHECK_EVERY_MS);
    const online = () => void check.run();
    window.addEventListener(SERVER_ONLINE, online);
    return () => {
      clearTimeout(first);
      clearInterval(every);
      window.removeEventListener(SERVER_ONLINE, online);
    };
  }, [mode]);

  useEffect(() => {
    if (started.current) return;
    started.current = true;
    void (async () => {
      await loadEndpoints();
      let stored: unknown = '';
      try {
        stored = await call('GetAppMode');
      } catch (error) {
        console.warn(`[Frame] GetAppMode failed: ${errorMessage(error)}`);
      }
      const chosen = startupMode(readLocal(MODE_KEY), stored);
      if (chosen !== null && chosen === stored) writeLocal(MODE_KEY, chosen);
      if (chosen === 'personal') setSignupWanted(!(await hasPersonalCredentials()));
      setMode(chosen);
      setStarting(false);
    })();
  }, []);

  const signInPersonal = useCallback((profile: Record<string, unknown>) => {
    writeLocal('personalProfile', JSON.stringify(profileCopy(profile)));
    setUser(userFromProfile(profile));
  }, []);

  const signInSchool = useCallback((record: SchoolUserRecord) => {
    setUser({ ...record, mode: 'school' });
    if (!record.isOffline) window.dispatchEvent(new Event(SERVER_ONLINE));
  }, []);

  const completeProfile = useCallback((completion: Completion) => {
    setUser((current) => {
      if (current === null) return current;
      const next: User = { ...current, name: completion.name, position: completion.position, mustCompleteProfile: false };
      if (completion.grade !== 0) next.grade = completion.grade;
      if (completion.classNum !== 0) next.classNum = completion.classNum;
      return next;
    });
  }, []);

  async function chooseMode(target: ModeChoiceTarget) {
    try {
      await call('SetAppMode', target.mode);
    } catch (error) {
      toast.error(errorMessage(error) || MODE_CHOICE.saveFailed);
      return;
    }
    writeLocal(MODE_KEY, target.mode);
    if (target.mode === 'personal') await pointCoreAtSyncService();
    setUser(null);
    setSignupWanted(target.mode === 'personal' && target.then === 'signup');
    setMode(target.mode);
  }

  async function switchMode(target: Mode) {
    await call('SetAppMode', target);
    writeLocal(MODE_KEY, target);
    if (target === 'personal') {
      await pointCoreAtSyncService();
      setSignupWanted(!(await hasPersonalCredentials()));
    }
    setUser(null);
    setMode(target);
  }

  async function backToModeChoice() {
    try {
      await call('ClearAppMode');
    } catch (error) {
      console.warn(`[Frame] ClearAppMode failed: ${errorMessage(error)}`);
    }
    removeLocal(MODE_KEY);
    setUser(null);
    setMode(null);
  }

  // The login screen's account reset promises that the students and records on this computer stay:
  // only the account's profile, password and session go (an account switch still wipes, in the core).
  async function resetPersonal() {
    try {
      await call('ClearPersonalProfile');
    } catch (error) {
      console.warn(`[Frame] ClearPersonalProfile failed: ${errorMessage(error)}`);
    }
    removeLocal('personalAutoLogin');
    await secrets.remove('personalPassword');
    setSignupWanted(true);
  }

  const signOut = useCallback(async () => {
    if (mode === 'school') {
      if (!window.confirm(SCHOOL_SIGN_OUT_CONFIRM)) return;
      try {
        await call('ClearAllLocalData');
      } catch (error) {
        console.error(`[Frame] ClearAllLocalData failed: ${errorMessage(error)}`);
      }
      if (await offered('Logout')) await call('Logout').catch(() => undefined);
    } else if (await offered('PersonalLogout')) {
      await call('PersonalLogout').catch(() => undefined);
    }
    for (const key of SIGN_OUT_LOCAL_KEYS) removeLocal(key);
    await Promise.all(SIGN_OUT_SECRETS.map((name) => secrets.remove(name)));
    setSignupWanted(false);
    setUser(null);
  }, [mode]);

  // School mode: a server that went away is checked again before the teacher is told.
  useEffect(() => {
    if (mode !== 'school') return;
    const setOffline = (offline: boolean) => {
      setUser((current) => (current === null || current.isOffline === offline ? current : { ...current, isOffline: offline }));
    };
    const watcher = createReconnectWatcher({
      check: async () => (await offered('CheckConnection')) && (await call<unknown>('CheckConnection')) === true,
      announceOnline: () => window.dispatchEvent(new Event('server-online')),
      setOffline,
    });
    const offline = () => {
      watcher.serverOffline();
    };
    const online = () => {
      watcher.serverOnline();
    };
    window.addEventListener('server-offline', offline);
    window.addEventListener('server-online', online);
    return () => {
      watcher.dispose();
      window.removeEventListener('server-offline', offline);
      window.removeEventListener('server-online', online);
    };
  }, [mode]);

  const screen = selectScreen({ starting, mode, user, signupWanted });
  const shown = screen !== 'starting';
  const inShell = screen === 'shell';
  useEffect(() => (shown ? preloadAfterPaint(SIGN_IN_SCREENS) : undefined), [shown]);
  useEffect(() => (inShell ? preloadAfterPaint(SHELL_PAGES) : undefined), [inShell]);

  function renderScreen() {
    switch (screen) {
      case 'starting':
        return null;
      case 'mode-choice':
        return <ModeChoice onChoose={chooseMode} />;
      case 'personal-signup':
        return (
          <PersonalSignup
            onSaved={signInPersonal}
            onBackToModes={() => void backToModeChoice()}
            onBackToLogin={() => {
              setSignupWanted(false);
            }}
          />
        );
      case 'personal-login':
        return (
          <PersonalLogin
            onAuthenticated={signInPersonal}
            onReset={() => void resetPersonal()}
            onBackToModes={() => void backToModeChoice()}
          />
        );
      case 'school-login':
        return <SchoolLogin onSignedIn={signInSchool} onBackToModes={() => void backToModeChoice()} />;
      case 'complete-profile':
        return (
          <CompleteProfile
            schoolName={user?.school ?? ''}
            onCompleted={completeProfile}
            onSignOut={() => void signOut()}
          />
        );
      case 'shell':
        if (user === null || mode === null) return null;
        return (
          <>
            <Shell
              user={user}
              notice={mode === 'school' ? <OfflineBanner /> : null}
              onSignOut={() => void signOut()}
              renderPage={(page, neisClipboard) => (
                <Suspense fallback={<ScreenLoading />}>
                  {page === 'settings' ? (
                    <SettingsPage mode={mode} onSwitchMode={switchMode} onProfileSaved={signInPersonal} />
                  ) : page === 'behavior-opinion' ? (
                    <BehaviorOpinionPage user={user} />
                  ) : page === 'subject-learning' ? (
                    <SubjectLearningPage user={user} />
                  ) : page === 'evidence-record' ? (
                    <EvidenceRecordPage user={user} />
                  ) : page === 'attendance' ? (
                    <AttendancePage user={user} />
                  ) : page === 'todo' ? (
                    <TodoPage mode={mode} />
                  ) : page === 'record-items' ? (
                    <RecordItemsPage user={user} />
                  ) : page === 'activitylog' ? (
                    <ActivityLogPage mode={mode} />
                  ) : page === 'feedback' ? (
                    <FeedbackPage user={user} />
                  ) : page === 'counseling' || page === 'liferecord' ? (
                    <CounselingPage
                      user={user}
                      mode={page}
                      neisClipboard={neisClipboard.on}
                      onNeisClipboardOff={neisClipboard.turnOff}
                    />
                  ) : page === 'studentmgmt' ? (
                    <RosterPage user={user} />
                  ) : page === 'performance-plan' || page === 'performance-plan-records' || page === 'performance-plan-deploy' ? (
                    <PerformanceAssessmentPage user={user} page={page} />
                  ) : page === 'curriculum' ? (
                    <CurriculumPage user={user} />
                  ) : page === 'template-doc' ? (
                    <TemplateDocPage mode={mode} />
                  ) : (
                    <Placeholder title={pageTitle(page)} />
                  )}
                </Suspense>
              )}
            />
            <AiFrame />
            <Announcements mode={mode} />
          </>
        );
    }
  }

  return (
    <>
      <Suspense fallback={<ScreenLoading />}>{renderScreen()}</Suspense>
      <Toaster />
    </>
  );
}
