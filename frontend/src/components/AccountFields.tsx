// Field groups that the sign-in, sign-up, password-reset and profile screens repeat.
import type { ReactNode } from 'react';
import { errorIdOf, Field, InputField, type InputFieldProps } from './FormParts.tsx';
import { PositionPicker } from './PositionPicker.tsx';

export interface PasswordFieldProps extends Omit<InputFieldProps, 'type' | 'autoComplete'> {
  /** A password being chosen (sign-up, reset) rather than the one already held. */
  fresh?: boolean;
}

/** A labelled password input that the browser's password manager fills or offers to save. */
export function PasswordField({ fresh = false, ...field }: PasswordFieldProps) {
  return <InputField type="password" autoComplete={fresh ? 'new-password' : 'current-password'} {...field} />;
}

export interface PositionFieldProps {
  id: string;
  label: ReactNode;
  note?: ReactNode;
  className?: string;
  /** A problem with the position: shown under the field, and the input is marked invalid. */
  error?: string | undefined;
  value: string;
  onChange: (typed: string) => void;
  /** The school the position is held at: its level decides the suggestions. */
  schoolName: string;
}

/** A required position (직위) with suggestions, under its label and note. */
export function PositionField({ id, label, note, className, error, value, onChange, schoolName }: PositionFieldProps) {
  return (
    <Field className={className} id={id} label={label} note={note} error={error}>
      <PositionPicker
        id={id}
        value={value}
        onChange={onChange}
        schoolName={schoolName}
        required
        invalid={error !== undefined}
        describedBy={error === undefined ? undefined : errorIdOf(id)}
      />
    </Field>
  );
}
