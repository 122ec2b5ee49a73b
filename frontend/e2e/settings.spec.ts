// Personal mode on this computer alone (no sync service answers): automatic login through the secret
// store, the profile form and the local password change of the settings page.
import { test, expect } from '@playwright/test';
import { answerNextDialog, field, freePort, greeting, personalProfile, signInPersonal, TEACHER } from './helpers.ts';
import { startMarovinta, type Marovinta } from './marovinta.ts';

let app: Marovinta | null = null;

test.beforeEach(async () => {
  app = await startMarovinta({ env: { PERSONAL_SYNC_SERVER_URL: `http://127.0.0.1:${String(await freePort())}` } });
  await app.callOp('SetAppMode', 'personal');
  await app.callOp('SavePersonalProfile', personalProfile());
});

test.afterEach(async () => {
  await app?.stop();
  app = null;
});

test('automatic login keeps the password in the secret store and ends with signing out', async ({ page }) => {
  if (app === null) throw new Error('no program');
  await page.goto(app.url);
  await page.getByLabel('비밀번호').fill(TEACHER.password);
  await page.getByLabel('자동 로그인').check();
  await page.getByRole('button', { name: '로그인', exact: true }).click();
  await expect(greeting(page)).toBeVisible();

  expect(await app.callOp('GetSecret', 'personalPassword')).toBe(TEACHER.password);
  expect(await page.evaluate(() => localStorage.getItem('personalPassword'))).toBeNull();

  await page.reload();
  await expect(greeting(page)).toBeVisible();

  await page.getByRole('button', { name: '로그아웃' }).click();
  await expect(page.getByRole('button', { name: '로그인', exact: true })).toBeVisible();
  expect(await app.callOp('GetSecret', 'personalPassword')).toBe('');
  await page.reload();
  await expect(page.getByRole('button', { name: '로그인', exact: true })).toBeVisible();
  await expect(page.getByLabel('자동 로그인')).not.toBeChecked();
});

test('the settings save the profile and change the local password', async ({ page }) => {
  if (app === null) throw new Error('no program');
  await signInPersonal(page, app.url);
  await page.getByRole('button', { name: '설정' }).click();

  await expect(field(page, '이름')).toHaveValue(TEACHER.name);
  await field(page, '이름').fill('박마로');
  await field(page, '전화번호').fill(TEACHER.phone);
  await field(page, '담당 학년 \\(선택\\)').fill('3');
  await page.getByRole('button', { name: '프로필 저장' }).click();
  await expect(page.getByText('프로필이 저장되었습니다.')).toBeVisible();
  await expect(page.getByRole('navigation', { name: '메뉴' }).getByText('박마로')).toBeVisible();
  expect(await app.callOp('GetPersonalProfile')).toMatchObject({ name: '박마로', grade: 3 });

  const password = page.getByRole('region', { name: '비밀번호 변경' });
  await password.getByLabel('현재 비밀번호').fill(TEACHER.password);
  await password.getByLabel('새 비밀번호 (8자 이상)').fill(TEACHER.password);
  await password.getByLabel('새 비밀번호 확인').fill(TEACHER.password);
  // The same password again is refused before the core is asked.
  await expect(password.getByRole('button', { name: '비밀번호 변경' })).toBeDisabled();
  await password.getByLabel('새 비밀번호 (8자 이상)').fill('new-pass-2027');
  await password.getByLabel('새 비밀번호 확인').fill('new-pass-2027');
  await password.getByRole('button', { name: '비밀번호 변경' }).click();
  await expect(page.getByText('비밀번호가 변경되었습니다.')).toBeVisible();
  expect(await app.callOp('VerifyPersonalLocalLogin', TEACHER.normalizedEmail, 'new-pass-2027')).toBe(true);
});

test('leaving a page while an AI answer is generated asks first', async ({ page }) => {
  if (app === null) throw new Error('no program');
  await signInPersonal(page, app.url);

  await page.evaluate(() => window.dispatchEvent(new CustomEvent('ai:start', { detail: { label: '테스트' } })));
  const asked = answerNextDialog(page, 'dismiss');
  // The progress overlay covers the window while the job runs: click the menu entry directly.
  await expect(page.getByRole('alertdialog', { name: '테스트' })).toBeVisible();
  await page.getByRole('button', { name: '설정' }).dispatchEvent('click');
  await expect(greeting(page)).toBeVisible();
  expect(asked()).toBe('AI 답변 생성이 진행 중입니다. 다른 메뉴로 이동하면 생성이 즉시 중단됩니다. 그래도 이동하시겠습니까?');

  answerNextDialog(page);
  await page.getByRole('button', { name: '설정' }).dispatchEvent('click');
  // Leaving abandons the job, and the overlay goes with it.
  await expect(page.getByRole('alertdialog')).toHaveCount(0);
  await expect(page.getByRole('heading', { name: '설정', level: 1 })).toBeVisible();
  // Once cancelled, moving on asks nothing.
  await page.getByRole('button', { name: '통합 검색/문서작성' }).click();
  await expect(greeting(page)).toBeVisible();
});
