import { codeDigits } from '../../lib/accountInputs.ts';
import { CODE } from './texts.ts';

export interface CodeFieldProps {
  id: string;
  value: string;
  onChange: (digits: string) => void;
  disabled?: boolean;
}

export function CodeField({ id, value, onChange, disabled }: CodeFieldProps) {
  return (
    <input
      id={id}
      className="code-field"
      type="text"
      inputMode="numeric"
      autoComplete="one-time-code"
      aria-label={CODE.label}
      placeholder={CODE.placeholder}
      value={value}
      disabled={disabled}
      onChange={(event) => {
        onChange(codeDigits(event.target.value));
      }}
    />
  );
}

export function CodeSentLine({ email, withValidity }: { email: string; withValidity: boolean }) {
  return (
    <p className="code-sent">
      <strong>{email}</strong>
      {CODE.sentTo}
      {withValidity ? CODE.validity : ''}
    </p>
  );
}
