// What the sidebar lists, as a plain function of the mode, the search text and the saved layout.
import type { Mode, User } from '../frame.ts';
import {
  DASHBOARD_ITEM,
  MENU_GROUPS,
  OFFLINE_PAGES,
  PERSONAL_PAGES,
  type MenuItem,
  type PageId,
} from './pages.ts';

export const FAVORITES_KEY = 'sidebar_favorites';
export const OPEN_GROUPS_KEY = 'sidebar_open_groups';
export const DEFAULT_FAVORITES: readonly PageId[] = ['ravaru'];
export const DEFAULT_OPEN_GROUPS: Readonly<Record<string, boolean>> = { favorites: true, system: true };

export function parseFavorites(value: unknown): PageId[] {
  if (!Array.isArray(value)) return [...DEFAULT_FAVORITES];
  return value.filter((id): id is string => typeof id === 'string');
}

export function parseOpenGroups(value: unknown): Record<string, boolean> {
  if (typeof value !== 'object' || value === null || Array.isArray(value)) return { ...DEFAULT_OPEN_GROUPS };
  const groups: Record<string, boolean> = {};
  for (const [key, open] of Object.entries(value)) {
    if (typeof open === 'boolean') groups[key] = open;
  }
  return groups;
}

export function toggleFavorite(favorites: readonly PageId[], id: PageId): PageId[] {
  return favorites.includes(id) ? favorites.filter((other) => other !== id) : [...favorites, id];
}

/** Personal mode lists only the pages that work without a school server. */
export function pageAllowed(id: PageId, mode: Mode): boolean {
  return mode !== 'personal' || PERSONAL_PAGES.has(id);
}

export function pageUsable(id: PageId, offline: boolean): boolean {
  return !offline || OFFLINE_PAGES.has(id);
}

const ALL_ITEMS: readonly MenuItem[] = [DASHBOARD_ITEM, ...MENU_GROUPS.flatMap((group) => group.items)];

export interface GroupView {
  key: string;
  header: string;
  open: boolean;
  items: MenuItem[];
}

export type SidebarView =
  | { kind: 'search'; header: string; items: MenuItem[] }
  | { kind: 'menu'; dashboard: MenuItem; favorites: MenuItem[]; groups: GroupView[] };

export interface SidebarInput {
  mode: Mode;
  search: string;
  favorites: readonly PageId[];
  openGroups: Readonly<Record<string, boolean>>;
  collapsed: boolean;
}

export function sidebarView({ mode, search, favorites, openGroups }: SidebarInput): SidebarView {
  const allowed = (item: MenuItem) => pageAllowed(item.id, mode);
  if (search !== '') {
    const needle = search.toLowerCase();
    const items = ALL_ITEMS.filter((item) => allowed(item) && item.label.toLowerCase().includes(needle));
    return { kind: 'search', header: `"${search}" 검색 결과 (${String(items.length)}건)`, items };
  }
  // Favourites are listed only in their own section, so a collapsed sidebar shows them too (as icons):
  // otherwise they could not be reached at all while it is collapsed.
  const favoriteItems = favorites
    .map((id) => ALL_ITEMS.find((item) => item.id === id))
    .filter((item): item is MenuItem => item !== undefined && item.id !== 'dashboard' && allowed(item));
  const groups = MENU_GROUPS.map((group) => ({
    key: group.key,
    header: group.header,
    open: openGroups[group.key] === true,
    items: group.items.filter((item) => allowed(item) && !favorites.includes(item.id)),
  })).filter((group) => group.items.length > 0);
  return { kind: 'menu', dashboard: DASHBOARD_ITEM, favorites: favoriteItems, groups };
}

const ROLE_LABELS: Readonly<Record<string, string>> = {
  teacher: '교사',
  admin: '관리자',
  parent: '학부모',
  student: '학생',
};

/** The line under the name in the sidebar's footer. */
export function roleLine(user: User): string {
  if (user.mode === 'personal') return '개인용';
  const parts = [user.school ?? '', user.department ?? '', ROLE_LABELS[user.role] ?? user.role];
  return parts.filter((part) => part !== '').join(' · ');
}
