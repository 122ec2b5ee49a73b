import { useEffect, useId, useState, type SyntheticEvent } from 'react';
import { Modal } from '../../components/Modal.tsx';
import { toast } from '../../components/toast.ts';
import { UsageHelpButton } from '../../components/UsageHelpButton.tsx';
import type { User } from '../../app/frame.ts';
import { call } from '../../lib/app.ts';
import { adminBase } from '../../lib/endpoints.ts';
import { errorMessage, textOf } from '../../lib/errors.ts';
import { useUnsavedChanges } from '../../lib/leaveGuard.ts';
import { localTime } from '../../lib/localTime.ts';
import { readLocalJson } from '../../lib/storage.ts';
import {
  buildReportBody, EMPTY_FORM, hasAnswer, infoLine, limitAttachments, listEmail, minePath, parseMine,
  reportDrafted, sendReport, statusClass, statusLabel, TITLE_LIMIT, typeLabel, type Attachments, type FeedbackForm,
  type FeedbackRow, type MinePage,
} from './feedback.ts';
import { FEEDBACK, REPORT_TYPES } from './texts.ts';
import './feedback.css';

async function readVersion(): Promise<string> {
  try {
    const version = await call<unknown>('GetAppVersion');
    return typeof version === 'string' && version !== '' ? version : 'unknown';
  } catch {
    return 'unknown';
  }
}

async function readAccountEmail(): Promise<string> {
  try {
    const email = textOf(await call<unknown>('GetPersonalSession'), 'email');
    if (email !== '') return email;
  } catch {
    // The profile below serves.
  }
  return textOf(readLocalJson('personalProfile', null), 'email');
}

async function readSchoolCode(): Promise<string> {
  const code = textOf(readLocalJson('personalProfile', null), 'school_code');
  if (code !== '') return code;
  try {
    const value = await call<unknown>('GetSchoolCode');
    return typeof value === 'string' ? value : '';
  } catch {
    return '';
  }
}

async function prepareAttachments(): Promise<Attachments> {
  try {
    return limitAttachments(await call<unknown>('PrepareFeedbackData'));
  } catch (error) {
    console.error('첨부 정보 준비 실패', error);
    return { screenshot: '', logs: '' };
  }
}

async function fetchMine(email: string, page: number): Promise<MinePage | null> {
  try {
    const response = await fetch(`${adminBase()}${minePath(email, page)}`);
    if (!response.ok) throw new Error(`HTTP ${String(response.status)}`);
    return parseMine(await response.json());
  } catch (error) {
    console.error('접수 내역 불러오기 실패', error);
    return null;
  }
}

function ReportDialog({ row, onClose }: { row: FeedbackRow; onClose: () => void }) {
  const titleId = useId();
  return (
    <Modal labelledBy={titleId} onBackdrop={onClose} className="feedback-dialog">
      <p className="feedback-labels">
        <span className={`feedback-status ${statusClass(row.status)}`}>{statusLabel(row.status)}</span>
        <span className="feedback-type">{typeLabel(row.report_type)}</span>
      </p>
      <h2 id={titleId}>{row.title}</h2>
      <p className="feedback-dates">
        {FEEDBACK.received}
        {localTime(row.created_at)}
        {row.updated_at !== '' && row.updated_at !== row.created_at && `${FEEDBACK.updated}${localTime(row.updated_at)}`}
      </p>
      <h3>{FEEDBACK.detailMessage}</h3>
      <p className="feedback-text">{row.message}</p>
      <h3>{FEEDBACK.detailAnswer}</h3>
      <p className="feedback-text">
        {hasAnswer(row) ? row.admin_note : `${FEEDBACK.noAnswer}${statusLabel(row.status)}`}
      </p>
      <div className="modal-actions">
        <button type="button" onClick={onClose}>
          {FEEDBACK.close}
        </button>
      </div>
    </Modal>
  );
}

