// Reports uncaught page errors to the admin web by itself, so faults that teachers never describe
// still reach the developers. The teacher never sees such a report, so its message, stack and log leave
// only as the core masks them for the feedback screen. It must never become a fault of its own: every failure is swallowed,
// and a throttle keeps one broken screen from flooding the service.
import { call, has } from './app.ts';
import { adminBase, endpointsLoaded } from './endpoints.ts';
import { errorMessage, isRecord, textOf } from './errors.ts';
import { readLocalJson, writeLocal } from './storage.ts';

export const REPORT_LOG_KEY = 'autoErrorReportLog';
export const MAX_REPORTS_PER_LOAD = 5;
export const SAME_ERROR_QUIET_MS = 24 * 60 * 60 * 1000;
const UNKNOWN_REJECTION = '알 수 없는 Promise 오류';

export type ErrorKind = 'uncaught' | 'unhandledrejection';

export interface CaughtError {
  kind: ErrorKind;
  message: string;
  stack: string;
}

/** djb2 over UTF-16 units, kept as a signed 32-bit integer and written as unsigned hexadecimal. */
export function djb2Hex(text: string): string {
  let hash = 5381;
  for (let i = 0; i < text.length; i += 1) {
    hash = (Math.imul(hash, 33) + text.charCodeAt(i)) | 0;
  }
  return (hash >>> 0).toString(16);
}

export function fingerprint(kind: ErrorKind, message: string): string {
  return djb2Hex(`${kind}|${message.slice(0, 300)}`);
}

export type ReportLog = Record<string, number>;

export function parseReportLog(value: unknown): ReportLog {
  if (!isRecord(value)) return {};
  const log: ReportLog = {};
  for (const [key, time] of Object.entries(value)) {
    if (typeof time === 'number' && Number.isFinite(time)) log[key] = time;
  }
  return log;
}

/** Whether to send, and the log to keep when sending. */
export function throttle(
  log: ReportLog,
  print: string,
  now: number,
  sentThisLoad: number,
): { send: false } | { send: true; log: ReportLog } {
  if (sentThisLoad >= MAX_REPORTS_PER_LOAD) return { send: false };
  const last = log[print];
  if (last !== undefined && now - last < SAME_ERROR_QUIET_MS) return { send: false };
  const kept: ReportLog = {};
  for (const [key, time] of Object.entries(log)) {
    if (now - time < SAME_ERROR_QUIET_MS) kept[key] = time;
  }
  kept[print] = now;
  return { send: true, log: kept };
}

export interface ReportContext {
  appVersion: string;
  logs: string;
  schoolCode: string;
  userAgent: string;
  language: string;
  platform: string;
}

export function buildReport(error: CaughtError, context: ReportContext) {
  const parts = [
    `자동 수집된 오류 보고입니다 (${error.kind}).`,
    '',
    error.message,
    error.stack === '' ? '' : `\n--- 스택 ---\n${error.stack}`,
  ];
  return {
    report_type: 'bug',
    title: `[자동오류] ${error.message}`.slice(0, 160),
    message: parts.join('\n').slice(0, 6000),
    category: 'auto-error',
    page: '',
    school_code: context.schoolCode,
    app_version: context.appVersion,
    device_info: {
      userAgent: context.userAgent,
      language: context.language,
      platform: context.platform,
      screenshot: '',
      logs: context.logs.slice(-15000),
    },
  };
}

/** What a rejection reason says about itself. */
export function rejectionError(reason: unknown): CaughtError {
  let message = errorMessage(reason);
  if (message === '' && reason !== undefined && reason !== null) {
    // JSON.stringify gives undefined for functions and symbols, whatever its declared type says.
    const text: unknown =
      typeof reason === 'string' || typeof reason === 'number' || typeof reason === 'boolean'
        ? String(reason)
        : JSON.stringify(reason);
    message = typeof text === 'string' ? text : '';
  }
  if (message === '') message = UNKNOWN_REJECTION;
  const stack = reason instanceof Error ? (reason.stack ?? '') : '';
  return { kind: 'unhandledrejection', message: message.slice(0, 500), stack };
}

async function ask(name: string): Promise<string> {
  try {
    if (!(await has(name))) return '';
    const value = await call<unknown>(name);
    return typeof value === 'string' ? value : '';
  } catch {
    return '';
  }
}

/**
 * The error and the recent log as the core masks them for any report (the feedback screen's masking);
 * null when the core cannot mask them, for then nothing may leave the computer.
 */
async function maskedReport(error: CaughtError): Promise<{ error: CaughtError; logs: string } | null> {
  try {
    if (!(await has('PrepareErrorReport'))) return null;
    const masked = await call<unknown>('PrepareErrorReport', error.message, error.stack);
    if (!isRecord(masked)) return null;
    return {
      error: { kind: error.kind, message: textOf(masked, 'message'), stack: textOf(masked, 'stack') },
      logs: textOf(masked, 'logs'),
    };
  } catch {
    return null;
  }
}

async function gatherContext(logs: string): Promise<ReportContext> {
  const [appVersion, code] = await Promise.all([ask('GetAppVersion'), ask('GetSchoolCode')]);
  const schoolCode = code !== '' ? code : textOf(readLocalJson('personalProfile', null), 'school_code');
  return {
    appVersion,
    logs,
    schoolCode,
    userAgent: navigator.userAgent,
    language: navigator.language,
    // The report format names the browser's platform string, deprecated or not.
    // eslint-disable-next-line @typescript-eslint/no-deprecated
    platform: navigator.platform,
  };
}

let installed = false;
let sentThisLoad = 0;

async function report(error: CaughtError): Promise<void> {
  // Without the core's addresses the page would only be guessing where the admin web is.
  if (!endpointsLoaded()) return;
  const decision = throttle(
    parseReportLog(readLocalJson(REPORT_LOG_KEY, {})),
    fingerprint(error.kind, error.message),
    Date.now(),
    sentThisLoad,
  );
  if (!decision.send) return;
  writeLocal(REPORT_LOG_KEY, JSON.stringify(decision.log));
  sentThisLoad += 1;
  try {
    const masked = await maskedReport(error);
    if (masked === null) return;
    const body = buildReport(masked.error, await gatherContext(masked.logs));
    await fetch(`${adminBase()}/api/feedback`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify(body),
    });
  } catch {
    // A report that cannot be sent is dropped.
  }
}

export function installErrorReporter(win: Window = window): void {
  if (installed) return;
  installed = true;
  win.addEventListener('error', (event: ErrorEvent) => {
    if (!event.message) return;
    const stack = event.error instanceof Error ? (event.error.stack ?? '') : '';
    void report({ kind: 'uncaught', message: event.message, stack });
  });
  win.addEventListener('unhandledrejection', (event: PromiseRejectionEvent) => {
    void report(rejectionError(event.reason));
  });
}

