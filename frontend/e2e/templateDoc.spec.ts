// The template documents screen against the real program and the fake model (and, in school mode, the fake
// school server): an HWPX form made by the HWP library is uploaded, its blanks are recognised, it is kept in
// the library (and pushed to the school), filled by the model with the knowledge base behind it, and the
// filled document written through the save dialog holds the values when its text is read back.
import { spawnSync } from 'node:child_process';
import { mkdtemp, readFile, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { test, expect, type Page } from '@playwright/test';
import { saveScreenshot } from './artifacts.ts';
import { startFakePeers, SCHOOL_PORT, type FakePeers } from './fakePeers.ts';
import { postJson, preparePersonalTeacher, signInToSchool, signInWithPassword } from './helpers.ts';
import { startMarovinta, type Marovinta } from './marovinta.ts';
import { expectReachable, expectWholeWordButtons, WINDOW_SIZES } from './windowSizes.ts';

const REPO = resolve(dirname(fileURLToPath(import.meta.url)), '..', '..');

let program: Marovinta | null = null;
let fakes: FakePeers | null = null;
let workDir: string | null = null;

test.afterEach(async () => {
  await program?.stop();
  program = null;
  await fakes?.stop();
  fakes = null;
  if (workDir !== null) await rm(workDir, { recursive: true, force: true });
  workDir = null;
});

/** A one-page notice with the placeholder {{이름}} and the field 학교명, as HWPX, made by the HWP library. */
async function makeForm(): Promise<string> {
  workDir = await mkdtemp(join(tmpdir(), 'marovinta-tpl-'));
  const form = join(workDir, '가정통신문.hwpx');
  const made = spawnSync(
    process.execPath,
    [join(REPO, 'tests', 'support', 'make_hwp_fixture.mjs'), join(REPO, 'hwp-engine'), '1', join(workDir, 'form.hwp'), form],
    { encoding: 'utf8', timeout: 60_000 },
  );
  expect(made.status, made.stderr).toBe(0);
  return form;
}

async function openTemplates(page: Page): Promise<void> {
  const menu = page.getByRole('navigation', { name: '메뉴' });
  const entry = menu.getByRole('button', { name: '템플릿 문서', exact: true });
  await expect(async () => {
    if (!(await entry.isVisible())) await menu.getByRole('button', { name: '업무 관련' }).click();
    await expect(entry).toBeVisible({ timeout: 1000 });
  }).toPass();
  await entry.click();
  await expect(page.getByText('한글 양식의 누름틀을 인식해 편집하고, AI + 지식문서로 자동 작성합니다.')).toBeVisible();
}

const forms = (page: Page) => page.getByRole('list', { name: '양식' });
const card = (page: Page, title: string) => forms(page).getByRole('listitem').filter({ hasText: title });

/** Uploads the form; the editor opens over the screen with it, and closing it keeps the form in the library. */
async function uploadAndKeep(page: Page, form: string): Promise<void> {
  await page.getByTestId('template-upload').setInputFiles(form);
  await expect(page.getByText("누름틀 2개 인식. 한글 편집기에서 'AI로 채우기' 후 편집하세요.")).toBeVisible({ timeout: 60_000 });
  const host = page.getByRole('dialog');
  await expect(host).toBeVisible();
  await host.getByRole('button', { name: '닫기', exact: true }).last().click();
  await expect(host).toBeHidden();
  await expect(card(page, '가정통신문')).toContainText('누름틀 2개 · v1');
}

/** The text of a document file as the program reads it. */
async function documentTextOf(app: Marovinta, path: string): Promise<string> {
  const bytes = await readFile(path);
  // The save dialog offers ".hwp"; a form kept as HWPX is written as HWPX under that name.
  const name = bytes.subarray(0, 2).toString('latin1') === 'PK' ? 'filled.hwpx' : 'filled.hwp';
  const answer = (await app.callOp('ConvertHwpToText', name, bytes.toString('base64'))) as Record<string, unknown>;
  expect(answer.error ?? '', 'text conversion').toBe('');
  return JSON.stringify(answer);
}

test('an uploaded form is kept, edited, filled by the model and saved as a filled document', async ({ page }) => {
  test.setTimeout(180_000);
  const form = await makeForm();
  fakes = await startFakePeers();
  const app = await startMarovinta({ env: { OLLAMA_HOST: fakes.modelHost, PERSONAL_SYNC_SERVER_URL: fakes.syncUrl } });
  program = app;
  await preparePersonalTeacher(app, '마로초등학교', []);
  // The school's guide in the knowledge base; the model answers only a prompt that quotes it.
  await app.callOp('IndexDocument', 'guide-1', '가정통신문 작성 안내', 'manual', '# 가정통신문 작성 안내\n\n가정통신문에는 학교명과 학생 이름을 적습니다.');
  await postJson(`${fakes.modelUrl}/__fake/reply-rules`, {
    rules: [
      {
        contains: '--- 참고 1 (가정통신문 작성 안내) ---',
        reply: '다음과 같이 작성했습니다.\n```json\n{"이름": "**홍길동**", "학교명": "마로초등학교"}\n```',
      },
    ],
  });
  await signInWithPassword(page, app.url);
  await page.setViewportSize({ width: 1280, height: 800 });
  await openTemplates(page);
  await expect(page.getByText('저장된 템플릿이 없습니다')).toBeVisible();
  await saveScreenshot(page, 'template-doc-empty-1280x800');

  await uploadAndKeep(page, form);
  // Personal mode: no sync badge.
  await expect(card(page, '가정통신문').getByText('미동기화')).toHaveCount(0);

  // The block editor shows the recognised blanks; the palette numbers a new one after them.
  await card(page, '가정통신문').getByRole('button', { name: '편집', exact: true }).click();
  const names = page.getByRole('list', { name: '문서 본문' }).getByLabel('누름틀 이름');
  await expect(names).toHaveCount(2);
  await expect(names.nth(0)).toHaveValue('이름');
  await expect(names.nth(1)).toHaveValue('학교명');
  await page.getByRole('complementary', { name: '누름틀 팔레트' }).getByRole('button', { name: /날짜/ }).click();
  await expect(names.nth(2)).toHaveValue('날짜3');
  for (const size of WINDOW_SIZES) {
    await page.setViewportSize(size);
    await expectReachable(page, page.getByRole('button', { name: '템플릿 저장' }));
    await expectWholeWordButtons(page);
    await saveScreenshot(page, `template-doc-editor-${size.name}`);
  }
  await page.setViewportSize({ width: 1280, height: 800 });
  await page.getByRole('listitem').filter({ has: page.locator('input[value="날짜3"]') }).getByRole('button', { name: '이 줄 삭제' }).click();
  await expect(names).toHaveCount(2);
  await page.getByRole('button', { name: '템플릿 저장' }).click();
  await expect(page.getByText('템플릿을 저장했습니다.')).toBeVisible();

  // Fill with the model, the knowledge base searched first.
  await page.getByRole('button', { name: '이 템플릿으로 문서 작성' }).click();
  await expect(page.getByRole('heading', { name: '문서 작성 — 가정통신문' })).toBeVisible();
  await expect(page.getByTestId('template-preview')).toContainText('〔이름〕');
  await page.getByRole('button', { name: 'AI 전체 자동 작성' }).click();
  await expect(page.getByText('AI 자동 작성 완료 (2/2)')).toBeVisible({ timeout: 30_000 });
  await expect(page.getByLabel(/^이름/)).toHaveValue('홍길동');
  await expect(page.getByLabel(/^학교명/)).toHaveValue('마로초등학교');
  await expect(page.getByTestId('template-preview')).toContainText('홍길동');
  for (const size of WINDOW_SIZES) {
    await page.setViewportSize(size);
    await expectReachable(page, page.getByRole('button', { name: 'HWP 다운로드' }));
    await expectWholeWordButtons(page);
    await saveScreenshot(page, `template-doc-fill-${size.name}`);
  }

  // Download: the save dialog's path gets the filled form.
  const out = join(workDir ?? '', '채움.hwp');
  await app.answerDialogs(out);
  await page.getByRole('button', { name: 'HWP 다운로드' }).click();
  await expect(page.getByText('저장 완료!')).toBeVisible({ timeout: 60_000 });
  const text = await documentTextOf(app, out);
  expect(text).toContain('마로초등학교');
  expect(text).toContain('홍길동');

  await page.getByRole('button', { name: '편집으로' }).click();
  await page.getByRole('button', { name: '목록' }).click();
  await expect(card(page, '가정통신문')).toContainText('v2');
  await page.setViewportSize({ width: 900, height: 600 });
  await saveScreenshot(page, 'template-doc-list-900x600');
});

test('in school mode a kept form is pushed to the school and opens in the editor with its page', async ({ page }) => {
  test.setTimeout(180_000);
  const form = await makeForm();
  fakes = await startFakePeers({ schoolPort: SCHOOL_PORT });
  const app = await startMarovinta({ env: { OLLAMA_HOST: fakes.modelHost } });
  program = app;
  await signInToSchool(page, app.url, fakes.schoolUrl);
  await page.setViewportSize({ width: 1280, height: 800 });
  await openTemplates(page);
  await expect(page.getByText('저장 시 학교 서버에 동기화됩니다.', { exact: false })).toBeVisible();

  await uploadAndKeep(page, form);
  // The push runs in the background; the list shows it once it is through.
  await expect(async () => {
    await page.getByRole('button', { name: '편집', exact: true }).first().click();
    await page.getByRole('button', { name: '목록' }).click();
    await expect(card(page, '가정통신문').getByText('동기화됨', { exact: true })).toBeVisible({ timeout: 1000 });
  }).toPass({ timeout: 20_000 });
  for (const size of WINDOW_SIZES) {
    await page.setViewportSize(size);
    await expectReachable(page, card(page, '가정통신문').getByRole('button', { name: '한글 편집기로 열기 (베타)' }));
    await expectWholeWordButtons(page);
    await saveScreenshot(page, `template-doc-list-school-${size.name}`);
  }

  // The kept form opens in the editor host.
  await page.setViewportSize({ width: 1280, height: 800 });
  await card(page, '가정통신문').getByRole('button', { name: '한글 편집기로 열기 (베타)' }).click();
  const host = page.getByRole('dialog');
  await expect(host).toBeVisible();
  await saveScreenshot(page, 'template-doc-editor-host-1280x800');
  await host.getByRole('button', { name: '닫기', exact: true }).last().click();
  await expect(host).toBeHidden();
});
