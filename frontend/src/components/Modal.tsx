import type { ReactNode } from 'react';

export interface ModalProps {
  labelledBy: string;
  /** A click on the backdrop; no action keeps the dialog open. */
  onBackdrop?: () => void;
  className?: string;
  children: ReactNode;
}

export function Modal({ labelledBy, onBackdrop, className, children }: ModalProps) {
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
