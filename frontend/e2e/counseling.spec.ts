// The counselling and life-record screen against the real program in school mode, with the fake school
// server and the fake model server: a counselling note with a file uploaded to the school server is saved,
// listed with its attachment link, edited and deleted; in the life-record mode three trait words become
// one sentence of the local model, stored under "[생활] " and shown without it; the header's NEIS
// clipboard switch opens the full-screen copy list, whose text is copied on a click.
import { writeFile } from 'node:fs/promises';
import { join } from 'node:path';
import { test, expect, type Page } from '@playwright/test';
import { saveScreenshot } from './artifacts.ts';
import { startFakePeers, type FakePeers } from './fakePeers.ts';
import { answerNextDialog, openStudentPage, postJson, SCHOOL_TEACHER, seedSchoolClass, signInToSchool } from './helpers.ts';
import { startMarovinta, type Marovinta } from './marovinta.ts';
import { WINDOW_SIZES, expectReachable } from './windowSizes.ts';

const SCHOOL_PORT = 5200;
const SENTENCE = '친구의 이야기를 경청하고 모둠 활동에서 배려심과 협동심을 발휘함.';
// A lead-in phrase and quotation marks, which the screen strips.
const MODEL_ANSWER = `다음과 같이 작성했습니다:\n"${SENTENCE}"`;

let program: Marovinta | null = null;
let fakes: FakePeers | null = null;

test.afterEach(async () => {
  await program?.stop();
  program = null;
  await fakes?.stop();
  fakes = null;
});

/** The last message of every chat the model server received (the sentence request, then proof-reading). */
async function chatPrompts(modelUrl: string): Promise<string[]> {
  const prompts: string[] = [];
  for (const path of ['/api/chat', '/api/ai/proxy/chat']) {
    const response = await fetch(`${modelUrl}/__fake/requests?path=${path}`);
    const recorded = (await response.json()) as { body: string }[];
    for (const entry of recorded) {
      const body = JSON.parse(entry.body) as { messages?: { content: string }[] };
      prompts.push(body.messages?.at(-1)?.content ?? '');
    }
  }
  return prompts;
}

async function openMode(page: Page, entry: string, word: string): Promise<void> {
  await openStudentPage(page, entry, page.getByRole('heading', { name: `${word} 학생목록` }), SCHOOL_TEACHER.password);
}

