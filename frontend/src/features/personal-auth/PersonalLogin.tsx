import { useEffect, useRef, useState } from 'react';
import { AuthCard, InlineError } from '../../components/AuthCard.tsx';
import { PasswordField } from '../../components/AccountFields.tsx';
import { CheckBox, InputField, LinkButton, SubmitForm } from '../../components/FormParts.tsx';
import { Spinner } from '../../components/Spinner.tsx';
import { toast } from '../../components/toast.ts';
import { call, offered } from '../../lib/app.ts';
import { errorMessage, isRecord, textOf } from '../../lib/errors.ts';
import { secrets } from '../../lib/secrets.ts';
import { readLocal, writeLocal } from '../../lib/storage.ts';
import { CodeField, CodeSentLine } from './CodeField.tsx';
import {
  asAuthResult,
  loginOutcome,
  mergeIntoStored,
  normalizeEmail,
  profileFromAuth,
  sessionOf,
  type PersonalProfileObject,
} from './logic.ts';
import { CODE, HEADING, LOGIN, RESET } from './texts.ts';
import './auth.css';

export interface PersonalLoginProps {
  onAuthenticated: (profile: PersonalProfileObject) => void;
  onReset: () => void;
  onBackToModes: () => void;
}

type View = 'form' | 'auto' | 'code' | 'reset1' | 'reset2';

const AUTO_LOGIN_KEY = 'personalAutoLogin';
const LAST_IDENTIFIER_KEY = 'lastPersonalLoginIdentifier';
const PASSWORD_SECRET = 'personalPassword';

async function storedProfile(): Promise<unknown> {
  try {
    return await call<unknown>('GetPersonalProfile');
  } catch {
    return null;
  }
}

