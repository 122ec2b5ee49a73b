// The AI engine's part of the frame: the progress overlay of page-side AI jobs and the dialog shown
// when the cloud AI quota is used up.
import { useEffect, useReducer, useState } from 'react';
import { Modal } from '../components/Modal.tsx';
import { Spinner } from '../components/Spinner.tsx';
import { toast } from '../components/toast.ts';
import { AI_CLEARED_EVENT } from '../lib/aiActivity.ts';
import { setPreferLocalModel } from '../lib/aiRouting.ts';
import { on } from '../lib/app.ts';
import { initialOverlay, overlayReducer } from './aiOverlay.ts';
import { AI_FRAME } from './texts.ts';

export function AiProgressOverlay() {
  const [state, dispatch] = useReducer(overlayReducer, initialOverlay);
  useEffect(() => {
    const start = (event: Event) => {
      dispatch({ type: 'start', detail: (event as CustomEvent).detail });
    };
    const end = (event: Event) => {
      dispatch({ type: 'end', detail: (event as CustomEvent).detail });
    };
    const cleared = () => {
      dispatch({ type: 'cleared' });
    };
    window.addEventListener('ai:start', start);
    window.addEventListener('ai:end', end);
    window.addEventListener(AI_CLEARED_EVENT, cleared);
    return () => {
      window.removeEventListener('ai:start', start);
      window.removeEventListener('ai:end', end);
      window.removeEventListener(AI_CLEARED_EVENT, cleared);
    };
  }, []);
  if (state.phase === 'idle') return null;
  return (
    <div className="ai-overlay" role="alertdialog" aria-live="assertive" aria-label={state.label}>
      <div className="ai-overlay-box">
        {state.phase === 'busy' ? (
          <>
            <Spinner />
            <p className="ai-overlay-title">{state.label}{AI_FRAME.busySuffix}</p>
            <p>{AI_FRAME.busyLine}</p>
          </>
        ) : (
          <>
            <p className="ai-overlay-title">
              {state.phase === 'done' ? `✅ ${AI_FRAME.done}` : `⚠️ ${AI_FRAME.failed}`}
            </p>
            {state.message !== '' && <p className="ai-overlay-message">{state.message}</p>}
            <button type="button" className="primary" onClick={() => { dispatch({ type: 'confirm' }); }}>
              {AI_FRAME.confirm}
            </button>
          </>
        )}
      </div>
    </div>
  );
}

export interface QuotaDialogProps {
  onClose: () => void;
  onSwitchLocal: () => void;
}

export function QuotaDialog({ onClose, onSwitchLocal }: QuotaDialogProps) {
  return (
    <Modal labelledBy="quota-title" onBackdrop={onClose} className="quota-dialog">
      <h2 id="quota-title">⚠️ {AI_FRAME.quotaTitle}</h2>
      <p>{AI_FRAME.quotaText}</p>
      <div className="quota-options">
        <button type="button" className="quota-option" onClick={() => { onSwitchLocal(); onClose(); }}>
          <strong>{AI_FRAME.useLocal}</strong>
          <span>{AI_FRAME.useLocalNote}</span>
        </button>
        <button
          type="button"
          className="quota-option"
          onClick={() => {
            toast.info(AI_FRAME.stopped);
            onClose();
          }}
        >
          <strong>{AI_FRAME.stop}</strong>
          <span>{AI_FRAME.stopNote}</span>
        </button>
      </div>
      <div className="modal-actions">
        <button type="button" onClick={onClose}>{AI_FRAME.close}</button>
      </div>
    </Modal>
  );
}

/** Both pieces, mounted once for a signed-in teacher. */
export function AiFrame() {
  const [quotaOpen, setQuotaOpen] = useState(false);
  useEffect(() => on('ai:quota_exceeded', () => { setQuotaOpen(true); }), []);
  return (
    <>
      <AiProgressOverlay />
      {quotaOpen && (
        <QuotaDialog
          onClose={() => { setQuotaOpen(false); }}
          onSwitchLocal={() => {
            setPreferLocalModel(true);
            toast.success(AI_FRAME.switchedLocal);
            window.dispatchEvent(new Event('ai-model-switched-local'));
          }}
        />
      )}
    </>
  );
}
