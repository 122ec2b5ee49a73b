import { describe, expect, it } from 'vitest';
import type { Student } from '../behavior-opinion/behaviorOpinion.ts';
import {
  allResultsText, appendLines, chooseSentences, cleanGeneratedText, customSubjectsKey, draftPrompt, filterStandards,
  generateSubjectSentence, gradeBandFor, gradingSentences, joinSubjects, nextWithText, parseGradingResults,
  parseStandards, planFor, positionLabel, resultTexts, resultsToSave, runSubjectBatch, sentencesUnsaved, standardsKey,
  startingSubjectFilter, strategyOf, subjectListFor, templateLines, type Status, type StudentText,
} from './subjectLearning.ts';
import { SUBJECT, VARIATION_STRATEGIES } from './texts.ts';

const student = (id: string, number: number, name: string): Student => ({ id, number, name, grade: 3, classNum: 2 });
const kim = student('s1', 1, '김하늘');
const lee = student('s2', 2, '이바다');
const park = student('s3', 3, '박가람');

describe('subjectListFor', () => {
  it.each([
    ['마로중학교', 2, '정보', 15],
    ['마로중등학교', 1, '한문', 15],
    ['마로고등학교', 1, '한국사', 13],
    ['마로고교', 3, '진로와 직업', 13],
    ['마로초등학교', 1, '바른 생활', 8],
    ['마로초등학교', 2, '안전한 생활', 8],
    ['마로초등학교', 3, '영어', 11],
    ['마로초등학교', 4, '도덕', 11],
    ['마로초등학교', 5, '실과', 12],
    ['', 6, '실과', 12],
    ['', 0, '실과', 12],
  ])('%s grade %d lists %s among %d subjects', (school, grade, member, size) => {
    const list = subjectListFor(school, grade);
    expect(list).toContain(member);
    expect(list).toHaveLength(size);
    expect(list[0]).toBe('국어');
    expect(list.at(-1)).toBe('기타');
  });

  it('a middle school named also 고등 is a middle school; lower grades have no 영어', () => {
    expect(subjectListFor('중학고등', 1)).toContain('역사');
    expect(subjectListFor('마로초등학교', 2)).not.toContain('영어');
  });

  it('joins the teacher subjects without repeats', () => {
    expect(joinSubjects(['국어', '수학'], ['수학', '코딩', '코딩'])).toEqual(['국어', '수학', '코딩']);
  });
});

describe('storage keys and stored texts', () => {
  it.each([
    ['마로초등학교', 3, 'subject_learning_custom_마로초등학교_3'],
    ['', 0, 'subject_learning_custom_default_all'],
  ])('custom subjects of %s grade %d', (school, grade, key) => {
    expect(customSubjectsKey(school, grade)).toBe(key);
  });

  it('standards per school, grade, class and subject', () => {
    expect(standardsKey('마로초등학교', 3, 2, '국어')).toBe('subject_learning_standards_마로초등학교_3_2_국어');
    expect(standardsKey('', 0, 0, '')).toBe('subject_learning_standards_default_0_0_none');
  });

  it('reads templates and results, an empty template as one empty line', () => {
    expect(templateLines('[]')).toEqual(['']);
    expect(templateLines('["가","나"]')).toEqual(['가', '나']);
    expect(templateLines('not json')).toEqual(['']);
    expect(resultTexts('{"s1":"가","s2":3}')).toEqual({ s1: '가' });
    expect(resultTexts('[]')).toEqual({});
  });

  it('saves only students with a text, never an error placeholder', () => {
    const texts: Record<string, StudentText> = {
      s1: { text: '성실히 참여함.', status: 'done' },
      s2: { text: '[생성 오류: 시간 초과]', status: 'error' },
      s3: { text: '  ', status: 'idle' },
    };
    expect(resultsToSave(texts)).toEqual({ s1: '성실히 참여함.' });
    expect(resultsToSave({ s2: { text: '[생성 오류: 시간 초과]', status: 'error' } })).toBeNull();
  });
});

