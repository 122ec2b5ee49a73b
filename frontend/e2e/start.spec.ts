import { saveScreenshot } from './artifacts.ts';
import { expect, test } from './fixtures.ts';

test('start screen shows the header and the recent log lines', async ({ page, marovinta }) => {
  await page.goto(marovinta.url);

  await expect(page).toHaveTitle('marovinta — 교사용');
  await expect(page.getByRole('heading', { level: 1 })).toHaveText('marovinta — 교사용');
  await expect(page.getByTestId('recent-logs')).toContainText(/\[[^\]]+\] \S/);
  // The token leaves the address bar once the page has it.
  expect(page.url()).not.toContain(marovinta.token);

  await saveScreenshot(page, 'start-screen');
});

test('start screen survives a reload without the token in the address', async ({ page, marovinta }) => {
  await page.goto(marovinta.url);
  await expect(page.getByTestId('recent-logs')).toBeVisible();
  await page.reload();
  await expect(page.getByTestId('recent-logs')).toContainText(/\S/);
});

test('a page cannot call an operation without the token', async ({ page, marovinta }) => {
  await page.goto(`${marovinta.origin}/`);

  const status = await page.evaluate(async () => {
    const response = await fetch('/api/op/GetRecentLogs', { method: 'POST', body: '[]' });
    return response.status;
  });
  expect(status).toBe(401);
});
