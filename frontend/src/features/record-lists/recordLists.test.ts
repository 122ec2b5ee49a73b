import { describe, expect, it } from 'vitest';
import {
  activityImportRows, activityLine, base64OfDataUrl, eventChip, fieldsToSave, formatRecordItem, importFailure,
  importMessage, isXlsxName, parsePreview, parseRecordItems, parseRoles, roleLine, scheduleImportRows, trimSpace,
  volunteerImportRows,
} from './recordLists.ts';

describe('formatRecordItem', () => {
  it.each([
    ['award', '교내 과학탐구대회', '금상', '', '2026.05.10.', '교내 과학탐구대회(금상, 2026.05.10.)'],
    ['award', '표창', ' ', '', '', '표창'],
    ['cert', '워드프로세서', '', '대한상공회의소', '', '워드프로세서(대한상공회의소)'],
    ['reading', '어린왕자', '생텍쥐페리', '1학기', '', '어린왕자(생텍쥐페리)'],
    ['reading', '어린왕자', '', '1학기', '', '어린왕자'],
    ['volunteer', '환경정화', '4시간', '구청', '2026.04.01.', '환경정화 4시간 (구청)'],
    ['volunteer', '환경정화', '', '구청', '', '환경정화 (구청)'],
    ['volunteer', '\u3000환경정화\u00a0', '4시간', '', '', '환경정화 4시간'],
    ['award', '  ', '금상', '', '', ''],
  ])('%s %s → %s', (itemType, f1, f2, f3, f4, line) => {
    expect(formatRecordItem({ itemType, f1, f2, f3, f4 })).toBe(line);
  });

  it('trims the Unicode white space NEIS exports carry', () => {
    expect(trimSpace('\u00a0 가 \u3000')).toBe('가');
  });
});

describe('reading answers', () => {
  it('keeps items with ids and fields as texts', () => {
    expect(parseRecordItems([{ id: 'a', item_type: 'award', f1: '상', f2: 3 }, { f1: 'no id' }, 'x'])).toEqual([
      { id: 'a', itemType: 'award', f1: '상', f2: '', f3: '', f4: '' },
    ]);
    expect(parseRecordItems(null)).toEqual([]);
  });

  it('reads roles only from a list', () => {
    expect(parseRoles({ role_name: '반장' })).toEqual([]);
    expect(parseRoles('[{"id":"r","role_name":"반장","scope":"학급"}]')[0]?.roleName).toBe('반장');
  });

  it('needs a non-blank first field to save, and always sends four', () => {
    expect(fieldsToSave([' ', '금상'])).toBeNull();
    expect(fieldsToSave(['상'])).toEqual(['상', '', '', '']);
  });
});

describe('role, activity and event lines', () => {
  it.each([
    [{ scope: '전교', roleName: '부회장', startDate: '2026.03.01.', endDate: '2026.08.18.' }, '전교 부회장(2026.03.01.-2026.08.18.)'],
    [{ scope: '전교', roleName: '학생자치회 부회장', startDate: '2026.03.01.', endDate: '' }, '전교 학생자치회 부회장'],
    [{ scope: '전체', roleName: ' 반장 ', startDate: '', endDate: '' }, '학급 반장'],
    [{ scope: '학년', roleName: ' ', startDate: '', endDate: '' }, ''],
  ])('%o → %s', (role, line) => {
    expect(roleLine({ id: 'r', ...role })).toBe(line);
  });

  it('writes activities and events with their optional parts', () => {
    const base = { id: 'a', source: '', detail: '', activityDate: '' };
    expect(activityLine({ ...base, title: '체육대회' })).toBe('체육대회');
    expect(activityLine({ ...base, title: '학급 회의', activityDate: '2026.04.10.', detail: '사회 맡음' })).toBe('학급 회의 (2026.04.10.) — 사회 맡음');
    expect(eventChip({ id: 'e', name: '입학식', eventDate: '2026.03.02.', category: '', grade: 0 })).toBe('입학식 (2026.03.02.)');
    expect(eventChip({ id: 'e', name: '축제', eventDate: '', category: '', grade: 0 })).toBe('축제');
  });
});

describe('imports', () => {
  const preview = parsePreview({
    rows: [
      { number: 17, name: '김민수', date: '2026-4-1', place: '구청', content: '환경정화', hours: '4', student_id: 's17', matched: true, title: '회의', detail: '' },
      { number: 0, name: '김민수', content: '교실 청소', student_id: '', matched: false },
      { number: 5, name: '이서연', content: '급식', student_id: 's5', matched: false },
    ],
    matched: 1,
    unmatched: 2,
    error: '',
  });

  it('reads the preview and sends only matched rows with a student', () => {
    expect(preview?.matched).toBe(1);
    expect(volunteerImportRows(preview?.rows ?? [])).toEqual([
      { student_id: 's17', content: '환경정화', hours: '4', place: '구청', date: '2026-4-1' },
    ]);
    expect(activityImportRows(preview?.rows ?? [])).toEqual([{ student_id: 's17', activity_date: '2026-4-1', title: '회의', detail: '' }]);
    expect(parsePreview(null)).toBeNull();
    expect(parsePreview('{"error":"헤더 행을 찾지 못했습니다"}')?.error).toBe('헤더 행을 찾지 못했습니다');
  });

  it('sends an empty list when every row is unmatched', () => {
    expect(volunteerImportRows([{ student_id: '', matched: false }])).toEqual([]);
  });

  it('turns every schedule row into an event of grade 0', () => {
    expect(scheduleImportRows([{ name: '입학식', date: '2026-03-02' }, { name: '축제' }])).toEqual([
      { name: '입학식', date: '2026-03-02', category: '', grade: 0 },
      { name: '축제', date: '', category: '', grade: 0 },
    ]);
  });

  it.each([
    [{ inserted: 3, skipped: 1, message: '3건 추가, 1건 건너뜀' }, false, '3건 추가, 1건 건너뜀'],
    [{ inserted: 3, skipped: 0 }, true, '행사 3건 등록, 0건 건너뜀'],
    [null, false, '가져오기 완료'],
  ])('reports %o', (answer, schedule, text) => {
    expect(importMessage(answer, '가져오기 완료', schedule)).toBe(text);
  });

  it('shows the import’s own failure text', () => {
    expect(importFailure({ inserted: 0, skipped: 0, message: 'JSON 파싱 실패: x' })).toBe('JSON 파싱 실패: x');
    expect(importFailure({ inserted: 0, skipped: 0, message: '0건 추가, 0건 건너뜀' })).toBeNull();
  });

  it('takes the Base64 after the comma and only .xlsx files', () => {
    expect(base64OfDataUrl('data:application/vnd.openxmlformats-officedocument.spreadsheetml.sheet;base64,UEsD')).toBe('UEsD');
    expect(isXlsxName('봉사.XLSX')).toBe(true);
    expect(isXlsxName('봉사.xls')).toBe(false);
  });
});
