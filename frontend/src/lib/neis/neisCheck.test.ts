import { describe, expect, it } from 'vitest';
import { checkNeisText, countNeisBytes, neisGuideLines, neisLimitPrompt, neisMaxBytes, schoolLevelOf } from './neisCheck.ts';

describe('countNeisBytes', () => {
  it.each([
    ['', 0], ['가', 3], ['가나다', 9], ['abc', 3], ['가\n나', 7], ['가\r\n나', 8], ['😀', 3],
  ])('%j counts %i', (text, bytes) => {
    expect(countNeisBytes(text)).toBe(bytes);
  });
});

describe('limits', () => {
  it.each([
    ['behavior', '중', 900], ['behavior', '고', 900], ['behavior', '초', 1500], ['behavior', null, 1500],
    ['freesem', '고', 3000], ['volunteer', null, 150], ['unknown', '중', 1500],
  ] as const)('%s at %s allows %i bytes', (type, level, max) => {
    expect(neisMaxBytes(type, level)).toBe(max);
  });

  it.each([
    ['서울 가온초등학교', '초'], ['가온중학교', '중'], ['가온여자중학', '중'], ['가온고등학교', '고'], ['가온고교', '고'], ['교육청', null],
  ])('%s is level %s', (name, level) => {
    expect(schoolLevelOf(name)).toBe(level);
  });

  it('guide lines start with the limit line and end with the common cautions', () => {
    expect(neisGuideLines('behavior', '중')[0]).toBe('행동특성 및 종합의견: 최대 900바이트(한글 약 300자).');
    expect(neisGuideLines('behavior', '초')[0]).toBe('행동특성 및 종합의견: 초등학교는 글자수 제한 없음(권장 간결).');
    expect(neisGuideLines('behavior', null)[1]).toBe('입력 주체: 학급담임교사');
    expect(neisGuideLines('nothing', null)).toHaveLength(5);
    expect(neisLimitPrompt('behavior', '고').split('\n')[1]).toBe('- 최대 900바이트(한글 약 300자) 이내로 작성할 것.');
  });
});

describe('checkNeisText', () => {
  it.each([
    ['토익 점수가 높음.', 'lang_exam', ['토익']],
    ['toeic 900점을 받음.', 'lang_exam', ['toeic']],
    ['서울대학교 탐방에 참여함.', 'specific_univ', ['서울대학교']],
    ['서울대에 진학을 희망함.', 'specific_univ', ['서울대']],
    ['목표는 고려대.', 'specific_univ', ['고려대']],
    ['꿈은 연세대', 'specific_univ', ['연세대']],
    ['어머니와 상담함. 어머니가 도움.', 'parent_info', ['어머니']],
  ])('%s reports %s', (text, key, matches) => {
    const found = checkNeisText('behavior', text, null).forbidden.find((finding) => finding.key === key);
    expect(found?.matches).toEqual(matches);
  });

  it.each(['고려대상이 되는 활동을 정리함.', '고려대상자 명단을 정리함.'])(
    'leaves %s alone',
    (text) => {
      expect(checkNeisText('behavior', text, null).forbidden).toEqual([]);
    },
  );

  it.each([
    ['behavior', '성실합니다. 책임감이 강함.', ['성실합니다.']],
    ['attendance', '성실합니다. 책임감이 강함.', []],
    ['behavior', '수업에 참여했다\n발표를 잘함', ['수업에 참여했다']],
    ['subject', '가나다라마바사아자차카타파하가나다라마바사아자차카타파하 입니다.', ['가나다라마바사아자차카타파하가나다라마바사아자차카타파하 입…']],
  ])('%s ending rule on %j', (type, text, violations) => {
    expect(checkNeisText(type, text, null).endingViolations).toEqual(violations);
  });

  it.each([
    ['가'.repeat(150), '권장 분량(200자 이상)보다 짧습니다.'],
    ['', ''],
    ['가'.repeat(300), ''],
    ['가'.repeat(501), '권장 분량(500자)을 넘었습니다.'],
  ])('recommendation note for %#', (text, note) => {
    expect(checkNeisText('behavior', text, null).recommendNote).toBe(note);
  });

  it('reports bytes over and under the limit', () => {
    const check = checkNeisText('behavior', '가'.repeat(301), '중');
    expect(check).toMatchObject({ bytes: 903, maxBytes: 900, overLimit: 3, remainingBytes: -3, charCount: 301 });
  });
});
