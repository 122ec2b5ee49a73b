import { describe, expect, it } from 'vitest';
import { answerBytes, framePolicy } from './editor.ts';
import {
  base64ToBytes,
  bytesToBase64,
  downloadName,
  editorPageUrl,
  filledDownloadName,
  fillPrompt,
  headerTitle,
  isLocalEditor,
  matchFieldValues,
  overlayLabel,
  parseFillAnswer,
  reloadFailedWarning,
  resultTitle,
  userBlock,
} from './hostLogic.ts';
import { programOrigins } from './messages.ts';
import { fieldRows, requestBytes, requestFrom } from './page/protocol.ts';
import type { TemplateField } from './templateTypes.ts';
import { FILL, HOST } from './texts.ts';

const field = (label: string, order = 0): TemplateField => ({ type: 'text', label, order });
const here = { protocol: 'http:', hostname: '127.0.0.1', port: '41234', origin: 'http://127.0.0.1:41234' };

describe('AI answer', () => {
  it.each([
    ['bare JSON', '{"날짜":"2026-06-12"}', { 날짜: '2026-06-12' }],
    ['code fence and chatter', '다음과 같습니다.\n```json\n{"안건": "일정 확정"}\n```\n끝.', { 안건: '일정 확정' }],
    ['nested braces kept whole', '{"a":{"b":1},"c":"}"}', { a: { b: 1 }, c: '}' }],
  ])('reads %s', (_name, answer, parsed) => {
    expect(parseFillAnswer(answer)).toEqual(parsed);
  });

  it.each([['no JSON at all', '죄송합니다'], ['a list', '[1,2]'], ['braces out of order', '} {'], ['broken', '{"a": }']])(
    'refuses %s',
    (_name, answer) => {
      expect(() => parseFillAnswer(answer)).toThrow(FILL.unreadable);
    },
  );

  it('matches labels exactly, then without white space, and leaves missing and blank values out', () => {
    const fields = [field('회의 일자'), field('참석자'), field('안건'), field('비고'), field('위원 장'), field('횟수')];
    const values = matchFieldValues(
      { '회의 일자': '2026-06-12', '참 석 자': '담임 4명', 안건: '   ', 위원장: '홍길동', 횟수: 3 },
      fields,
    );
    expect(values).toEqual({ '회의 일자': '2026-06-12', 참석자: '담임 4명', '위원 장': '홍길동', 횟수: '3' });
  });
});

describe('prompt', () => {
  it('joins the teacher content and requests, each only when given', () => {
    expect(userBlock('  ', '')).toBe('');
    expect(userBlock(' 학년협의회 ', '')).toBe('[사용자가 입력한 핵심 내용 — 최우선 반영]\n학년협의회');
    expect(userBlock('a', ' b ')).toBe('[사용자가 입력한 핵심 내용 — 최우선 반영]\na\n[사용자 요청사항 — 반드시 따를 것]\nb');
  });

  it('asks for every field by its label, with the teacher block only when there is one', () => {
    const without = fillPrompt('회의록', '본문', [field('일자'), field('안건', 1)], '', '');
    expect(without.split('\n').slice(0, 5)).toEqual([
      '[문서 제목] 회의록',
      '[문서 본문 구조]',
      '본문',
      '',
      '주어진 문서를 바탕으로 아래 누름틀에 들어갈 자연스럽고 전문적인 내용을 작성하세요.',
    ]);
    expect(without).not.toContain('사용자가 입력한 핵심 내용을 우선 반영');
    expect(without.endsWith('[작성할 누름틀 — 이 키를 그대로 사용]\n{\n  "일자": "작성할 내용",\n  "안건": "작성할 내용"\n}')).toBe(true);

    const withBlock = fillPrompt('회의록', '본문', [field('일자')], '협의회', '');
    expect(withBlock).toContain('주어진 문서와 사용자가 입력한 내용/요청사항을 바탕으로');
    expect(withBlock).toContain('- 사용자가 입력한 핵심 내용을 우선 반영하고, 요청사항을 반드시 지키세요.');
  });
});

describe('names and labels', () => {
  it.each([
    ['회의록', 'form.hwpx', '', '.hwp', '회의록.hwp'],
    ['', '가정통신문.HWPX', '', '.hwp', '가정통신문.hwp'],
    ['  ', '', '', '.hwp', '문서.hwp'],
    ['결과.hwp', 'x.hwp', '_채움완료', '.hwp', '결과_채움완료.hwp'],
  ])('download of %j / %j', (title, fileName, suffix, extension, name) => {
    expect(downloadName(title, fileName, suffix, extension)).toBe(name);
  });

  it('keeps the HWPX ending for a filled HWPX source only', () => {
    expect(filledDownloadName('', 'form.hwpx')).toBe('form_채움완료.hwpx');
    expect(filledDownloadName('회의록', 'form.hwp')).toBe('회의록_채움완료.hwp');
    expect(filledDownloadName('', '')).toBe('문서_채움완료.hwp');
  });

  it('titles a result with the month, day and time in Korean', () => {
    expect(resultTitle('', new Date(2026, 5, 12, 14, 5))).toBe('문서 (6월 12일 14:05)');
    expect(resultTitle(' 회의록 ', new Date(2026, 11, 1, 9, 30))).toBe('회의록 (12월 1일 09:30)');
  });

  it.each([
    [{ model: 'qwen2.5:1.5b', tier: 'standard', isCloud: false }, 'AI로 누름틀 채우기 (로컬)'],
    [{ model: 'gpt-4o', tier: 'premium', isCloud: true }, 'AI로 누름틀 채우기 (클라우드 · 프리미엄)'],
    [{ model: 'gpt-4o-mini', tier: 'standard', isCloud: true }, 'AI로 누름틀 채우기 (클라우드 · 표준)'],
  ])('overlay label for %j', (route, label) => {
    expect(overlayLabel(route)).toBe(label);
  });

  it('words the header and the messages', () => {
    expect(headerTitle(HOST.heading, '')).toBe(' 한글 편집기 (베타 · rhwp)');
    expect(headerTitle(HOST.heading, '회의록')).toBe(' 한글 편집기 (베타 · rhwp) — 회의록');
    expect(reloadFailedWarning(2, 'Request timeout: loadFile (60s)')).toBe(
      '누름틀 2개를 채웠습니다. 편집기 표시가 늦어져(Request timeout: loadFile (60s)) 채워진 문서를 다운로드로 저장했습니다. 한글에서 열어 확인하세요.',
    );
  });

  it('round-trips bytes through Base64', () => {
    // Past one conversion chunk (32 KiB), compared as buffers: element-wise equality is slow.
    const bytes = Uint8Array.from({ length: 40_000 }, (_, i) => (i * 7) % 256);
    const back = base64ToBytes(bytesToBase64(bytes));
    expect(Buffer.from(back).equals(Buffer.from(bytes))).toBe(true);
    expect(bytesToBase64(Uint8Array.from([0xe1, 0x84, 0x80]))).toBe('4YSA');
  });
});

