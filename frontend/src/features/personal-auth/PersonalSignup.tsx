import { useState } from 'react';
import { AuthCard } from '../../components/AuthCard.tsx';
import { LinkButton, SubmitForm } from '../../components/FormParts.tsx';
import { ProfileForm } from '../../components/personal-profile/ProfileForm.tsx';
import { Spinner } from '../../components/Spinner.tsx';
import { toast } from '../../components/toast.ts';
import { call, offered } from '../../lib/app.ts';
import { errorMessage, textOf } from '../../lib/errors.ts';
import { CodeField, CodeSentLine } from './CodeField.tsx';
import {
  asAccountLocalData,
  asAuthResult,
  normalizeEmail,
  profileAfterSignup,
  sessionOf,
  signupBody,
  signupDataAction,
  type PersonalProfileObject,
} from './logic.ts';
import { CODE, HEADING, LOGIN, SIGNUP } from './texts.ts';
import './auth.css';

export interface PersonalSignupProps {
  onSaved: (profile: PersonalProfileObject) => void;
  onBackToModes: () => void;
  onBackToLogin: () => void;
}

export function PersonalSignup({ onSaved, onBackToModes, onBackToLogin }: PersonalSignupProps) {
  const [kept, setKept] = useState<PersonalProfileObject | null>(null);
  const [codeEntry, setCodeEntry] = useState(false);
  const [code, setCode] = useState('');
  const [busy, setBusy] = useState(false);
  const email = kept === null ? '' : textOf(kept, 'email');

  async function signUp(payload: PersonalProfileObject) {
    const normalized = normalizeEmail(textOf(payload, 'email'));
    const password = textOf(payload, 'password');
    if (normalized === '' || password === '') {
      toast.error(SIGNUP.checkFields);
      return;
    }
    try {
      const withProfile = await offered('PersonalSignupWithProfile');
      if (!withProfile && !(await offered('PersonalSignup'))) {
        toast.error(SIGNUP.unavailable);
        return;
      }
      const result = asAuthResult(
        withProfile
          ? await call('PersonalSignupWithProfile', signupBody(payload, normalized))
          : await call('PersonalSignup', normalized, password, textOf(payload, 'name')),
      );
      if (!result.success) {
        toast.error(result.error || SIGNUP.failed);
        return;
      }
      setKept({ ...payload, email: normalized, login_id: normalized });
      setCode('');
      setCodeEntry(true);
      toast.success(result.message || SIGNUP.codeSent);
    } catch {
      toast.error(SIGNUP.error);
    }
  }

  async function verify() {
    if (kept === null) return;
    if (code.length < 6) {
      toast.warning(CODE.tooShort);
      return;
    }
    setBusy(true);
    try {
      // Asked before the verification: the core's sign-in of another account clears this computer's data
      // itself. "취소" keeps every record and stores nothing, so the earlier account can still sign in.
      const local = asAccountLocalData(await call('CheckAccountLocalData', email));
      const action = signupDataAction(local);
      if (action === 'ask' && !window.confirm(SIGNUP.wipeConfirm(local.students))) return;
      const result = asAuthResult(await call('PersonalVerifyEmail', email, code));
      if (!result.success) {
        toast.error(result.error || CODE.verifyFailed);
        return;
      }
      const profile = profileAfterSignup(kept, result, email);
      if (action !== 'keep') {
        // A new account starts from an empty computer: nothing of a previous teacher may remain.
        try {
          await call('ClearAllLocalData');
        } catch (clearError) {
          console.error(`[PersonalSignup] ClearAllLocalData failed: ${errorMessage(clearError)}`);
        }
      }
      await call('SavePersonalSession', sessionOf(result));
      await call('SavePersonalProfile', profile);
      toast.success(SIGNUP.done);
      onSaved(profile);
    } catch {
      toast.error(CODE.verifyError);
    } finally {
      setBusy(false);
    }
  }

  async function resend() {
    setBusy(true);
    try {
      const result = asAuthResult(await call('PersonalResendCode', email));
      if (result.success) toast.success(CODE.resent);
      else toast.error(result.error || CODE.resendFailedSignup);
    } catch {
      toast.error(CODE.resendFailedSignup);
    } finally {
      setBusy(false);
    }
  }

  return (
    <AuthCard title={HEADING} subtitle={codeEntry ? LOGIN.subtitleCode : SIGNUP.intro} wide={!codeEntry}>
      {/* Kept mounted while the code is entered, so "가입 정보 수정" finds every value as it was. */}
      <div hidden={codeEntry}>
        <ProfileForm
          signup
          schoolRequired
          saveLocally={false}
          submitLabel={SIGNUP.submit}
          busyLabel={SIGNUP.busy}
          onSaved={signUp}
          secondary={{ label: SIGNUP.backToModes, onClick: onBackToModes }}
        />
      </div>
      {codeEntry && (
        <SubmitForm className="auth-form" onSubmit={verify}>
          <CodeSentLine email={email} withValidity={false} />
          <CodeField id="personal-signup-code" value={code} onChange={setCode} disabled={busy} />
          <button type="submit" className="primary wide" disabled={busy || code.length < 6}>
            {busy ? (
              <>
                <Spinner /> {LOGIN.checking}
              </>
            ) : (
              CODE.verify
            )}
          </button>
          <div className="auth-links">
            <LinkButton
              onClick={() => {
                setCodeEntry(false);
              }}
            >
              {CODE.editSignup}
            </LinkButton>
            <LinkButton disabled={busy} onClick={() => void resend()}>
              {CODE.resend}
            </LinkButton>
          </div>
        </SubmitForm>
      )}
      <p className="auth-switch">
        {SIGNUP.haveAccount}
        <LinkButton onClick={onBackToLogin}>{SIGNUP.toLogin}</LinkButton>
      </p>
    </AuthCard>
  );
}
