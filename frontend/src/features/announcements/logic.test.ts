import { describe, expect, it } from 'vitest';
import {
  addSeen,
  announcementsUrl,
  decideOpen,
  levelOf,
  manualDownloadUrl,
  parseAnnouncements,
  parseSeen,
  softNoticeFromStatus,
  SOFT_NOTICE_ID,
  type Announcement,
  type OpenState,
} from './logic.ts';

function item(id: number, extra: Partial<Announcement> = {}): Announcement {
  return { id, level: 'info', category: '', title: `공지 ${String(id)}`, body: '', pinned: false, created_at: '', updated_at: '', ...extra };
}

const fresh: OpenState = { seen: [], dontShow: false, dontShowMaxId: 0, softSeenVersion: '' };

describe('decideOpen', () => {
  it('does not open when every id was seen, however often it is loaded', () => {
    const list = [item(3), item(7)];
    for (let i = 0; i < 3; i += 1) expect(decideOpen(list, { ...fresh, seen: [3, 7] }).open).toBe(false);
  });

  it.each([
    ['a new id below the remembered maximum', [item(3), item(7), item(5)], false, false],
    ['a new id above it', [item(3), item(7), item(8)], true, true],
  ])('after 다시 보지 않기 with 3 and 7: %s', (_what, list, open, clear) => {
    expect(decideOpen(list, { ...fresh, seen: [3, 7], dontShow: true, dontShowMaxId: 7 })).toEqual({ open, clearDontShow: clear });
  });

  it('opens for an unseen id without the flag', () => {
    expect(decideOpen([item(1)], fresh).open).toBe(true);
  });

  it('opens for an update notice of a version not yet closed, and not again once closed', () => {
    const soft = item(SOFT_NOTICE_ID, { softVersion: 'v1.0.24' });
    const seen = { ...fresh, seen: [SOFT_NOTICE_ID], dontShow: true, dontShowMaxId: 9 };
    expect(decideOpen([soft], seen).open).toBe(true);
    expect(decideOpen([soft], { ...seen, softSeenVersion: 'v1.0.24' }).open).toBe(false);
  });
});

describe('seen list', () => {
  it('keeps only the last 500 ids, each once', () => {
    const many = Array.from({ length: 600 }, (_, i) => i);
    const kept = addSeen(many, [5, 1000]);
    expect(kept).toHaveLength(500);
    expect(kept.at(-1)).toBe(1000);
    expect(kept.at(-2)).toBe(5);
    expect(kept.filter((id) => id === 5)).toHaveLength(1);
  });

  it.each([
    [null, []],
    ['not json', []],
    ['[1,"2",3.5,null]', [1, 3.5]],
    ['{"a":1}', []],
  ])('reads %s', (raw, ids) => {
    expect(parseSeen(raw)).toEqual(ids);
  });
});

describe('update notice', () => {
  const status = {
    server_version: ' 1.0.24 ',
    time: '2026-12-01T09:00:00Z',
    client_action: { 'personal-app': { mode: 'soft-notify', message: '새 버전이 나왔습니다.' } },
  };

  it('becomes the synthetic announcement', () => {
    expect(softNoticeFromStatus(status, 'now')).toEqual({
      id: -1001,
      level: 'info',
      category: '업데이트',
      title: '새 버전 안내',
      body: '새 버전이 나왔습니다.',
      pinned: false,
      created_at: '2026-12-01T09:00:00Z',
      updated_at: '2026-12-01T09:00:00Z',
      softVersion: '1.0.24',
    });
  });

  it.each([
    [{ ...status, client_action: { 'personal-app': { mode: 'force-update', message: 'x' } } }],
    [{ ...status, client_action: { 'personal-app': { mode: 'soft-notify', message: '  ' } } }],
    [{ ...status, client_action: { pellarine: { mode: 'soft-notify', message: 'x' } } }],
    [{}],
  ])('is absent for %j', (value) => {
    expect(softNoticeFromStatus(value, 'now')).toBeNull();
  });

  it.each([
    ['1.0.24', 'https://u.example/api/update/teacher/files/marovinta-teacher-setup-v1.0.24.exe'],
    ['v1.0.24', 'https://u.example/api/update/teacher/files/marovinta-teacher-setup-v1.0.24.exe'],
    ['', 'https://u.example/api/update/teacher/download'],
    ['../../x', 'https://u.example/api/update/teacher/download'],
    ['1.0.24?a=b', 'https://u.example/api/update/teacher/download'],
  ])('manual download for %j', (version, url) => {
    expect(manualDownloadUrl('https://u.example', version)).toBe(url);
  });
});

describe('reading', () => {
  it('keeps entries with a numeric id and reads missing texts as empty', () => {
    const list = parseAnnouncements({
      announcements: [{ id: 3, level: 'critical', title: '<b>점검</b>', body: '1\n2', pinned: true }, { id: '4' }, null],
    });
    expect(list).toHaveLength(1);
    expect(list[0]).toMatchObject({ id: 3, title: '<b>점검</b>', body: '1\n2', pinned: true, category: '' });
    expect(parseAnnouncements({})).toEqual([]);
  });

  it.each([
    ['info', '안내'],
    ['warning', '주의'],
    ['critical', '중요'],
    ['odd', '안내'],
  ])('level %s shows %s', (level, badge) => {
    expect(levelOf(level).badge).toBe(badge);
  });

  it('adds the school code as a query', () => {
    expect(announcementsUrl('https://a.example', '')).toBe('https://a.example/api/announcements/active');
    expect(announcementsUrl('https://a.example', 'S 1&2')).toBe('https://a.example/api/announcements/active?school_code=S%201%262');
  });
});
