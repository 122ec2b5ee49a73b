// The activity-log screen's logic: reading the core's (already masked) entries, filters, paging, and the
// CSV and print forms of the list, each escaped for where it goes.
import { checkUnlock, schoolIdentifier, type UnlockDeps } from '../../app/shell/lock.ts';
import { isRecord, numberOf, textOf } from '../../lib/errors.ts';
import { jsonList } from '../../lib/json.ts';
import { localDay, localTime } from '../../lib/localTime.ts';
import { ACTION_LABELS, ACTIVITY } from './texts.ts';

export interface ActivityEntry {
  id: number;
  action: string;
  resource_type: string;
  resource_id: string;
  detail: string;
  created_at: string;
}

export interface ActivityFilter {
  search: string;
  /** "YYYY-MM-DD" or "" for no bound; both bounds are inclusive. */
  from: string;
  to: string;
}

export const PAGE_SIZES = [10, 15, 20, 50, 100] as const;
export const DEFAULT_PAGE_SIZE = 15;
export const LOAD_LIMIT = 2000;
export const EMPTY_FILTER: ActivityFilter = { search: '', from: '', to: '' };

export function parseEntries(value: unknown): ActivityEntry[] {
  return jsonList(value)
    .filter(isRecord)
    .map((row) => ({
      id: numberOf(row, 'id'),
      action: textOf(row, 'action'),
      resource_type: textOf(row, 'resource_type'),
      resource_id: textOf(row, 'resource_id'),
      detail: textOf(row, 'detail'),
      created_at: textOf(row, 'created_at'),
    }));
}

export function actionLabel(action: string): string {
  return ACTION_LABELS[action] ?? action;
}

/**
 * The entries that match the search and fall in the date range. The range compares with the day the
 * screen shows, the computer's local calendar day (`timeZone` is for tests).
 */
export function filterEntries(entries: readonly ActivityEntry[], filter: ActivityFilter, timeZone?: string): ActivityEntry[] {
  const needle = filter.search.trim().toLowerCase();
  return entries.filter((entry) => {
    if (needle !== '') {
      const haystack = [actionLabel(entry.action), entry.detail, entry.action].join('\n').toLowerCase();
      if (!haystack.includes(needle)) return false;
    }
    const day = localDay(entry.created_at, timeZone);
    if (filter.from !== '' && day < filter.from) return false;
    if (filter.to !== '' && day > filter.to) return false;
    return true;
  });
}

export function pageCount(total: number, size: number): number {
  return Math.max(1, Math.ceil(total / size));
}

/** The entries of page `page` (1-based) and the footer's first and last running numbers. */
export function pageOf<T>(rows: readonly T[], page: number, size: number) {
  const start = (page - 1) * size;
  const shown = rows.slice(start, start + size);
  return { shown, first: shown.length === 0 ? 0 : start + 1, last: start + shown.length };
}

/**
 * One CSV cell. A spreadsheet takes a cell beginning with "=", "+", "-", "@" (or a tab or carriage
 * return) as a formula, so such a cell gets a leading apostrophe; a cell with a comma, quote or line
 * break is quoted with its quotes doubled. `quote` quotes it in any case.
 */
export function csvCell(value: string, quote = false): string {
  const safe = /^[=+\-@\t\r]/.test(value) ? `'${value}` : value;
  return quote || /[",\r\n]/.test(safe) ? `"${safe.replaceAll('"', '""')}"` : safe;
}

/** The export: a byte-order mark, the header line and one line per entry, lines joined by "\n". */
export function buildCsv(entries: readonly ActivityEntry[]): string {
  const lines = [ACTIVITY.csvHeader.map((cell) => csvCell(cell)).join(',')];
  entries.forEach((entry, index) => {
    lines.push(
      [
        String(index + 1),
        csvCell(entry.created_at),
        csvCell(actionLabel(entry.action)),
        csvCell(entry.resource_id),
        csvCell(entry.detail, true),
      ].join(','),
    );
  });
  return `\uFEFF${lines.join('\n')}`;
}

function twoDigits(n: number): string {
  return String(n).padStart(2, '0');
}

export function csvFileName(today: Date): string {
  return `activity_log_masked_${String(today.getFullYear())}-${twoDigits(today.getMonth() + 1)}-${twoDigits(today.getDate())}.csv`;
}

export function escapeHtml(value: string): string {
  return value
    .replaceAll('&', '&amp;')
    .replaceAll('<', '&lt;')
    .replaceAll('>', '&gt;')
    .replaceAll('"', '&quot;')
    .replaceAll("'", '&#39;');
}

/**
 * The print page: times in the computer's local form like the screen (the CSV keeps the stored UTC text),
 * every value escaped, and the page prints itself once loaded.
 */
export function buildPrintHtml(entries: readonly ActivityEntry[], printedAt: string, timeZone?: string): string {
  const cell = (value: string) => `<td>${escapeHtml(value)}</td>`;
  const rows =
    entries.length === 0
      ? `<tr><td colspan="5">${escapeHtml(ACTIVITY.reportEmpty)}</td></tr>`
      : entries
          .map((entry, index) =>
            [
              '<tr>',
              cell(String(index + 1)),
              cell(localTime(entry.created_at, timeZone)),
              cell(actionLabel(entry.action)),
              cell(entry.resource_id),
              cell(entry.detail),
              '</tr>',
            ].join(''),
          )
          .join('\n');
  const info = `출력 시각: ${printedAt} | 대상 건수: ${String(entries.length)}건 | 개인정보 마스킹 처리됨`;
  return `<!DOCTYPE html>
<html lang="ko">
<head>
<meta charset="utf-8">
<title>${escapeHtml(ACTIVITY.reportTitle)}</title>
<style>
body { font-family: "Malgun Gothic", "NanumGothic", sans-serif; margin: 24px; color: #111; }
h1 { font-size: 20px; margin: 0 0 8px; }
p { font-size: 12px; color: #444; }
table { width: 100%; border-collapse: collapse; font-size: 12px; }
th, td { border: 1px solid #999; padding: 4px 6px; text-align: left; vertical-align: top; word-break: keep-all; }
th { background: #eee; }
</style>
</head>
<body onload="window.print()">
<h1>${escapeHtml(ACTIVITY.reportTitle)}</h1>
<p>${escapeHtml(info)}</p>
<table>
<thead><tr>${ACTIVITY.reportColumns.map((name) => `<th>${escapeHtml(name)}</th>`).join('')}</tr></thead>
<tbody>
${rows}
</tbody>
</table>
</body>
</html>
`;
}

/** The password gate: null when the password opens the screen, otherwise the text to show. */
export async function checkActivityPassword(deps: UnlockDeps & { loginOffered: boolean }): Promise<string | null> {
  if (deps.mode === 'school' && deps.password !== '' && !deps.loginOffered) {
    const known = schoolIdentifier(deps.readLocal('lastLoginIdentifier'), deps.readLocal('loginPhone'));
    if (known !== '') return ACTIVITY.noLogin;
  }
  return checkUnlock(deps, { error: ACTIVITY.checkError, failed: ACTIVITY.checkFailed });
}
