// The interface's benchmarks: Playwright drives Debian's Chromium against the headless program, one at a
// time; each prints its numbers. Run from frontend/: npx playwright test -c e2e/bench
import { defineConfig } from '@playwright/test';
import base from '../../playwright.config.ts';

export default defineConfig({
  ...base,
  testDir: '.',
  testMatch: '**/*.bench.ts',
  workers: 1,
  timeout: 300_000,
});
