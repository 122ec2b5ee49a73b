import { describe, expect, it } from 'vitest';
import {
  buildCsv, buildPrintHtml, checkActivityPassword, csvCell, csvFileName, filterEntries, pageCount, pageOf,
  parseEntries, type ActivityEntry,
} from './activityLog.ts';

const entry = (over: Partial<ActivityEntry>): ActivityEntry => ({
  id: 1,
  action: 'student.create',
  resource_type: 'student',
  resource_id: 'lo************00',
  detail: '3학년 2반 3번 홍*동',
  created_at: '2026-03-05T01:02:03Z',
  ...over,
});

describe('parseEntries', () => {
  it('reads JSON text, fills missing texts and drops what is not an entry', () => {
    expect(parseEntries('[{"id":2,"action":"class.remove"},3,null]')).toEqual([
      { id: 2, action: 'class.remove', resource_type: '', resource_id: '', detail: '', created_at: '' },
    ]);
    expect(parseEntries('not json')).toEqual([]);
  });
});

describe('filterEntries', () => {
  const list = [
    entry({ id: 1, action: 'student.create', detail: '1번 김*늘', created_at: '2026-03-04T23:59:59Z' }),
    entry({ id: 2, action: 'class.add', detail: '3학년 2반 (담임)', created_at: '2026-03-05T00:00:00Z' }),
    entry({ id: 3, action: 'custom.Thing', detail: '', created_at: '2026-03-06T10:00:00Z' }),
  ];
  it.each([
    ['nothing', { search: '', from: '', to: '' }, [1, 2, 3]],
    ['the label', { search: '학급 추가', from: '', to: '' }, [2]],
    ['the detail', { search: '김*늘', from: '', to: '' }, [1]],
    ['the action, any case', { search: 'THING', from: '', to: '' }, [3]],
    ['one day, both bounds inclusive', { search: '', from: '2026-03-05', to: '2026-03-05' }, [2]],
    ['from only', { search: '', from: '2026-03-05', to: '' }, [2, 3]],
    ['to only', { search: '', from: '', to: '2026-03-04' }, [1]],
  ])('%s', (_, filter, ids) => {
    expect(filterEntries(list, filter, 'UTC').map((e) => e.id)).toEqual(ids);
  });
  // The range follows the day the screen shows: in Seoul both early entries are of 5 March.
  it.each([
    ['Asia/Seoul', '2026-03-05', [1, 2]],
    ['Asia/Seoul', '2026-03-04', []],
    ['Asia/Seoul', '2026-03-06', [3]],
    ['UTC', '2026-03-05', [2]],
  ])('in %s the day %s holds %j', (zone, day, ids) => {
    expect(filterEntries(list, { search: '', from: day, to: day }, zone).map((e) => e.id)).toEqual(ids);
  });
});

describe('paging', () => {
  it.each([
    [0, 15, 1],
    [15, 15, 1],
    [16, 15, 2],
    [2000, 100, 20],
  ])('%i rows of %i: %i pages', (total, size, pages) => {
    expect(pageCount(total, size)).toBe(pages);
  });
  it('gives the running numbers of a page', () => {
    const rows = Array.from({ length: 32 }, (_, i) => i);
    expect(pageOf(rows, 3, 15)).toEqual({ shown: [30, 31], first: 31, last: 32 });
    expect(pageOf([], 1, 15)).toEqual({ shown: [], first: 0, last: 0 });
  });
});

describe('csvCell', () => {
  it.each([
    ['plain', false, 'plain'],
    ['a, b', false, '"a, b"'],
    ['say "hi"', false, '"say ""hi"""'],
    ['two\nlines', false, '"two\nlines"'],
    ['=HYPERLINK("x")', false, `"'=HYPERLINK(""x"")"`],
    ['+1', false, "'+1"],
    ['-2+3', false, "'-2+3"],
    ['@SUM(A1)', false, "'@SUM(A1)"],
    ['\tx', false, "'\tx"],
    ['', true, '""'],
    ['=1+1', true, `"'=1+1"`],
  ])('%j (quoted %s)', (value, quote, cell) => {
    expect(csvCell(value, quote)).toBe(cell);
  });
});