describe('editor page address', () => {
  it('defaults to the program page under its other loopback name', () => {
    expect(editorPageUrl(null, here)).toBe('http://localhost:41234/hwp-editor/index.html');
    expect(editorPageUrl('  ', { ...here, hostname: 'localhost', origin: 'http://localhost:41234' })).toBe(
      'http://127.0.0.1:41234/hwp-editor/index.html',
    );
    expect(editorPageUrl(' https://editor.example.kr/ ', here)).toBe('https://editor.example.kr/');
    expect(isLocalEditor('http://localhost:41234/hwp-editor/index.html', here)).toBe(true);
    expect(isLocalEditor('http://localhost:9999/hwp-editor/index.html', here)).toBe(false);
    expect(isLocalEditor('https://editor.example.kr/', here)).toBe(false);
  });

  it('frames the program page plainly and a remote https page sandboxed without clipboard reading', () => {
    const own = programOrigins(here);
    expect(framePolicy('http://localhost:41234/hwp-editor/index.html', own)).toEqual({
      origin: 'http://localhost:41234',
      sandbox: null,
      allow: 'clipboard-read; clipboard-write',
    });
    const remote = framePolicy('https://editor.example.kr/rhwp/', own);
    expect(remote.origin).toBe('https://editor.example.kr');
    expect(remote.sandbox).toBe('allow-scripts allow-same-origin allow-downloads');
    expect(remote.allow).not.toContain('clipboard-read');
  });

  it.each(['http://editor.example.kr/', 'http://localhost:9999/x', 'javascript:alert(1)', 'not a url'])('refuses %s', (url) => {
    expect(() => framePolicy(url, programOrigins(here))).toThrow();
  });
});

describe('editor page protocol', () => {
  const parent = {};
  const own = programOrigins({ protocol: 'http:', port: '41234', origin: 'http://localhost:41234' });
  const message = (extra: Record<string, unknown> = {}) => ({
    origin: 'http://127.0.0.1:41234',
    source: parent,
    data: { type: 'rhwp-request', id: 7, method: 'pageCount', params: { page: 1 }, ...extra },
  });

  it('takes requests of the holding window from the program only', () => {
    expect(requestFrom(message(), parent, own)).toEqual({ id: 7, method: 'pageCount', params: { page: 1 } });
    expect(requestFrom({ ...message(), origin: 'https://evil.example' }, parent, own)).toBeNull();
    expect(requestFrom({ ...message(), source: {} }, parent, own)).toBeNull();
    expect(requestFrom(message(), null, own)).toBeNull();
    expect(requestFrom(message({ type: 'rhwp-response' }), parent, own)).toBeNull();
    expect(requestFrom(message({ id: '7' }), parent, own)).toBeNull();
    expect(requestFrom(message({ params: 'x' }), parent, own)?.params).toEqual({});
  });

  it('reads document bytes and refuses anything else', () => {
    expect(requestBytes([0, 255, 7])).toEqual(Uint8Array.from([0, 255, 7]));
    expect(() => requestBytes([256])).toThrow();
    expect(() => requestBytes('abc')).toThrow();
    expect(answerBytes([1, 2])).toEqual(Uint8Array.from([1, 2]));
    expect(answerBytes(undefined)).toEqual(new Uint8Array(0));
  });

  it('lists the click-here fields by name, else guide', () => {
    const list = JSON.stringify([
      { fieldId: 1, fieldType: 'clickhere', name: '학교명', guide: '학교 이름', value: '' },
      { fieldId: 2, fieldType: 'ClickHere', name: '', guide: '날짜', value: '6월' },
      { fieldId: 3, fieldType: 'date', name: '작성일', value: '' },
      { fieldId: 4, fieldType: 'clickhere', name: '', guide: '', value: '' },
    ]);
    expect(fieldRows(list)).toEqual([
      { id: 1, label: '학교명', guide: '학교 이름', value: '' },
      { id: 2, label: '날짜', guide: '날짜', value: '6월' },
      { id: 4, label: '누름틀 3', guide: '', value: '' },
    ]);
    expect(fieldRows('oops')).toEqual([]);
  });
});
