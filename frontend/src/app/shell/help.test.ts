import { describe, expect, it } from 'vitest';
import { HELP_SECTIONS, helpSectionFor } from './help.ts';

const PAGES_WITH_HELP = [
  'dashboard', 'todo', 'knowledge', 'assignment', 'assessment', 'studentmgmt', 'attendance', 'counseling',
  'liferecord', 'curriculum', 'performance-plan', 'subject-learning', 'behavior-opinion', 'ravaru',
  'schoolevents', 'activitylog', 'settings', 'profile',
];

describe('help sections', () => {
  it('has one section per page with help, each with an introduction and blocks', () => {
    expect(Object.keys(HELP_SECTIONS).sort()).toEqual([...PAGES_WITH_HELP].sort());
    for (const section of Object.values(HELP_SECTIONS)) {
      expect(section.intro).not.toBe('');
      expect(section.blocks.length).toBeGreaterThan(0);
    }
  });

  it('uses all six kinds of block', () => {
    const kinds = new Set(Object.values(HELP_SECTIONS).flatMap((section) => section.blocks.map((block) => block.kind)));
    expect([...kinds].sort()).toEqual(['heading', 'list', 'paragraph', 'steps', 'tip', 'warning']);
  });

  it.each([
    ['performance-plan-records', '수행평가 계획·자동채점'],
    ['performance-plan-deploy', '수행평가 계획·자동채점'],
    ['attendance', '출결 (학교용 전용)'],
  ])('%s shows %s', (page, title) => {
    expect(helpSectionFor(page)?.title).toBe(title);
  });

  it('pages without help get none', () => {
    expect(helpSectionFor('pinbay')).toBeNull();
  });
});
