// Small pieces the account forms (sign-in, sign-up, password reset, profile) are built from.
import type { ButtonHTMLAttributes, InputHTMLAttributes, ReactNode } from 'react';
import './components.css';

export interface FieldProps {
  id: string;
  label: ReactNode;
  note?: ReactNode;
  /** The class of the block around label, control and note; without one they stand straight in the form. */
  className?: string | undefined;
  /** A problem of this field, shown under it (the control itself is marked by its owner). */
  error?: string | undefined;
  children: ReactNode;
}

/** The id of a field's error line, for the control's aria-describedby. */
export function errorIdOf(id: string): string {
  return `${id}-error`;
}

/** A label, the control it names and an optional note under it. */
export function Field({ id, label, note, className, error, children }: FieldProps) {
  const parts = (
    <>
      <label htmlFor={id}>{label}</label>
      {children}
      {note !== undefined && <p className="field-note">{note}</p>}
      {error !== undefined && error !== '' && (
        <p className="field-error" id={errorIdOf(id)} role="alert">
          {error}
        </p>
      )}
    </>
  );
  return className === undefined ? parts : <div className={className}>{parts}</div>;
}

export interface InputFieldProps
  extends Omit<InputHTMLAttributes<HTMLInputElement>, 'id' | 'value' | 'onChange' | 'className'> {
  id: string;
  label: ReactNode;
  value: string;
  /** Receives the typed text. */
  onChange: (typed: string) => void;
  note?: ReactNode;
  /** The class of the field's block, as in `Field`. */
  className?: string;
  /** A problem of this field: shown under it, and the input is marked invalid. */
  error?: string | undefined;
}

/** A labelled input that hands over the typed text. */
export function InputField({ id, label, note, className, error, onChange, ...input }: InputFieldProps) {
  const invalid = error !== undefined && error !== '';
  return (
    <Field id={id} label={label} note={note} className={className} error={error}>
      <input
        id={id}
        aria-invalid={invalid || undefined}
        aria-describedby={invalid ? errorIdOf(id) : undefined}
        {...input}
        onChange={(event) => {
          onChange(event.target.value);
        }}
      />
    </Field>
  );
}

export function CheckBox({ label, checked, onChange }: { label: ReactNode; checked: boolean; onChange: (checked: boolean) => void }) {
  return (
    <label className="check">
      <input
        type="checkbox"
        checked={checked}
        onChange={(event) => {
          onChange(event.target.checked);
        }}
      />
      {label}
    </label>
  );
}

/** A button drawn as a link; `className` adds to the `link` class. */
export function LinkButton({ className, children, ...button }: Omit<ButtonHTMLAttributes<HTMLButtonElement>, 'type'>) {
  return (
    <button type="button" className={className === undefined ? 'link' : `link ${className}`} {...button}>
      {children}
    </button>
  );
}

/** A form that the browser neither checks nor sends: submitting runs `onSubmit` instead. */
export function SubmitForm({
  className,
  onSubmit,
  children,
}: {
  className: string;
  onSubmit: () => Promise<void> | void;
  children: ReactNode;
}) {
  return (
    <form
      className={className}
      noValidate
      onSubmit={(event) => {
        event.preventDefault();
        void onSubmit();
      }}
    >
      {children}
    </form>
  );
}
