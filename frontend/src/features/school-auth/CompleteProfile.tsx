import { useRef, useState } from 'react';
import { AuthCard } from '../../components/AuthCard.tsx';
import { PositionField } from '../../components/AccountFields.tsx';
import { InputField, LinkButton, SubmitForm } from '../../components/FormParts.tsx';
import { toast } from '../../components/toast.ts';
import { call } from '../../lib/app.ts';
import { errorMessage, textOf } from '../../lib/errors.ts';
import { completeProblemOf, completionOf, succeeded, wholeOrZero, type Completion } from './logic.ts';
import { COMPLETE } from './texts.ts';
import './schoolAuth.css';

export interface CompleteProfileProps {
  schoolName?: string;
  onCompleted: (completion: Completion) => void;
  /** Leaves the screen for the login (the frame's sign-out). */
  onSignOut: () => void;
}

/** An account the school administrator issued gives its name and position before the shell opens. */
export function CompleteProfile({ schoolName, onCompleted, onSignOut }: CompleteProfileProps) {
  const [name, setName] = useState('');
  const [position, setPosition] = useState('');
  const [grade, setGrade] = useState('');
  const [classNum, setClassNum] = useState('');
  const [busy, setBusy] = useState(false);
  const [missing, setMissing] = useState<'name' | 'position' | null>(null);
  const sending = useRef(false);

  async function submit() {
    const problem = completeProblemOf(name, position);
    setMissing(problem?.field ?? null);
    if (problem !== null) {
      toast.warning(problem.message);
      document.getElementById(problem.field === 'name' ? 'complete-name' : 'complete-position')?.focus();
      return;
    }
    if (sending.current) return;
    sending.current = true;
    setBusy(true);
    const entered: Completion = {
      name: name.trim(),
      grade: wholeOrZero(grade),
      classNum: wholeOrZero(classNum),
      position: position.trim(),
    };
    try {
      const result = await call<unknown>('CompleteProfile', entered.name, entered.grade, entered.classNum, entered.position);
      if (!succeeded(result)) {
        toast.error(textOf(result, 'error') || COMPLETE.failed);
        return;
      }
      toast.success(COMPLETE.saved);
      onCompleted(completionOf(result, entered));
    } catch (error) {
      console.warn(`[CompleteProfile] CompleteProfile failed: ${errorMessage(error)}`);
      toast.error(COMPLETE.cannotConnect);
    } finally {
      sending.current = false;
      setBusy(false);
    }
  }

  const school = (schoolName ?? '').trim();
  const subtitle = (
    <>
      {school !== '' ? `${school} · ` : ''}
      {COMPLETE.lead}
    </>
  );
  return (
    <AuthCard title={COMPLETE.title} subtitle={subtitle} screenClass="school-auth" cardClass="school-card">
      <p className="school-note">{COMPLETE.note}</p>
      <SubmitForm className="school-form" onSubmit={submit}>
        <InputField
          className="school-field"
          id="complete-name"
          label={COMPLETE.name}
          type="text"
          autoFocus
          required
          placeholder={COMPLETE.namePlaceholder}
          error={missing === 'name' ? COMPLETE.noName : undefined}
          value={name}
          onChange={(typed) => {
            setName(typed);
            if (missing === 'name') setMissing(null);
          }}
        />
        <PositionField
          className="school-field"
          id="complete-position"
          label={COMPLETE.position}
          note={COMPLETE.positionHint}
          error={missing === 'position' ? COMPLETE.noPosition : undefined}
          value={position}
          onChange={(typed) => {
            setPosition(typed);
            if (missing === 'position') setMissing(null);
          }}
          schoolName={school}
        />
        <div className="form-row">
          <InputField
            className="school-field"
            id="complete-grade"
            label={COMPLETE.grade}
            type="number"
            min={0}
            placeholder={COMPLETE.gradePlaceholder}
            value={grade}
            onChange={setGrade}
          />
          <InputField
            className="school-field"
            id="complete-class"
            label={COMPLETE.classNum}
            type="number"
            min={0}
            placeholder={COMPLETE.classPlaceholder}
            value={classNum}
            onChange={setClassNum}
          />
        </div>
        <button type="submit" className="primary wide" disabled={busy}>
          {busy ? COMPLETE.saving : COMPLETE.submit}
        </button>
        <LinkButton className="small" disabled={busy} onClick={onSignOut}>
          {COMPLETE.signOut}
        </LinkButton>
      </SubmitForm>
    </AuthCard>
  );
}
