import { describe, expect, it, vi } from 'vitest';
import {
  buildEvents, countSchoolDays, dayFieldChange, eventDays, eventDocs, isSchoolDay, kindLook,
  monthTabs, offCampusDaysOf, parseRows, planRegistration, registrationDay, schoolDaysInSpan, schoolYearOf, spanLabel,
  stageRemarks, type AttendanceRow, type Student,
} from './attendance.ts';

const kim: Student = { id: 's1', number: 1, name: '김하늘', grade: 3, classNum: 2 };
const lee: Student = { id: 's2', number: 2, name: '이바다', grade: 3, classNum: 2 };

let nextId = 0;
function row(studentId: string, date: string, kind = '질병결석', remark = '', extra: Partial<AttendanceRow> = {}): AttendanceRow {
  nextId += 1;
  return { id: `r${String(nextId)}`, studentId, date, kind, remark, countedDays: 1, hasApp: false, hasReport: false, hasAbsReport: false, ...extra };
}

describe('school days', () => {
  it.each([
    ['a Friday to the Monday after', '2026-05-08', '2026-05-11', ['2026-05-08', '2026-05-11']],
    ['a Friday to Tuesday over a weekend', '2026-04-10', '2026-04-14', ['2026-04-10', '2026-04-13', '2026-04-14']],
    ['a weekend alone', '2026-05-09', '2026-05-10', []],
    ['a span over Tuesday 2026-05-05', '2026-05-04', '2026-05-06', ['2026-05-04', '2026-05-06']],
    ['the first school day after the holiday of 2 March', '2026-03-02', '2026-03-03', ['2026-03-03']],
    ['a last day before the first', '2026-05-08', '2026-05-07', []],
    ['a span over the turn of the year', '2026-12-31', '2027-01-04', ['2026-12-31', '2027-01-01', '2027-01-04']],
    ['a day that does not exist', '2026-02-30', '2026-03-03', []],
  ])('%s', (_name, first, last, days) => {
    expect(schoolDaysInSpan(first, last)).toEqual(days);
    expect(countSchoolDays(first, last)).toBe(days.length);
  });

  it('knows weekdays and the listed holidays', () => {
    expect(isSchoolDay('2026-12-25')).toBe(false);
    expect(isSchoolDay('2026-12-24')).toBe(true);
    expect(isSchoolDay('2026-06-06')).toBe(false);
    expect(isSchoolDay('not a day')).toBe(false);
  });
});

describe('months of the school year', () => {
  it('runs the tabs from March to February of the next year', () => {
    const tabs = monthTabs(2026);
    expect(tabs.map((tab) => tab.label)).toEqual(['3월', '4월', '5월', '6월', '7월', '8월', '9월', '10월', '11월', '12월', '1월', '2월']);
    expect(tabs[0]?.month).toBe('2026-03');
    expect(tabs[10]?.month).toBe('2027-01');
    expect(tabs[11]?.month).toBe('2027-02');
  });

  it.each([['2026-03', 2026], ['2026-12', 2026], ['2027-01', 2026], ['2027-02', 2026]])('%s belongs to %i', (month, year) => {
    expect(schoolYearOf(month)).toBe(year);
  });

  it('starts a registration today in the current month, else on the month\'s first day', () => {
    const now = new Date(2026, 4, 13, 9, 0);
    expect(registrationDay('2026-05', now)).toBe('2026-05-13');
    expect(registrationDay('2026-04', now)).toBe('2026-04-01');
  });
});

