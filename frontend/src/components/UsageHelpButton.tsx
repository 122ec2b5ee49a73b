import { useId, useState } from 'react';
import { Modal } from './Modal.tsx';
import { usageHelpTopic } from './usageHelp.ts';

export function UsageHelpButton({ topic, compact = false }: { topic: string; compact?: boolean }) {
  const [open, setOpen] = useState(false);
  const titleId = useId();
  const help = usageHelpTopic(topic);
  const close = () => { setOpen(false); };
  return (
    <>
      <button type="button" className="usage-help-button" title="사용법 보기" onClick={() => { setOpen(true); }}>
        <i className="fi fi-rr-interrogation" aria-hidden="true" />
        {compact ? null : ' 사용법'}
      </button>
      {open && (
        <Modal labelledBy={titleId} onBackdrop={close} className="usage-help-dialog">
          <h2 id={titleId}>{help.title}</h2>
          <p>{help.intro}</p>
          {help.sections.map((section) => (
            <section key={section.heading}>
              <h3>{section.heading}</h3>
              <ul>{section.lines.map((line) => <li key={line}>{line}</li>)}</ul>
            </section>
          ))}
          <div className="modal-actions">
            <button type="button" onClick={close}>닫기</button>
          </div>
        </Modal>
      )}
    </>
  );
}
