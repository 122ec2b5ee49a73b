// Personal mode against the real program and the loopback sync service: sign-up with e-mail
// verification, a restart, the offline fallback of the login, and signing out.
import { test, expect } from '@playwright/test';
import { saveScreenshot } from './artifacts.ts';
import { startFakePeers, type FakePeers } from './fakePeers.ts';
import { fillSignup, freePort, signInWithEmail, TEACHER } from './helpers.ts';
import { startMarovinta, type Marovinta } from './marovinta.ts';

let peers: FakePeers | null = null;
let apps: Marovinta[] = [];

test.afterEach(async () => {
  for (const app of apps) await app.stop();
  apps = [];
  await peers?.stop();
  peers = null;
});

test('sign-up, code entry, the shell; a restart asks for the login and falls back to the local password', async ({
  page,
}) => {
  peers = await startFakePeers();
  const port = await freePort();
  const env = { PERSONAL_SYNC_SERVER_URL: peers.syncUrl };
  const first = await startMarovinta({ env, args: ['--port', String(port)] });
  apps.push(first);

  await page.goto(first.url);
  await page.getByRole('button', { name: '회원 가입' }).click();
  await expect(page.getByRole('heading', { name: 'marovinta · 개인용' })).toBeVisible();
  await fillSignup(page);

  // Code entry: only digits are kept, never more than six.
  await expect(page.getByText(`${TEACHER.normalizedEmail} 로 발송된 6자리 인증 코드를 입력해 주세요.`)).toBeVisible();
  const code = page.getByLabel('인증 코드');
  await code.fill('12-34 56ab7');
  await expect(code).toHaveValue('123456');
  await page.getByRole('button', { name: '인증 완료 및 로그인' }).click();

  await expect(page.getByRole('heading', { name: `안녕하세요, ${TEACHER.name}` })).toBeVisible();
  await expect(page.getByText('가입과 인증이 완료되었습니다.')).toBeVisible();
  const menu = page.getByRole('navigation', { name: '메뉴' });
  await menu.getByRole('button', { name: '업무 관련' }).click();
  await expect(menu.getByRole('button', { name: '투두리스트' })).toBeVisible();
  // Personal mode lists no school-only pages, not even in the search.
  const search = menu.getByRole('searchbox', { name: '메뉴 빠른 검색...' });
  await search.fill('출결');
  await expect(menu.getByText('"출결" 검색 결과 (0건)')).toBeVisible();
  await search.fill('');
  await expect(menu.getByRole('button', { name: '교무일지' })).toHaveCount(0);
  // A favourite moves into its own section.
  await menu.getByRole('listitem').filter({ hasText: '투두리스트' }).getByRole('button', { name: '즐겨찾기 추가' }).click();
  await expect(menu.getByRole('button', { name: '📌 내 즐겨찾기' })).toBeVisible();
  await saveScreenshot(page, 'shell');

  // The help dialog of the page in view.
  await page.getByRole('button', { name: '설명서' }).click();
  const help = page.getByRole('dialog', { name: '통합 검색/문서작성 — 사용 설명' });
  await expect(help).toBeVisible();
  await help.getByRole('button', { name: '닫기' }).click();
  await expect(help).toHaveCount(0);

  // Restart on the same folders: the program remembers the mode and the account.
  await first.stop({ keepDirs: true });
  apps = [];
  const second = await startMarovinta({ env, args: ['--port', String(port)], reuse: first });
  apps.push(second);
  // Same address but for the fragment: leave first, or the browser would keep the old document.
  await page.goto('about:blank');
  await page.goto(second.url);
  await expect(page.getByText(`${TEACHER.name} 선생님, 환영합니다.`)).toBeVisible();
  await expect(page.getByLabel('이메일')).toHaveValue(TEACHER.normalizedEmail);
  await expect(page.getByText('저장된 이메일로 자동 입력되었습니다.')).toBeVisible();
  await saveScreenshot(page, 'login');

  // A wrong password answered by the service shows the service's text.
  await page.getByLabel('비밀번호').fill('not-the-password');
  await page.getByRole('button', { name: '로그인', exact: true }).click();
  await expect(page.getByRole('alert')).toHaveText('이메일 또는 비밀번호가 올바르지 않습니다.');

  // With the service gone, the password is checked on this computer.
  await peers.stop();
  await page.getByLabel('비밀번호').fill(TEACHER.password);
  await page.getByRole('button', { name: '로그인', exact: true }).click();
  await expect(page.getByRole('heading', { name: `안녕하세요, ${TEACHER.name}` })).toBeVisible();
  // The favourite chosen before the restart is still there.
  await expect(
    page.getByRole('navigation', { name: '메뉴' }).getByRole('listitem').filter({ hasText: '투두리스트' }),
  ).toHaveCount(1);
  await expect(page.getByRole('button', { name: '즐겨찾기 해제' })).toBeVisible();

  // Signing out returns to the login of the same mode, with the e-mail kept.
  await page.getByRole('button', { name: '로그아웃' }).click();
  await expect(page.getByRole('button', { name: '로그인', exact: true })).toBeVisible();
  await expect(page.getByLabel('이메일')).toHaveValue(TEACHER.normalizedEmail);
  expect(await second.callOp('GetPersonalSession')).not.toHaveProperty('token');
});

test('a login that needs verification switches to code entry and signs in after it', async ({ page }) => {
  peers = await startFakePeers();
  const app = await startMarovinta({ env: { PERSONAL_SYNC_SERVER_URL: peers.syncUrl } });
  apps.push(app);

  // An account that signed up elsewhere and never verified its e-mail.
  const signup = await app.callOp('PersonalSignup', TEACHER.normalizedEmail, TEACHER.password, TEACHER.name);
  expect(signup).toMatchObject({ success: true });

  await signInWithEmail(page, app.url);

  await expect(page.getByText('이메일 인증이 필요합니다. 발송된 6자리 코드를 입력해 주세요.')).toBeVisible();
  await page.getByLabel('인증 코드').fill('000000');
  await page.getByRole('button', { name: '인증 완료 및 로그인' }).click();
  await expect(page.getByRole('alert')).toHaveText('인증 코드가 올바르지 않습니다.');

  await page.getByLabel('인증 코드').fill('123456');
  await page.getByRole('button', { name: '인증 완료 및 로그인' }).click();
  await expect(page.getByRole('heading', { name: `안녕하세요, ${TEACHER.name}` })).toBeVisible();
  // The typed password became this computer's local password.
  expect(await app.callOp('VerifyPersonalLocalLogin', TEACHER.normalizedEmail, TEACHER.password)).toBe(true);
});
