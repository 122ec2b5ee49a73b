import { useRef, useState, type ReactNode } from 'react';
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

  return (
    <main className="full-screen mode-choice">
      <div className="mode-choice-inner">
        <Logo size={64} />
        <h1>{APP_NAME}</h1>
        <p className="lead">{T.lead}</p>
        <div className="mode-cards">
          <ModeCard
            mode="personal"
            saving={saving}
            title={
              <>
                {T.personalTitle} <span className="badge">{T.personalBadge}</span>
              </>
            }
            text={T.personalText}
            points={T.personalPoints}
            actions={[
              { label: T.personalSignup, target: { mode: 'personal', then: 'signup' } },
              { label: T.personalLogin, target: { mode: 'personal', then: 'login' } },
            ]}
            onChoose={(target) => void choose(target)}
          />
          <ModeCard
            mode="school"
            saving={saving}
            title={T.schoolTitle}
            text={T.schoolText}
            points={T.schoolPoints}
            actions={[{ label: T.schoolStart, target: { mode: 'school' } }]}
            onChoose={(target) => void choose(target)}
          />
        </div>
        <footer className="mode-footer">
          <p>{T.footer1}</p>
          <p>{T.footer2}</p>
        </footer>
      </div>
    </main>
  );
}

interface ModeCardProps {
  mode: Mode;
  /** The mode being saved, if any: its card shows the spinner, the other is disabled. */
  saving: Mode | null;
  title: ReactNode;
  text: string;
  points: readonly string[];
  /** The first is the main action. */
  actions: readonly { label: string; target: ModeChoiceTarget }[];
  onChoose: (target: ModeChoiceTarget) => void;
}

function ModeCard({ mode, saving, title, text, points, actions, onChoose }: ModeCardProps) {
  const state = saving === mode ? ' is-saving' : saving !== null ? ' is-disabled' : '';
  return (
    <section className={`mode-card${state}`} aria-labelledby={`mode-${mode}`}>
      <h2 id={`mode-${mode}`}>{title}</h2>
      <p>{text}</p>
      <ul>
        {points.map((point) => (
          <li key={point}>{point}</li>
        ))}
      </ul>
      {saving === mode ? (
        <p className="saving">
          <Spinner /> {T.preparing}
        </p>
      ) : (
        <div className="mode-actions">
          {actions.map((action, index) => (
            <button
              key={action.label}
              type="button"
              className={index === 0 ? 'primary' : undefined}
              disabled={saving !== null}
              onClick={() => {
                onChoose(action.target);
              }}
            >
              {action.label}
            </button>
          ))}
        </div>
      )}
    </section>
  );
}