describe('events', () => {
  it('joins rows of one kind and reason with no school day between them', () => {
    const rows = [
      row('s1', '2026-04-13', '질병결석', '감기'),
      row('s1', '2026-04-10', '질병결석', '감기'), // Friday before: continues over the weekend
      row('s1', '2026-04-15', '질병결석', '감기'), // Tuesday 14th is a school day: a new event
      row('s1', '2026-04-16', '기타결석', '감기'), // another kind
      row('s1', '2026-04-17', '기타결석', '장례'), // another reason
      row('s1', '2026-05-04', '미인정결석'), // Monday, Tuesday 5 May a holiday, Wednesday
      row('s1', '2026-05-06', '미인정결석'),
    ];
    const april = buildEvents([kim], rows, '2026-04');
    expect(april).toHaveLength(1);
    expect(april[0]?.events.map((event) => [event.kind, event.first, event.last, event.count])).toEqual([
      ['질병결석', '2026-04-10', '2026-04-13', 2],
      ['질병결석', '2026-04-15', '2026-04-15', 1],
      ['기타결석', '2026-04-16', '2026-04-16', 1],
      ['기타결석', '2026-04-17', '2026-04-17', 1],
    ]);
    const may = buildEvents([kim], rows, '2026-05');
    expect(may[0]?.events.map((event) => [event.first, event.last, event.count])).toEqual([['2026-05-04', '2026-05-06', 2]]);
  });

  it('splits Monday and Wednesday when Tuesday is a school day', () => {
    const rows = [row('s1', '2026-04-13', '미인정결석'), row('s1', '2026-04-15', '미인정결석')];
    expect(buildEvents([kim], rows, '2026-04')[0]?.events).toHaveLength(2);
  });

  it('shows an event of the previous month that reaches into this one whole', () => {
    const rows = [row('s1', '2026-04-29'), row('s1', '2026-04-30'), row('s1', '2026-05-01')];
    const may = buildEvents([kim], rows, '2026-05');
    expect(may[0]?.events.map((event) => [spanLabel(event), event.count])).toEqual([['2026-04-29 ~ 2026-05-01', 3]]);
  });

  it('treats off-campus rows without a reason as having the kind as reason, and counts them over the year', () => {
    const rows = [
      row('s2', '2026-04-13', '교외체험학습', ''),
      row('s2', '2026-04-14', '교외체험학습', '교외체험학습'),
      row('s2', '2026-03-20', '교외체험학습', '가족 여행'),
      row('s1', '2026-03-20', '질병결석'),
    ];
    const april = buildEvents([lee, kim], rows, '2026-04');
    expect(april.map((entry) => entry.student.id)).toEqual(['s2']);
    expect(april[0]?.events).toHaveLength(1);
    expect(april[0]?.events[0]?.reason).toBe('교외체험학습');
    expect(april[0]?.offCampusDays).toBe(3);
    expect(offCampusDaysOf('s2', rows)).toBe(3);
    expect(buildEvents([lee, kim], rows, '2026-03').map((entry) => entry.student.number)).toEqual([1, 2]);
  });

  it('adds the shares of a split day and ticks a paper any row has', () => {
    const share = 2.5 / 3;
    const rows = [row('s1', '2026-04-13', '질병결석', '', { countedDays: share, hasAbsReport: true }), row('s1', '2026-04-14', '질병결석', '', { countedDays: share }), row('s1', '2026-04-15', '질병결석', '', { countedDays: share })];
    const event = buildEvents([kim], rows, '2026-04')[0]?.events[0];
    expect(event && eventDays(event)).toBe(2.5);
    expect(event && eventDocs(event)).toEqual({ app: false, report: false, absReport: true });
  });
});

describe('fields and forms', () => {
  it.each([
    ['2.5', 3, { kind: 'save', days: 2.5 }],
    ['3', 3, { kind: 'none' }],
    ['0', 3, { kind: 'save', days: 0 }],
    ['-1', 3, { kind: 'restore' }],
    ['abc', 3, { kind: 'restore' }],
    ['', 3, { kind: 'restore' }],
  ])('the day field "%s" over %i', (typed, current, change) => {
    expect(dayFieldChange(typed, current)).toEqual(change);
  });

  it.each([
    ['', '2026-04-10', '2026-04-14', { kind: 'error', message: '학생을 선택해주세요.' }],
    ['s1', '2026-04-14', '2026-04-10', { kind: 'error', message: '종료일이 시작일보다 빠를 수 없습니다.' }],
    ['s1', '2026-04-11', '2026-04-12', { kind: 'weekend' }],
    ['s1', '2026-04-10', '2026-04-14', { kind: 'days', dates: ['2026-04-10', '2026-04-13', '2026-04-14'] }],
  ])('plans a registration of "%s" from %s to %s', (student, first, last, plan) => {
    expect(planRegistration(student, first, last)).toEqual(plan);
  });

  it.each([
    ['질병결석', 'red', 'stethoscope'], ['병결', 'red', 'stethoscope'], ['교외체험학습', 'indigo', 'car'],
    ['기타▲', 'amber', 'document'], ['출석인정△', 'green', 'graduation-cap'], ['미인정♥', 'pink', 'cross'], ['조퇴', 'grey', 'calendar'],
  ])('gives %s a %s badge', (kind, tone, icon) => {
    expect(kindLook(kind).tone).toBe(tone);
    expect(kindLook(kind).icon).toContain(icon);
  });
});

describe('reading the core', () => {
  it('reads rows with their defaults', () => {
    expect(parseRows('[{"id":"a","student_id":"s1","date":"2026-04-13","absence_type":"질병결석","has_app":true},{"date":"x"}]')).toEqual([
      { id: 'a', studentId: 's1', date: '2026-04-13', kind: '질병결석', remark: '', countedDays: 1, hasApp: true, hasReport: false, hasAbsReport: false },
    ]);
    expect(parseRows(null)).toEqual([]);
  });
});

describe('staging the remarks', () => {
  it('stages every student in turn with the school year', async () => {
    const stage = vi.fn(() => Promise.resolve('개근'));
    expect(await stageRemarks([kim, lee], 2026, stage)).toEqual({ kind: 'done', count: 2 });
    expect(stage.mock.calls).toEqual([['s1', 2026], ['s2', 2026]]);
  });

  it('reports no students and the first failure', async () => {
    expect(await stageRemarks([], 2026, vi.fn())).toEqual({ kind: 'none' });
    const failing = vi.fn(() => Promise.reject(new Error('local db not initialized')));
    expect(await stageRemarks([kim, lee], 2026, failing)).toEqual({ kind: 'failed', message: 'local db not initialized' });
    expect(failing).toHaveBeenCalledTimes(1);
    expect(await stageRemarks([kim], 2026, () => Promise.reject(new Error('')))).toEqual({ kind: 'failed', message: '출결 특기사항 생성 실패' });
  });
});
