import { BookmarkletLink } from '../../components/NeisInputHelper.tsx';
import { Modal } from '../../components/Modal.tsx';
import { buildBehaviorBookmarklet } from './bookmarklet.ts';
import { BOOKMARKLET } from './texts.ts';

/** How to install and use the behaviour-opinion bookmarklet; `count` is the number of students listed. */
export function BookmarkletDialog({ count, onClose }: { count: number; onClose: () => void }) {
  return (
    <Modal labelledBy="opinion-bookmarklet-title" onBackdrop={onClose} className="opinion-bookmarklet">
      <div className="opinion-bookmarklet-head">
        <h2 id="opinion-bookmarklet-title">{BOOKMARKLET.title}</h2>
        <button type="button" aria-label={BOOKMARKLET.close} onClick={onClose}>×</button>
      </div>
      <p className="muted">{BOOKMARKLET.subtitle}</p>
      <section className="opinion-bookmarklet-ready">
        <h3>{BOOKMARKLET.readyHeading}</h3>
        <p>{BOOKMARKLET.ready(count)}</p>
      </section>
      <section>
        <h3>{BOOKMARKLET.stepsHeading}</h3>
        <ol className="opinion-bookmarklet-steps">
          {BOOKMARKLET.steps.map((item, index) => (
            <li key={item.step}>
              <strong>{item.step}</strong> {item.title}
              <p className="muted">{item.body}</p>
              {index === 1 && (
                <BookmarkletLink address={buildBehaviorBookmarklet()} alertText={BOOKMARKLET.linkAlert}>
                  {BOOKMARKLET.link}
                </BookmarkletLink>
              )}
            </li>
          ))}
        </ol>
      </section>
      <p className="opinion-bookmarklet-caution">⚠️ <strong>{BOOKMARKLET.cautionHead}</strong>{BOOKMARKLET.caution}</p>
      <div className="modal-actions">
        <button type="button" onClick={onClose}>{BOOKMARKLET.close}</button>
      </div>
    </Modal>
  );
}
