import { useRef, useState } from 'react';
import { Logo } from '../../components/Logo.tsx';
import { PositionPicker } from '../../components/PositionPicker.tsx';
import { toast } from '../../components/toast.ts';
import { call } from '../../lib/app.ts';
import { errorMessage, textOf } from '../../lib/errors.ts';
import { completeProblem, completionOf, succeeded, wholeOrZero, type Completion } from './logic.ts';
import { COMPLETE } from './texts.ts';
import './schoolAuth.css';

export interface CompleteProfileProps {
  schoolName?: string;
  onCompleted: (completion: Completion) => void;
}

/** An account the school administrator issued gives its name and position before the shell opens. */
export function CompleteProfile({ schoolName, onCompleted }: CompleteProfileProps) {
  const [name, setName] = useState('');
  const [position, setPosition] = useState('');
  const [grade, setGrade] = useState('');
  const [classNum, setClassNum] = useState('');
  const [busy, setBusy] = useState(false);
  const sending = useRef(false);

  async function submit() {
    const problem = completeProblem(name, position);
    if (problem !== null) {
      toast.warning(problem);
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
  return (
    <main className="full-screen school-auth">
      <div className="school-card">
        <header className="school-card-header">
          <Logo size={56} />
          <h1>{COMPLETE.title}</h1>
          <p className="school-subtitle">
            {school !== '' ? `${school} · ` : ''}
            {COMPLETE.lead}
          </p>
        </header>
        <p className="school-note">{COMPLETE.note}</p>
        <form
          className="school-form"
          noValidate
          onSubmit={(event) => {
            event.preventDefault();
            void submit();
          }}
        >
          <div className="school-field">
            <label htmlFor="complete-name">{COMPLETE.name}</label>
            <input
              id="complete-name"
              type="text"
              autoFocus
              required
              placeholder={COMPLETE.namePlaceholder}
              value={name}
              onChange={(event) => {
                setName(event.target.value);
              }}
            />
          </div>
          <div className="school-field">
            <label htmlFor="complete-position">{COMPLETE.position}</label>
            <PositionPicker id="complete-position" value={position} onChange={setPosition} schoolName={school} required />
            <p className="field-note">{COMPLETE.positionHint}</p>
          </div>
          <div className="school-pair">
            <div className="school-field">
              <label htmlFor="complete-grade">{COMPLETE.grade}</label>
              <input
                id="complete-grade"
                type="number"
                min={0}
                placeholder={COMPLETE.gradePlaceholder}
                value={grade}
                onChange={(event) => {
                  setGrade(event.target.value);
                }}
              />
            </div>
            <div className="school-field">
              <label htmlFor="complete-class">{COMPLETE.classNum}</label>
              <input
                id="complete-class"
                type="number"
                min={0}
                placeholder={COMPLETE.classPlaceholder}
                value={classNum}
                onChange={(event) => {
                  setClassNum(event.target.value);
                }}
              />
            </div>
          </div>
          <button type="submit" className="primary wide" disabled={busy}>
            {busy ? COMPLETE.saving : COMPLETE.submit}
          </button>
        </form>
      </div>
    </main>
  );
}
