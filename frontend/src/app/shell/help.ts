// The usage help of each page, shown by the header's " 설명서" button and printed in the manual PDF.
import sections from './helpSections.json';
import type { PageId } from './pages.ts';

export type HelpBlock =
  | { kind: 'paragraph'; text: string }
  | { kind: 'heading'; text: string }
  | { kind: 'steps'; items: readonly string[] }
  | { kind: 'list'; items: readonly string[] }
  | { kind: 'tip'; title: string; text: string }
  | { kind: 'warning'; title: string; text: string };

export interface HelpSection {
  title: string;
  intro: string;
  blocks: readonly HelpBlock[];
}

// The sections live in helpSections.json so that the build's manual PDF is made from the same text
// (scripts/build-manual.mjs); the tests check their shape.
export const HELP_SECTIONS: Readonly<Record<PageId, HelpSection>> = sections as Record<PageId, HelpSection>;

/** The help of a page; the three performance tabs share one. */
export function helpSectionFor(page: PageId): HelpSection | null {
  const key = page.startsWith('performance-plan') ? 'performance-plan' : page;
  return HELP_SECTIONS[key] ?? null;
}