describe('buildCsv', () => {
  it('writes a byte-order mark, the header and escaped lines', () => {
    const csv = buildCsv([
      entry({ detail: '쉼표, "따옴표"\n줄바꿈' }),
      entry({ action: '=cmd|calc', resource_id: '', detail: '=1+2' }),
    ]);
    expect(csv).toBe(
      '\uFEFF번호(No),발생 시각(Time),작업명(Action),대상 ID(Resource ID),상세 내용(Details)\n' +
        '1,2026-03-05T01:02:03Z,학생 추가,lo************00,"쉼표, ""따옴표""\n줄바꿈"\n' +
        `2,2026-03-05T01:02:03Z,'=cmd|calc,,"'=1+2"`,
    );
  });
  it('names the file after the local date', () => {
    expect(csvFileName(new Date(2026, 2, 5, 23, 59))).toBe('activity_log_masked_2026-03-05.csv');
  });
});

describe('buildPrintHtml', () => {
  it('escapes every value and prints itself', () => {
    const html = buildPrintHtml(
      [entry({ action: '<b>x</b>', resource_id: '"id"', detail: `<img src=x onerror=alert(1)> & 'q'` })],
      '2026. 3. 5. 오전 10:00:00',
    );
    expect(html).toContain('<td>&lt;b&gt;x&lt;/b&gt;</td>');
    expect(html).toContain('<td>&quot;id&quot;</td>');
    expect(html).toContain('<td>&lt;img src=x onerror=alert(1)&gt; &amp; &#39;q&#39;</td>');
    expect(html).not.toContain('<img');
    expect(html).toContain('출력 시각: 2026. 3. 5. 오전 10:00:00 | 대상 건수: 1건 | 개인정보 마스킹 처리됨');
    expect(html).toContain('<body onload="window.print()">');
    expect(html).toContain('<title>활동 감사 기록 보고서</title>');
  });
  it('shows each time as the screen does', () => {
    const html = buildPrintHtml([entry({ created_at: '2026-03-05T06:04:05Z' })], 'now', 'Asia/Seoul');
    expect(html).toContain('<td>2026. 3. 5. 오후 3:04:05</td>');
    expect(html).not.toContain('2026-03-05T06:04:05Z');
  });
  it('shows one row when there is nothing', () => {
    expect(buildPrintHtml([], 'now')).toContain('<tr><td colspan="5">기록이 없습니다.</td></tr>');
  });
});

describe('checkActivityPassword', () => {
  const deps = (
    mode: 'school' | 'personal',
    password: string,
    replies: Record<string, unknown>,
    local: Record<string, string> = {},
    loginOffered = true,
  ) => ({
    mode,
    password,
    loginOffered,
    readLocal: (key: string) => local[key] ?? null,
    call: <T,>(name: string): Promise<T> => {
      const reply = replies[name];
      // eslint-disable-next-line @typescript-eslint/prefer-promise-reject-errors -- a refusal that is no Error
      return reply instanceof Error || reply === 'reject' ? Promise.reject(reply) : Promise.resolve(reply as T);
    },
  });
  it.each<[string, ReturnType<typeof deps>, string | null]>([
    ['empty', deps('school', '', {}, { lastLoginIdentifier: 'kim' }), '비밀번호를 입력해 주세요.'],
    ['school, right', deps('school', 'pw', { Login: { success: true } }, { lastLoginIdentifier: 'kim' }), null],
    ['school, wrong: nothing shown', deps('school', 'pw', { Login: { success: false } }, { loginPhone: '010' }), '비밀번호가 올바르지 않습니다.'],
    ['school, nobody', deps('school', 'pw', {}), '로그인 계정 정보를 찾을 수 없습니다. 다시 로그인해 주세요.'],
    ['school, no Login', deps('school', 'pw', {}, { lastLoginIdentifier: 'kim' }, false), '앱 인증 기능을 사용할 수 없습니다. 다시 로그인해 주세요.'],
    ['personal, right', deps('personal', 'pw', { GetPersonalProfile: { email: 'a@b.kr' }, VerifyPersonalLocalLogin: true }), null],
    ['personal, wrong', deps('personal', 'pw', { GetPersonalProfile: { email: 'a@b.kr' }, VerifyPersonalLocalLogin: false }), '비밀번호가 올바르지 않습니다.'],
    ['failure without text', deps('school', 'pw', { Login: new Error('') }, { lastLoginIdentifier: 'kim' }), '검증 중 오류 발생'],
    ['failure with text', deps('school', 'pw', { Login: new Error('서버 오류') }, { lastLoginIdentifier: 'kim' }), '서버 오류'],
    ['refused', deps('school', 'pw', { Login: 'reject' }, { lastLoginIdentifier: 'kim' }), '비밀번호 검증에 실패했습니다.'],
  ])('%s', async (_, input, problem) => {
    expect(await checkActivityPassword(input)).toBe(problem);
  });
});
