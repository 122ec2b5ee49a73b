// The editor host's rules without the page: the AI prompt, reading the model's answer, download names,
// the result title, the editor page's address and the overlay's label.
import { isRecord } from '../../lib/errors.ts';
import { withParticle } from '../../lib/particle.ts';
import type { TemplateField } from './templateTypes.ts';
import { FILL } from './texts.ts';

export const DEFAULT_MODEL = 'qwen2.5:1.5b';
export const DEFAULT_TIER = 'standard';
export const FILL_TASK = 'official_doc';
export const LOAD_SECONDS = 60;
export const BLOB_RELEASE_MS = 1500;

/** The block of the teacher's own content and requests ("" when both are blank). */
export function userBlock(content: string, requests: string): string {
  const parts: string[] = [];
  if (content.trim() !== '') parts.push(`[사용자가 입력한 핵심 내용 — 최우선 반영]\n${content.trim()}`);
  if (requests.trim() !== '') parts.push(`[사용자 요청사항 — 반드시 따를 것]\n${requests.trim()}`);
  return parts.join('\n');
}

export function fillPrompt(
  title: string,
  documentText: string,
  fields: readonly TemplateField[],
  content: string,
  requests: string,
): string {
  const block = userBlock(content, requests);
  const keys: Record<string, string> = {};
  for (const field of fields) keys[field.label] = '작성할 내용';
  const lines = [
    `[문서 제목] ${title}`,
    '[문서 본문 구조]',
    documentText,
    block,
    `${withParticle(`주어진 문서${block !== '' ? '와 사용자가 입력한 내용/요청사항' : ''}`, '을/를')} 바탕으로 아래 누름틀에 들어갈 자연스럽고 전문적인 내용을 작성하세요.`,
    '- 모든 누름틀을 빠짐없이 채우세요(빈 값 금지).',
  ];
  if (block !== '') lines.push('- 사용자가 입력한 핵심 내용을 우선 반영하고, 요청사항을 반드시 지키세요.');
  lines.push(
    "- 위원장·위원·담당자 등 사람 이름 칸은 예시 이름(예: 홍길동)으로, 날짜 칸은 'YYYY-MM-DD' 형식으로.",
    '반드시 순수 JSON만 출력하세요(가장 바깥 중괄호로 시작, markdown 금지).',
    '[작성할 누름틀 — 이 키를 그대로 사용]',
    JSON.stringify(keys, null, 2),
  );
  return lines.join('\n');
}

/** The model's answer as a JSON object: from its first "{" to its last "}" when both are there. */
export function parseFillAnswer(answer: string): Record<string, unknown> {
  const first = answer.indexOf('{');
  const last = answer.lastIndexOf('}');
  const text = first >= 0 && last > first ? answer.slice(first, last + 1) : answer;
  let parsed: unknown;
  try {
    parsed = JSON.parse(text);
  } catch {
    throw new Error(FILL.unreadable);
  }
  if (!isRecord(parsed)) throw new Error(FILL.unreadable);
  return parsed;
}

const WHITE_SPACE = /\s+/gu;

function valueText(value: unknown): string {
  if (value === null || value === undefined) return '';
  if (typeof value === 'string') return value;
  if (typeof value === 'number' || typeof value === 'boolean') return String(value);
  return JSON.stringify(value);
}

/**
 * Each field's value out of the answer: by its label, else by its label without white space (keys
 * compared without white space too). Missing and blank values are left out.
 */
export function matchFieldValues(answer: Record<string, unknown>, fields: readonly TemplateField[]): Record<string, string> {
  const squeezed = new Map<string, unknown>();
  for (const [key, value] of Object.entries(answer)) {
    const bare = key.replace(WHITE_SPACE, '');
    if (!squeezed.has(bare)) squeezed.set(bare, value);
  }
  const values: Record<string, string> = {};
  for (const field of fields) {
    const raw = Object.hasOwn(answer, field.label) ? answer[field.label] : squeezed.get(field.label.replace(WHITE_SPACE, ''));
    const text = valueText(raw);
    if (text.trim() !== '') values[field.label] = text;
  }
  return values;
}