export function FeedbackPage({ user }: { user: User }) {
  const [form, setForm] = useState<FeedbackForm>(EMPTY_FORM);
  const [version, setVersion] = useState('');
  const [accountEmail, setAccountEmail] = useState('');
  const [sending, setSending] = useState(false);
  const [attachments, setAttachments] = useState<Attachments | null>(null);
  const [mine, setMine] = useState<MinePage | null>(null);
  const [mineLoading, setMineLoading] = useState(false);
  const [openRow, setOpenRow] = useState<FeedbackRow | null>(null);

  const email = listEmail(accountEmail, form.email);
  useUnsavedChanges(reportDrafted(form));

  const refreshAttachments = async () => {
    setAttachments(null);
    setAttachments(await prepareAttachments());
  };

  const loadMine = async (forEmail: string, page: number) => {
    if (forEmail === '') return;
    setMineLoading(true);
    const found = await fetchMine(forEmail, page);
    if (found !== null) setMine(found);
    setMineLoading(false);
  };

  useEffect(() => {
    const state = { live: true };
    const live = () => state.live;
    void (async () => {
      const [appVersion, account, attached] = await Promise.all([
        readVersion(),
        readAccountEmail(),
        prepareAttachments(),
      ]);
      if (!live()) return;
      setVersion(appVersion);
      setAccountEmail(account);
      // The account's address is the natural reply address; the teacher may type another.
      setForm((old) => (old.email === '' ? { ...old, email: account } : old));
      setAttachments(attached);
      // The list loads by itself once the account's e-mail is known.
      if (account.trim() === '') return;
      setMineLoading(true);
      const found = await fetchMine(account.trim(), 1);
      if (!live()) return;
      if (found !== null) setMine(found);
      setMineLoading(false);
    })();
    return () => {
      state.live = false;
    };
  }, []);

  const change = (next: Partial<FeedbackForm>) => {
    setForm((old) => ({ ...old, ...next }));
  };

  const submit = async (event: SyntheticEvent) => {
    event.preventDefault();
    if (form.title.trim() === '' || form.message.trim() === '') {
      toast.error(FEEDBACK.blank);
      return;
    }
    setSending(true);
    try {
      const schoolCode = await readSchoolCode();
      // What the teacher saw below is what leaves the computer.
      const attached = attachments ?? (await prepareAttachments());
      const body = buildReportBody(
        form,
        {
          userName: user.name,
          schoolName: user.school ?? '',
          schoolCode,
          mode: user.mode,
          appVersion: version,
          userAgent: navigator.userAgent,
          language: navigator.language,
          // The report format names the browser's platform string, deprecated or not.
          // eslint-disable-next-line @typescript-eslint/no-deprecated
          platform: navigator.platform,
        },
        attached,
      );
      await sendReport((url, init) => fetch(url, init), adminBase(), body);
      toast.success(`${FEEDBACK.sent}${FEEDBACK.sentMore}`);
      // The reply address stays: the teacher's next report goes out with it, and the list keeps showing.
      setForm({ ...EMPTY_FORM, email: form.email });
      void loadMine(email, 1);
      void refreshAttachments();
    } catch (error) {
      toast.error(errorMessage(error) || FEEDBACK.sendFailed);
    }
    setSending(false);
  };

  const pages = mine?.totalPages ?? 1;
  const current = mine?.page ?? 1;

  return (
    <div className="feedback-page">
      <header className="feedback-head">
        <div>
          <h2>{FEEDBACK.title}</h2>
          <p className="feedback-subtitle">{FEEDBACK.subtitle}</p>
        </div>
        <UsageHelpButton topic="feedback" />
      </header>

      <div className="feedback-columns">
        <form className="feedback-form" onSubmit={(event) => void submit(event)}>
          <label>
            {FEEDBACK.type}
            <select
              value={form.type}
              onChange={(event) => {
                change({ type: event.target.value as FeedbackForm['type'] });
              }}
            >
              {REPORT_TYPES.map((t) => (
                <option key={t.value} value={t.value}>
                  {t.label}
                </option>
              ))}
            </select>
          </label>
          <div className="feedback-pair">
            <label>
              {FEEDBACK.page}
              <input
                value={form.page}
                placeholder={FEEDBACK.pagePlaceholder}
                onChange={(event) => {
                  change({ page: event.target.value });
                }}
              />
            </label>
            <label>
              {FEEDBACK.category}
              <input
                value={form.category}
                placeholder={FEEDBACK.categoryPlaceholder}
                onChange={(event) => {
                  change({ category: event.target.value });
                }}
              />
            </label>
          </div>
          <label>
            {FEEDBACK.subject}
            <input
              value={form.title}
              maxLength={TITLE_LIMIT}
              placeholder={FEEDBACK.subjectPlaceholder}
              onChange={(event) => {
                change({ title: event.target.value });
              }}
            />
          </label>
          <label>
            {FEEDBACK.message}
            <textarea
              rows={10}
              value={form.message}
              placeholder={FEEDBACK.messagePlaceholder}
              onChange={(event) => {
                change({ message: event.target.value });
              }}
            />
          </label>
          <label>
            {FEEDBACK.email}
            <input
              type="email"
              value={form.email}
              placeholder={FEEDBACK.emailPlaceholder}
              onChange={(event) => {
                change({ email: event.target.value });
              }}
            />
          </label>
          <p className="feedback-info">
            <span>{FEEDBACK.info}</span> {infoLine(user.name, user.mode, user.school ?? '', version)}
          </p>
          <details className="feedback-attachments">
            <summary>{FEEDBACK.attachments}</summary>
            <p className="feedback-note">{FEEDBACK.attachmentsNote}</p>
            {attachments === null ? (
              <p>{FEEDBACK.attachmentsLoading}</p>
            ) : (
              <>
                {attachments.screenshot !== '' ? (
                  <img className="feedback-shot" src={attachments.screenshot} alt={FEEDBACK.screenshotAlt} />
                ) : (
                  <p className="feedback-note">{FEEDBACK.attachmentsNoScreenshot}</p>
                )}
                <pre className="feedback-logs" aria-label={FEEDBACK.attachments}>
                  {attachments.logs === '' ? FEEDBACK.attachmentsNoLogs : attachments.logs}
                </pre>
              </>
            )}
            <button type="button" onClick={() => void refreshAttachments()}>
              {FEEDBACK.attachmentsRefresh}
            </button>
          </details>
          <button type="submit" className="primary" disabled={sending}>
            {sending ? FEEDBACK.sending : FEEDBACK.send}
          </button>
        </form>

        <section className="feedback-mine" aria-labelledby="feedback-mine-title">
          <div className="feedback-mine-head">
            <h3 id="feedback-mine-title">
              {FEEDBACK.list} ({mine?.total ?? 0}건)
            </h3>
            <button type="button" disabled={email === ''} onClick={() => void loadMine(email, current)}>
              {FEEDBACK.refresh}
            </button>
          </div>
          {email === '' ? (
            <p className="feedback-note">{FEEDBACK.needEmail}</p>
          ) : mineLoading && mine === null ? (
            <p>{FEEDBACK.loading}</p>
          ) : mine === null || mine.rows.length === 0 ? (
            <p className="feedback-note">{mineLoading ? FEEDBACK.loading : FEEDBACK.empty}</p>
          ) : (
            <ul className="feedback-cards">
              {mine.rows.map((row) => (
                <li key={row.id}>
                  <button
                    type="button"
                    onClick={() => {
                      setOpenRow(row);
                    }}
                  >
                    <span className="feedback-labels">
                      <span className={`feedback-status ${statusClass(row.status)}`}>{statusLabel(row.status)}</span>
                      <span className="feedback-type">{typeLabel(row.report_type)}</span>
                      {hasAnswer(row) && <span className="feedback-answered">{FEEDBACK.answered}</span>}
                      <span className="feedback-date">{localTime(row.created_at)}</span>
                    </span>
                    <span className="feedback-card-title">{row.title}</span>
                  </button>
                </li>
              ))}
            </ul>
          )}
          {email !== '' && pages > 1 && (
            <nav className="feedback-pages" aria-label="페이지">
              <button type="button" disabled={current <= 1} onClick={() => void loadMine(email, current - 1)}>
                {FEEDBACK.previous}
              </button>
              {Array.from({ length: pages }, (_, i) => i + 1).map((n) => (
                <button
                  key={n}
                  type="button"
                  className={n === current ? 'is-active' : undefined}
                  onClick={() => void loadMine(email, n)}
                >
                  {n}
                </button>
              ))}
              <button type="button" disabled={current >= pages} onClick={() => void loadMine(email, current + 1)}>
                {FEEDBACK.next}
              </button>
            </nav>
          )}
        </section>
      </div>
      {openRow !== null && (
        <ReportDialog
          row={openRow}
          onClose={() => {
            setOpenRow(null);
          }}
        />
      )}
    </div>
  );
}