export function PersonalLogin({ onAuthenticated, onReset, onBackToModes }: PersonalLoginProps) {
  const [view, setView] = useState<View>('form');
  const [email, setEmail] = useState('');
  const [password, setPassword] = useState('');
  const [autoLogin, setAutoLogin] = useState(false);
  const [savedIdentifier, setSavedIdentifier] = useState('');
  const [rememberedName, setRememberedName] = useState('');
  const [error, setError] = useState('');
  const [busy, setBusy] = useState(false);
  // Code entry after a login that needs verification.
  const [pending, setPending] = useState({ email: '', password: '' });
  const [code, setCode] = useState('');
  // Password reset.
  const [resetEmail, setResetEmail] = useState('');
  const [resetCode, setResetCode] = useState('');
  const [newPassword, setNewPassword] = useState('');
  const opened = useRef(false);

  async function keepLogin(identifier: string, typedPassword: string, remember: boolean) {
    writeLocal(LAST_IDENTIFIER_KEY, identifier);
    if (remember) {
      writeLocal(AUTO_LOGIN_KEY, 'true');
      await secrets.set(PASSWORD_SECRET, typedPassword);
    } else {
      writeLocal(AUTO_LOGIN_KEY, 'false');
      await secrets.remove(PASSWORD_SECRET);
    }
  }

  async function logIn(typedEmail: string, typedPassword: string, automatic: boolean, remember: boolean, name: string) {
    setError('');
    if (typedEmail.trim() === '' || typedPassword === '') {
      setError(LOGIN.missingFields);
      setView('form');
      return;
    }
    const identifier = normalizeEmail(typedEmail);
    setBusy(true);
    try {
      const result = (await offered('PersonalLogin'))
        ? asAuthResult(await call('PersonalLogin', identifier, typedPassword))
        : { success: false };
      const outcome = loginOutcome(result);
      if (outcome.kind === 'success') {
        await keepLogin(identifier, typedPassword, remember || automatic);
        const profile = mergeIntoStored(
          await storedProfile(),
          profileFromAuth(result, identifier, typedPassword, name),
        );
        try {
          await call('SavePersonalSession', sessionOf(result));
        } catch (saveError) {
          console.error(`[PersonalLogin] session not stored: ${errorMessage(saveError)}`);
        }
        await call('SavePersonalProfile', profile);
        if (await offered('PullPersonalSync')) {
          call('PullPersonalSync').then(
            (outcomeOfPull) => {
              console.info('[PersonalLogin] PullPersonalSync', outcomeOfPull);
            },
            (pullError: unknown) => {
              console.warn(`[PersonalLogin] PullPersonalSync failed: ${errorMessage(pullError)}`);
            },
          );
        }
        onAuthenticated(profile);
        return;
      }
      if (outcome.kind === 'verify') {
        setPending({ email: identifier, password: typedPassword });
        setCode('');
        setView('code');
        call('PersonalResendCode', identifier).catch((resendError: unknown) => {
          console.warn(`[PersonalLogin] PersonalResendCode failed: ${errorMessage(resendError)}`);
        });
        toast.info(LOGIN.needsVerification);
        return;
      }
      if (outcome.kind === 'error') {
        setError(outcome.message);
        setView('form');
        return;
      }
      const matches = await call<boolean>('VerifyPersonalLocalLogin', identifier, typedPassword);
      if (!matches) {
        setError(LOGIN.wrongCredentials);
        setView('form');
        return;
      }
      await keepLogin(identifier, typedPassword, remember || automatic);
      const stored = await call<unknown>('GetPersonalProfile');
      onAuthenticated(
        isRecord(stored) && textOf(stored, 'name') !== ''
          ? stored
          : { name, email: identifier, login_id: identifier },
      );
    } catch (thrown) {
      setError(errorMessage(thrown) || LOGIN.failed);
      setView('form');
    } finally {
      setBusy(false);
    }
  }

  useEffect(() => {
    if (opened.current) return;
    opened.current = true;
    void (async () => {
      let identifier = '';
      let name = '';
      try {
        const profile = await call<unknown>('GetPersonalProfile');
        identifier = textOf(profile, 'email') || textOf(profile, 'login_id');
        name = textOf(profile, 'name');
      } catch {
        // An empty form is still usable.
      }
      setEmail(identifier);
      setSavedIdentifier(identifier);
      setRememberedName(name);
      if (readLocal(AUTO_LOGIN_KEY) !== 'true') return;
      setAutoLogin(true);
      if (identifier === '') return;
      const kept = await secrets.getMigrating(PASSWORD_SECRET);
      if (kept === '') return;
      setPassword(kept);
      setView('auto');
      await logIn(identifier, kept, true, true, name);
    })();
    // Runs once when the screen opens; logIn reads only its arguments and stable setters.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  async function verifyCode() {
    setError('');
    if (code.length < 6) {
      setError(CODE.tooShort);
      return;
    }
    setBusy(true);
    try {
      const result = asAuthResult(await call('PersonalVerifyEmail', pending.email, code));
      if (!result.success) {
        setError(result.error || CODE.verifyFailed);
        return;
      }
      const profile = mergeIntoStored(
        await storedProfile(),
        profileFromAuth(result, pending.email, pending.password, rememberedName),
      );
      try {
        await call('SavePersonalSession', sessionOf(result));
      } catch (saveError) {
        console.error(`[PersonalLogin] session not stored: ${errorMessage(saveError)}`);
      }
      await call('SavePersonalProfile', profile);
      toast.success(CODE.verified);
      onAuthenticated(profile);
    } catch {
      setError(CODE.verifyError);
    } finally {
      setBusy(false);
    }
  }

  async function resendCode() {
    setBusy(true);
    try {
      const result = asAuthResult(await call('PersonalResendCode', pending.email));
      if (result.success) toast.success(CODE.resent);
      else toast.error(result.error || CODE.resendFailedLogin);
    } catch {
      toast.error(CODE.resendFailedLogin);
    } finally {
      setBusy(false);
    }
  }

  async function requestReset() {
    setError('');
    const target = normalizeEmail(resetEmail);
    if (target === '') {
      setError(RESET.emailMissing);
      return;
    }
    setBusy(true);
    try {
      const result = asAuthResult(await call('PersonalForgotPassword', target));
      if (result.success) {
        toast.success(result.message || RESET.sent);
        setResetEmail(target);
        setResetCode('');
        setNewPassword('');
        setView('reset2');
      } else {
        setError(result.error || RESET.requestFailed);
      }
    } catch {
      setError(RESET.error);
    } finally {
      setBusy(false);
    }
  }

  async function resetPassword() {
    setError('');
    if (resetCode.length < 6) {
      setError(CODE.tooShort);
      return;
    }
    if (newPassword.length < 8) {
      setError(RESET.tooShort);
      return;
    }
    setBusy(true);
    try {
      const result = asAuthResult(await call('PersonalResetPassword', resetEmail, resetCode, newPassword));
      if (result.success) {
        toast.success(RESET.done);
        setEmail(resetEmail);
        setPassword('');
        setView('form');
      } else {
        setError(result.error || RESET.failed);
      }
    } catch {
      setError(RESET.error);
    } finally {
      setBusy(false);
    }
  }

  const subtitle =
    view === 'code'
      ? LOGIN.subtitleCode
      : view === 'reset1' || view === 'reset2'
        ? LOGIN.subtitleReset
        : rememberedName !== ''
          ? `${rememberedName}${LOGIN.subtitleWelcome}`
          : LOGIN.subtitleDefault;

  const backToForm = () => {
    setError('');
    setView('form');
  };

  return (
    <AuthCard title={HEADING} subtitle={subtitle}>
      {view === 'auto' && (
        <div className="auto-login-cover" role="status">
          <Spinner />
          <p>{LOGIN.autoLoggingIn}</p>
        </div>
      )}
      <InlineError message={error} />

      {(view === 'form' || view === 'auto') && (
        <SubmitForm className="auth-form" onSubmit={() => logIn(email, password, false, autoLogin, rememberedName)}>
          <InputField
            id="personal-login-email"
            label={LOGIN.email}
            note={savedIdentifier !== '' && email === savedIdentifier ? LOGIN.prefilled : undefined}
            type="email"
            autoComplete="username"
            maxLength={120}
            placeholder={savedIdentifier || LOGIN.emailExample}
            value={email}
            onChange={setEmail}
          />
          <PasswordField
            id="personal-login-password"
            label={LOGIN.password}
            value={password}
            onChange={setPassword}
          />
          <CheckBox label={LOGIN.autoLogin} checked={autoLogin} onChange={setAutoLogin} />
          <button type="submit" className="primary wide" disabled={busy || email.trim() === '' || password === ''}>
            {busy ? (
              <>
                <Spinner /> {LOGIN.checking}
              </>
            ) : (
              LOGIN.submit
            )}
          </button>
          <LinkButton
            onClick={() => {
              setError('');
              setResetEmail(email.trim() || savedIdentifier);
              setView('reset1');
            }}
          >
            {LOGIN.forgot}
          </LinkButton>
        </SubmitForm>
      )}

      {view === 'code' && (
        <SubmitForm className="auth-form" onSubmit={verifyCode}>
          <CodeSentLine email={pending.email} withValidity />
          <CodeField id="personal-login-code" value={code} onChange={setCode} disabled={busy} />
          <button type="submit" className="primary wide" disabled={busy}>
            {busy ? LOGIN.checking : CODE.verify}
          </button>
          <div className="auth-links">
            <LinkButton onClick={backToForm}>{CODE.otherAccount}</LinkButton>
            <LinkButton disabled={busy} onClick={() => void resendCode()}>
              {CODE.resend}
            </LinkButton>
          </div>
        </SubmitForm>
      )}

      {view === 'reset1' && (
        <SubmitForm className="auth-form" onSubmit={requestReset}>
          <InputField
            id="personal-reset-email"
            label={LOGIN.email}
            type="email"
            maxLength={120}
            value={resetEmail}
            onChange={setResetEmail}
          />
          <button type="submit" className="primary wide" disabled={busy}>
            {RESET.send}
          </button>
          <LinkButton onClick={backToForm}>{RESET.back}</LinkButton>
        </SubmitForm>
      )}

      {view === 'reset2' && (
        <SubmitForm className="auth-form" onSubmit={resetPassword}>
          <CodeSentLine email={resetEmail} withValidity />
          <CodeField id="personal-reset-code" value={resetCode} onChange={setResetCode} disabled={busy} />
          <PasswordField
            fresh
            id="personal-reset-password"
            label={RESET.newPassword}
            placeholder={RESET.newPasswordPlaceholder}
            value={newPassword}
            onChange={setNewPassword}
          />
          <button
            type="submit"
            className="primary wide"
            disabled={busy || resetCode.length < 6 || newPassword.length < 8}
          >
            {RESET.submit}
          </button>
          <LinkButton onClick={backToForm}>{RESET.back}</LinkButton>
        </SubmitForm>
      )}

      {view !== 'code' && (
        <div className="auth-footer">
          <LinkButton onClick={onBackToModes}>{LOGIN.backToModes}</LinkButton>
          <LinkButton
            className="danger"
            onClick={() => {
              if (window.confirm(LOGIN.resetConfirm)) onReset();
            }}
          >
            {LOGIN.resetAccount}
          </LinkButton>
        </div>
      )}
    </AuthCard>
  );
}
