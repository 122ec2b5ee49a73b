import { useEffect, useRef, useState } from 'react';
import { AuthCard } from '../../components/AuthCard.tsx';
import { PasswordField, PositionField } from '../../components/AccountFields.tsx';
import { CheckBox, InputField, LinkButton, SubmitForm } from '../../components/FormParts.tsx';
import { Spinner } from '../../components/Spinner.tsx';
import { toast } from '../../components/toast.ts';
import { codeDigits, formatIdentifier, formatPhone } from '../../lib/accountInputs.ts';
import { call } from '../../lib/app.ts';
import { errorMessage, textOf } from '../../lib/errors.ts';
import { secrets } from '../../lib/secrets.ts';
import { SERVER_OFFLINE, SERVER_ONLINE, serverBaseOf } from '../../lib/serverClient.ts';
import { readLocal, removeLocal, writeLocal } from '../../lib/storage.ts';
import {
  autoLoginPlan,
  codePoints,
  createServerWatch,
  parseSchools,
  registerArgs,
  resetOk,
  resetReady,
  loginFieldErrors,
  signupFieldErrors,
  signupProblem,
  silentQuery,
  succeeded,
  userFromLogin,
  userFromSignup,
  type SchoolChoice,
  type SchoolUserRecord,
  type ServerStatus,
} from './logic.ts';
import { CARD, LOGIN, RESET, SERVER, SIGNUP } from './texts.ts';
import './schoolAuth.css';

export interface SchoolLoginProps {
  onSignedIn: (user: SchoolUserRecord) => void;
  onBackToModes: () => void;
}

type View = 'login' | 'signup' | 'reset1' | 'reset2' | 'auto';

const KEY = {
  serverIP: 'serverIP',
  loginPhone: 'loginPhone',
  rememberMe: 'rememberMe',
  autoLogin: 'autoLogin',
  lastIdentifier: 'lastLoginIdentifier',
} as const;
const PASSWORD_SECRET = 'loginPassword';
const REFRESH_SECRET = 'refreshToken';
const SEARCH_DELAY_MS = 300;
const OFFLINE_WARNING_MS = 6000;

const STATUS_TEXT: Record<ServerStatus, string> = {
  checking: SERVER.checking,
  connected: SERVER.connected,
  error: SERVER.error,
};

async function setCoreBase(typed: string): Promise<void> {
  try {
    await call('SetAPIBase', serverBaseOf(typed));
  } catch (error) {
    console.warn(`[SchoolLogin] SetAPIBase failed: ${errorMessage(error)}`);
  }
}

/** The line under the sign-in and sign-up forms that leads to the other one. */
function SwitchLine({ question, action, onClick }: { question: string; action: string; onClick: () => void }) {
  return (
    <p className="school-switch">
      {question}{' '}
      <LinkButton onClick={onClick}>{action}</LinkButton>
    </p>
  );
}