test('a counselling note with an uploaded file, then a life-record sentence of the model copied for NEIS', async ({
  page,
  context,
}) => {
  test.setTimeout(120_000);
  fakes = await startFakePeers({ schoolPort: SCHOOL_PORT });
  const app = await startMarovinta({ env: { OLLAMA_HOST: fakes.modelHost } });
  program = app;
  await context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: new URL(app.url).origin });
  await signInToSchool(page, app.url, fakes.schoolUrl);
  await seedSchoolClass(app, [
    { id: 'st-1', number: 1, name: '김하늘', grade: 3, class_num: 2, is_active: true },
    { id: 'st-2', number: 2, name: '이바다', grade: 3, class_num: 2, is_active: true },
  ]);
  await postJson(`${fakes.modelUrl}/__fake/reply`, { text: MODEL_ANSWER });

  await page.setViewportSize({ width: 1280, height: 800 });
  await openMode(page, '상담 및 관찰 기록', '상담 및 관찰 기록');
  await expect(page.getByText('왼쪽에서 학생을 선택하면 학생별 상담 및 관찰 기록을 확인하고 추가할 수 있습니다.')).toBeVisible();
  await page.getByRole('button', { name: '1 김하늘' }).click();
  await expect(page.getByText('아직 누적된 상담 및 관찰 기록이 없습니다.')).toBeVisible();

  // A new note with one file, uploaded to the school server through the file dialog.
  await page.getByRole('button', { name: '새 상담 및 관찰 기록 추가' }).click();
  await page.getByLabel('영역 유형').selectOption('교우관계');
  await page.getByLabel('내용').fill('쉬는 시간에 친구와 다툰 일로 상담함.');
  const picture = join(app.dirs.tmp, '상담 사진.png');
  await writeFile(picture, Buffer.from('89504e470d0a1a0a0000000d4948445200000001000000010806000000', 'hex'));
  await app.answerDialogs(picture);
  await page.getByRole('button', { name: '파일 올리기' }).click();
  await expect(page.getByText('1개의 파일이 정상적으로 업로드되었습니다.')).toBeVisible();
  await expect(page.getByText('📎 상담 사진.png')).toBeVisible();
  await saveScreenshot(page, 'counseling-form-1280');
  await page.getByRole('button', { name: '저장하기' }).click();
  await expect(page.getByText('상담 및 관찰 기록이 저장되었습니다.')).toBeVisible();

  const link = page.getByRole('link', { name: '상담 사진.png' });
  await expect(link).toHaveAttribute('href', `${fakes.schoolUrl}/api/core/files/file-1`);
  await expect(page.getByText('📎 첨부파일 (1)')).toBeVisible();
  await expect(page.getByText('쉬는 시간에 친구와 다툰 일로 상담함.', { exact: true })).toBeVisible();
  const stored = (await app.callOp('GetCounselingRecords', 'st-1')) as { type: string; content: string }[];
  expect(stored).toHaveLength(1);
  expect(stored[0]?.type).toBe('교우관계');
  expect(stored[0]?.content).toBe(
    `쉬는 시간에 친구와 다툰 일로 상담함.\n\n📎 첨부파일:\n- [상담 사진.png](${fakes.schoolUrl}/api/core/files/file-1)`,
  );

  // Editing shows the text without the attachment block and keeps the file.
  await page.getByRole('button', { name: '수정', exact: true }).click();
  await expect(page.getByRole('heading', { name: '상담 및 관찰 기록 수정' })).toBeVisible();
  await expect(page.getByLabel('내용')).toHaveValue('쉬는 시간에 친구와 다툰 일로 상담함.');
  await page.getByLabel('내용').fill('쉬는 시간에 친구와 다툰 일로 상담하고 화해함.');
  await page.getByRole('button', { name: '수정하기' }).click();
  await expect(page.getByText('상담 및 관찰 기록이 수정되었습니다.')).toBeVisible();
  await expect(page.getByText('쉬는 시간에 친구와 다툰 일로 상담하고 화해함.', { exact: true })).toBeVisible();
  await expect(page.getByRole('link', { name: '상담 사진.png' })).toBeVisible();
  await saveScreenshot(page, 'counseling-list-1280');

  const asked = answerNextDialog(page);
  await page.getByRole('button', { name: '삭제', exact: true }).click();
  await expect(page.getByText('삭제되었습니다.')).toBeVisible();
  expect(asked()).toBe('이 상담 및 관찰 기록을 삭제하시겠습니까?');
  await expect(page.getByText('아직 누적된 상담 및 관찰 기록이 없습니다.')).toBeVisible();

  // The life-record mode: three trait words of one category, completed by the local model.
  await openMode(page, '생활기록', '생활기록(행동특성)');
  await page.getByRole('button', { name: '1 김하늘' }).click();
  await page.getByRole('button', { name: '새 생활기록(행동특성) 추가' }).click();
  await page.getByLabel('영역 유형').selectOption('교우관계');
  await expect(page.getByText('추천 특성 단어 (클릭하여 추가)')).toBeVisible();
  for (const word of ['배려심', '협동심', '경청', '배려심']) await page.getByRole('button', { name: `+ ${word}` }).click();
  await expect(page.getByLabel('내용')).toHaveValue('배려심, 협동심, 경청');
  await page.getByRole('button', { name: 'AI 문장 생성' }).click();
  await expect(page.getByText('AI가 문장을 성공적으로 생성했습니다.')).toBeVisible({ timeout: 30_000 });
  await expect(page.getByLabel('내용')).toHaveValue(SENTENCE);
  const prompts = await chatPrompts(fakes.modelUrl);
  const prompt = prompts.find((text) => text.startsWith('[시스템 지시사항]')) ?? JSON.stringify(prompts);
  expect(prompt).toContain('당신은 중,고등학교 교사입니다.');
  expect(prompt).toContain('[입력 내용]\n배려심, 협동심, 경청\n\n작성된 문장 (오직 완성된 문장만 출력):');
  await page.getByRole('button', { name: '저장하기' }).click();
  await expect(page.getByText('생활기록(행동특성)이 저장되었습니다.')).toBeVisible();
  await expect(page.getByText(SENTENCE, { exact: true })).toBeVisible();
  await expect(page.getByText('[생활]')).toHaveCount(0);
  const life = (await app.callOp('GetCounselingRecords', 'st-1')) as { type: string; content: string; date: string }[];
  expect(life.map((note) => [note.type, note.content])).toEqual([['[생활] 교우관계', SENTENCE]]);
  expect(life[0]?.date).toMatch(/^\d{4}-\d{2}-\d{2}T00:00:00Z$/);

  for (const size of WINDOW_SIZES) {
    await page.setViewportSize({ width: size.width, height: size.height });
    await expectReachable(page, page.getByRole('button', { name: '새 생활기록(행동특성) 추가' }));
    await saveScreenshot(page, `liferecord-${size.name}`);
  }
  await page.setViewportSize({ width: 1280, height: 800 });

  // The header's switch: the full-screen copy list, a click copies the text.
  const clipboardSwitch = page.getByRole('button', { name: '📋 나이스 클립보드 OFF' });
  await expect(clipboardSwitch).toHaveAttribute(
    'title',
    '켜면 창이 항상 위에 고정되고, 학생을 클릭하면 생활기록 전체가 자동으로 복사되어 나이스에 바로 붙여넣을 수 있습니다.',
  );
  await clipboardSwitch.click();
  await expect(page.getByText('학생 목록을 누르면 전체 기록이 복사됩니다!')).toBeVisible();
  const layer = page.getByRole('dialog', { name: '📋 나이스 행동특성 일괄 입력 모드' });
  await expect(layer.getByText('💡 항상 위 고정 켜짐. 원하는 버튼을 클릭하여 복사하세요!')).toBeVisible();
  await expect(layer.getByRole('cell', { name: '김하늘' })).toBeVisible();
  for (const size of WINDOW_SIZES) {
    await page.setViewportSize({ width: size.width, height: size.height });
    await expectReachable(page, layer.getByRole('button', { name: '나이스 클립보드 끄기 (OFF)' }));
    await saveScreenshot(page, `liferecord-copy-${size.name}`);
  }
  await layer.getByRole('button', { name: SENTENCE }).click();
  await expect(page.getByText('[내용] 복사완료')).toBeVisible();
  expect(await page.evaluate(() => navigator.clipboard.readText())).toBe(SENTENCE);

  await layer.getByRole('button', { name: '나이스 클립보드 끄기 (OFF)' }).click();
  await expect(layer).toHaveCount(0);
  await expect(page.getByText('자동 클립보드 모드가 해제되었습니다.')).toBeVisible();
  await expect(page.getByRole('button', { name: '📋 나이스 클립보드 OFF' })).toBeVisible();
});