describe('the standards dialog', () => {
  it.each([
    ['마로초등학교', 1, '초등학교'],
    ['Maro 초등학교', 2, '초등학교'],
    ['마로고등학교', 1, '고등학교'],
    ['마로고교', 1, '고등학교'],
    ['마로중학교', 1, '중학교'],
    ['마로학교', 4, '초등학교'],
    ['마로학교', 2, ''],
    ['', 0, ''],
  ])('%s grade %d asks for the band "%s"', (school, grade, band) => {
    expect(gradeBandFor(school, grade)).toBe(band);
  });

  it('starts at the same subject, then a near one, then the first', () => {
    expect(startingSubjectFilter('기술·가정', ['국어', '기술가정'])).toBe('기술가정');
    expect(startingSubjectFilter('과학', ['국어', '과학탐구'])).toBe('과학탐구');
    expect(startingSubjectFilter('사회탐구', ['국어', '사회'])).toBe('사회');
    expect(startingSubjectFilter('미술', ['국어', '수학'])).toBe('국어');
    expect(startingSubjectFilter('미술', [])).toBe('');
  });

  it('filters by subject and by content, code or area ignoring case', () => {
    const standards = parseStandards([
      { achievement_code: '4국01-01', subject: '국어', area_name: '듣기·말하기', content: '대화를 나눈다.' },
      { achievement_code: '9국03-01', subject: '국어', area_name: '쓰기', content: '글을 쓴다.' },
      { achievement_code: '4영01-01', subject: '영어', area_name: 'Listening', content: '낱말을 듣는다.' },
      { nothing: true },
    ]);
    expect(standards).toHaveLength(3);
    expect(filterStandards(standards, '국어', '').map((s) => s.code)).toEqual(['4국01-01', '9국03-01']);
    expect(filterStandards(standards, '', '9국').map((s) => s.code)).toEqual(['9국03-01']);
    expect(filterStandards(standards, '', 'listen').map((s) => s.code)).toEqual(['4영01-01']);
    expect(filterStandards(standards, '국어', '대화').map((s) => s.code)).toEqual(['4국01-01']);
  });
});

describe('cleanGeneratedText', () => {
  it.each([
    ['a marker with a colon and a quoted paragraph', '[평어 본문]: "수업에 적극적으로 참여함."', '수업에 적극적으로 참여함.'],
    ['the long marker with a full-width colon', '설명입니다.\n[평어 본문 (본문 텍스트만 출력, 설명 없이)]：\n발표를 잘함.', '발표를 잘함.'],
    ['blanks inside the marker', '[ 평어  본문 ] 탐구가 돋보임.', '탐구가 돋보임.'],
    ['the final version marker', '초안: 엉망\n[최종 완성본]\n꼼꼼하게 기록함.', '꼼꼼하게 기록함.'],
    ['the final text marker', '[최종 평어]: “협력하는 자세가 인상적임.”', '협력하는 자세가 인상적임.'],
    ['the correction marker', '[수정본]\n문제 해결 능력이 뛰어남.', '문제 해결 능력이 뛰어남.'],
    ['numbering and enumerations', '1. 수업에 참여함.\n2. 첫째, 발표를 잘함.', '수업에 참여함. 발표를 잘함.'],
    ['headings, check bullets, short bullets and bold labels', '## 결과\n**평어**\n- 짧은 글머리\n✅ 확인됨\n수업 태도가 바름.', '수업 태도가 바름.'],
    ['a long bullet line is kept, bold removed', '- 모둠 활동에서 친구들의 의견을 경청하고 자신의 생각을 **조리 있게** 표현하는 모습이 돋보임.', '- 모둠 활동에서 친구들의 의견을 경청하고 자신의 생각을 조리 있게 표현하는 모습이 돋보임.'],
    ['runs of white space', '  가나다   라마.\n\n바사.  ', '가나다 라마. 바사.'],
    ['nothing left gives the trimmed answer', '  ## 제목  ', '## 제목'],
  ])('%s', (_, answer, cleaned) => {
    expect(cleanGeneratedText(answer)).toBe(cleaned);
  });

  it('the first marker in the fixed order wins', () => {
    expect(cleanGeneratedText('[수정] 가짜\n[평어 본문]: 진짜 본문임.')).toBe('진짜 본문임.');
  });
});