/** A download's name: the title, else the file name, else "문서", without an HWP ending, + the ending. */
export function downloadName(title: string, fileName: string, suffix: string, extension: string): string {
  const base = (title.trim() || fileName.trim() || '문서').replace(/\.hwpx?$/iu, '');
  return `${base}${suffix}${extension}`;
}

/** The download of a filled document keeps the source's HWPX form when it had one. */
export function filledDownloadName(title: string, fileName: string): string {
  return downloadName(title, fileName, '_채움완료', /\.hwpx$/iu.test(fileName) ? '.hwpx' : '.hwp');
}

/** The title of a stored result: the title (or "문서") and the month, day, hour and minute in Korean. */
export function resultTitle(title: string, now: Date): string {
  const two = (n: number) => String(n).padStart(2, '0');
  const when = `${String(now.getMonth() + 1)}월 ${String(now.getDate())}일 ${two(now.getHours())}:${two(now.getMinutes())}`;
  return `${title.trim() || '문서'} (${when})`;
}

export interface FillRoute {
  model: string;
  tier: string;
  isCloud: boolean;
}

export function overlayLabel(route: FillRoute): string {
  if (!route.isCloud) return FILL.overlayLocal;
  return `${FILL.overlayBase} (클라우드 · ${route.tier === 'premium' ? '프리미엄' : '표준'})`;
}

export function filledToast(count: number): string {
  return `누름틀 ${String(count)}개를 채웠습니다. 편집기에서 확인·수정하세요. (작성 결과에도 저장됨)`;
}

export function reloadFailedWarning(count: number, message: string): string {
  return `누름틀 ${String(count)}개를 채웠습니다. 편집기 표시가 늦어져(${message}) 채워진 문서를 다운로드로 저장했습니다. 한글에서 열어 확인하세요.`;
}

/** The header's title line. */
export function headerTitle(heading: string, title: string): string {
  return title.trim() === '' ? heading : `${heading} — ${title}`;
}

/** Where the editor page's address is kept; empty means the program's own page. */
export const EDITOR_URL_KEY = 'marovinta.hwpEditor.pageUrl';
export const EDITOR_PAGE_PATH = '/hwp-editor/index.html';

/**
 * The program's own editor page, under the program's other loopback name: the page then has an origin
 * of its own (127.0.0.1 and localhost are different origins), so it cannot reach this window's storage
 * or launch token, and the exact-origin check tells its answers apart from this window's own.
 */
export function localEditorUrl(location: Pick<Location, 'protocol' | 'hostname' | 'port' | 'origin'>): string {
  if (location.protocol === 'http:' && location.hostname === '127.0.0.1') {
    return `http://localhost:${location.port}${EDITOR_PAGE_PATH}`;
  }
  if (location.protocol === 'http:' && location.hostname === 'localhost') {
    return `http://127.0.0.1:${location.port}${EDITOR_PAGE_PATH}`;
  }
  return `${location.origin}${EDITOR_PAGE_PATH}`;
}

/** The configured editor page, else the program's own. */
export function editorPageUrl(configured: string | null, location: Pick<Location, 'protocol' | 'hostname' | 'port' | 'origin'>): string {
  const value = configured?.trim() ?? '';
  return value === '' ? localEditorUrl(location) : value;
}

/** Whether the editor page is the program's own (the remote page's offline note is not for it). */
export function isLocalEditor(url: string, location: Pick<Location, 'protocol' | 'hostname' | 'port' | 'origin'>): boolean {
  try {
    const parsed = new URL(url);
    return parsed.protocol === 'http:' && parsed.port === location.port && ['127.0.0.1', 'localhost'].includes(parsed.hostname);
  } catch {
    return false;
  }
}

export function base64ToBytes(base64: string): Uint8Array {
  const binary = atob(base64.replace(/\s+/gu, ''));
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
  return bytes;
}

export function bytesToBase64(bytes: Uint8Array): string {
  let binary = '';
  const chunk = 0x8000;
  for (let i = 0; i < bytes.length; i += chunk) binary += String.fromCharCode(...bytes.subarray(i, i + chunk));
  return btoa(binary);
}
