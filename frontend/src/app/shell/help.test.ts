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

  it('keeps every block in the shape the dialog and the manual PDF draw', () => {
    for (const section of Object.values(HELP_SECTIONS)) {
      for (const block of section.blocks) {
        switch (block.kind) {
          case 'paragraph':
          case 'heading':
            expect(typeof block.text).toBe('string');
            break;
          case 'steps':
          case 'list':
            expect(block.items.every((item) => typeof item === 'string' && item !== '')).toBe(true);
            break;
          case 'tip':
          case 'warning':
            expect([typeof block.title, typeof block.text]).toEqual(['string', 'string']);
            break;
          default:
            throw new Error(`unknown block ${JSON.stringify(block)}`);
        }
      }
    }
  });

  it('describes only what the built screens have', () => {
    // The home page has no question box yet; the behaviour-opinion screen names its own buttons.
    expect(JSON.stringify(HELP_SECTIONS.dashboard)).not.toMatch(/입력창|Enter 키/);
    const opinion = JSON.stringify(HELP_SECTIONS['behavior-opinion']);
    expect(opinion).toContain('AI 일괄 자동 생성');
    expect(opinion).not.toMatch(/북마클릿|AI 일괄 작성/);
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
