// Announcements and update notices against the real program and the loopback peers: the dialog shows
// the admin web's list and the personal update notice once, "다시 보지 않기" keeps it closed until a newer
// announcement, and a verified download offers its installation in a toast.
import { chmod, readFile, writeFile } from 'node:fs/promises';
import { join } from 'node:path';
import { test, expect, type Page } from '@playwright/test';
import { saveScreenshot } from './artifacts.ts';
import { SCHOOL_PORT, startFakePeers, type FakePeers } from './fakePeers.ts';
import { fillSignup, signInPersonal, signInToSchool } from './helpers.ts';
import { startMarovinta, type Marovinta } from './marovinta.ts';
import { expectReachable, WINDOW_SIZES } from './windowSizes.ts';

let peers: FakePeers | null = null;
let app: Marovinta | null = null;

test.afterEach(async () => {
  await app?.stop();
  app = null;
  await peers?.stop();
  peers = null;
});

async function post(url: string, body: unknown): Promise<void> {
  const response = await fetch(url, { method: 'POST', body: JSON.stringify(body) });
  expect(response.ok).toBe(true);
}

const ANNOUNCEMENTS = [
  {
    id: 3,
    level: 'critical',
    category: '점검',
    title: '<b>서버 점검</b> 안내',
    body: '12월 20일 18시부터 점검합니다.\n점검 중에는 동기화가 멈춥니다.',
    pinned: true,
    created_at: '2026-12-01T09:00:00Z',
    updated_at: '2026-12-01T09:00:00Z',
  },
  {
    id: 7,
    level: 'warning',
    category: '안내',
    title: '학기말 성적 입력 기간',
    body: '<img src=x onerror="document.title=\'owned\'">',
    pinned: false,
    created_at: '2026-12-02T09:00:00Z',
    updated_at: '2026-12-02T09:00:00Z',
  },
];

async function signInAgain(page: Page, url: string): Promise<void> {
  await page.goto('about:blank');
  await signInPersonal(page, url);
}

test('announcements show once, 다시 보지 않기 waits for a newer one, the update notice opens the download', async ({
  page,
}) => {
  test.setTimeout(120_000);
  peers = await startFakePeers();
  await post(`${peers.adminUrl}/__fake/announcements`, ANNOUNCEMENTS);
  await post(`${peers.syncUrl}/__fake/status`, {
    server_version: '1.0.24',
    time: '2026-12-03T09:00:00Z',
    client_action: { 'personal-app': { mode: 'soft-notify', message: '새 버전 1.0.24가 나왔습니다.\n설치해 주세요.' } },
  });
  const opened = join(process.env.TMPDIR ?? '/tmp', `opened-${String(process.pid)}-${String(Date.now())}.txt`);
  const opener = `${opened}.sh`;
  await writeFile(opener, `#!/bin/sh\nprintf '%s\\n' "$1" >> '${opened}'\n`);
  await chmod(opener, 0o700);
  app = await startMarovinta({
    env: {
      PERSONAL_SYNC_SERVER_URL: peers.syncUrl,
      ENDPOINTS_METADATA_URL: `${peers.syncUrl}/config/endpoints.json`,
      MAROVINTA_ALLOW_LOOPBACK_HTTP: '1',
      MAROVINTA_OPENER: opener,
    },
  });

  await page.goto(app.url);
  await page.getByRole('button', { name: '회원 가입' }).click();
  await fillSignup(page);
  await page.getByLabel('인증 코드').fill('123456');
  await page.getByRole('button', { name: '인증 완료 및 로그인' }).click();

  const dialog = page.getByRole('dialog', { name: '공지사항' });
  await expect(dialog).toBeVisible();
  // The update notice comes first, then the admin web's list; texts are shown as text.
  await expect(dialog.getByRole('heading', { level: 3 })).toHaveText(['새 버전 안내', '<b>서버 점검</b> 안내', '학기말 성적 입력 기간']);
  await expect(dialog.getByText('중요')).toBeVisible();
  await expect(dialog.getByText('📌 고정')).toBeVisible();
  await expect(dialog.getByText('2026년 12월 1일')).toBeVisible();
  await expect(dialog.getByText('<img src=x onerror="document.title=\'owned\'">')).toBeVisible();
  expect(await page.title()).not.toBe('owned');
  // The sign-up's own toasts pass first (they lie over the dialog's corner while they last).
  await expect(page.getByText('가입과 인증이 완료되었습니다.')).toHaveCount(0);
  for (const size of WINDOW_SIZES) {
    await page.setViewportSize({ width: size.width, height: size.height });
    await expectReachable(page, dialog.getByRole('button', { name: '확인' }));
    await saveScreenshot(page, `announcements-${size.name}`);
  }

  await dialog.getByRole('button', { name: '설치 파일 수동 다운로드' }).click();
  await expect
    .poll(async () => readFile(opened, 'utf8').catch(() => ''))
    .toContain('/api/update/teacher/files/marovinta-teacher-setup-v1.0.24.exe');

  await dialog.getByRole('button', { name: '확인' }).click();
  await expect(dialog).toHaveCount(0);
  expect(await page.evaluate(() => localStorage.getItem('seenAnnouncementIds'))).toBe('[-1001,3,7]');
  expect(await page.evaluate(() => localStorage.getItem('softNotifySeenVersion'))).toBe('1.0.24');

  // Seen once: a new sign-in loads the same list and stays quiet.
  await signInAgain(page, app.url);
  await page.waitForTimeout(3_000);
  await expect(dialog).toHaveCount(0);

  // Opened on demand, then "다시 보지 않기".
  await page.evaluate(() => window.dispatchEvent(new Event('open-announcements')));
  await expect(dialog).toBeVisible();
  await dialog.getByRole('button', { name: '다시 보지 않기' }).click();
  await expect(page.getByText('이전 고정 공지는 다시 팝업되지 않습니다. (새로운 공지 등록 시에만 팝업)')).toBeVisible();
  expect(await page.evaluate(() => localStorage.getItem('dontShowAnnouncementsMaxId'))).toBe('7');

  // A new announcement below the remembered largest id stays quiet; one above it opens the dialog.
  await post(`${peers.adminUrl}/__fake/announcements`, [...ANNOUNCEMENTS, { id: 5, title: '작은 번호 공지', body: '' }]);
  await signInAgain(page, app.url);
  await page.waitForTimeout(3_000);
  await expect(dialog).toHaveCount(0);
  await post(`${peers.adminUrl}/__fake/announcements`, [...ANNOUNCEMENTS, { id: 8, title: '새 공지', body: '새로 등록된 공지입니다.' }]);
  await signInAgain(page, app.url);
  await expect(dialog).toBeVisible();
  await expect(dialog.getByText('새 공지', { exact: true })).toBeVisible();
  expect(await page.evaluate(() => localStorage.getItem('dontShowAnnouncementsAgain'))).toBeNull();
});