describe('choosing and prompting', () => {
  it('three base sentences give two or three, two give both', () => {
    for (const roll of [0, 0.3, 0.6, 0.99]) {
      const chosen = chooseSentences(['가', '나', '다'], () => roll);
      expect(chosen.length).toBe(roll < 0.5 ? 2 : 3);
      expect(new Set(chosen).size).toBe(chosen.length);
    }
    expect(chooseSentences(['가', ' ', '나'])).toEqual(['가', '나']);
  });

  it('the fifth student uses the first strategy again; positions alternate labels', () => {
    expect(strategyOf(4)).toBe(VARIATION_STRATEGIES[0]);
    expect(strategyOf(3)).toBe(VARIATION_STRATEGIES[3]);
    expect([0, 1, 2].map(positionLabel)).toEqual([SUBJECT.strategyOdd, SUBJECT.strategyEven, SUBJECT.strategyOdd]);
  });

  it('the earlier-texts block holds the last three texts cut to 80 characters', () => {
    const long = '가'.repeat(100);
    const prompt = draftPrompt({
      subject: '국어', standards: ['[4국01-01] 대화를 나눈다.', ' '], chosen: ['가', '나'], strategy: strategyOf(1),
      earlier: ['첫째 글', '둘째 글', '셋째 글', long], plan: { title: '독서 발표', evalDate: '2026-04-01', criteria: '내용 이해' },
    });
    expect(prompt).not.toContain('(4)');
    expect(prompt).not.toContain('첫째 글');
    expect(prompt).toContain(`(3) ${'가'.repeat(80)}…`);
    expect(prompt).toContain('[성취기준 (교사 입력, 참고용)]\n1. [4국01-01] 대화를 나눈다.\n\n※ 위 성취기준');
    expect(prompt).toContain('- 평가명: 독서 발표\n- 평가일: 2026-04-01\n- 평가 기준:\n내용 이해');
    expect(prompt).toContain('[교과목]: 국어');
    expect(prompt).toContain('[기본 문장 (교사 입력)]:\n가 나');
    expect(prompt).toContain(`이번 학생의 변형 관점: [${VARIATION_STRATEGIES[1] ?? ''}]`);
    expect(prompt).toContain('최대 1500바이트');
    expect(prompt.endsWith('[평어 본문 (본문 텍스트만 출력, 설명 없이)]:')).toBe(true);
  });

  it('reads a plan only for its subject', () => {
    const store = JSON.stringify({ 국어: { title: '독서 발표', evalDate: '', criteria: ['내용', { name: '태도' }] } });
    expect(planFor(store, '국어')).toEqual({ title: '독서 발표', evalDate: '', criteria: '내용\n태도' });
    expect(planFor(store, '수학')).toBeNull();
    expect(planFor('broken', '국어')).toBeNull();
  });
});

