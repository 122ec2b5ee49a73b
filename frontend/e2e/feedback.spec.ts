// The feedback screen against the real program in personal mode and the fake admin web: the report goes
// out with the recent log lines masked by the core (the roster's names never leave), and the teacher's
// list shows it with the operator's answer. The automatic error report, which the teacher never sees,
// leaves masked the same way.
import { test, expect, type Page } from '@playwright/test';
import { saveScreenshot } from './artifacts.ts';
import { startFakePeers, type FakePeers } from './fakePeers.ts';
import { freePort, personalProfile, seedClass, signInPersonal, TEACHER } from './helpers.ts';
import { startMarovinta, type Marovinta } from './marovinta.ts';
import { WINDOW_SIZES, expectReachable } from './windowSizes.ts';

let program: Marovinta | null = null;
let fakes: FakePeers | null = null;

test.afterEach(async () => {
  await program?.stop();
  program = null;
  await fakes?.stop();
  fakes = null;
});

interface Received {
  title: string;
  message: string;
  category: string;
  contact_email: string;
  user_mode: string;
  device_info: { logs: string; screenshot: string };
}

/** A personal teacher of class 3-2 with 김하늘 on the roster, signed in on the page. */
async function signedInTeacher(page: Page): Promise<Marovinta> {
  fakes = await startFakePeers();
  const app = await startMarovinta({
    // No personal service answers: the local password signs in, as on a computer without the network.
    env: {
      PERSONAL_SYNC_SERVER_URL: `http://127.0.0.1:${String(await freePort())}`,
      ENDPOINTS_METADATA_URL: fakes.metadataUrl,
    },
  });
  program = app;
  await app.callOp('SetAppMode', 'personal');
  await app.callOp('SavePersonalProfile', personalProfile({ school_name: TEACHER.school, grade: 3, class_num: 2 }));
  await seedClass(app, [{ id: 'st-1', number: 1, name: '김하늘', grade: 3, class_num: 2, is_active: true }]);
  await signInPersonal(page, app.url);
  return app;
}

async function receivedReports(): Promise<Received[]> {
  if (fakes === null) return [];
  return (await (await fetch(`${fakes.adminUrl}/__fake/feedback`)).json()) as Received[];
}

test('a report reaches the admin web with masked log lines and comes back answered', async ({ page }) => {
  test.setTimeout(120_000);
  await signedInTeacher(page);

  const menu = page.getByRole('navigation', { name: '메뉴' });
  const entry = menu.getByRole('button', { name: '의견/오류 접수', exact: true });
  await expect(async () => {
    if (!(await entry.isVisible())) await menu.getByRole('button', { name: '지원' }).click();
    await expect(entry).toBeVisible({ timeout: 1000 });
  }).toPass();
  await entry.click();
  await expect(page.getByRole('heading', { name: '의견/오류 접수', level: 2 })).toBeVisible();
  await expect(page.getByText('아직 접수한 내역이 없습니다.')).toBeVisible();

  await page.getByLabel('제목').fill('출결 저장이 안 됩니다');
  await page.getByLabel('내용').fill('출결 화면에서 저장을 누르면 아무 일도 일어나지 않습니다.');
  await page.getByText('함께 보내는 정보 (개인정보 마스킹 처리됨)').click();
  for (const size of WINDOW_SIZES) {
    await page.setViewportSize({ width: size.width, height: size.height });
    await expectReachable(page, page.getByRole('button', { name: '접수하기' }));
    await saveScreenshot(page, `feedback-${size.name}`);
  }
  await page.getByRole('button', { name: '접수하기' }).click();
  await expect(page.getByText('접수되었습니다. 확인 후 반영하겠습니다.')).toBeVisible();

  const received = await receivedReports();
  expect(received).toHaveLength(1);
  const report = received[0];
  expect(report?.title).toBe('출결 저장이 안 됩니다');
  expect(report?.contact_email).toBe(TEACHER.normalizedEmail);
  expect(report?.user_mode).toBe('personal');
  expect(report?.device_info.screenshot).toBe('');
  expect(report?.device_info.logs).toContain('[Endpoints] resolved endpoint set');
  expect(report?.device_info.logs).not.toContain('김하늘');

  const card = page.getByRole('button').filter({ hasText: '출결 저장이 안 됩니다' });
  await expect(card).toContainText('검토중');
  await expect(card).toContainText('· 답변 있음');
  await expect(page.getByRole('heading', { name: '처리 결과 (1건)' })).toBeVisible();
  await card.click();
  const dialog = page.getByRole('dialog', { name: '출결 저장이 안 됩니다' });
  await expect(dialog).toContainText('확인했습니다. 다음 업데이트에서 고치겠습니다.');
  await saveScreenshot(page, 'feedback-answer');
});

test('an error thrown in the page reaches the admin web by itself with its text and the log masked', async ({ page }) => {
  test.setTimeout(120_000);
  const app = await signedInTeacher(page);
  // A document title the core writes into its log as it stands.
  const personal = '김하늘 보호자 010-2345-6789 kim.maro@school.kr Authorization: Bearer tok-9f8e7d6c';
  await app.callOp('ExtractTodoAndNotifyFromDoc', personal, '짧음').catch(() => undefined);
  expect(await app.callOp('GetRecentLogs')).toContain(personal);

  await page.evaluate(() => {
    setTimeout(() => {
      throw new Error('김하늘 저장 실패 (010-2345-6789)');
    }, 0);
  });
  let report: Received | undefined;
  await expect(async () => {
    report = (await receivedReports()).find((each) => each.category === 'auto-error');
    expect(report).toBeDefined();
  }).toPass({ timeout: 15_000 });
  const sent = JSON.stringify(report);
  for (const secret of ['김하늘', '2345-6789', 'kim.maro@', 'tok-9f8e7d6c']) expect(sent).not.toContain(secret);
  expect(report?.device_info.logs).toContain('김*늘 보호자 010-****-6789 ki***@school.kr Authorization: Bearer ***');
  expect(report?.title).toBe('[자동오류] Uncaught Error: 김*늘 저장 실패 (010-****-6789)');
  expect(report?.message).toContain('--- 스택 ---\nError: 김*늘 저장 실패 (010-****-6789)');
});
