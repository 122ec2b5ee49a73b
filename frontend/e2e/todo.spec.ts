// The to-do screen against the real program in school mode with the fake school server and the fake model:
// the school's plug-in items stand beside the teacher's own, a to-do gets a checklist whose steps are
// ticked, finished items are deleted, the list pages at ten, and a pasted document becomes school to-dos
// announced with a notification that leads back to the screen.
import { test, expect, type Page } from '@playwright/test';
import { saveScreenshot } from './artifacts.ts';
import { startFakePeers, type FakePeers } from './fakePeers.ts';
import { acceptEveryDialog, signInToSchool, toast } from './helpers.ts';
import { startMarovinta, type Marovinta } from './marovinta.ts';

const SCHOOL_PORT = 5200;

// The extraction's answer (three to-dos, fenced as models like to) and the single to-do's answer.
const EXTRACTED = [
  '```json',
  JSON.stringify([
    { title: '현장체험학습 동의서 취합', description: '3월 20일까지 담임이 취합', checklist: ['가정통신문 배부', '회신 확인'] },
    { title: '안전교육 실시', description: '출발 전 교통안전 교육', checklist: ['교육 자료 준비'] },
    { title: '버스 계약 확인', description: '행정실과 협의', checklist: [] },
  ]),
  '```',
].join('\n');
const ONE = '결과: {"title":"안전교육 계획 제출","summary":"학년별 안전교육 계획을 제출합니다.","tasks":["계획서 작성","결재"],"due":"2026-11-30","place":"강당"}';

let program: Marovinta | null = null;
let fakes: FakePeers | null = null;

test.afterEach(async () => {
  await program?.stop();
  program = null;
  await fakes?.stop();
  fakes = null;
});

async function postJson(url: string, body: unknown): Promise<void> {
  const response = await fetch(url, { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(body) });
  expect(response.ok).toBe(true);
}

async function openTodos(page: Page): Promise<void> {
  const menu = page.getByRole('navigation', { name: '메뉴' });
  const entry = menu.getByRole('button', { name: '투두리스트', exact: true });
  await expect(async () => {
    if (!(await entry.isVisible())) await menu.getByRole('button', { name: '업무 관련' }).click();
    await expect(entry).toBeVisible({ timeout: 1000 });
  }).toPass();
  await entry.click();
  await expect(page.getByRole('heading', { name: '투두리스트', level: 1 })).toBeVisible();
}

const list = (page: Page) => page.getByRole('list', { name: '투두리스트' });
const item = (page: Page, title: string) => list(page).getByRole('listitem').filter({ hasText: title });

