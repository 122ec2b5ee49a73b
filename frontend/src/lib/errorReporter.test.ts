import { describe, expect, it } from 'vitest';
import {
  buildReport,
  djb2Hex,
  fingerprint,
  rejectionError,
  SAME_ERROR_QUIET_MS,
  throttle,
  type ReportLog,
} from './errorReporter.ts';

describe('fingerprint', () => {
  it.each([
    ['uncaught', 'boom', '7f6ec84d'],
    ['uncaught', 'boom' + 'x'.repeat(400), fingerprint('uncaught', 'boom' + 'x'.repeat(296))],
  ] as const)('%s + %s', (kind, message, expected) => {
    expect(fingerprint(kind, message)).toBe(expected);
  });

  it('stays a signed 32-bit hash over long Korean text', () => {
    expect(djb2Hex('한'.repeat(10_000))).toMatch(/^[0-9a-f]{1,8}$/);
  });
});

describe('throttle', () => {
  const now = 1_800_000_000_000;

  it('sends a burst of the same error once', () => {
    let log: ReportLog = {};
    let sent = 0;
    for (let i = 0; i < 10; i += 1) {
      const decision = throttle(log, 'abc', now + i, sent);
      if (decision.send) {
        log = decision.log;
        sent += 1;
      }
    }
    expect(sent).toBe(1);
  });

  it('sends five of six different errors in one page load', () => {
    let log: ReportLog = {};
    let sent = 0;
    for (const print of ['a', 'b', 'c', 'd', 'e', 'f']) {
      const decision = throttle(log, print, now, sent);
      if (decision.send) {
        log = decision.log;
        sent += 1;
      }
    }
    expect(sent).toBe(5);
  });

  it('reports the same error again after 24 hours and forgets old entries', () => {
    const decision = throttle({ abc: now - SAME_ERROR_QUIET_MS, old: now - SAME_ERROR_QUIET_MS - 1, new: now - 5 }, 'abc', now, 0);
    expect(decision).toEqual({ send: true, log: { abc: now, new: now - 5 } });
  });
});

describe('buildReport', () => {
  const context = {
    appVersion: 'v1.0.23',
    logs: 'x'.repeat(20_000) + 'END',
    schoolCode: 'S123',
    userAgent: 'UA',
    language: 'ko-KR',
    platform: 'Linux x86_64',
  };

  it('builds the body the admin web expects', () => {
    const report = buildReport({ kind: 'uncaught', message: 'boom', stack: 'at f (a.js:1)' }, context);
    expect(report).toMatchObject({
      report_type: 'bug',
      title: '[자동오류] boom',
      message: '자동 수집된 오류 보고입니다 (uncaught).\n\nboom\n\n--- 스택 ---\nat f (a.js:1)',
      category: 'auto-error',
      page: '',
      school_code: 'S123',
      app_version: 'v1.0.23',
    });
    expect(report.device_info.logs).toHaveLength(15_000);
    expect(report.device_info.logs.endsWith('END')).toBe(true);
    expect(report.device_info.screenshot).toBe('');
  });

  it('cuts the title and the message', () => {
    const report = buildReport({ kind: 'uncaught', message: '가'.repeat(7000), stack: '' }, context);
    expect(report.title).toHaveLength(160);
    expect(report.message).toHaveLength(6000);
  });
});

describe('rejectionError', () => {
  it.each([
    ['an Error', new Error('실패'), '실패'],
    ['a text', '문자열 이유', '문자열 이유'],
    ['an object with a message', { message: '객체 메시지' }, '객체 메시지'],
    ['nothing', undefined, '알 수 없는 Promise 오류'],
    ['a long text', 'a'.repeat(900), 'a'.repeat(500)],
  ])('%s', (_, reason, message) => {
    expect(rejectionError(reason)).toMatchObject({ kind: 'unhandledrejection', message });
  });
});
