import { useEffect, type ReactNode } from 'react';

export interface ModalProps {
  labelledBy: string;
  /** A click on the backdrop; no action keeps the dialog open. */
  onBackdrop?: () => void;
  /** The Escape key while the dialog is open; none keeps it open. */
  onEscape?: () => void;
  className?: string;
  children: ReactNode;
}

export function Modal({ labelledBy, onBackdrop, onEscape, className, children }: ModalProps) {
  useEffect(() => {
    if (onEscape === undefined) return;
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== 'Escape' || event.defaultPrevented) return;
      event.preventDefault();
      onEscape();
    };
    window.addEventListener('keydown', onKey);
    return () => {
      window.removeEventListener('keydown', onKey);
    };
  }, [onEscape]);
  return (
    <div
      className="modal-backdrop"
      onMouseDown={(event) => {
        if (event.target === event.currentTarget) onBackdrop?.();
      }}
    >
      <div className={`modal ${className ?? ''}`} role="dialog" aria-modal="true" aria-labelledby={labelledBy}>
        {children}
      </div>
    </div>
  );
}
