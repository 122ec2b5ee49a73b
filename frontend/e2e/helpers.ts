// Small helpers shared by the browser tests.
import { request as httpRequest } from 'node:http';
import { createServer } from 'node:net';
import { expect, type Locator, type Page } from '@playwright/test';
import type { Marovinta } from './marovinta.ts';

/** A loopback port that nothing listens on right now. */
export function freePort(): Promise<number> {
  return new Promise((resolvePort, reject) => {
    const server = createServer();
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const address = server.address();
      const port = typeof address === 'object' && address !== null ? address.port : 0;
      server.close(() => {
        resolvePort(port);
      });
    });
  });
}

export const TEACHER = {
  email: 'Kim.Maro@School.example.kr',
  normalizedEmail: 'kim.maro@school.example.kr',
  name: '김마로',
  phone: '010-1234-5678',
  position: '담임교사',
  school: '마로초등학교',
  password: 'maro-pass-2026',
};

/** A form field by its label, with or without the required mark after it. */
export function field(page: Page, label: string) {
  return page.getByLabel(new RegExp(`^${label}\\s*\\*?$`));
}

/** Fills and sends the personal sign-up form. */
export async function fillSignup(page: Page, teacher = TEACHER): Promise<void> {
  await field(page, '이메일').fill(teacher.email);
  await field(page, '이름').fill(teacher.name);
  await field(page, '전화번호').fill(teacher.phone);
  await field(page, '교직 구분').fill(teacher.position);
  await field(page, '학교명').fill(teacher.school);
  await field(page, '암호').fill(teacher.password);
  await field(page, '암호 확인').fill(teacher.password);
  await page.getByRole('checkbox').check();
  await page.getByRole('button', { name: '회원 가입', exact: true }).click();
}

/** What a NEIS page's script or `curl` gets from the local NEIS bridge: no Origin header, Host 127.0.0.1:<port>. */
export function bridgeGet(port: number, path: string): Promise<{ status: number; body: string }> {
  return new Promise((resolveAnswer, reject) => {
    const request = httpRequest({ host: '127.0.0.1', port, path, method: 'GET' }, (response) => {
      let body = '';
      response.setEncoding('utf8');
      response.on('data', (chunk: string) => {
        body += chunk;
      });
      response.on('end', () => {
        resolveAnswer({ status: response.statusCode ?? 0, body });
      });
    });
    request.on('error', reject);
    request.end();
  });
}

/**
 * Opens a page of the menu's "학생 관련" section (or of `section`), answering the student-information
 * re-check with `password` when it asks, and waits for `shown` (something only that page has).
 */
export async function openStudentPage(
  page: Page,
  entryName: string,
  shown: Locator,
  password = TEACHER.password,
  section = '학생 관련',
): Promise<void> {
  const menu = page.getByRole('navigation', { name: '메뉴' });
  const entry = menu.getByRole('button', { name: entryName, exact: true });
  // The section remembers whether it was open, so open it only when its entry is not shown.
  await expect(async () => {
    if (!(await entry.isVisible())) await menu.getByRole('button', { name: section }).click();
    await expect(entry).toBeVisible({ timeout: 1000 });
  }).toPass();
  await entry.click();
  const recheck = page.getByRole('dialog', { name: '학생정보 접근 확인' });
  await expect(recheck.or(shown)).toBeVisible();
  if (await recheck.isVisible()) {
    await recheck.getByLabel('로그인 비밀번호').fill(password);
    await recheck.getByRole('button', { name: '잠금 해제' }).click();
  }
  await expect(shown).toBeVisible();
}

/** Opens the behaviour-opinion screen from the sidebar. */
export async function openOpinionScreen(page: Page, password = TEACHER.password): Promise<void> {
  await openStudentPage(
    page,
    '행동특성 및 종합의견',
    page.getByRole('heading', { name: '행동특성 및 종합의견 관리' }),
    password,
  );
}

/** The fake school server's ready teacher (see tests/tools/fake_peers.cpp). */
export const SCHOOL_TEACHER = { email: 'teacher@marovinta.test', password: 'marovinta1234', name: '김교사' };

/** Starts in school mode against the fake school server at `server` and signs in as its ready teacher. */
export async function signInToSchool(page: Page, url: string, server: string): Promise<void> {
  await page.goto(url);
  await page.getByRole('button', { name: '학교용으로 시작' }).click();
  await page.getByLabel('서버 접속 주소 (IP)').fill(server);
  await expect(page.getByRole('status').filter({ hasText: '연결됨' })).toBeVisible();
  await page.getByLabel('이메일 또는 전화번호').fill(SCHOOL_TEACHER.email);
  await page.getByLabel('비밀번호', { exact: true }).fill(SCHOOL_TEACHER.password);
  await page.getByRole('button', { name: '로그인', exact: true }).click();
  await expect(page.getByRole('heading', { name: `안녕하세요, ${SCHOOL_TEACHER.name}` })).toBeVisible();
}

