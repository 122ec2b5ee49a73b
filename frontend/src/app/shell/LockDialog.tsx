import { useEffect, useRef, useState, type RefObject, type SyntheticEvent } from 'react';
import { createPortal } from 'react-dom';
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

const FOCUSABLE = 'input:not([disabled]), button:not([disabled])';

/**
 * While the dialog is up, nothing behind it can be reached: the page root is inert (no focus, no
 * clicks, no typing), Tab cycles inside the dialog, and keys aimed anywhere else never reach the page's
 * own listeners.
 */
function useKeepBehindShut(dialog: RefObject<HTMLDivElement | null>) {
  useEffect(() => {
    const root = document.getElementById('root');
    const wasInert = root?.inert ?? false;
    if (root !== null) root.inert = true;
    const inside = (target: EventTarget | null) => target instanceof Node && dialog.current?.contains(target) === true;
    const focusables = () => [...(dialog.current?.querySelectorAll<HTMLElement>(FOCUSABLE) ?? [])];
    const onKey = (event: KeyboardEvent) => {
      if (!inside(event.target)) {
        event.preventDefault();
        event.stopImmediatePropagation();
        focusables()[0]?.focus();
        return;
      }
      if (event.key !== 'Tab') return;
      const items = focusables();
      const first = items[0];
      const last = items[items.length - 1];
      if (first === undefined || last === undefined) return;
      if (event.shiftKey && document.activeElement === first) {
        event.preventDefault();
        last.focus();
      } else if (!event.shiftKey && document.activeElement === last) {
        event.preventDefault();
        first.focus();
      }
    };
    const onFocus = (event: FocusEvent) => {
      if (!inside(event.target)) focusables()[0]?.focus();
    };
    window.addEventListener('keydown', onKey, true);
    document.addEventListener('focusin', onFocus, true);
    return () => {
      window.removeEventListener('keydown', onKey, true);
      document.removeEventListener('focusin', onFocus, true);
      if (root !== null) root.inert = wasInert;
    };
  }, [dialog]);
}

export function LockDialog({ reason, minutes, onUnlock, onSignOut }: LockDialogProps) {
  const holder = useRef<HTMLDivElement>(null);
  useKeepBehindShut(holder);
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
  // Outside the page root, which is inert while the dialog is up.
  return createPortal(
    <div ref={holder} className="lock-layer">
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
    </div>,
    document.body,
  );
}