describe('generating', () => {
  it('drafts, proof-reads and repairs one student, reporting the refining step', async () => {
    const prompts: string[] = [];
    const statuses: Status[] = [];
    const result = await generateSubjectSentence({
      model: 'qwen2.5:1.5b', subject: '국어', standards: [], sentences: ['발표를 잘함.'], number: 1, name: '김하늘',
      position: 0, earlier: [], plan: null, shouldStop: () => false,
      onStatus: (status) => { statuses.push(status); },
      generate: (prompt) => {
        prompts.push(prompt);
        return Promise.resolve(prompts.length === 1 ? '[평어 본문]: 자신의 생각을 또렷하게 발표함.' : '자신의 생각을 또렷하게 발표함.');
      },
    });
    expect(result.text).toBe('자신의 생각을 또렷하게 발표함.');
    expect(statuses).toEqual(['refining']);
    expect(prompts).toHaveLength(2);
    expect(prompts[1]).toContain('[교정 전 원본 문장]:\n자신의 생각을 또렷하게 발표함.');
  });

  it('a batch goes on after a failed student and shows later students the texts made so far', async () => {
    const seen: string[][] = [];
    const shown: Record<string, StudentText> = {};
    const warnings: string[] = [];
    const started = await runSubjectBatch([kim, lee, park], {
      generateOne: (who, _, earlier) => {
        seen.push([...earlier]);
        if (who.id === 's2') return Promise.reject(new Error('시간 초과'));
        return Promise.resolve({
          text: `${who.name} 글임.`,
          metrics: { ...emptyMetricsFor(), damaged: who.id === 's3', retentionRatio: 0.8 },
        });
      },
      setText: (who, entry) => { shown[who.id] = entry; },
      shouldStop: () => false,
      progress: () => undefined,
      warn: (message) => { warnings.push(message); },
    });
    expect(started).toBe(3);
    expect(seen).toEqual([[], ['김하늘 글임.'], ['김하늘 글임.']]);
    expect(shown.s2).toEqual({ text: '[생성 오류: 시간 초과]', status: 'error' });
    expect(shown.s3).toEqual({ text: '박가람 글임.', status: 'done' });
    expect(warnings).toEqual(['3번 세특: 자동 봉합으로 내용 20% 축소 — 근거 누락 검토 권장']);
  });

  it('cancelling starts no further student', async () => {
    let stop = false;
    const started = await runSubjectBatch([kim, lee], {
      generateOne: () => {
        stop = true;
        return Promise.resolve({ text: '글임.', metrics: emptyMetricsFor() });
      },
      setText: () => undefined,
      shouldStop: () => stop,
      progress: () => undefined,
      warn: () => undefined,
    });
    expect(started).toBe(1);
  });
});

describe('grading import and copying', () => {
  it('builds sentences from the subject grading items, without repeats or trailing weights', () => {
    const results = parseGradingResults({
      s1: { subject: '국어', title: '독서 발표', score: 90, items: ['내용 이해 (40%)', '표현력(30)'] },
      s2: { subject: '국어', title: '독서 발표', score: 80, items: ['내용 이해 (40%)', { name: '태도' }] },
      s3: { subject: '수학', title: '계산', items: [] },
    });
    expect(gradingSentences(results, '국어')).toEqual([
      '독서 발표 수행평가에서 내용 이해 영역을 충실히 수행함',
      '독서 발표 수행평가에서 표현력 영역을 충실히 수행함',
      '독서 발표 수행평가에서 태도 영역을 충실히 수행함',
    ]);
    expect(gradingSentences(results, '수학')).toEqual(['계산 수행평가에 성실히 참여하여 우수한 성취를 보임']);
    expect(gradingSentences(results, '과학')).toBeNull();
    expect(appendLines(['가', ' ', '나'], ['나', '다'])).toEqual(['가', '나', '다']);
  });

  it('copies every text in roster order and walks to the next student with one', () => {
    const texts: Record<string, StudentText> = { s1: { text: '가함.', status: 'done' }, s3: { text: '다함.', status: 'done' } };
    expect(allResultsText([kim, lee, park], texts)).toBe(`[1번 김하늘]\n가함.\n\n${'─'.repeat(16)}\n\n[3번 박가람]\n다함.`);
    expect(nextWithText([kim, lee, park], texts, 1)).toBe(2);
    expect(nextWithText([kim, lee, park], texts, 3)).toBe(-1);
  });
});

function emptyMetricsFor() {
  return {
    sentencesBefore: 0, sentencesAfter: 0, droppedForeign: 0, droppedForbidden: 0, droppedNominalize: 0,
    droppedByteLimit: 0, hardTruncatedBytes: 0, endingsRewritten: 0, charsBefore: 0, charsAfter: 0,
    damaged: false, retentionRatio: 1,
  };
}

describe('base sentences not saved yet', () => {
  it.each([
    ['as stored', ['가', '나'], '["가","나"]', false],
    ['all blank (never saved over the template)', ['', ' '], '["가"]', false],
    ['a line typed', ['가', '나', '다'], '["가","나"]', true],
    ['a line changed', ['가', '라'], '["가","나"]', true],
    ['typed into an empty template', ['가'], '[]', true],
  ])('%s → %s', (_, lines, stored, expected) => {
    expect(sentencesUnsaved(lines, stored)).toBe(expected);
  });
});
