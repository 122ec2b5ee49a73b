import { useSyncExternalStore } from 'react';
import { currentToasts, dismissToast, subscribeToasts } from './toast.ts';
import './components.css';

export function Toaster() {
  const toasts = useSyncExternalStore(subscribeToasts, currentToasts);
  return (
    <div className="toaster" aria-live="polite">
      {toasts.map((item) => (
        <div key={item.id} className={`toast toast-${item.kind}`} role={item.kind === 'error' ? 'alert' : 'status'}>
          <div className="toast-body">
            <p className="toast-title">{item.title}</p>
            {item.description !== undefined && item.description !== '' && (
              <p className="toast-description">{item.description}</p>
            )}
          </div>
          {item.action !== undefined && (
            <button
              type="button"
              className="toast-action"
              onClick={() => {
                item.action?.onClick();
                dismissToast(item.id);
              }}
            >
              {item.action.label}
            </button>
          )}
          <button type="button" className="toast-close" aria-label="닫기" onClick={() => {
            dismissToast(item.id);
          }}>
            ×
          </button>
        </div>
      ))}
    </div>
  );
}
