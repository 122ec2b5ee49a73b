// The idle lock and the student-information re-check, with the page's clock driven by the test so
// that minutes pass at once.
import { test, expect } from '@playwright/test';
import { saveScreenshot } from './artifacts.ts';
import { freePort, personalProfile, signInPersonal, TEACHER } from './helpers.ts';
import { startMarovinta, type Marovinta } from './marovinta.ts';

let app: Marovinta | null = null;

test.afterEach(async () => {
  await app?.stop();
  app = null;
});

test('the window locks after the lock timeout without input, and unlocks with the password', async ({ page }) => {
  // No sync service answers: the login checks the password on this computer.
  app = await startMarovinta({ env: { PERSONAL_SYNC_SERVER_URL: `http://127.0.0.1:${String(await freePort())}` } });
  await app.callOp('SetAppMode', 'personal');
  await app.callOp('SavePersonalProfile', personalProfile());
  await app.callOp('SetLockTimeout', 1);

  await page.clock.install();
  await signInPersonal(page, app.url);
  const lock = page.getByRole('dialog', { name: '화면이 잠겼습니다' });

  // Input restarts the countdown.
  await page.clock.runFor(50_000);
  await page.mouse.move(200, 200);
  await page.clock.runFor(50_000);
  await expect(lock).toHaveCount(0);

  await page.clock.runFor(15_000);
  await expect(lock).toBeVisible();
  await expect(lock.getByText('1분 동안 작업이 없어 다시 인증해야 합니다.')).toBeVisible();
  await saveScreenshot(page, 'idle-lock');

  await lock.getByLabel('로그인 비밀번호').fill('wrong-password');
  await lock.getByRole('button', { name: '잠금 해제' }).click();
  await expect(lock.getByRole('alert')).toHaveText('비밀번호가 올바르지 않습니다.');
  await lock.getByLabel('로그인 비밀번호').fill(TEACHER.password);
  await lock.getByRole('button', { name: '잠금 해제' }).click();
  await expect(lock).toHaveCount(0);
  await expect(page.getByRole('heading', { name: `안녕하세요, ${TEACHER.name}` })).toBeVisible();

  // A new timeout chosen in the settings takes effect at once.
  await page.getByRole('button', { name: '설정' }).click();
  await page.getByLabel('자동 화면 잠금 시간').selectOption('5');
  await expect(page.getByText('화면 잠금 시간이 5분으로 변경되었습니다.')).toBeVisible();
  await page.clock.runFor(4 * 60_000);
  await expect(lock).toHaveCount(0);
  await page.clock.runFor(61_000);
  await expect(lock.getByText('5분 동안 작업이 없어 다시 인증해야 합니다.')).toBeVisible();
  await lock.getByLabel('로그인 비밀번호').fill(TEACHER.password);
  await lock.getByRole('button', { name: '잠금 해제' }).click();
  await expect(page.getByRole('heading', { name: '설정', level: 1 })).toBeVisible();
});

test('student pages ask for the password once, then open freely until the lock time passes', async ({ page }) => {
  app = await startMarovinta({ env: { PERSONAL_SYNC_SERVER_URL: `http://127.0.0.1:${String(await freePort())}` } });
  await app.callOp('SetAppMode', 'personal');
  await app.callOp('SavePersonalProfile', {
    name: TEACHER.name,
    email: TEACHER.normalizedEmail,
    password: TEACHER.password,
  });
  await signInPersonal(page, app.url);

  const menu = page.getByRole('navigation', { name: '메뉴' });
  await menu.getByRole('button', { name: '학생 관련' }).click();
  await menu.getByRole('button', { name: '학생관리' }).click();
  const recheck = page.getByRole('dialog', { name: '학생정보 접근 확인' });
  await expect(recheck.getByText('학생 정보 메뉴를 열려면 로그인 비밀번호를 한 번 더 입력해 주세요.')).toBeVisible();
  await recheck.getByLabel('로그인 비밀번호').fill(TEACHER.password);
  await recheck.getByRole('button', { name: '잠금 해제' }).click();
  await expect(page.getByRole('heading', { name: '학생관리', level: 1 })).toBeVisible();

  // A second student page opens without asking; with no students it leads to the roster instead.
  await menu.getByRole('button', { name: '상담 및 관찰 기록' }).click();
  await expect(recheck).toHaveCount(0);
  const ops = (await (
    await fetch(`${app.origin}/api/ops`, { headers: { 'X-Marovinta-Token': app.token } })
  ).json()) as string[];
  if (ops.includes('GetLocalStudents')) {
    await expect(
      page.getByText('학생 관리에 학생이 1명도 등록되어 있지 않습니다. 학생 관리에 학생을 먼저 등록해 주세요.'),
    ).toBeVisible();
    await expect(page.getByRole('heading', { name: '학생관리', level: 1 })).toBeVisible();
  } else {
    await expect(page.getByRole('heading', { name: '상담 및 관찰 기록', level: 1 })).toBeVisible();
  }
});
