// School mode's first steps: the choice is kept across a restart, and the way back to the mode choice.
import { test, expect } from '@playwright/test';
import { startMarovinta, type Marovinta } from './marovinta.ts';

let apps: Marovinta[] = [];

test.afterEach(async () => {
  for (const app of apps) await app.stop();
  apps = [];
});

test('choosing school mode shows the school login, also after a restart', async ({ page }) => {
  const first = await startMarovinta();
  apps.push(first);
  await page.goto(first.url);
  await page.getByRole('button', { name: '학교용으로 시작' }).click();
  await expect(page.getByLabel('서버 접속 주소 (IP)')).toBeVisible();
  expect(await first.callOp('GetAppMode')).toBe('school');

  await first.stop({ keepDirs: true });
  apps = [];
  const second = await startMarovinta({ reuse: first });
  apps.push(second);
  await page.goto(second.url);
  await expect(page.getByLabel('서버 접속 주소 (IP)')).toBeVisible();

  await page.getByRole('button', { name: '모드 다시 선택 (개인용/학교용)' }).click();
  await expect(page.getByRole('button', { name: '학교용으로 시작' })).toBeVisible();
  expect(await second.callOp('GetAppMode')).toBe('');
});
