import { describe, expect, it } from 'vitest';
import { DASHBOARD_ITEM, MENU_GROUPS, OFFLINE_PAGES, PAGE_TITLES, pageTitle, PERSONAL_PAGES, STUDENT_INFO_PAGES } from './pages.ts';

const everyId = new Set([
  DASHBOARD_ITEM.id,
  ...MENU_GROUPS.flatMap((group) => group.items.map((item) => item.id)),
  ...PERSONAL_PAGES,
  ...OFFLINE_PAGES,
  ...STUDENT_INFO_PAGES,
  ...Object.keys(PAGE_TITLES),
  'gatong', 'classmgmt', 'student-alert', 'dailylog', 'record-items',
]);

describe('page titles', () => {
  it.each([...everyId])('%s has a Korean title, not its id', (id) => {
    const title = pageTitle(id);
    expect(title).not.toBe(id);
    expect(title).toMatch(/[가-힣]/u);
  });

  it.each([
    ['dailylog', '교무일지'],
    ['record-items', '수상·자격·독서·봉사'],
    ['counseling', '상담 및 관찰 기록'],
  ])('%s is titled %s', (id, title) => {
    expect(pageTitle(id)).toBe(title);
  });
});
