import { useState, type SyntheticEvent } from 'react';
import { Modal } from '../../components/Modal.tsx';
import { Spinner } from '../../components/Spinner.tsx';
import { LOCK } from './texts.ts';

export type LockReason = { kind: 'idle' } | { kind: 'recheck'; pending: string };

export interface LockDialogProps {
  reason: LockReason;
  minutes: number;
  /** Resolves to null when the password is right, else to the text to show. */
  onUnlock: (password: string) => Promise<string | null>;
  onSignOut: () => void;
}

export function LockDialog({ reason, minutes, onUnlock, onSignOut }: LockDialogProps) {
  const [password, setPassword] = useState('');
  const [error, setError] = useState('');
  const [checking, setChecking] = useState(false);

  async function submit(event: SyntheticEvent) {
    event.preventDefault();
    setChecking(true);
    setError('');
    try {
      const problem = await onUnlock(password);
      if (problem !== null) setError(problem);
    } finally {
      setChecking(false);
    }
  }

  const idle = reason.kind === 'idle';
  return (
    <Modal labelledBy="lock-title" className="lock-dialog">
      <form onSubmit={(event) => void submit(event)} noValidate>
        <h2 id="lock-title">
          <i className="fi fi-rr-lock" aria-hidden="true" /> {idle ? LOCK.idleTitle : LOCK.recheckTitle}
        </h2>
        <p>{idle ? `${String(minutes)}${LOCK.idleLine}` : LOCK.recheckLine}</p>
        <label htmlFor="lock-password">{LOCK.password}</label>
        <input
          id="lock-password"
          type="password"
          autoComplete="current-password"
          autoFocus
          value={password}
          onChange={(event) => {
            setPassword(event.target.value);
          }}
        />
        {error !== '' && (
          <p className="inline-error" role="alert">
            {error}
          </p>
        )}
        <div className="dialog-actions">
          <button type="button" onClick={onSignOut}>
            {LOCK.signOut}
          </button>
          <button type="submit" className="primary" disabled={checking}>
            {checking ? (
              <>
                <Spinner /> {LOCK.checking}
              </>
            ) : (
              LOCK.unlock
            )}
          </button>
        </div>
      </form>
    </Modal>
  );
}
