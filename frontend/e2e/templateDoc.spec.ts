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
import { freePort, postJson, preparePersonalTeacher, signInToSchool, signInWithPassword } from './helpers.ts';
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

/** A one-page form with the click-here fields 학생이름 and 학교명, as HWPX, made by the HWP library. */
async function makeForm(): Promise<string> {
  workDir = await mkdtemp(join(tmpdir(), 'marovinta-tpl-'));
  const form = join(workDir, '참가신청서.hwpx');
  const made = spawnSync(
    process.execPath,
    ['--liftoff-only', join(REPO, 'tests', 'support', 'make_template_form.mjs'), join(REPO, 'hwp-engine'), form],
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
  const recognised = page.getByText("누름틀 2개 인식. 한글 편집기에서 'AI로 채우기' 후 편집하세요.");
  await expect(recognised).toBeVisible({ timeout: 60_000 });
  await expect(recognised).toBeHidden();
  const host = page.getByRole('dialog');
  await expect(host).toBeVisible();
  await host.getByRole('button', { name: '닫기', exact: true }).last().click();
  await expect(host).toBeHidden();
  await expect(card(page, '참가신청서')).toContainText('누름틀 2개 · v1');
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

const GUIDE = [
  '# 가정통신문 작성 안내',
  '',
  '가정통신문에는 학교명과 학생 이름을 빠짐없이 적습니다. 학교명은 정식 명칭으로 쓰고, 학생 이름은 학적부에 오른 이름을 그대로 씁니다.',
  '현장체험학습 안내문은 출발 일주일 전까지 가정에 보냅니다.',
].join('\n');

/** The download: the save dialog's path gets the filled form, whose text holds `values`. */
async function downloadAndRead(page: Page, app: Marovinta, values: string[]): Promise<void> {
  const out = join(workDir ?? '', `채움-${String(Date.now())}.hwp`);
  await app.answerDialogs(out);
  await page.getByRole('button', { name: 'HWP 다운로드' }).click();
  await expect(page.getByText('저장 완료!')).toBeVisible({ timeout: 60_000 });
  const text = await documentTextOf(app, out);
  for (const value of values) expect(text).toContain(value);
}

test('in personal mode an uploaded form is kept, edited, filled by hand and saved as a filled document', async ({ page }) => {
  test.setTimeout(180_000);
  const form = await makeForm();
  // The teacher signs in with this computer's password; no sync service answers.
  const app = await startMarovinta({ env: { PERSONAL_SYNC_SERVER_URL: `http://127.0.0.1:${String(await freePort())}` } });
  program = app;
  await preparePersonalTeacher(app, '마로초등학교', []);
  await signInWithPassword(page, app.url);
  await page.setViewportSize({ width: 1280, height: 800 });
  await openTemplates(page);
  await expect(page.getByText('저장된 템플릿이 없습니다')).toBeVisible();
  await saveScreenshot(page, 'template-doc-empty-1280x800');

  await uploadAndKeep(page, form);
  // Personal mode: no sync badge.
  await expect(card(page, '참가신청서').getByText('미동기화')).toHaveCount(0);

  // The block editor shows the recognised blanks; the palette numbers a new one after them.
  await card(page, '참가신청서').getByRole('button', { name: '편집', exact: true }).click();
  const names = page.getByRole('list', { name: '문서 본문' }).getByLabel('누름틀 이름');
  await expect(names).toHaveCount(2);
  await expect(names.nth(0)).toHaveValue('학생이름');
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
  await page.getByRole('list', { name: '문서 본문' }).getByRole('listitem').last().getByRole('button', { name: '이 줄 삭제' }).click();
  await expect(names).toHaveCount(2);
  await page.getByRole('button', { name: '템플릿 저장' }).click();
  await expect(page.getByText('템플릿을 저장했습니다.')).toBeVisible();

  // Filled by hand.
  await page.getByRole('button', { name: '이 템플릿으로 문서 작성' }).click();
  await expect(page.getByRole('heading', { name: '문서 작성 — 참가신청서' })).toBeVisible();
  await expect(page.getByTestId('template-preview')).toContainText('〔학생이름〕');
  await page.getByLabel(/^학생이름/).fill('김하늘');
  await page.getByLabel(/^학교명/).fill('한빛초등학교');
  await expect(page.getByTestId('template-preview')).toContainText('김하늘');
  await downloadAndRead(page, app, ['한빛초등학교', '김하늘']);

  await page.getByRole('button', { name: '편집으로' }).click();
  await page.getByRole('button', { name: '목록' }).click();
  await expect(card(page, '참가신청서')).toContainText('v2');
  await page.setViewportSize({ width: 900, height: 600 });
  await saveScreenshot(page, 'template-doc-list-900x600');
});

test('in school mode a kept form is pushed, filled by the model from the knowledge base and opens in the editor', async ({ page }) => {
  test.setTimeout(180_000);
  const form = await makeForm();
  fakes = await startFakePeers({ schoolPort: SCHOOL_PORT });
  const app = await startMarovinta({ env: { OLLAMA_HOST: fakes.modelHost } });
  program = app;
  await postJson(`${fakes.modelUrl}/__fake/reply-rules`, {
    rules: [
      {
        contains: '--- 참고 1 (가정통신문 작성 안내) ---',
        reply: '다음과 같이 작성했습니다.\n```json\n{"학생이름": "**홍길동**", "학교명": "마로초등학교"}\n```',
      },
    ],
  });
  await signInToSchool(page, app.url, fakes.schoolUrl);
  await page.setViewportSize({ width: 1280, height: 800 });
  await openTemplates(page);
  await expect(page.getByText('저장 시 학교 서버에 동기화됩니다.', { exact: false })).toBeVisible();

  await uploadAndKeep(page, form);
  // The push runs in the background; the list shows it once it is through.
  await expect(async () => {
    await page.getByRole('button', { name: '편집', exact: true }).first().click();
    await page.getByRole('button', { name: '목록' }).click();
    await expect(card(page, '참가신청서').getByText('동기화됨', { exact: true })).toBeVisible({ timeout: 1000 });
  }).toPass({ timeout: 20_000 });
  for (const size of WINDOW_SIZES) {
    await page.setViewportSize(size);
    await expectReachable(page, card(page, '참가신청서').getByRole('button', { name: '한글 편집기로 열기 (베타)' }));
    await expectWholeWordButtons(page);
    await saveScreenshot(page, `template-doc-list-school-${size.name}`);
  }
  await page.setViewportSize({ width: 1280, height: 800 });

  // Filled by the model, the knowledge base searched first: the model answers only a prompt that quotes
  // the school's guide.
  await app.callOp('IndexDocument', 'guide-1', '가정통신문 작성 안내', 'manual', GUIDE);
  await card(page, '참가신청서').getByRole('button', { name: '문서 작성', exact: true }).click();
  await expect(page.getByRole('heading', { name: '문서 작성 — 참가신청서' })).toBeVisible();
  await page.getByRole('button', { name: 'AI 전체 자동 작성' }).click();
  await expect(page.getByText('AI 자동 작성 완료 (2/2)')).toBeVisible({ timeout: 30_000 });
  await page.getByRole('alertdialog', { name: '템플릿 AI 자동 작성' }).getByRole('button', { name: '확인' }).click();
  // The notices go by themselves; until then they lie over the window's lower right corner.
  await expect(page.getByText('AI 자동 작성 완료 (2/2)')).toBeHidden();
  await expect(page.getByLabel(/^학생이름/)).toHaveValue('홍길동');
  await expect(page.getByLabel(/^학교명/)).toHaveValue('마로초등학교');
  await expect(page.getByTestId('template-preview')).toContainText('홍길동');
  for (const size of WINDOW_SIZES) {
    await page.setViewportSize(size);
    await expectReachable(page, page.getByRole('button', { name: 'HWP 다운로드' }));
    await expectWholeWordButtons(page);
    await saveScreenshot(page, `template-doc-fill-${size.name}`);
  }
  await page.setViewportSize({ width: 1280, height: 800 });
  await downloadAndRead(page, app, ['마로초등학교', '홍길동']);

  // The kept form opens in the editor host, which shows its page.
  await page.getByRole('button', { name: '편집으로' }).click();
  await page.getByRole('button', { name: '목록' }).click();
  await card(page, '참가신청서').getByRole('button', { name: '한글 편집기로 열기 (베타)' }).click();
  const host = page.getByRole('dialog');
  await expect(host).toBeVisible();
  const editorPage = host.frameLocator('iframe[title="한글 편집기"]');
  await expect(editorPage.locator('img.editor-page')).toHaveCount(1, { timeout: 60_000 });
  await expect(editorPage.getByLabel('학교명')).toBeVisible();
  await saveScreenshot(page, 'template-doc-editor-host-1280x800');
  await host.getByRole('button', { name: '닫기', exact: true }).last().click();
  await expect(host).toBeHidden();
});
