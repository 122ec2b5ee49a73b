// School mode against the real program and a fake school server: signing in with the typed server
// address, completing an issued account's profile, the offline banner while the server is away, and the
// automatic sign-in at the next start.
import { test, expect, type Page } from '@playwright/test';
import { saveScreenshot } from './artifacts.ts';
import { startFakePeers, type FakePeers } from './fakePeers.ts';
import { startMarovinta, type Marovinta } from './marovinta.ts';

const TEACHER = { email: 'teacher@marovinta.test', phone: '01012345678', password: 'marovinta1234', name: '김교사' };
const ISSUED = { email: 'new@marovinta.test', password: 'marovinta1234' };

let apps: Marovinta[] = [];
let peers: FakePeers[] = [];

test.afterEach(async () => {
  for (const app of apps) await app.stop();
  for (const fake of peers) await fake.stop();
  apps = [];
  peers = [];
});

// The school server always listens on 5200: a teacher types only its address.
const SCHOOL_PORT = 5200;

async function started(): Promise<{ app: Marovinta; fake: FakePeers }> {
  const fake = await startFakePeers({ schoolPort: SCHOOL_PORT });
  peers.push(fake);
  const app = await startMarovinta();
  apps.push(app);
  return { app, fake };
}

async function openSchoolLogin(page: Page, app: Marovinta, server: string): Promise<void> {
  await page.goto(app.url);
  await page.getByRole('button', { name: '학교용으로 시작' }).click();
  await page.getByLabel('서버 접속 주소 (IP)').fill(server);
  await expect(page.getByRole('status').filter({ hasText: '연결됨' })).toBeVisible();
}

async function signIn(page: Page, identifier: string, password: string): Promise<void> {
  await page.getByLabel('이메일 또는 전화번호').fill(identifier);
  await page.getByLabel('비밀번호', { exact: true }).fill(password);
  await page.getByRole('button', { name: '로그인', exact: true }).click();
}

function greeting(page: Page, name: string) {
  return page.getByRole('heading', { name: `안녕하세요, ${name}` });
}

test('a teacher types the server address, signs in and reaches the shell', async ({ page }) => {
  const { app, fake } = await started();
  await openSchoolLogin(page, app, fake.schoolUrl);
  expect(await app.callOp('GetAPIBase')).toBe(fake.schoolUrl);

  await signIn(page, TEACHER.email, 'wrong-password');
  await expect(page.getByText('아이디 또는 비밀번호가 올바르지 않습니다.')).toBeVisible();

  await signIn(page, TEACHER.email.toUpperCase(), TEACHER.password);
  await expect(greeting(page, TEACHER.name)).toBeVisible();
  expect(await app.callOp('IsLoggedIn')).toBe(true);
  // The refresh token went to the secret store, never to the page's storage.
  expect(await app.callOp('GetSecret', 'refreshToken')).toMatch(/^school-refresh-/);
  expect(await page.evaluate(() => JSON.stringify(window.localStorage))).not.toContain('school-refresh-');
  await saveScreenshot(page, 'school-shell');
});

test('an account the administrator issued completes its profile before the shell opens', async ({ page }) => {
  const { app, fake } = await started();
  await openSchoolLogin(page, app, fake.schoolUrl);
  await signIn(page, ISSUED.email, ISSUED.password);

  await expect(page.getByRole('heading', { name: '프로필 작성' })).toBeVisible();
  await expect(page.getByText('마로빈타초등학교 · 처음 로그인하셨네요. 기본 정보를 입력해주세요.')).toBeVisible();
  await page.getByRole('button', { name: '시작하기' }).click();
  // The warning is shown as a toast and under the field it belongs to.
  await expect(page.getByRole('status').filter({ hasText: '이름을 입력해주세요' })).toBeVisible();
  await expect(page.getByLabel('이름')).toHaveAttribute('aria-invalid', 'true');
  await expect(page.locator('#complete-name-error')).toHaveText('이름을 입력해주세요');

  await page.getByLabel('이름').fill('박새롬');
  await page.getByLabel('교직 구분').fill('담임교사');
  await page.getByLabel('담당 학년 (선택)').fill('4');
  await page.getByLabel('담당 반 (선택)').fill('1');
  await page.getByRole('button', { name: '시작하기' }).click();
  await expect(greeting(page, '박새롬')).toBeVisible();
  await expect(page.getByText('프로필이 저장되었습니다.')).toBeVisible();
});

