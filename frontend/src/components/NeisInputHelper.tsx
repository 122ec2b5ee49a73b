// The box under the record screens that moves the adopted texts of one record type into NEIS: the Ctrl+V
// paste session of the desktop program, a manual copy list fed by the local NEIS bridge, and the
// bookmarklet for the older NEIS screens.
import { useEffect, useRef, useState } from 'react';
import { call, has, on } from '../lib/app.ts';
import { copyTextToClipboard } from '../lib/clipboard.ts';
import { errorMessage } from '../lib/errors.ts';
import {
  buildNeisBookmarklet, manualListQuery, NEIS_BRIDGE_URL, sessionAdvanced, sessionFinished, sessionFromStart,
  usableRecords, type NeisRecord, type PasteSession,
} from '../lib/neis/inputHelper.ts';
import { HELPER } from './neisInputHelperTexts.ts';

export interface NeisInputHelperProps {
  recordType: string;
  area?: string;
  label?: string;
}

export function NeisInputHelper({ recordType, area = '', label = HELPER.defaultLabel }: NeisInputHelperProps) {
  const [desktop, setDesktop] = useState(false);
  const [session, setSession] = useState<PasteSession | null>(null);
  const [records, setRecords] = useState<NeisRecord[] | null>(null);
  const [position, setPosition] = useState(0);
  const [error, setError] = useState('');
  const [info, setInfo] = useState('');
  const [loading, setLoading] = useState(false);
  const copyButton = useRef<HTMLButtonElement | null>(null);
  const sessionRef = useRef(session);
  useEffect(() => {
    sessionRef.current = session;
  }, [session]);

  useEffect(() => {
    let live = true;
    void has('StartNeisPasteSession').then((offered) => {
      if (live) setDesktop(offered);
    });
    const offAdvance = on('neis:paste-advance', (payload) => {
      setSession((current) => sessionAdvanced(current, payload));
    });
    const offDone = on('neis:paste-done', () => {
      setSession((current) => sessionFinished(current));
    });
    return () => {
      live = false;
      offAdvance();
      offDone();
    };
  }, []);

  // Another record type or area: a fresh box, and a session of the old one stops.
  const shown = useRef({ recordType, area });
  useEffect(() => {
    if (shown.current.recordType === recordType && shown.current.area === area) return;
    shown.current = { recordType, area };
    setRecords(null);
    setPosition(0);
    setError('');
    setInfo('');
    if (sessionRef.current !== null) {
      void call('StopNeisPasteSession').catch(() => undefined);
      setSession(null);
    }
  }, [recordType, area]);

  async function startSession() {
    setError('');
    if (!desktop) {
      setError(HELPER.noDesktop);
      return;
    }
    try {
      setSession(sessionFromStart(await call<unknown>('StartNeisPasteSession', recordType, area)));
    } catch (failure) {
      setSession(null);
      setError(`${HELPER.startFailed}${errorMessage(failure)}`);
    }
  }

  async function stopSession() {
    await call('StopNeisPasteSession').catch(() => undefined);
    setSession(null);
  }

  async function loadList() {
    setLoading(true);
    setError('');
    setInfo('');
    try {
      const response = await fetch(`${NEIS_BRIDGE_URL}?${manualListQuery(recordType, area)}`);
      if (!response.ok) throw new Error(`status ${String(response.status)}`);
      const list = usableRecords(await response.json());
      setRecords(list);
      setPosition(0);
      if (list.length === 0) setError(HELPER.empty);
    } catch (failure) {
      setRecords(null);
      setError(HELPER.bridgeFailed(errorMessage(failure)));
    } finally {
      setLoading(false);
    }
  }

  async function copyCurrent(list: NeisRecord[]) {
    const item = list[position];
    if (item === undefined) return;
    if (await copyTextToClipboard(item.text)) {
      setError('');
      setInfo(HELPER.copied(item.number, item.name));
      setPosition(Math.min(position + 1, list.length));
      copyButton.current?.focus();
    } else {
      setError(HELPER.copyFailed);
    }
  }

  const running = session?.active === true;
  const current = records?.[position];
  return (
    <section className="neis-helper" aria-label={`${HELPER.title}${label}`}>
      <h3>{HELPER.title}{label}</h3>
      <div className="neis-helper-paste">
        <div className="neis-helper-row">
          <strong>{HELPER.pasteHeading}</strong>
          {running ? (
            <button type="button" onClick={() => void stopSession()}>{HELPER.stop}</button>
          ) : (
            <button type="button" className="primary" disabled={!desktop} onClick={() => void startSession()}>{HELPER.start}</button>
          )}
        </div>
        {!desktop && <p className="muted">{HELPER.desktopOnly}</p>}
        {running && !session.finished && (
          <div role="status" className="neis-helper-now">
            <p>
              {HELPER.nowOnClipboard}
              <strong>{session.number}번 {session.name}</strong> ({session.index} / {session.total})
            </p>
            <p className="muted">{HELPER.howTo}</p>
          </div>
        )}
        {running && session.finished && (
          <p role="status" className="neis-helper-now">
            {HELPER.finished}
            <button type="button" onClick={() => void stopSession()}>{HELPER.stop}</button>
          </p>
        )}
      </div>
      <details className="neis-helper-section">
        <summary>{HELPER.manualHeading}</summary>
        <button type="button" disabled={loading} onClick={() => void loadList()}>
          {loading ? HELPER.loading : records === null ? HELPER.load : HELPER.reload}
        </button>
        {records !== null && records.length > 0 && (current === undefined ? (
          <p className="neis-helper-done">
            {HELPER.allCopied(records.length)}
            <button type="button" onClick={() => { setPosition(0); }}>{HELPER.restart}</button>
          </p>
        ) : (
          <div className="neis-helper-card" data-testid="neis-helper-card">
            <div className="neis-helper-row">
              <span>{position + 1} / {records.length}</span>
              <span>{Array.from(current.text).length}자</span>
              <strong>{current.number}번 {current.name}</strong>
            </div>
            <p className="neis-helper-text">{current.text}</p>
            <div className="neis-helper-row">
              <button type="button" disabled={position === 0} onClick={() => { setPosition(Math.max(0, position - 1)); }}>{HELPER.previous}</button>
              <button type="button" className="primary" ref={copyButton} onClick={() => void copyCurrent(records)}>{HELPER.copyNext}</button>
            </div>
          </div>
        ))}
      </details>
      {error !== '' && <p className="neis-helper-error" role="alert">{error}</p>}
      {info !== '' && <p className="neis-helper-info">{info}</p>}
      <details className="neis-helper-section">
        <summary>{HELPER.bookmarkletHeading}</summary>
        <p className="muted">{HELPER.bookmarkletNote}</p>
        <BookmarkletLink address={buildNeisBookmarklet(recordType, area, label)} alertText={HELPER.bookmarkletAlert}>
          {HELPER.bookmarkletLink}
        </BookmarkletLink>
      </details>
    </section>
  );
}

/**
 * A link to drag onto the browser's bookmarks bar. The "javascript:" address is set on the element itself
 * (React refuses such addresses in `href`); a click inside the program only shows how to use it.
 */
export function BookmarkletLink({ address, alertText, className, children }: {
  address: string;
  alertText: string;
  className?: string;
  children: React.ReactNode;
}) {
  const link = useRef<HTMLAnchorElement | null>(null);
  useEffect(() => {
    link.current?.setAttribute('href', address);
  }, [address]);
  return (
    <a
      ref={link}
      className={className ?? 'neis-bookmarklet'}
      draggable
      onClick={(event) => {
        event.preventDefault();
        window.alert(alertText);
      }}
    >
      {children}
    </a>
  );
}
