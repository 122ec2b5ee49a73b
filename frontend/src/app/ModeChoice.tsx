import { useRef, useState } from 'react';
import { Logo } from '../components/Logo.tsx';
import { Spinner } from '../components/Spinner.tsx';
import { APP_NAME, MODE_CHOICE as T } from './texts.ts';
import type { Mode } from './frame.ts';

export type ModeChoiceTarget = { mode: 'school' } | { mode: 'personal'; then: 'signup' | 'login' };

export interface ModeChoiceProps {
  /** Saves the choice; rejects when it could not be saved. */
  onChoose: (target: ModeChoiceTarget) => Promise<void>;
}

export function ModeChoice({ onChoose }: ModeChoiceProps) {
  const [saving, setSaving] = useState<Mode | null>(null);
  // A ref as well as state: two quick clicks arrive before React re-renders the disabled cards.
  const busy = useRef(false);

  async function choose(target: ModeChoiceTarget) {
    if (busy.current) return;
    busy.current = true;
    setSaving(target.mode);
    try {
      await onChoose(target);
    } finally {
      busy.current = false;
      setSaving(null);
    }
  }

  const card = (mode: Mode) => `mode-card${saving === mode ? ' is-saving' : ''}${saving !== null && saving !== mode ? ' is-disabled' : ''}`;

  return (
    <main className="full-screen mode-choice">
      <div className="mode-choice-inner">
        <Logo size={64} />
        <h1>{APP_NAME}</h1>
        <p className="lead">{T.lead}</p>
        <div className="mode-cards">
          <section className={card('personal')} aria-labelledby="mode-personal">
            <h2 id="mode-personal">
              {T.personalTitle} <span className="badge">{T.personalBadge}</span>
            </h2>
            <p>{T.personalText}</p>
            <ul>
              {T.personalPoints.map((point) => (
                <li key={point}>{point}</li>
              ))}
            </ul>
            {saving === 'personal' ? (
              <p className="saving">
                <Spinner /> {T.preparing}
              </p>
            ) : (
              <div className="mode-actions">
                <button
                  type="button"
                  className="primary"
                  disabled={saving !== null}
                  onClick={() => void choose({ mode: 'personal', then: 'signup' })}
                >
                  {T.personalSignup}
                </button>
                <button
                  type="button"
                  disabled={saving !== null}
                  onClick={() => void choose({ mode: 'personal', then: 'login' })}
                >
                  {T.personalLogin}
                </button>
              </div>
            )}
          </section>
          <section className={card('school')} aria-labelledby="mode-school">
            <h2 id="mode-school">{T.schoolTitle}</h2>
            <p>{T.schoolText}</p>
            <ul>
              {T.schoolPoints.map((point) => (
                <li key={point}>{point}</li>
              ))}
            </ul>
            {saving === 'school' ? (
              <p className="saving">
                <Spinner /> {T.preparing}
              </p>
            ) : (
              <div className="mode-actions">
                <button
                  type="button"
                  className="primary"
                  disabled={saving !== null}
                  onClick={() => void choose({ mode: 'school' })}
                >
                  {T.schoolStart}
                </button>
              </div>
            )}
          </section>
        </div>
        <footer className="mode-footer">
          <p>{T.footer1}</p>
          <p>{T.footer2}</p>
        </footer>
      </div>
    </main>
  );
}
