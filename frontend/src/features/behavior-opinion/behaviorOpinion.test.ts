import { describe, expect, it, vi } from 'vitest';
import {
  generationErrorMessage, opinionPrompt, parseHistories, parseOpinions, parseStudents, runBatch, studentData, subjectTextsOf,
  type BatchDeps, type Student,
} from './behaviorOpinion.ts';
import { OPINION } from './texts.ts';

const kim: Student = { id: 's1', number: 1, name: '김민수', grade: 3, classNum: 2 };
const lee: Student = { id: 's2', number: 2, name: '이서연', grade: 3, classNum: 2 };
const park: Student = { id: 's3', number: 3, name: '박지호', grade: 3, classNum: 2 };

describe('reading the core', () => {
  it('reads students, opinions and histories newest first', () => {
    expect(parseStudents('[{"id":"s1","number":1,"name":"김민수","grade":3,"class_num":2},{"name":"x"}]')).toEqual([kim]);
    expect(parseOpinions([{ student_id: 's1', content: '성실함.' }])).toEqual({ s1: '성실함.' });
    expect(parseHistories([
      { id: 'a', content: 'old', created_at: '2026-01-01T00:00:00Z' },
      { id: 'b', content: 'new', created_at: '2026-03-01T00:00:00Z' },
    ]).map((entry) => entry.id)).toEqual(['b', 'a']);
    expect(parseStudents('not json')).toEqual([]);
  });

  it('takes subject texts of one student', () => {
    const results = '[{"subject":"국어","results_json":"{\\"s1\\":\\"발표가 뛰어남.\\"}"},{"subject":"수학","results_json":"{}"}]';
    expect(subjectTextsOf(results, 's1')).toEqual([{ subject: '국어', text: '발표가 뛰어남.' }]);
  });
});

describe('the prompt', () => {
  it('lists the student data in its sections', () => {
    const data = studentData(kim, {
      counseling: [
        { date: '2026-03-02T00:00:00Z', type: '[생활] 교우관계', content: '친구를 도움' },
        { date: '2026-03-05T00:00:00Z', type: '', content: '진로 상담' },
      ],
      evaluations: [
        { studentId: 's1', subject: '과학', evaluationType: '수행', score: 90, feedback: '탐구가 꼼꼼함' },
        { studentId: 's2', subject: '과학', evaluationType: '수행', score: 70, feedback: '' },
      ],
      subjects: [],
    });
    expect(data.split('\n')).toEqual([
      '[1번 김민수 학생]',
      '- 상담 기록: 2026-03-05 [일반] 내용: 진로 상담',
      '- 생활 기록 (행동특성 영역 최우선 반영 요망): 2026-03-02 [교우관계] 내용: 친구를 도움',
      '- 평가 기록 (종합의견 영역 최우선 반영 요망): [수행] 과학 90점 - 탐구가 꼼꼼함',
      '- 교과학습발달상황 (종합의견 영역 참고): 없음',
      '',
    ]);
    expect(opinionPrompt('중', data)).toContain('- 최대 900바이트(한글 약 300자) 이내로 작성할 것.\n- 공인');
  });

  it.each([
    ['dial tcp: connection refused', '서버 연결 중입니다. 잠시 후에 다시 시도해 주세요.'],
    ['HTTP 500', '서버 연결 중입니다. 잠시 후에 다시 시도해 주세요.'],
    ['모델이 없습니다', '생성 중 오류 발생: 모델이 없습니다'],
    // The server answered, it only lacks the route: not a connection problem.
    ['AI 서버 HTTP 404', OPINION.missingRoute],
    ['Ollama 연결 오류 (404): model "x" not found', OPINION.missingRoute],
  ])('error %j', (message, shown) => {
    expect(generationErrorMessage(message)).toBe(shown);
  });
});

function deps(answers: (string | Error)[], over: Partial<BatchDeps> = {}) {
  const saved: [string, string][] = [];
  const kept: [string, string][] = [];
  const all: BatchDeps = {
    level: null,
    model: 'qwen2.5:7b',
    generate: vi.fn(() => {
      const next = answers.shift() ?? '';
      return next instanceof Error ? Promise.reject(next) : Promise.resolve(next);
    }),
    factsOf: () => Promise.resolve({ counseling: [], evaluations: [], subjects: [] }),
    keepHistory: (student, text) => { kept.push([student.id, text]); return Promise.resolve(); },
    save: (student, text) => { saved.push([student.id, text]); return Promise.resolve(); },
    current: () => '이전 의견임. ',
    shouldStop: () => false,
    progress: () => undefined,
    warn: () => undefined,
    ...over,
  };
  return { all, saved, kept };
}

describe('runBatch', () => {
  it('ends the run at the failing student and keeps what was done', async () => {
    const { all, saved, kept } = deps(['성실하게 참여함.', new Error('모델 오류'), '착함.']);
    const outcome = await runBatch([kim, lee, park], all);
    expect(outcome).toEqual({ kind: 'failed', message: '생성 중 오류 발생: 모델 오류' });
    expect(saved).toEqual([['s1', '성실하게 참여함.']]);
    expect(kept).toEqual([['s1', '이전 의견임.'], ['s2', '이전 의견임.']]);
  });

  it('saves the running student after a cancel and starts no other', async () => {
    let stop = false;
    const { all, saved } = deps([], {
      generate: () => { stop = true; return Promise.resolve('수업에 성실히 참여합니다.'); },
      shouldStop: () => stop,
    });
    expect(await runBatch([kim, lee], all)).toEqual({ kind: 'cancelled' });
    expect(saved).toEqual([['s1', '수업에 성실히 참여함.']]);
  });

  it('treats the failure of a call stopped by the cancel as the cancel', async () => {
    let stop = false;
    const { all, saved } = deps([], {
      generate: () => { stop = true; return Promise.reject(new Error('AI 생성이 취소되었습니다.')); },
      shouldStop: () => stop,
    });
    expect(await runBatch([kim, lee], all)).toEqual({ kind: 'cancelled' });
    expect(saved).toEqual([]);
  });

  it('drafts everyone and warns about remaining issues', async () => {
    const warn = vi.fn();
    const { all, saved } = deps(['토익 점수가 높음. 친절함.', '토익 점수가 높음. 친절함.', '토익 점수가 높음. 친절함.', '배려심이 깊음.'], { warn });
    expect(await runBatch([kim, lee], all)).toEqual({ kind: 'done' });
    expect(saved).toEqual([['s1', '친절함.'], ['s2', '배려심이 깊음.']]);
    expect(warn).toHaveBeenCalledWith(expect.stringContaining('김민수: 자동 봉합으로 내용'));
  });
});