test('a stopped server shows the offline banner and the offline pages only, until it is back', async ({ page }) => {
  test.setTimeout(120_000);
  const { app, fake } = await started();
  await page.clock.install();
  await openSchoolLogin(page, app, fake.schoolUrl);
  await signIn(page, TEACHER.email, TEACHER.password);
  await expect(greeting(page, TEACHER.name)).toBeVisible();

  const banner = page.getByRole('alert').filter({ hasText: '서버 연결 실패. 백그라운드에서 자동 재시도 중입니다.' });
  const unavailable = page.getByRole('navigation', { name: '메뉴' }).getByText('사용불가');
  await page.clock.runFor(10_000);
  await expect(banner).toHaveCount(0);
  await expect(unavailable).toHaveCount(0);

  const ports = (peersOf: FakePeers) => ({
    syncPort: Number(new URL(peersOf.syncUrl).port),
    schoolPort: Number(new URL(peersOf.schoolUrl).port),
    modelPort: Number(new URL(peersOf.modelUrl).port),
  });
  const fixed = ports(fake);
  await fake.stop();

  // The shell's next background read of the school server finds it gone.
  await expect(async () => {
    await page.clock.runFor(5_000);
    await expect(banner).toBeVisible({ timeout: 500 });
    await expect(unavailable.first()).toBeVisible({ timeout: 500 });
  }).toPass({ timeout: 60_000 });
  await expect(banner.getByText('이 컴퓨터에 저장된 자료로 하는 작업은 그대로 계속할 수 있습니다. 학교 서버가 필요한 기능만 다시 연결될 때까지 기다려 주세요.')).toBeVisible();
  await saveScreenshot(page, 'school-offline-banner');

  const back = await startFakePeers(fixed);
  peers.push(back);
  await expect(async () => {
    await page.clock.runFor(2_000);
    await expect(banner).toHaveCount(0, { timeout: 500 });
    await expect(unavailable).toHaveCount(0, { timeout: 500 });
  }).toPass({ timeout: 60_000 });
});

test('a teacher who ticked automatic login is signed in at the next start without typing', async ({ page }) => {
  const { app: first, fake } = await started();
  await openSchoolLogin(page, first, fake.schoolUrl);
  await page.getByLabel('이메일 또는 전화번호').fill(TEACHER.phone);
  await expect(page.getByLabel('이메일 또는 전화번호')).toHaveValue('010-1234-5678');
  await page.getByLabel('비밀번호', { exact: true }).fill(TEACHER.password);
  await page.getByRole('checkbox', { name: '자동 로그인' }).check();
  await page.getByRole('button', { name: '로그인', exact: true }).click();
  await expect(greeting(page, TEACHER.name)).toBeVisible();

  // The password is kept in the encrypted secret store only.
  expect(await first.callOp('GetSecret', 'loginPassword')).toBe(TEACHER.password);
  expect(await page.evaluate(() => JSON.stringify(window.localStorage))).not.toContain(TEACHER.password);

  await first.stop({ keepDirs: true });
  apps = [];
  const second = await startMarovinta({ reuse: first });
  apps.push(second);
  expect(second.origin).toBe(first.origin);
  await page.goto(second.url);
  await expect(greeting(page, TEACHER.name)).toBeVisible();
  expect(await second.callOp('GetAPIBase')).toBe(fake.schoolUrl);
});

test('without a remembered password the automatic login waits for the teacher', async ({ page }) => {
  const { app, fake } = await started();
  await openSchoolLogin(page, app, fake.schoolUrl);
  await page.evaluate(() => {
    window.localStorage.setItem('autoLogin', 'true');
    window.localStorage.setItem('loginPhone', 'teacher@marovinta.test');
  });
  await page.reload();
  await expect(page.getByRole('checkbox', { name: '자동 로그인' })).toBeChecked();
  await expect(page.getByRole('button', { name: '로그인', exact: true })).toBeVisible();
  expect(await app.callOp('IsLoggedIn')).toBe(false);
});

test('a failed automatic sign-in shows the error and returns to the card with the fields filled', async ({ page }) => {
  const { app, fake } = await started();
  await openSchoolLogin(page, app, fake.schoolUrl);
  await app.callOp('SetSecret', 'loginPassword', 'an-old-password');
  await page.evaluate((email) => {
    window.localStorage.setItem('autoLogin', 'true');
    window.localStorage.setItem('loginPhone', email);
  }, TEACHER.email);
  await page.reload();
  await expect(page.getByText('아이디 또는 비밀번호가 올바르지 않습니다.')).toBeVisible();
  await expect(page.getByLabel('이메일 또는 전화번호')).toHaveValue(TEACHER.email);
  await expect(page.getByLabel('비밀번호', { exact: true })).toHaveValue('an-old-password');
  await expect(page.getByRole('checkbox', { name: '자동 로그인' })).toBeChecked();
});
