// The feedback screen's logic: the report body, the size limits of its attachments, sending with one
// retry without them, and the list of the teacher's earlier reports.
import { isRecord, numberOf, textOf } from '../../lib/errors.ts';
import { REPORT_TYPES, FEEDBACK, STATUS_LABELS } from './texts.ts';

export type ReportType = (typeof REPORT_TYPES)[number]['value'];

export const TITLE_LIMIT = 160;
export const SCREENSHOT_LIMIT = 1_500_000;
export const LOGS_LIMIT = 20_000;
export const MINE_PAGE_SIZE = 5;

export interface FeedbackForm {
  type: ReportType;
  page: string;
  category: string;
  title: string;
  message: string;
  email: string;
}

export const EMPTY_FORM: FeedbackForm = { type: 'bug', page: '', category: '', title: '', message: '', email: '' };

export interface Attachments {
  screenshot: string;
  logs: string;
}

export interface ReportContext {
  userName: string;
  schoolName: string;
  schoolCode: string;
  mode: 'school' | 'personal';
  appVersion: string;
  userAgent: string;
  language: string;
  platform: string;
}

/** What the core's `PrepareFeedbackData` gave, cut to what a report may carry. */
export function limitAttachments(value: unknown): Attachments {
  const screenshot = textOf(value, 'screenshot');
  const logs = textOf(value, 'logs');
  return {
    screenshot: screenshot.length > SCREENSHOT_LIMIT ? '' : screenshot,
    logs: logs.length > LOGS_LIMIT ? logs.slice(-LOGS_LIMIT) : logs,
  };
}

export function buildReportBody(form: FeedbackForm, context: ReportContext, attachments: Attachments) {
  return {
    report_type: form.type,
    title: form.title.trim(),
    message: form.message.trim(),
    category: form.category.trim(),
    page: form.page.trim(),
    contact_email: form.email.trim(),
    contact_name: context.userName,
    school_name: context.schoolName,
    school_code: context.schoolCode,
    user_mode: context.mode,
    app_version: context.appVersion,
    device_info: {
      userAgent: context.userAgent,
      language: context.language,
      platform: context.platform,
      screenshot: attachments.screenshot,
      logs: attachments.logs,
    },
  };
}

export type Fetch = (url: string, init: RequestInit) => Promise<Response>;

/**
 * Posts the report; when no answer comes at all it tries once more without the screenshot and logs.
 * Throws the admin web's `error` text (or the general one) for an answer that is not 2xx.
 */
export async function sendReport(fetchFn: Fetch, adminBase: string, body: ReturnType<typeof buildReportBody>) {
  const post = (payload: unknown) =>
    fetchFn(`${adminBase}/api/feedback`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify(payload),
    });
  let response: Response;
  try {
    response = await post(body);
  } catch {
    response = await post({ ...body, device_info: { ...body.device_info, screenshot: '', logs: '' } });
  }
  if (response.ok) return;
  let text = '';
  try {
    text = textOf(await response.json(), 'error');
  } catch {
    // An answer that is not JSON has no text of its own.
  }
  throw new Error(text !== '' ? text : FEEDBACK.sendFailed);
}

export function infoLine(userName: string, mode: 'school' | 'personal', schoolName: string, version: string): string {
  return [
    userName || FEEDBACK.userFallback,
    mode === 'personal' ? FEEDBACK.personal : schoolName || FEEDBACK.schoolFallback,
    version || FEEDBACK.versionPending,
  ].join(' · ');
}

/** The e-mail the list is read for: the account's, else the typed reply address. */
export function listEmail(accountEmail: string, typed: string): string {
  return (accountEmail.trim() || typed).trim();
}

export function minePath(email: string, page: number): string {
  const query = new URLSearchParams({ email, page: String(page), page_size: String(MINE_PAGE_SIZE) });
  return `/api/feedback/mine?${query.toString()}`;
}

export interface FeedbackRow {
  id: string;
  report_type: string;
  title: string;
  message: string;
  status: string;
  admin_note: string;
  created_at: string;
  updated_at: string;
}

export interface MinePage {
  rows: FeedbackRow[];
  total: number;
  totalPages: number;
  page: number;
}

export function parseMine(value: unknown): MinePage {
  const rows = isRecord(value) && Array.isArray(value.rows) ? value.rows.filter(isRecord) : [];
  return {
    rows: rows.map((row, index) => ({
      id: textOf(row, 'id') || String(numberOf(row, 'id') || index),
      report_type: textOf(row, 'report_type'),
      title: textOf(row, 'title'),
      message: textOf(row, 'message'),
      status: textOf(row, 'status'),
      admin_note: textOf(row, 'admin_note'),
      created_at: textOf(row, 'created_at'),
      updated_at: textOf(row, 'updated_at'),
    })),
    total: numberOf(value, 'total'),
    totalPages: Math.max(1, numberOf(value, 'total_pages')),
    page: Math.max(1, numberOf(value, 'page')),
  };
}

export function statusLabel(status: string): string {
  return STATUS_LABELS[status] ?? status;
}

/** The colour class of a status; unknown ones look like `closed`. */
export function statusClass(status: string): string {
  return `status-${Object.hasOwn(STATUS_LABELS, status) ? status : 'closed'}`;
}

export function typeLabel(type: string): string {
  return REPORT_TYPES.find((t) => t.value === type)?.label ?? type;
}

export function hasAnswer(row: FeedbackRow): boolean {
  return row.admin_note.trim() !== '';
}


/** Whether the teacher has typed a report that is not sent yet (the reply address alone is not one). */
export function reportDrafted(form: FeedbackForm): boolean {
  return (
    form.type !== EMPTY_FORM.type ||
    [form.page, form.category, form.title, form.message].some((text) => text.trim() !== '')
  );
}
