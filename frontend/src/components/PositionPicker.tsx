import { useId, useMemo, useRef, useState } from 'react';
import { matchingPositions, positionSuggestions, schoolLevelOf } from '../lib/accountInputs.ts';

export interface PositionPickerProps {
  value: string;
  onChange: (value: string) => void;
  /** The school typed in the same form: its level decides the suggestions. */
  schoolName: string;
  id?: string;
  placeholder?: string;
  required?: boolean;
  /** Marks the field as holding a problem; `describedBy` names the line that says which. */
  invalid?: boolean;
  describedBy?: string | undefined;
}

const CLOSE_DELAY_MS = 150;

export function PositionPicker({ value, onChange, schoolName, id, placeholder, required, invalid, describedBy }: PositionPickerProps) {
  const listId = useId();
  const [open, setOpen] = useState(false);
  const closeTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const matches = useMemo(
    () => matchingPositions(positionSuggestions(schoolLevelOf(schoolName)), value),
    [schoolName, value],
  );

  function cancelClose() {
    if (closeTimer.current !== null) clearTimeout(closeTimer.current);
    closeTimer.current = null;
  }

  return (
    <div className="position-picker">
      <input
        id={id}
        type="text"
        value={value}
        maxLength={40}
        required={required}
        aria-invalid={invalid === true || undefined}
        aria-describedby={describedBy}
        placeholder={placeholder ?? '예: 담임교사, 교과전담교사, 보건교사 …'}
        role="combobox"
        aria-expanded={open && matches.length > 0}
        aria-controls={listId}
        autoComplete="off"
        onFocus={() => {
          setOpen(true);
        }}
        onChange={(event) => {
          onChange(event.target.value);
          setOpen(true);
        }}
        onBlur={() => {
          cancelClose();
          closeTimer.current = setTimeout(() => {
            setOpen(false);
          }, CLOSE_DELAY_MS);
        }}
      />
      {open && matches.length > 0 && (
        <ul id={listId} className="suggestions" role="listbox" onMouseDown={cancelClose}>
          {matches.map((title) => (
            <li key={title} role="option" aria-selected={false}>
              <button
                type="button"
                onMouseDown={(event) => {
                  event.preventDefault();
                }}
                onClick={() => {
                  onChange(title);
                  setOpen(false);
                }}
              >
                {title}
              </button>
            </li>
          ))}
        </ul>
      )}
    </div>
  );
}
