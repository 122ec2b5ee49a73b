// The settings page's cards that exist so far: usage mode, the personal profile with its local
// password, and the screen lock. The other cards arrive with their own features.
import { useEffect, useState } from 'react';
import { PasswordChangeForm } from '../../components/personal-profile/PasswordChangeForm.tsx';
import { ProfileForm } from '../../components/personal-profile/ProfileForm.tsx';
import { Spinner } from '../../components/Spinner.tsx';
import { toast } from '../../components/toast.ts';
import { call, has } from '../../lib/app.ts';
import { errorMessage, isRecord, numberOf } from '../../lib/errors.ts';
import { LOCK_CARD, MODE_CARD, PROFILE_CARD } from './texts.ts';
import './settings.css';

type Mode = 'school' | 'personal';

export interface SettingsPageProps {
  mode: Mode;
  /** The frame's switch to the other mode; rejects when the mode could not be saved. */
  onSwitchMode: (target: Mode) => Promise<void>;
  onProfileSaved: (payload: Record<string, unknown>) => void;
}

async function countStudents(): Promise<number> {
  try {
    if (!(await has('CountLocalStudents'))) return 0;
    const count = await call<unknown>('CountLocalStudents');
    return typeof count === 'number' ? count : 0;
  } catch {
    return 0;
  }
}

export function SettingsPage({ mode, onSwitchMode, onProfileSaved }: SettingsPageProps) {
  const [switching, setSwitching] = useState<Mode | null>(null);
  const [lockMinutes, setLockMinutes] = useState(20);

  useEffect(() => {
    call<unknown>('GetLockTimeout').then(
      (value) => {
        if (typeof value === 'number' && value > 0) setLockMinutes(value);
      },
      () => undefined,
    );
  }, []);

  async function switchTo(target: Mode) {
    if (target === mode || switching !== null) return;
    setSwitching(target);
    try {
      if (target === 'school') {
        const count = await countStudents();
        if (count > 0) {
          if (!window.confirm(MODE_CARD.toSchoolWithStudents(count))) return;
          try {
            if (!(await has('BackupAllLocalStudents'))) throw new Error('');
            const result = await call<unknown>('BackupAllLocalStudents', 'mode_switch_to_school');
            const saved = isRecord(result) ? numberOf(result, 'count') : 0;
            if (saved > 0) toast.success(MODE_CARD.backedUp(saved));
          } catch (error) {
            toast.error(MODE_CARD.backupFailed(errorMessage(error)));
            return;
          }
        } else if (!window.confirm(MODE_CARD.toSchool)) {
          return;
        }
      } else if (!window.confirm(MODE_CARD.toPersonal)) {
        return;
      }
      await onSwitchMode(target);
    } catch (error) {
      toast.error(errorMessage(error));
    } finally {
      setSwitching(null);
    }
  }

  async function chooseLock(minutes: number) {
    setLockMinutes(minutes);
    try {
      await call('SetLockTimeout', minutes);
      toast.success(LOCK_CARD.changed(minutes));
    } catch {
      toast.error(LOCK_CARD.failed);
    }
  }

  const modeCard = (target: Mode, title: string, text: string) => {
    const active = target === mode;
    return (
      <button
        type="button"
        className={`settings-mode${active ? ' active' : ''}`}
        disabled={active || switching !== null}
        onClick={() => void switchTo(target)}
      >
        <span className="settings-mode-title">
          {title} {active && <span className="badge">{MODE_CARD.current}</span>}
        </span>
        <span className="settings-mode-text">{text}</span>
        <span className="settings-mode-caption">
          {active ? (
            MODE_CARD.inUse
          ) : switching === target ? (
            <>
              <Spinner /> {MODE_CARD.switching}
            </>
          ) : (
            MODE_CARD.switchTo
          )}
        </span>
      </button>
    );
  };

  return (
    <div className="settings">
      <section className="card" aria-labelledby="settings-mode">
        <h2 id="settings-mode">{MODE_CARD.title}</h2>
        <p className="muted">{MODE_CARD.lead}</p>
        <div className="settings-modes">
          {modeCard('personal', MODE_CARD.personalTitle, MODE_CARD.personalText)}
          {modeCard('school', MODE_CARD.schoolTitle, MODE_CARD.schoolText)}
        </div>
      </section>

      {mode === 'personal' && (
        <>
          <section className="card" aria-labelledby="settings-profile">
            <h2 id="settings-profile">{PROFILE_CARD.title}</h2>
            <p className="muted">{PROFILE_CARD.lead}</p>
            <ProfileForm
              compact
              guardLeave
              submitLabel={PROFILE_CARD.submit}
              onSaved={(payload) => {
                toast.success(PROFILE_CARD.saved);
                onProfileSaved(payload);
              }}
            />
          </section>
          <section className="card" aria-labelledby="settings-password">
            <h2 id="settings-password">{PROFILE_CARD.passwordTitle}</h2>
            <p className="muted">{PROFILE_CARD.passwordLead}</p>
            <PasswordChangeForm />
          </section>
        </>
      )}

      <section className="card" aria-labelledby="settings-lock">
        <h2 id="settings-lock">{LOCK_CARD.title}</h2>
        <label htmlFor="settings-lock-minutes">{LOCK_CARD.label}</label>
        <p className="muted">{LOCK_CARD.lead}</p>
        <select
          id="settings-lock-minutes"
          value={lockMinutes}
          onChange={(event) => void chooseLock(Number(event.target.value))}
        >
          {LOCK_CARD.choices.map((choice) => (
            <option key={choice.minutes} value={choice.minutes}>
              {choice.label}
            </option>
          ))}
        </select>
      </section>
    </div>
  );
}
