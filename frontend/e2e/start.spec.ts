import { saveScreenshot } from './artifacts.ts';
import { expect, test } from './fixtures.ts';

const MODE_LEAD = '어떻게 사용하실지 선택해 주세요. 언제든 설정에서 변경할 수 있습니다.';

test('first start shows the mode choice', async ({ page, marovinta }) => {
  await page.goto(marovinta.url);

  await expect(page).toHaveTitle('pellarine');
  await expect(page.getByRole('heading', { level: 1, name: 'marovinta' })).toBeVisible();
  await expect(page.getByText(MODE_LEAD)).toBeVisible();
  await expect(page.getByRole('heading', { name: '개인용 추천' })).toBeVisible();
  await expect(page.getByRole('button', { name: '학교용으로 시작' })).toBeVisible();
  // The token leaves the address bar once the page has it.
  expect(page.url()).not.toContain(marovinta.token);
  // The icon font comes from the program itself.
  const loadedFaces = await page.evaluate(async () => {
    const faces = await document.fonts.load('16px uicons-regular-rounded');
    return faces.filter((face) => face.status === 'loaded').length;
  });
  expect(loadedFaces).toBeGreaterThan(0);

  await saveScreenshot(page, 'mode-choice');
});

test('the page survives a reload without the token in the address', async ({ page, marovinta }) => {
  await page.goto(marovinta.url);
  await expect(page.getByText(MODE_LEAD)).toBeVisible();
  await page.reload();
  await expect(page.getByText(MODE_LEAD)).toBeVisible();
});

test('a page cannot call an operation without the token', async ({ page, marovinta }) => {
  await page.goto(`${marovinta.origin}/`);

  const status = await page.evaluate(async () => {
    const response = await fetch('/api/op/GetRecentLogs', { method: 'POST', body: '[]' });
    return response.status;
  });
  expect(status).toBe(401);
});

test('file dialogs take the answers a test queues, in order, and cancel without one', async ({ marovinta }) => {
  await marovinta.answerDialogs('/tmp/서식 1.hwp', '');
  expect(await marovinta.callOp('SelectTemplateFile')).toBe('/tmp/서식 1.hwp');
  expect(await marovinta.callOp('SelectSaveFile')).toBe('');
  expect(await marovinta.callOp('SelectTemplateFile')).toBe('');
});