export function SchoolLogin({ onSignedIn, onBackToModes }: SchoolLoginProps) {
  const [view, setView] = useState<View>('login');
  const [busy, setBusy] = useState(false);
  const [serverIP, setServerIP] = useState(() => readLocal(KEY.serverIP) ?? '');
  const [status, setStatus] = useState<ServerStatus>('checking');
  // Sign-in.
  const [identifier, setIdentifier] = useState('');
  const [password, setPassword] = useState('');
  const [remember, setRemember] = useState(false);
  const [autoLogin, setAutoLogin] = useState(false);
  // Sign-up.
  const [name, setName] = useState('');
  const [email, setEmail] = useState('');
  const [position, setPosition] = useState('');
  const [department, setDepartment] = useState('');
  const [task, setTask] = useState('');
  const [classPhone, setClassPhone] = useState('');
  const [confirm, setConfirm] = useState('');
  const [grade, setGrade] = useState('');
  const [classNum, setClassNum] = useState('');
  const [school, setSchool] = useState<SchoolChoice | null>(null);
  const [query, setQuery] = useState('');
  const [schools, setSchools] = useState<SchoolChoice[]>([]);
  const [searching, setSearching] = useState(false);
  // Password reset.
  const [resetEmail, setResetEmail] = useState('');
  const [resetCode, setResetCode] = useState('');
  const [newPassword, setNewPassword] = useState('');

  const watch = useRef<ReturnType<typeof createServerWatch> | null>(null);
  const opened = useRef(false);
  const searchTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const mounted = useRef(true);
  const live = () => mounted.current;

  // The typed address is probed while the screen is shown.
  useEffect(() => {
    mounted.current = true;
    const serverWatch = createServerWatch({
      setBase: (base) => call('SetAPIBase', base),
      check: async () => (await call<unknown>('CheckConnection')) === true,
      onStatus: (next) => {
        if (mounted.current) setStatus(next);
      },
      announce: (online) => window.dispatchEvent(new Event(online ? SERVER_ONLINE : SERVER_OFFLINE)),
    });
    watch.current = serverWatch;
    serverWatch.watch(readLocal(KEY.serverIP) ?? '');
    return () => {
      mounted.current = false;
      serverWatch.dispose();
      watch.current = null;
      if (searchTimer.current !== null) clearTimeout(searchTimer.current);
    };
  }, []);

  function changeServer(typed: string) {
    setServerIP(typed);
    writeLocal(KEY.serverIP, typed);
    watch.current?.watch(typed);
  }

  async function signIn(id: string, pw: string, automatic: boolean) {
    setBusy(true);
    try {
      const result = await call<unknown>('Login', id, pw);
      if (succeeded(result)) {
        writeLocal(KEY.lastIdentifier, id);
        const refresh = textOf(result, 'refresh_token');
        if (refresh !== '') await secrets.set(REFRESH_SECRET, refresh);
        const user = userFromLogin(result);
        if (user.isOffline) toast.warning(LOGIN.offlineWarning, { duration: OFFLINE_WARNING_MS });
        onSignedIn(user);
        return;
      }
      toast.error(textOf(result, 'error') || LOGIN.failed);
    } catch (error) {
      console.warn(`[SchoolLogin] Login failed: ${errorMessage(error)}`);
      toast.error(CARD.cannotConnect);
    } finally {
      if (mounted.current) setBusy(false);
    }
    if (automatic && mounted.current) setView('login');
  }

  useEffect(() => {
    if (opened.current) return;
    opened.current = true;
    void (async () => {
      const keptId = readLocal(KEY.loginPhone) ?? '';
      const keptPassword = await secrets.getMigrating(PASSWORD_SECRET);
      const rememberMe = readLocal(KEY.rememberMe) === 'true';
      const automatic = readLocal(KEY.autoLogin) === 'true';
      await setCoreBase(readLocal(KEY.serverIP) ?? '');
      if (!live()) return;
      let filledId = '';
      if (rememberMe) {
        filledId = keptId;
        setIdentifier(keptId);
        setPassword(keptPassword);
        setRemember(true);
      }
      if (automatic) {
        setAutoLogin(true);
        if (autoLoginPlan(true, keptId, keptPassword) === 'sign-in') {
          setIdentifier(keptId);
          setPassword(keptPassword);
          setView('auto');
          await signIn(keptId, keptPassword, true);
          return;
        }
      }
      let profile: unknown = null;
      try {
        profile = await call<unknown>('GetPersonalProfile');
      } catch {
        // No profile on this computer: the fields stay as they are.
      }
      if (!live() || profile === null) return;
      const profileEmail = textOf(profile, 'email') || textOf(profile, 'login_id');
      const fill = (setter: (update: (old: string) => string) => void, value: string) => {
        if (value !== '') setter((old) => (old === '' ? value : old));
      };
      fill(setName, textOf(profile, 'name'));
      fill(setEmail, profileEmail);
      if (filledId === '') fill(setIdentifier, profileEmail);
      fill(setDepartment, textOf(profile, 'department'));
      fill(setTask, textOf(profile, 'task_name'));
      const whole = (key: string) => {
        const value = (profile as Record<string, unknown>)[key];
        return typeof value === 'number' && value > 0 ? String(Math.trunc(value)) : '';
      };
      fill(setGrade, whole('grade'));
      fill(setClassNum, whole('class_num'));
    })();
    // Runs once when the screen opens; signIn reads only its arguments and stable setters.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  // Once a form was sent with a problem, its fields show what is wrong until it is mended.
  const [loginChecked, setLoginChecked] = useState(false);
  const [signupChecked, setSignupChecked] = useState(false);
  const signupForm = {
    school,
    name,
    position,
    email,
    department,
    task,
    classPhone,
    phone: identifier,
    password,
    confirm,
    grade,
    classNum,
  };
  const loginErrors = loginChecked ? loginFieldErrors(identifier, password) : {};
  const signupErrors = signupChecked ? signupFieldErrors(signupForm) : {};

  async function submitLogin() {
    // Sent as typed: the core trims it, and the offline login cache keys on the typed text.
    const id = identifier;
    if (id.trim() === '' || password === '') {
      setLoginChecked(true);
      toast.warning(LOGIN.missingFields);
      return;
    }
    if (remember || autoLogin) {
      writeLocal(KEY.loginPhone, id);
      await secrets.set(PASSWORD_SECRET, password);
      writeLocal(KEY.rememberMe, String(remember));
      writeLocal(KEY.autoLogin, String(autoLogin));
    } else {
      removeLocal(KEY.loginPhone);
      await secrets.remove(PASSWORD_SECRET);
      writeLocal(KEY.rememberMe, 'false');
      writeLocal(KEY.autoLogin, 'false');
    }
    await signIn(id, password, false);
  }

  async function submitSignup() {
    const form = signupForm;
    const problem = signupProblem(form);
    if (problem !== null) {
      setSignupChecked(true);
      toast.warning(problem);
      return;
    }
    setBusy(true);
    try {
      const result = await call<unknown>('RegisterWithEmail', ...registerArgs(form));
      if (!succeeded(result)) {
        toast.error(textOf(result, 'error') || SIGNUP.failed);
        return;
      }
      // The lock screen re-checks the password with the identifier of the last sign-in.
      writeLocal(KEY.lastIdentifier, email.trim().toLowerCase());
      const refresh = textOf(result, 'refresh_token');
      if (refresh !== '') await secrets.set(REFRESH_SECRET, refresh);
      onSignedIn(userFromSignup(result));
    } catch (error) {
      console.warn(`[SchoolLogin] RegisterWithEmail failed: ${errorMessage(error)}`);
      toast.error(CARD.cannotConnect);
    } finally {
      if (mounted.current) setBusy(false);
    }
  }

  async function searchSchools(text: string, silent: boolean) {
    if (!silent) setSearching(true);
    try {
      const found = parseSchools(await call<unknown>('SearchSchool', text));
      if (!mounted.current) return;
      setSchools(found);
      if (!silent && found.length === 0) toast.warning(SIGNUP.noSchools);
    } catch (error) {
      if (!silent) toast.error(SIGNUP.searchFailed);
      console.warn(`[SchoolLogin] SearchSchool failed: ${errorMessage(error)}`);
    } finally {
      if (!silent && mounted.current) setSearching(false);
    }
  }

  function typeQuery(text: string) {
    setQuery(text);
    if (searchTimer.current !== null) clearTimeout(searchTimer.current);
    searchTimer.current = null;
    const silent = silentQuery(text);
    if (silent === null) {
      setSchools([]);
      return;
    }
    searchTimer.current = setTimeout(() => {
      searchTimer.current = null;
      void searchSchools(silent, true);
    }, SEARCH_DELAY_MS);
  }

  function chooseSchool(choice: SchoolChoice) {
    if (searchTimer.current !== null) clearTimeout(searchTimer.current);
    searchTimer.current = null;
    setSchool(choice);
    setQuery('');
    setSchools([]);
  }

  function switchTo(next: 'login' | 'signup') {
    setLoginChecked(false);
    setSignupChecked(false);
    setIdentifier('');
    setEmail('');
    setPassword('');
    setConfirm('');
    setSchool(null);
    setQuery('');
    setSchools([]);
    setGrade('');
    setClassNum('');
    setTask('');
    setDepartment('');
    setClassPhone('');
    setView(next);
  }

  async function requestCode() {
    const target = resetEmail.trim().toLowerCase();
    if (target === '') {
      toast.error(RESET.emailMissing);
      return;
    }
    setBusy(true);
    try {
      const result = await call<unknown>('ForgotPassword', target);
      if (!resetOk(result)) {
        toast.error(textOf(result, 'error') || RESET.requestFailed);
        return;
      }
      toast.success(textOf(result, 'message') || RESET.sent);
      setResetEmail(target);
      setResetCode('');
      setNewPassword('');
      setView('reset2');
    } catch {
      toast.error(RESET.error);
    } finally {
      if (mounted.current) setBusy(false);
    }
  }

  async function changePassword() {
    if (!/^\d{6}$/.test(resetCode)) {
      toast.error(RESET.codeLength);
      return;
    }
    if (codePoints(newPassword) < 8) {
      toast.error(RESET.shortPassword);
      return;
    }
    setBusy(true);
    try {
      const result = await call<unknown>('ResetPassword', resetEmail, resetCode, newPassword);
      if (!resetOk(result)) {
        toast.error(textOf(result, 'error') || RESET.failed);
        return;
      }
      toast.success(RESET.done);
      setIdentifier(resetEmail);
      setPassword('');
      setView('login');
    } catch {
      toast.error(RESET.error);
    } finally {
      if (mounted.current) setBusy(false);
    }
  }

  if (view === 'auto') {
    return (
      <main className="full-screen school-auth">
        <div className="school-auto" role="status">
          <Spinner />
          <p>{LOGIN.autoLoggingIn}</p>
        </div>
      </main>
    );
  }

  const subtitle =
    view === 'signup' ? CARD.subtitleSignup : view === 'login' ? CARD.subtitleLogin : CARD.subtitleReset;
  const resetting = view === 'reset1' || view === 'reset2';
  const backToLogin = () => {
    setView('login');
  };
  const toSignup = () => {
    switchTo('signup');
  };
  const toLogin = () => {
    switchTo('login');
  };

  return (
    <AuthCard title={CARD.title} subtitle={subtitle} screenClass="school-auth" cardClass="school-card" wide={view === 'signup'}>
      {!resetting && (
        <div className="school-field">
          <div className="server-label">
            <label htmlFor="school-server">{SERVER.label}</label>
            <span className={`server-status ${status}`} role="status">
              {STATUS_TEXT[status]}
            </span>
          </div>
          <input
            id="school-server"
            type="text"
            autoComplete="off"
            placeholder={SERVER.placeholder}
            value={serverIP}
            onChange={(event) => {
              changeServer(event.target.value);
            }}
          />
        </div>
      )}

      {view === 'login' && (
        <SubmitForm className="school-form" onSubmit={submitLogin}>
          <InputField
            className="school-field"
            id="school-identifier"
            label={LOGIN.identifier}
            type="text"
            autoComplete="username"
            placeholder={LOGIN.identifierPlaceholder}
            error={loginErrors.identifier}
            value={identifier}
            onChange={(typed) => {
              setIdentifier(formatIdentifier(typed));
            }}
          />
          <PasswordField
            className="school-field"
            id="school-password"
            label={LOGIN.password}
            error={loginErrors.password}
            value={password}
            onChange={setPassword}
          />
          <div className="school-checks">
            <CheckBox label={LOGIN.remember} checked={remember} onChange={setRemember} />
            <CheckBox label={LOGIN.autoLogin} checked={autoLogin} onChange={setAutoLogin} />
            <LinkButton
              onClick={() => {
                setResetEmail(identifier.includes('@') ? identifier.trim() : '');
                setView('reset1');
              }}
            >
              {LOGIN.forgot}
            </LinkButton>
          </div>
          <button type="submit" className="primary wide" disabled={busy}>
            {busy ? CARD.busy : LOGIN.submit}
          </button>
          <SwitchLine question={LOGIN.noAccount} action={LOGIN.toSignup} onClick={toSignup} />
        </SubmitForm>
      )}

      {view === 'signup' && (
        <SubmitForm className="school-form" onSubmit={submitSignup}>
          <div className="school-field">
            <label htmlFor="school-search">{SIGNUP.school}</label>
            {school === null ? (
              <>
                <div className="school-search">
                  <input
                    id="school-search"
                    type="text"
                    autoComplete="off"
                    placeholder={SIGNUP.schoolPlaceholder}
                    aria-invalid={signupErrors.school !== undefined || undefined}
                    aria-describedby={signupErrors.school === undefined ? undefined : 'school-search-error'}
                    value={query}
                    onChange={(event) => {
                      typeQuery(event.target.value);
                    }}
                    onKeyDown={(event) => {
                      if (event.key === 'Enter') {
                        event.preventDefault();
                        void searchSchools(query, false);
                      }
                    }}
                  />
                  <button type="button" disabled={searching} onClick={() => void searchSchools(query, false)}>
                    {searching ? SIGNUP.searching : SIGNUP.search}
                  </button>
                </div>
                {schools.length > 0 && (
                  <ul className="school-results" role="listbox" aria-label={SIGNUP.school}>
                    {schools.map((found) => (
                      <li key={`${found.code}|${found.name}`} role="option" aria-selected={false}>
                        <button
                          type="button"
                          onClick={() => {
                            chooseSchool(found);
                          }}
                        >
                          <span className="school-name">{found.name}</span>
                          <span className="school-where">
                            {found.region} | {found.address}
                          </span>
                        </button>
                      </li>
                    ))}
                  </ul>
                )}
              </>
            ) : (
              <div className="school-chosen">
                <div>
                  <strong>{school.name}</strong>
                  <span className="school-where">
                    {SIGNUP.schoolCode}
                    {school.code}
                  </span>
                </div>
                <button
                  type="button"
                  onClick={() => {
                    setSchool(null);
                  }}
                >
                  {SIGNUP.change}
                </button>
              </div>
            )}
            {signupErrors.school !== undefined && (
              <p className="field-error" id="school-search-error" role="alert">
                {signupErrors.school}
              </p>
            )}
          </div>
          <InputField
            className="school-field"
            id="signup-name"
            label={SIGNUP.name}
            type="text"
            error={signupErrors.name}
            value={name}
            onChange={setName}
          />
          <PositionField
            className="school-field"
            id="signup-position"
            label={SIGNUP.position}
            note={SIGNUP.positionHint}
            error={signupErrors.position}
            value={position}
            onChange={setPosition}
            schoolName={school?.name ?? ''}
          />
          <InputField
            className="school-field"
            id="signup-email"
            label={SIGNUP.email}
            note={SIGNUP.emailHint}
            type="email"
            autoComplete="email"
            error={signupErrors.email}
            value={email}
            onChange={(typed) => {
              setEmail(typed.trim());
            }}
          />
          <div className="form-row">
            <InputField
              className="school-field"
              id="signup-department"
              label={SIGNUP.department}
              type="text"
              value={department}
              onChange={setDepartment}
            />
            <InputField className="school-field" id="signup-task" label={SIGNUP.task} type="text" value={task} onChange={setTask} />
          </div>
          <div className="form-row">
            <InputField
              className="school-field"
              id="signup-class-phone"
              label={SIGNUP.classPhone}
              type="tel"
              value={classPhone}
              onChange={(typed) => {
                setClassPhone(formatPhone(typed));
              }}
            />
            <InputField
              className="school-field"
              id="signup-phone"
              label={SIGNUP.phone}
              type="tel"
              placeholder={SIGNUP.phonePlaceholder}
              value={identifier}
              onChange={(typed) => {
                setIdentifier(formatPhone(typed));
              }}
            />
          </div>
          <div className="form-row">
            <PasswordField
              fresh
              className="school-field"
              id="signup-password"
              label={SIGNUP.password}
              error={signupErrors.password}
              value={password}
              onChange={setPassword}
            />
            <PasswordField
              fresh
              className="school-field"
              id="signup-confirm"
              label={SIGNUP.passwordConfirm}
              error={signupErrors.confirm}
              value={confirm}
              onChange={setConfirm}
            />
          </div>
          <button type="submit" className="primary wide" disabled={busy}>
            {busy ? CARD.busy : SIGNUP.submit}
          </button>
          <SwitchLine question={SIGNUP.haveAccount} action={SIGNUP.toLogin} onClick={toLogin} />
        </SubmitForm>
      )}

      {view === 'reset1' && (
        <SubmitForm className="school-form" onSubmit={requestCode}>
          <p>{RESET.intro}</p>
          <p className="school-danger">{RESET.adminNote}</p>
          <InputField
            className="school-field"
            id="reset-email"
            label={RESET.email}
            type="email"
            placeholder={RESET.emailPlaceholder}
            value={resetEmail}
            onChange={setResetEmail}
          />
          <button type="submit" className="primary wide" disabled={busy || resetEmail.trim() === ''}>
            {RESET.send}
          </button>
          <LinkButton onClick={backToLogin}>{RESET.back}</LinkButton>
        </SubmitForm>
      )}

      {view === 'reset2' && (
        <SubmitForm className="school-form" onSubmit={changePassword}>
          <p>
            <strong>{resetEmail}</strong>
            {RESET.codeSent}
          </p>
          <InputField
            className="school-field"
            id="reset-code"
            label={RESET.code}
            type="text"
            inputMode="numeric"
            autoComplete="one-time-code"
            placeholder={RESET.codePlaceholder}
            value={resetCode}
            onChange={(typed) => {
              setResetCode(codeDigits(typed));
            }}
          />
          <PasswordField
            fresh
            className="school-field"
            id="reset-password"
            label={RESET.newPassword}
            placeholder={RESET.newPasswordPlaceholder}
            value={newPassword}
            onChange={setNewPassword}
          />
          <button type="submit" className="primary wide" disabled={busy || !resetReady(resetCode, newPassword)}>
            {RESET.submit}
          </button>
          <LinkButton onClick={backToLogin}>{RESET.cancel}</LinkButton>
        </SubmitForm>
      )}

      {!resetting && (
        <div className="school-footer">
          <LinkButton onClick={onBackToModes}>{CARD.backToModes}</LinkButton>
        </div>
      )}
    </AuthCard>
  );
}