/**
 * Makes `app` a personal-mode computer of TEACHER (password sign-in, grade 3 class 2 of `school`) with
 * `students` in its roster.
 */
export async function preparePersonalTeacher(app: Marovinta, school: string, students: readonly object[]): Promise<void> {
  await app.callOp('SetAppMode', 'personal');
  await app.callOp('SavePersonalProfile', personalProfile({ school_name: school, grade: 3, class_num: 2 }));
  await seedClass(app, students);
}

/** Signs in with this computer's password (a computer made by `preparePersonalTeacher`). */
export async function signInWithPassword(page: Page, url: string, password = TEACHER.password): Promise<void> {
  await page.goto(url);
  await page.getByLabel('비밀번호').fill(password);
  await page.getByRole('button', { name: '로그인', exact: true }).click();
}

/** The dashboard's greeting of the signed-in teacher. */
export function greeting(page: Page, name = TEACHER.name): Locator {
  return page.getByRole('heading', { name: `안녕하세요, ${name}` });
}

/** Signs in with this computer's password and waits for the dashboard's greeting. */
export async function signInPersonal(page: Page, url: string, teacher = TEACHER): Promise<void> {
  await signInWithPassword(page, url, teacher.password);
  await expect(greeting(page, teacher.name)).toBeVisible();
}

/** Signs in on the personal login's e-mail form (an account of the sync service, not yet on this computer). */
export async function signInWithEmail(page: Page, url: string, teacher = TEACHER): Promise<void> {
  await page.goto(url);
  await page.getByRole('button', { name: '로그인', exact: true }).click();
  await page.getByLabel('이메일').fill(teacher.email);
  await page.getByLabel('비밀번호').fill(teacher.password);
  await page.getByRole('button', { name: '로그인', exact: true }).click();
}

/** TEACHER's personal profile as `SavePersonalProfile` takes it, with `more` (school, grade, class) added. */
export function personalProfile(more: Record<string, unknown> = {}): Record<string, unknown> {
  return {
    name: TEACHER.name,
    email: TEACHER.normalizedEmail,
    login_id: TEACHER.normalizedEmail,
    password: TEACHER.password,
    ...more,
  };
}

/** Puts `students` into this computer's roster. */
export async function seedClass(app: Marovinta, students: readonly object[]): Promise<void> {
  for (const student of students) await app.callOp('InsertLocalStudent', JSON.stringify(student));
}

/**
 * Puts `students` into a school-mode roster as if they had come from the school server: the roster
 * calls their insertion queued for the server (which holds merges back) are dropped.
 */
export async function seedSchoolClass(app: Marovinta, students: readonly object[]): Promise<void> {
  await seedClass(app, students);
  await app.callOp('ClearUserQueue');
}

/** Opens a page by its id the way other screens do: the shell's "navigate-dashboard-page" request. */
export async function openPageById(page: Page, id: string): Promise<void> {
  await page.evaluate((detail) => window.dispatchEvent(new CustomEvent('navigate-dashboard-page', { detail })), id);
}

/**
 * Answers the page's next browser dialog (a confirm or an alert): accepts it, or dismisses it. Gives
 * back a reader of its message, '' until it has come.
 */
export function answerNextDialog(page: Page, answer: 'accept' | 'dismiss' = 'accept'): () => string {
  let message = '';
  page.once('dialog', (dialog) => {
    message = dialog.message();
    void (answer === 'accept' ? dialog.accept() : dialog.dismiss());
  });
  return () => message;
}

/** Accepts every browser dialog of the page from now on; gives back their messages, in order, as they come. */
export function acceptEveryDialog(page: Page): string[] {
  const messages: string[] = [];
  page.on('dialog', (dialog) => {
    messages.push(dialog.message());
    void dialog.accept();
  });
  return messages;
}

/** The toasts that hold `text`. */
export function toast(page: Page, text: string): Locator {
  return page.locator('.toast').filter({ hasText: text });
}

/** Waits until every toast has gone, so that a layout is looked at without them. */
export async function toastsGone(page: Page): Promise<void> {
  await expect(page.locator('.toast-title')).toHaveCount(0, { timeout: 15_000 });
}

/** Posts JSON to a fake's control route (such as the model server's "/__fake/reply") and expects 200. */
export async function postJson(url: string, body: unknown): Promise<void> {
  const response = await fetch(url, { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(body) });
  expect(response.status, url).toBe(200);
}

/** The last message of every chat the fake local model server received, in order. */
export async function localChatPrompts(modelUrl: string): Promise<string[]> {
  const response = await fetch(`${modelUrl}/__fake/requests?path=/api/chat`);
  const recorded = (await response.json()) as { body: string }[];
  return recorded.map((entry) => {
    const body = JSON.parse(entry.body) as { messages: { content: string }[] };
    return body.messages.at(-1)?.content ?? '';
  });
}
