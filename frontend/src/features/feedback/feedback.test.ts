import { describe, expect, it } from 'vitest';
import {
  buildReportBody, EMPTY_FORM, infoLine, limitAttachments, listEmail, minePath, parseMine, reportDrafted, sendReport, statusClass,
  statusLabel, typeLabel, type Fetch,
} from './feedback.ts';

const context = {
  userName: '김교사',
  schoolName: '마로초',
  schoolCode: 'S1',
  mode: 'school' as const,
  appVersion: 'v1.0.23',
  userAgent: 'UA',
  language: 'ko-KR',
  platform: 'Linux',
};

describe('limitAttachments', () => {
  it('drops a huge screenshot and keeps the last 20,000 characters of the logs', () => {
    const logs = `${'a'.repeat(5)}${'b'.repeat(20_000)}`;
    expect(limitAttachments({ screenshot: 'x'.repeat(1_500_001), logs })).toEqual({
      screenshot: '',
      logs: 'b'.repeat(20_000),
    });
    expect(limitAttachments({ screenshot: 'data:image/jpeg;base64,AA', logs: 'l\n' })).toEqual({
      screenshot: 'data:image/jpeg;base64,AA',
      logs: 'l\n',
    });
    expect(limitAttachments(null)).toEqual({ screenshot: '', logs: '' });
  });
});

describe('buildReportBody', () => {
  it('carries the form, the context and the attachments under the admin web names', () => {
    const body = buildReportBody(
      { type: 'idea', page: ' 학생관리 ', category: '저장', title: ' 제목 ', message: '내용', email: 'a@b.kr' },
      context,
      { screenshot: 's', logs: 'l' },
    );
    expect(body).toEqual({
      report_type: 'idea',
      title: '제목',
      message: '내용',
      category: '저장',
      page: '학생관리',
      contact_email: 'a@b.kr',
      contact_name: '김교사',
      school_name: '마로초',
      school_code: 'S1',
      user_mode: 'school',
      app_version: 'v1.0.23',
      device_info: { userAgent: 'UA', language: 'ko-KR', platform: 'Linux', screenshot: 's', logs: 'l' },
    });
  });
});

describe('sendReport', () => {
  const body = buildReportBody({ ...EMPTY_FORM, title: 't', message: 'm' }, context, { screenshot: 's', logs: 'l' });
  const script = (...answers: (Response | Error)[]) => {
    const sent: unknown[] = [];
    const fetchFn: Fetch = (url, init) => {
      expect(url).toBe('http://admin/api/feedback');
      sent.push(JSON.parse(typeof init.body === 'string' ? init.body : ''));
      const answer = answers.shift();
      return answer instanceof Error || answer === undefined ? Promise.reject(answer ?? new Error('none')) : Promise.resolve(answer);
    };
    return { sent, fetchFn };
  };
  it('sends once on success', async () => {
    const { sent, fetchFn } = script(new Response('{}', { status: 201 }));
    await sendReport(fetchFn, 'http://admin', body);
    expect(sent).toHaveLength(1);
  });
  it('tries again without screenshot and logs when no answer came', async () => {
    const { sent, fetchFn } = script(new TypeError('Failed to fetch'), new Response('{}', { status: 200 }));
    await sendReport(fetchFn, 'http://admin', body);
    expect(sent).toHaveLength(2);
    expect(sent[1]).toMatchObject({ title: 't', device_info: { screenshot: '', logs: '' } });
  });
  it.each([
    [new Response('{"error":"제목이 너무 깁니다"}', { status: 400 }), '제목이 너무 깁니다'],
    [new Response('oops', { status: 500 }), '접수에 실패했습니다.'],
  ])('a refusal shows its text or the general one', async (answer, text) => {
    const { fetchFn } = script(answer);
    await expect(sendReport(fetchFn, 'http://admin', body)).rejects.toThrow(text);
  });
});

describe('list helpers', () => {
  it.each([
    ['김교사', 'school', '마로초', 'v1', '김교사 · 마로초 · v1'],
    ['', 'school', '', '', '사용자 · 학교 · 버전 확인 중'],
    ['박', 'personal', '마로초', 'v1', '박 · 개인용 · v1'],
  ] as const)('info line %j %s', (name, mode, school, version, line) => {
    expect(infoLine(name, mode, school, version)).toBe(line);
  });
  it.each([
    ['acc@b.kr', 'typed@b.kr', 'acc@b.kr'],
    ['', ' typed@b.kr ', 'typed@b.kr'],
    ['  ', '', ''],
  ])('list e-mail %j / %j', (account, typed, email) => {
    expect(listEmail(account, typed)).toBe(email);
  });
  it('asks for five reports of a page', () => {
    expect(minePath('a+b@c.kr', 2)).toBe('/api/feedback/mine?email=a%2Bb%40c.kr&page=2&page_size=5');
  });
  it('reads the page of reports', () => {
    const page = parseMine({
      rows: [{ id: 7, report_type: 'bug', title: 'T', status: 'resolved', admin_note: '고쳤습니다', created_at: 'c' }, 'x'],
      total: 6,
      total_pages: 2,
      page: 1,
    });
    expect(page.total).toBe(6);
    expect(page.totalPages).toBe(2);
    expect(page.rows).toHaveLength(1);
    expect(page.rows[0]).toMatchObject({ id: '7', title: 'T', admin_note: '고쳤습니다', updated_at: '' });
    expect(parseMine(null)).toEqual({ rows: [], total: 0, totalPages: 1, page: 1 });
  });
  it.each([
    ['new', '접수됨', 'status-new'],
    ['reviewing', '검토중', 'status-reviewing'],
    ['resolved', '처리완료', 'status-resolved'],
    ['closed', '종료', 'status-closed'],
    ['weird', 'weird', 'status-closed'],
  ])('status %s', (status, label, cls) => {
    expect(statusLabel(status)).toBe(label);
    expect(statusClass(status)).toBe(cls);
  });
  it.each([
    ['bug', '기능 오류'],
    ['feedback', '사용자 의견'],
    ['idea', '개선 제안'],
    ['other', 'other'],
  ])('type %s', (type, label) => {
    expect(typeLabel(type)).toBe(label);
  });
});

describe('an unsent report', () => {
  it.each([
    ['the empty form', {}, false],
    ['only the reply address', { email: 'a@b.kr' }, false],
    ['blanks in the message', { message: '  \n' }, false],
    ['a title', { title: '오류' }, true],
    ['a message', { message: '화면이 멈춥니다' }, true],
    ['the page field', { page: '출결' }, true],
    ['another type', { type: 'idea' as const }, true],
  ])('%s → %s', (_, change, expected) => {
    expect(reportDrafted({ ...EMPTY_FORM, ...change })).toBe(expected);
  });
});