test('local and school items in one list: checklist, finishing, deleting, paging and extraction', async ({ page }) => {
  test.setTimeout(120_000);
  fakes = await startFakePeers({ schoolPort: SCHOOL_PORT });
  const app = await startMarovinta({ env: { OLLAMA_HOST: fakes.modelHost } });
  program = app;
  await postJson(`${fakes.modelUrl}/__fake/reply-rules`, {
    rules: [
      { contains: '[학교 지침/문서]', reply: EXTRACTED },
      { contains: '[문서]', reply: ONE },
    ],
  });
  await signInToSchool(page, app.url, fakes.schoolUrl);
  await page.setViewportSize({ width: 1280, height: 800 });
  await openTodos(page);

  // The school's plug-in items come first.
  await expect(list(page).getByRole('listitem')).toHaveCount(2);
  await expect(list(page).getByRole('listitem').first()).toContainText('학교 안전점검 결과 제출');
  await expect(item(page, '학교 안전점검 결과 제출')).toContainText('학교업무');

  // A personal to-do, given a checklist (as the extraction and the document path write them).
  await page.getByRole('button', { name: '+ 새 할 일 추가' }).click();
  const addDialog = page.getByRole('dialog', { name: '새 할 일 추가' });
  await addDialog.getByRole('button', { name: '추가' }).click();
  await expect(page.getByText('제목을 입력하세요')).toBeVisible();
  await addDialog.getByLabel('제목').fill('학부모 상담 준비');
  await addDialog.getByLabel('제목').press('Enter');
  await expect(page.getByText('할 일이 추가되었습니다.')).toBeVisible();
  await expect(list(page).getByRole('listitem')).toHaveCount(3);
  const local = (await app.callOp('GetTodos', 'all', 'all')) as { id: string; title: string }[];
  const consult = local.find((entry) => entry.title === '학부모 상담 준비');
  expect(consult).toBeDefined();
  await app.callOp('UpdateTodoChecklist', consult?.id, JSON.stringify([
    { text: '상담 일정 안내', done: false }, { text: '상담 자료 출력', done: false }, { text: '상담 기록 정리', done: false },
  ]));
  await page.getByRole('tab', { name: '전체' }).click();
  await page.getByRole('tab', { name: '진행 중' }).click();
  await expect(item(page, '학부모 상담 준비')).toContainText('진행도: 0% (0/3)');

  // Ticking steps in the item's dialog.
  await item(page, '학부모 상담 준비').getByRole('button').click();
  const itemDialog = page.getByRole('dialog', { name: '학부모 상담 준비' });
  await expect(itemDialog).toContainText('지식 문서로부터 보고사항이나 해야 할 일이 자동으로 추출되지 않았거나 수동 등록된 업무입니다.');
  await itemDialog.getByLabel('상담 일정 안내').check();
  await itemDialog.getByLabel('상담 자료 출력').check();
  await expect(itemDialog).toContainText('67% (2 / 3 완료)');
  await saveScreenshot(page, 'todo-item-1280');
  await itemDialog.getByText('닫기', { exact: true }).click();
  await expect(item(page, '학부모 상담 준비')).toContainText('진행도: 67% (2/3)');

  // Finishing it and a school item; the active tab no longer shows them.
  await item(page, '학부모 상담 준비').getByLabel('학부모 상담 준비 완료 표시').check();
  await expect(item(page, '학부모 상담 준비')).toHaveCount(0);
  await item(page, '학년 협의회 회의록 작성').getByLabel('학년 협의회 회의록 작성 완료 표시').check();
  await expect(item(page, '학년 협의회 회의록 작성')).toHaveCount(0);
  await page.getByRole('tab', { name: '완료됨' }).click();
  await expect(list(page).getByRole('listitem')).toHaveCount(2);

  // "Delete finished" removes the local finished items only.
  acceptEveryDialog(page);
  await page.getByRole('button', { name: '완료 항목 전체 삭제' }).click();
  await expect(page.getByText('1개 항목을 삭제했습니다.')).toBeVisible();
  await expect(list(page).getByRole('listitem')).toHaveCount(1);
  await expect(item(page, '학년 협의회 회의록 작성')).toHaveCount(1);

  // A pasted document becomes three school to-dos, each announced.
  await page.getByRole('tab', { name: '진행 중' }).click();
  await page.getByRole('button', { name: '문서에서 할 일 만들기' }).click();
  const docDialog = page.getByRole('dialog', { name: '문서에서 할 일 만들기' });
  await expect(docDialog).toContainText('등록된 지식 문서가 없습니다.');
  await docDialog.getByLabel('문서 제목').fill('현장체험학습 운영 안내');
  await docDialog.getByLabel('문서 내용 붙여넣기').fill('2026학년도 현장체험학습을 4월 10일에 실시합니다. 학부모 동의서를 3월 20일까지 제출받고 출발 전 안전교육을 실시합니다.');
  await saveScreenshot(page, 'todo-document-1280');
  await docDialog.getByRole('button', { name: 'AI 업무 분석 (할 일 추가)' }).click();
  await expect(page.getByText('할 일 추출이 완료되었습니다! 투두리스트를 확인해 주세요.')).toBeVisible({ timeout: 30_000 });
  const notice = toast(page, '[업무 규칙/정보] 할 일 자동 추가!').filter({ hasText: '현장체험학습 동의서 취합' });
  await expect(notice).toContainText('"현장체험학습 운영 안내"에서 할 일을 추출해 투두리스트에 등록했습니다:');
  await expect(toast(page, '[업무 규칙/정보] 할 일 자동 추가!')).toHaveCount(3);
  await expect(item(page, '안전교육 실시')).toContainText('진행도: 0% (0/1)');
  await expect(item(page, '버스 계약 확인')).toContainText('학교업무');
  const schoolTodos = (await app.callOp('GetTodos', 'school', 'all')) as { title: string; priority: number }[];
  expect(schoolTodos.map((entry) => entry.title).sort()).toEqual(['버스 계약 확인', '안전교육 실시', '현장체험학습 동의서 취합']);
  expect(schoolTodos.every((entry) => entry.priority === 2)).toBe(true);

  // The notification's action leads back to this screen from elsewhere.
  await page.getByRole('navigation', { name: '메뉴' }).getByRole('button', { name: '업무 규칙/정보', exact: true }).click();
  await expect(page.getByRole('heading', { name: '투두리스트', level: 1 })).toHaveCount(0);
  await notice.getByRole('button', { name: '할 일 보러가기' }).click();
  await expect(page.getByRole('heading', { name: '투두리스트', level: 1 })).toBeVisible();

  // The model's single to-do from the same document: due date and place before the title.
  await page.getByRole('button', { name: '문서에서 할 일 만들기' }).click();
  await docDialog.getByLabel('문서 제목').fill('안전교육 공문');
  await docDialog.getByLabel('문서 내용 붙여넣기').fill('학년별 안전교육 계획을 11월 30일까지 강당에서 보고합니다.');
  await docDialog.getByRole('button', { name: '할 일 만들기', exact: true }).click();
  await expect(page.getByText('문서에서 할 일을 생성했습니다. (세부 태스크 2개)')).toBeVisible({ timeout: 30_000 });
  // The progress overlay says the AI job is done.
  await page.getByRole('button', { name: '확인', exact: true }).click();
  await item(page, '[제출 11/30 · 강당] 안전교육 계획 제출').getByRole('button').click();
  const madeDialog = page.getByRole('dialog', { name: '[제출 11/30 · 강당] 안전교육 계획 제출' });
  await expect(madeDialog).toContainText('학년별 안전교육 계획을 제출합니다.');
  await expect(madeDialog).toContainText('관련 문서');
  await expect(madeDialog).toContainText('안전교육 공문');
  await madeDialog.getByText('✕', { exact: true }).click();

  // Paging: 1 server item and 4 local ones so far; six more make eleven, two pages.
  for (let i = 1; i <= 6; i += 1) await app.callOp('SaveTodoItem', `추가 업무 ${String(i)}`, '', 'personal', 0);
  await page.getByRole('tab', { name: '전체' }).click();
  await page.getByRole('tab', { name: '진행 중' }).click();
  await expect(list(page).getByRole('listitem')).toHaveCount(10);
  const pages = page.getByRole('navigation', { name: '페이지' });
  await pages.getByRole('button', { name: '다음' }).click();
  await expect(list(page).getByRole('listitem')).toHaveCount(1);
  await saveScreenshot(page, 'todo-list-1280');
  await page.setViewportSize({ width: 900, height: 600 });
  await pages.getByRole('button', { name: '1', exact: true }).click();
  await saveScreenshot(page, 'todo-list-900');

  // Selecting everything deletes the server item by its path and the local ones in one call.
  await page.getByLabel('전체 선택').check();
  await expect(page.getByText('11개 선택됨')).toBeVisible();
  await page.getByRole('button', { name: '선택 삭제' }).click();
  await expect(page.getByText('11개 항목을 삭제했습니다.')).toBeVisible();
  await expect(page.getByText('등록된 할 일이 없습니다.')).toBeVisible();
});
