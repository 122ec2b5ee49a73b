import { describe, expect, it } from 'vitest';
import type { User } from '../frame.ts';
import { pageUsable, parseFavorites, roleLine, sidebarView, type SidebarInput } from './sidebar.ts';

const input = (extra: Partial<SidebarInput> = {}): SidebarInput => ({
  mode: 'school',
  search: '',
  favorites: [],
  openGroups: {},
  collapsed: false,
  ...extra,
});

function listed(view: ReturnType<typeof sidebarView>): string[] {
  if (view.kind === 'search') return view.items.map((item) => item.id);
  return [view.dashboard, ...view.favorites, ...view.groups.flatMap((group) => group.items)].map((item) => item.id);
}

describe('sidebarView', () => {
  it('lists no school-only page in personal mode', () => {
    const ids = listed(sidebarView(input({ mode: 'personal' })));
    for (const id of ['dailylog', 'ravaru', 'attendance', 'record-items', 'activitylog']) expect(ids).not.toContain(id);
    expect(ids).toContain('studentmgmt');
  });

  it('shows a favourite only in the favourites section', () => {
    const view = sidebarView(input({ favorites: ['todo'] }));
    if (view.kind !== 'menu') throw new Error('menu expected');
    expect(view.favorites.map((item) => item.id)).toEqual(['todo']);
    expect(view.groups.flatMap((group) => group.items).map((item) => item.id)).not.toContain('todo');
  });

  it('drops favourites that the mode does not allow, and keeps them reachable when collapsed', () => {
    const personal = sidebarView(input({ mode: 'personal', favorites: ['ravaru', 'todo'] }));
    const collapsed = sidebarView(input({ favorites: ['todo'], collapsed: true }));
    if (personal.kind !== 'menu' || collapsed.kind !== 'menu') throw new Error('menu expected');
    expect(personal.favorites.map((item) => item.id)).toEqual(['todo']);
    expect(collapsed.favorites.map((item) => item.id)).toEqual(['todo']);
    expect(listed(collapsed).filter((id) => id === 'todo')).toHaveLength(1);
  });

  it('leaves out a group whose items are all favourites', () => {
    const view = sidebarView(input({ favorites: ['assignment', 'assessment'] }));
    if (view.kind !== 'menu') throw new Error('menu expected');
    expect(view.groups.map((group) => group.key)).not.toContain('classes');
    expect(view.groups.map((group) => group.key)).not.toContain('other');
  });

  it.each([
    ['school', '수행', 3],
    ['personal', '출결', 0],
    ['school', 'HWP', 0],
    ['school', '통합', 1],
  ] as const)('search in %s mode for %j finds %d, ignoring case', (mode, search, count) => {
    const view = sidebarView(input({ mode, search }));
    expect(view).toMatchObject({ kind: 'search', header: `"${search}" 검색 결과 (${String(count)}건)` });
  });
});

describe('offline', () => {
  it.each([
    ['dailylog', false],
    ['ravaru', false],
    ['record-items', false],
    ['attendance', true],
    ['settings', true],
  ])('%s usable: %s', (id, usable) => {
    expect(pageUsable(id, true)).toBe(usable);
    expect(pageUsable(id, false)).toBe(true);
  });
});

describe('stored layout', () => {
  it.each([
    [null, ['ravaru']],
    ['not a list', ['ravaru']],
    [['todo', 3, 'knowledge'], ['todo', 'knowledge']],
    [[], []],
  ])('favourites from %j', (stored, favorites) => {
    expect(parseFavorites(stored)).toEqual(favorites);
  });
});

describe('roleLine', () => {
  const user = (extra: Partial<User>): User => ({ id: '1', name: '김', role: 'teacher', isOffline: false, mode: 'school', ...extra });
  it.each([
    [{ mode: 'personal' as const, school: '마로초' }, '개인용'],
    [{ school: '마로초', department: '교무부' }, '마로초 · 교무부 · 교사'],
    [{ school: '마로초', role: 'admin' }, '마로초 · 관리자'],
    [{ school: '마로초', role: 'principal' }, '마로초 · principal'],
  ])('%j', (extra, line) => {
    expect(roleLine(user(extra))).toBe(line);
  });
});
