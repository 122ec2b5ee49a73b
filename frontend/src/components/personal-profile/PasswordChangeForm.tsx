import { useId, useState, type SyntheticEvent } from 'react';
import { call, has } from '../../lib/app.ts';
import { errorMessage } from '../../lib/errors.ts';
import { toast } from '../toast.ts';
import { passwordChangeProblem } from './logic.ts';
import { PASSWORD_CHANGE as T } from './texts.ts';
import './profile.css';

export function PasswordChangeForm() {
  const id = useId();
  const [current, setCurrent] = useState('');
  const [next, setNext] = useState('');
  const [confirm, setConfirm] = useState('');
  const [running, setRunning] = useState(false);

  async function submit(event: SyntheticEvent) {
    event.preventDefault();
    const problem = passwordChangeProblem(current, next, confirm);
    if (problem !== null) {
      toast.warning(problem);
      return;
    }
    setRunning(true);
    try {
      if (!(await has('ChangePersonalLocalPassword'))) {
        toast.error(T.unsupported);
        return;
      }
      await call('ChangePersonalLocalPassword', current, next);
      toast.success(T.done);
      setCurrent('');
      setNext('');
      setConfirm('');
    } catch (error) {
      toast.error(errorMessage(error) || T.failed);
    } finally {
      setRunning(false);
    }
  }

  const field = (key: string, label: string, value: string, onChange: (value: string) => void, autoComplete: string) => (
    <div className="form-field">
      <label htmlFor={`${id}-${key}`}>{label}</label>
      <input
        id={`${id}-${key}`}
        type="password"
        autoComplete={autoComplete}
        value={value}
        onChange={(event) => {
          onChange(event.target.value);
        }}
      />
    </div>
  );

  return (
    <form className="profile-form compact" onSubmit={(event) => void submit(event)} noValidate>
      {field('current', T.current, current, setCurrent, 'current-password')}
      {field('next', T.next, next, setNext, 'new-password')}
      {field('confirm', T.confirm, confirm, setConfirm, 'new-password')}
      {confirm !== '' && confirm !== next && <p className="field-note error">{T.mismatchNote}</p>}
      <button type="submit" className="primary" disabled={running || passwordChangeProblem(current, next, confirm) !== null}>
        {running ? T.running : T.submit}
      </button>
    </form>
  );
}
