// Announcements: reading the admin web's list and the personal update notice, the seen-list
// bookkeeping and the rule that decides whether the dialog opens.
import { ANNOUNCEMENTS } from './texts.ts';

export interface Announcement {
  id: number;
  level: string;
  category: string;
  title: string;
  body: string;
  pinned: boolean;
  created_at: string;
  updated_at: string;
  softVersion?: string;
}

export const SOFT_NOTICE_ID = -1001;
export const SEEN_LIMIT = 500;
export const KEYS = {
  seen: 'seenAnnouncementIds',
  dontShow: 'dontShowAnnouncementsAgain',
  dontShowMaxId: 'dontShowAnnouncementsMaxId',
  softSeen: 'softNotifySeenVersion',
} as const;
export const FIRST_LOAD_MS = 1_500;
export const LOAD_EVERY_MS = 180_000;
export const LOAD_TIMEOUT_MS = 8_000;
export const OPEN_EVENT = 'open-announcements';

const text = (value: unknown): string => (typeof value === 'string' ? value : '');
const isRecord = (value: unknown): value is Record<string, unknown> => typeof value === 'object' && value !== null;

/** The reply's `announcements`; entries without a numeric id are left out. */
export function parseAnnouncements(reply: unknown): Announcement[] {
  if (!isRecord(reply) || !Array.isArray(reply.announcements)) return [];
  const list: Announcement[] = [];
  for (const item of reply.announcements as unknown[]) {
    if (!isRecord(item) || typeof item.id !== 'number' || !Number.isFinite(item.id)) continue;
    list.push({
      id: item.id,
      level: text(item.level),
      category: text(item.category),
      title: text(item.title),
      body: text(item.body),
      pinned: item.pinned === true,
      created_at: text(item.created_at),
      updated_at: text(item.updated_at),
    });
  }
  return list;
}

/** The personal update notice from the sync service's status, or null. */
export function softNoticeFromStatus(status: unknown, now: string): Announcement | null {
  if (!isRecord(status) || !isRecord(status.client_action)) return null;
  const action = status.client_action['personal-app'];
  if (!isRecord(action) || action.mode !== 'soft-notify') return null;
  const message = text(action.message);
  if (message.trim() === '') return null;
  const time = text(status.time) || now;
  return {
    id: SOFT_NOTICE_ID,
    level: 'info',
    category: ANNOUNCEMENTS.softCategory,
    title: ANNOUNCEMENTS.softTitle,
    body: message,
    pinned: false,
    created_at: time,
    updated_at: time,
    softVersion: text(status.server_version).trim(),
  };
}

export type LevelIcon = 'info' | 'warning' | 'critical';

export function levelOf(level: string): { badge: string; icon: LevelIcon } {
  if (level === 'warning') return { badge: ANNOUNCEMENTS.badges.warning, icon: 'warning' };
  if (level === 'critical') return { badge: ANNOUNCEMENTS.badges.critical, icon: 'critical' };
  return { badge: ANNOUNCEMENTS.badges.info, icon: 'info' };
}

/** The stored seen list: numbers only. */
export function parseSeen(raw: string | null): number[] {
  if (raw === null) return [];
  try {
    const value: unknown = JSON.parse(raw);
    return Array.isArray(value) ? value.filter((id): id is number => typeof id === 'number' && Number.isFinite(id)) : [];
  } catch {
    return [];
  }
}

/** `seen` with `ids` added (each once, newest last), keeping the last 500. */
export function addSeen(seen: readonly number[], ids: readonly number[]): number[] {
  const next = seen.filter((id) => !ids.includes(id));
  for (const id of ids) if (!next.includes(id)) next.push(id);
  return next.slice(-SEEN_LIMIT);
}

export function maxPositiveId(list: readonly Announcement[]): number {
  return list.reduce((max, item) => (item.id > max ? item.id : max), 0);
}

export interface OpenState {
  seen: readonly number[];
  dontShow: boolean;
  dontShowMaxId: number;
  softSeenVersion: string;
}

/**
 * Whether a regular load opens the dialog, and whether the "다시 보지 않기" keys are to be removed first.
 * A personal update notice of a version not yet closed opens it regardless.
 */
export function decideOpen(list: readonly Announcement[], state: OpenState): { open: boolean; clearDontShow: boolean } {
  const soft = list.find((item) => item.id === SOFT_NOTICE_ID);
  const softForces = soft !== undefined && (soft.softVersion ?? '') !== state.softSeenVersion;
  const unseen = list.filter((item) => !state.seen.includes(item.id));
  if (unseen.length === 0) return { open: softForces, clearDontShow: false };
  if (!state.dontShow) return { open: true, clearDontShow: false };
  if (list.some((item) => item.id > state.dontShowMaxId)) return { open: true, clearDontShow: true };
  return { open: softForces, clearDontShow: false };
}

/** The version passes the manifest's rule: it becomes part of an address. */
export function isSafeVersion(version: string): boolean {
  return /^[A-Za-z0-9.-]+$/.test(version);
}

/** Where the teacher fetches the installer by hand. */
export function manualDownloadUrl(updateBase: string, softVersion: string | undefined): string {
  const version = (softVersion ?? '').trim();
  if (version === '' || !isSafeVersion(version)) return `${updateBase}/api/update/teacher/download`;
  const withV = version.startsWith('v') ? version : `v${version}`;
  return `${updateBase}/api/update/teacher/files/marovinta-teacher-setup-${withV}.exe`;
}

/** The admin web's address of the active list, with the school code when the profile has one. */
export function announcementsUrl(adminBase: string, schoolCode: string): string {
  const url = `${adminBase}/api/announcements/active`;
  return schoolCode.trim() === '' ? url : `${url}?school_code=${encodeURIComponent(schoolCode.trim())}`;
}

/** The creation date in the Korean form ("2026년 12월 1일"); the text itself when it is no date. */
export function koreanDate(value: string): string {
  const date = new Date(value);
  if (value === '' || Number.isNaN(date.getTime())) return value;
  return `${String(date.getFullYear())}년 ${String(date.getMonth() + 1)}월 ${String(date.getDate())}일`;
}
