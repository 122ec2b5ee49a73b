import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { defineConfig } from '@playwright/test';

// Playwright's own output (failure screenshots, traces) goes with the other artifacts, never into
// the source tree.
const artifacts = process.env.MAROVINTA_ARTIFACTS;
const outputDir = artifacts ? join(artifacts, 'playwright') : join(tmpdir(), 'marovinta-playwright');

export default defineConfig({
  testDir: 'e2e',
  testMatch: '**/*.spec.ts',
  outputDir,
  reporter: [['list']],
  forbidOnly: Boolean(process.env.CI),
  fullyParallel: false,
  workers: 2,
  retries: 0,
  timeout: 60_000,
  expect: { timeout: 10_000 },
  use: {
    browserName: 'chromium',
    headless: true,
    // A Korean teacher's browser: dates, numbers and form controls in Korean.
    locale: 'ko-KR',
    screenshot: 'only-on-failure',
    trace: 'off',
    video: 'off',
    launchOptions: {
      // Debian's Chromium; Playwright's own browser builds are never downloaded. The
      // background-networking switches keep it from reaching for outside hosts on a closed network.
      executablePath: '/usr/bin/chromium',
      // Chromium on Linux takes its interface language (and with it the forms of date and time
      // inputs) from the environment, not from --lang or the context's locale; its Korean resources
      // come with Debian's chromium-l10n.
      env: { ...process.env, LANG: 'ko_KR.UTF-8', LANGUAGE: 'ko_KR:ko' },
      args: [
        '--no-sandbox',
        '--disable-gpu',
        '--disable-quic',
        '--no-first-run',
        '--disable-background-networking',
        '--disable-component-update',
        '--disable-sync',
      ],
    },
  },
});
