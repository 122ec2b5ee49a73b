import { Modal } from '../../components/Modal.tsx';
import { toast } from '../../components/toast.ts';
import { call, has } from '../../lib/app.ts';
import type { HelpBlock, HelpSection } from './help.ts';
import { HELP } from './texts.ts';

function Block({ block }: { block: HelpBlock }) {
  switch (block.kind) {
    case 'paragraph':
      return <p>{block.text}</p>;
    case 'heading':
      return <h3>{block.text}</h3>;
    case 'steps':
      return (
        <ol className="help-steps">
          {block.items.map((item) => (
            <li key={item}>{item}</li>
          ))}
        </ol>
      );
    case 'list':
      return (
        <ul className="help-list">
          {block.items.map((item) => (
            <li key={item}>{item}</li>
          ))}
        </ul>
      );
    case 'tip':
    case 'warning':
      return (
        <aside className={`help-box help-${block.kind}`}>
          <strong>{block.title}</strong>
          <p>{block.text}</p>
        </aside>
      );
  }
}

async function openManual() {
  try {
    if (!(await has('OpenBuiltinManual'))) {
      toast.error(HELP.manualMissing);
      return;
    }
    await call('OpenBuiltinManual');
  } catch {
    toast.error(HELP.manualFailed);
  }
}

export function HelpDialog({ section, onClose }: { section: HelpSection; onClose: () => void }) {
  return (
    <Modal labelledBy="help-title" className="help-dialog" onBackdrop={onClose}>
      <header className="dialog-header">
        <h2 id="help-title">
          {section.title}
          {HELP.titleSuffix}
        </h2>
        <button type="button" className="icon-button" aria-label={HELP.close} onClick={onClose}>
          ×
        </button>
      </header>
      <div className="help-body">
        <p className="help-intro">{section.intro}</p>
        {section.blocks.map((block, index) => (
          // The blocks of a section never change order, so the index is a stable key.
          <Block key={index} block={block} />
        ))}
      </div>
      <footer className="help-footer">
        <p>{HELP.footer}</p>
        <button type="button" onClick={() => void openManual()}>
          <i className="fi fi-rr-file-pdf" aria-hidden="true" />
          {HELP.openManual}
        </button>
      </footer>
    </Modal>
  );
}