test('a verified download offers its installation in a toast that stays', async ({ page }) => {
  peers = await startFakePeers();
  await post(`${peers.syncUrl}/__fake/update`, { version: 'v1.0.24', installer: '#!/bin/sh\nexit 0\n', checksum: 'capitals' });
  app = await startMarovinta({
    env: {
      PERSONAL_SYNC_SERVER_URL: peers.syncUrl,
      FORCE_SYNC_URL: peers.syncUrl,
      MAROVINTA_ALLOW_LOOPBACK_HTTP: '1',
    },
  });
  await page.goto(app.url);
  await expect(page.getByRole('button', { name: '회원 가입' })).toBeVisible();
  const toast = page.getByRole('status').filter({ hasText: '새 버전 v1.0.24 다운로드가 완료되었습니다.' }).first();
  // The page's event stream may still be connecting: a later check of the recorded version says
  // "update:ready" again without a second download.
  const started = app;
  await expect(async () => {
    await started.callOp('CheckForUpdateManual');
    await expect(toast).toBeVisible({ timeout: 3_000 });
  }).toPass({ timeout: 30_000 });
  await expect(toast.getByRole('button', { name: '지금 설치 및 재시작' })).toBeVisible();
  // The start-up check (8 s after start) must find nothing newer: it would install without asking.
  await post(`${peers.syncUrl}/__fake/update`, { version: 'v1.0.23' });
  await page.waitForTimeout(5_000);
  await expect(toast).toBeVisible();
  await saveScreenshot(page, 'update-ready-toast');
  expect(app.output()).toContain('[Updater] 다운로드 완료 (수동)');
});

test('school mode warns once when the school server lists a newer version', async ({ page }) => {
  peers = await startFakePeers({ schoolPort: SCHOOL_PORT });
  await post(`${peers.schoolUrl}/__fake/versions`, { pellarine: { version: 'v1.0.24' } });
  app = await startMarovinta();
  await signInToSchool(page, app.url, '127.0.0.1');
  const warning = page.getByRole('status').filter({ hasText: '새 버전 v1.0.24 으로 업데이트가 필요합니다.' });
  await expect(warning).toBeVisible({ timeout: 15_000 });
  await expect(warning).toContainText('서버와 버전이 다를 경우 기능이 제한될 수 있습니다.');
  // Coming back online checks again, but the page warns only once.
  await page.evaluate(() => window.dispatchEvent(new Event('server-online')));
  await page.waitForTimeout(1_000);
  await expect(warning).toHaveCount(1);
  await warning.getByRole('button', { name: '닫기' }).click();
  await page.evaluate(() => window.dispatchEvent(new Event('server-online')));
  await page.waitForTimeout(1_000);
  await expect(warning).toHaveCount(0);
  await saveScreenshot(page, 'school-version-warning-closed');
});
