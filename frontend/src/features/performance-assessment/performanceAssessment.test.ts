import { createServer, type IncomingMessage, type Server } from 'node:http';
import type { AddressInfo } from 'node:net';
import { afterEach, describe, expect, it } from 'vitest';
import type { Student } from '../behavior-opinion/behaviorOpinion.ts';
import {
  appendSelected, assignmentBody, gradedScores, gradingPrompt, initialPlan, newPublishMemory, parseEvalRecords,
  parseGradingAnswer, parsePerfPlans, planAfterUpload, planFromSample, publishAssessment, PublishError, publishErrorText, recordDefaults, recordPeriods, recordPlan,
  recordSubjects, sampleAnswer, searchSamples, studentCell, tabOfPage, typedScores, uploadToast, withAutogradeResult,
  withPlanStored, worksheetFileName, worksheetText, type PerfPlan,
} from './performanceAssessment.ts';
import type { PlanDraft } from './planParser.ts';
import { DEFAULT_PERIODS, DEFAULT_SUBJECTS, PERF, SAMPLE_ANSWER_EVEN, SAMPLE_ANSWER_ODD, SAMPLE_PLANS } from './texts.ts';

const student = (id: string, number: number, name: string): Student => ({ id, number, name, grade: 3, classNum: 2 });
const CLASS = [student('s1', 1, '김하늘'), student('s2', 2, '이바다'), student('s3', 3, '박가람')];

describe('the grading answer', () => {
  it.each([
    ['[점수] <92> [피드백] <근거가 충분함.>', { ok: true, score: 92, feedback: '근거가 충분함.' }],
    ['[점수] 85\n[피드백] 핵심어를 모두 포함함.', { ok: true, score: 85, feedback: '핵심어를 모두 포함함.' }],
    ['[점수]<0>[피드백]<내용이 없음.>', { ok: true, score: 0, feedback: '내용이 없음.' }],
    ['[점수] 100 요약이 정확함.', { ok: true, score: 100, feedback: '100 요약이 정확함.' }],
    ['[점수] <77>\n잘 정리함.', { ok: true, score: 77, feedback: '<77>\n잘 정리함.' }],
  ])('reads %j', (answer, outcome) => {
    expect(parseGradingAnswer(answer)).toEqual(outcome);
  });

  it.each([
    ['요약이 정확하고 맞춤법도 좋음.', PERF.noScoreInAnswer],
    ['[피드백] <근거가 충분함.>', PERF.noScoreInAnswer],
    ['[점수] <없음> [피드백] <판단 불가.>', PERF.noScoreInAnswer],
    ['점수: 85 [피드백] 좋음', PERF.noScoreInAnswer],
    ['[점수] <150> [피드백] <아주 좋음.>', PERF.scoreOutOfRange(150)],
    ['[점수] 1000', PERF.scoreOutOfRange(1000)],
  ])('grades nothing for %j', (answer, error) => {
    expect(parseGradingAnswer(answer)).toEqual({ ok: false, error });
  });
});

describe('the grading prompt', () => {
  const plan = { title: '요약하기', questions: '글을 요약하시오.', criteria: '1. 주제 (50%)\n2. 맞춤법 (50%)' };

  it('puts the plan, the criterion line of the mode and the quoted answer in order', () => {
    const prompt = gradingPrompt({ plan, mode: 'custom', criterion: '생태계, 오염', answer: '생태계를 지키자.' });
    const lines = prompt.split('\n');
    expect(lines[0]).toMatch(/^당신은 학생들의 수행평가를/);
    expect(lines.slice(2, 10)).toEqual([
      '[수행평가 정보]',
      '- 평가명: 요약하기',
      '- 문항: 글을 요약하시오.',
      '- 평가 및 채점기준:',
      '1. 주제 (50%)',
      '2. 맞춤법 (50%)',
      '[사용자 지정 채점기준]: 생태계, 오염',
      '',
    ]);
    expect(prompt).toContain('[학생의 답변]\n"생태계를 지키자."\n\n[요구사항]');
    expect(prompt).toContain('[점수] <점수 숫자만 (예: 85)>\n[피드백] <피드백 내용>\n\n[채점 결과]:');
    expect(prompt.endsWith('[채점 결과]:')).toBe(true);
  });

  it('names the free instruction in the prompt mode', () => {
    const prompt = gradingPrompt({ plan, mode: 'prompt', criterion: '맞춤법을 보라', answer: 'x' });
    expect(prompt).toContain('\n[AI 프롬프트 기준]: 맞춤법을 보라\n');
    expect(prompt).not.toContain('[사용자 지정 채점기준]');
  });
});

describe('an upload', () => {
  const draft = (fields: Partial<PlanDraft>): PlanDraft => ({
    subject: '', title: '', evalDate: '', questions: '', criteria: '', items: [], ...fields,
  });

  it.each([
    ['everything recognised', draft({ subject: '과학', title: '실험 보고서', evalDate: '2026-06-20', questions: 'Q', criteria: '1. A', items: ['A'] }),
      { subject: '과학', title: '실험 보고서', evalDate: '2026-06-20', questions: 'Q', criteria: '1. A', items: ['A'] }],
    ['nothing recognised keeps the plan but clears the date', draft({}),
      { ...initialPlan(), evalDate: '' }],
    ['only a title', draft({ title: '발표' }), { ...initialPlan(), title: '발표' }],
  ])('fills the plan: %s', (_, found, expected) => {
    expect(planAfterUpload({ ...initialPlan(), evalDate: '2025-01-01' }, found)).toEqual(expected);
  });

  it.each([
    ['2026-06-20', 1, '계획서 분석 완료 — 수행평가 실시일: 2026-06-20'],
    ['2026-06-20', 2, '계획서 분석 완료 — 수행평가 실시일: 2026-06-20 · 2개 평가 인식(아래에서 과목별 선택)'],
    ['', 1, '계획서 분석 완료. (평가일은 자동으로 찾지 못해 직접 입력해 주세요)'],
    ['', 3, '계획서 분석 완료 · 3개 평가 인식(아래에서 과목별 선택). (평가일은 자동으로 찾지 못해 직접 입력해 주세요)'],
  ])('toasts for date %j and %i assessments', (date, count, text) => {
    expect(uploadToast(date, count)).toBe(text);
  });

  it.each([
    ['', [1, 3], 'b\nd'],
    ['기존', [3, 0], '기존\na\nd'],
    ['기존', [], '기존'],
  ])('appends the selected lines of the document to %j', (text, picked, expected) => {
    expect(appendSelected(text, ['a', 'b', 'c', 'd'], new Set(picked))).toBe(expected);
  });
});

describe('stored plans in the records tab', () => {
  const plan = (subject: string, evalDate: string, title = '평가'): PerfPlan => ({
    id: `${subject}-${evalDate}`, subject, title, evalDate, criteria: '', questions: '', createdAt: '',
  });
  const plans = [plan('국어', '2026-06-20', '요약'), plan('국어', '', '발표'), plan('과학', '2026-07-01'), plan('국어', '2026-06-20', '중복')];

  it('offers the subjects and dates of the plans, or the defaults', () => {
    expect(recordSubjects(plans)).toEqual(['국어', '과학']);
    expect(recordPeriods(plans, '국어')).toEqual(['2026-06-20']);
    expect(recordSubjects([])).toEqual([...DEFAULT_SUBJECTS]);
    expect(recordSubjects([])).toHaveLength(15);
    expect(recordPeriods([], '국어')).toEqual([...DEFAULT_PERIODS]);
    expect(recordPeriods(plans, '수학')).toHaveLength(6);
  });

  it.each([
    ['국어', '2026-06-20', '요약'],
    ['국어', '1학기 중간', '요약'],
    ['과학', '', '평가'],
    ['수학', '', undefined],
  ])('shows the plan of %s for period %j', (subject, period, title) => {
    expect(recordPlan(plans, subject, period)?.title).toBe(title);
  });

  it.each([
    ['국어', { name: '요약', period: '2026-06-20' }],
    ['과학', { name: '평가', period: '2026-07-01' }],
    ['수학', null],
  ])('names the records of %s after its first stored plan', (subject, expected) => {
    expect(recordDefaults(plans, subject)).toEqual(expected);
  });

  it('reads stored plans and evaluations, skipping entries without an id', () => {
    expect(parsePerfPlans('[{"id":"p1","subject":"국어","title":"t","eval_date":"6월 20일","criteria":"c","questions":"q","created_at":"2026-06-01T09:00:00Z"},{"title":"x"}]'))
      .toEqual([{ id: 'p1', subject: '국어', title: 't', evalDate: '6월 20일', criteria: 'c', questions: 'q', createdAt: '2026-06-01T09:00:00Z' }]);
    expect(parsePerfPlans(null)).toEqual([]);
    expect(parseEvalRecords([{ id: 'e1', student_id: 's9', subject: '국어', evaluation_type: '요약', score: 90, grade: '', period: '', feedback: 'f', created_at: 'x' }, 'junk']))
      .toEqual([{ id: 'e1', studentId: 's9', subject: '국어', evaluationType: '요약', score: 90, grade: '', period: '', feedback: 'f', createdAt: 'x' }]);
  });

  it('names a student of the roster by number, another as of another class', () => {
    expect(studentCell('s2', CLASS)).toBe('2번 이바다');
    expect(studentCell('gone', CLASS)).toBe('(다른 학급)');
  });
});

describe('scores to save', () => {
  it('keeps the students with a typed score; a score that is not a number is 0', () => {
    expect(typedScores(CLASS, { s1: '95', s2: '  ', s3: 'abc' }, { s1: '잘함', s2: '보통' })).toEqual([
      { studentId: 's1', score: 95, feedback: '잘함' },
      { studentId: 's3', score: 0, feedback: '' },
    ]);
    expect(typedScores(CLASS, {}, {})).toEqual([]);
  });

  it('keeps the graded students with a score', () => {
    expect(gradedScores(CLASS, {
      s1: { answer: 'a', score: '88', feedback: '좋음', graded: true },
      s2: { answer: 'a', score: '', feedback: '', graded: true },
      s3: { answer: 'a', score: '70', feedback: '', graded: false },
    })).toEqual([{ studentId: 's1', score: 88, feedback: '좋음' }]);
  });

  it('starts each answer from the sample of the number\'s parity', () => {
    expect([1, 2, 3, 10].map(sampleAnswer)).toEqual([SAMPLE_ANSWER_ODD, SAMPLE_ANSWER_EVEN, SAMPLE_ANSWER_ODD, SAMPLE_ANSWER_EVEN]);
  });
});

describe('local storage read by the other screens', () => {
  const at = '2026-06-01T09:00:00.000Z';

  it('keeps one plan per subject, replacing the subject\'s earlier one', () => {
    const first = withPlanStored(null, initialPlan(), at);
    const second = withPlanStored(first, { ...initialPlan(), title: '두 번째' }, at);
    const third = withPlanStored(second, { ...initialPlan(), subject: '과학' }, at);
    expect(JSON.parse(third)).toEqual({
      국어: { ...initialPlan(), title: '두 번째', at },
      과학: { ...initialPlan(), subject: '과학', at },
    });
    expect(Object.keys(JSON.parse(withPlanStored('not json', initialPlan(), at)) as object)).toEqual(['국어']);
  });

  it('keeps one grading result per student', () => {
    const result = { subject: '국어', title: '요약', score: 92, feedback: '좋음', criteria: '1. A', items: ['A'], at };
    const text = withAutogradeResult(withAutogradeResult('[]', 's1', { ...result, score: 50 }), 's1', result);
    expect(JSON.parse(withAutogradeResult(text, 's2', result))).toEqual({ s1: result, s2: result });
  });
});

describe('sample plans and the worksheet', () => {
  it.each([
    ['', 4],
    ['중학교', 2],
    ['수학', 1],
    ['인터뷰', 1],
    ['물리', 0],
  ])('search %j finds %i', (query, count) => {
    expect(searchSamples(SAMPLE_PLANS, query)).toHaveLength(count);
  });

  it('takes a sample as the plan with items from its criteria and no date', () => {
    const sample = SAMPLE_PLANS[1];
    if (sample === undefined) throw new Error('no sample');
    const plan = planFromSample(sample);
    expect(plan).toMatchObject({ subject: '영어', evalDate: '', items: ['내용 전달력 (40점)', '어휘 및 영어 문법의 정확성 (40점)', '분량 준수 (20점)'] });
  });

  it('writes the worksheet', () => {
    const plan = initialPlan();
    expect(worksheetFileName(plan)).toBe('글을 읽고 요약하기 수행평가_수행평가지.txt');
    expect(worksheetText(plan).split('\n').slice(0, 8)).toEqual([
      '[수행평가지]', '', '과목: 국어', '평가명: 글을 읽고 요약하기 수행평가', '', `문항: ${plan.questions}`, '', '[채점기준]',
    ]);
  });

  it.each([
    ['a plan', initialPlan(), '글을 읽고 요약하기 수행평가', `[과목] 국어\n[문항] ${initialPlan().questions}\n[평가 항목]\n1. 주제 파악 능력 (40%)\n2. 문장의 자연스러운 연결 (30%)\n3. 띄어쓰기 및 맞춤법 (30%)`, initialPlan().questions],
    ['an empty plan', { subject: '', title: '', evalDate: '', criteria: '', questions: '', items: [] }, '수행평가', '[과목] \n[문항] \n[평가 항목]', '서술하시오.'],
  ])('describes %s for the student web site', (_, plan, title, description, prompt) => {
    const body = assignmentBody(plan);
    expect(body).toMatchObject({ title, description, activity_type: 'assessment', files: [] });
    expect(JSON.parse(body.questions_json)).toEqual([{ id: 'q1', type: 'long', page: 1, prompt, points: 100 }]);
  });
});

it.each([
  ['performance-plan', 'plan'],
  ['performance-plan-records', 'records'],
  ['performance-plan-deploy', 'deploy'],
])('page %s opens the tab %s', (page, tab) => {
  expect(tabOfPage(page)).toBe(tab);
});

// A stand-in for the student web site on the loopback interface: each request answered by the next
// scripted status, every request recorded.
describe('publishing on the student web site', () => {
  let server: Server | null = null;

  afterEach(async () => {
    await new Promise<void>((done) => {
      if (server === null) done();
      else server.close(() => { done(); });
    });
    server = null;
  });

  async function site(statuses: { create?: number[]; publish?: number[] }) {
    const seen: { method: string; path: string; body: string; auth: string }[] = [];
    const create = [...(statuses.create ?? [])];
    const publish = [...(statuses.publish ?? [])];
    let next = 1;
    server = createServer((req: IncomingMessage, res) => {
      let body = '';
      req.on('data', (chunk: Buffer) => { body += chunk.toString('utf8'); });
      req.on('end', () => {
        seen.push({ method: req.method ?? '', path: req.url ?? '', body, auth: req.headers.authorization ?? '' });
        const isCreate = req.url === '/api/assignments';
        const status = (isCreate ? create.shift() : publish.shift()) ?? 200;
        res.writeHead(status, { 'Content-Type': 'application/json' });
        res.end(isCreate && status < 300 ? JSON.stringify({ id: `a-${String(next++)}` }) : '{}');
      });
    });
    await new Promise<void>((ready) => server?.listen(0, '127.0.0.1', ready));
    const { port } = server.address() as AddressInfo;
    const send = (path: string, init?: RequestInit) =>
      fetch(`http://127.0.0.1:${String(port)}${path}`, { ...init, headers: { Authorization: 'Bearer t', 'Content-Type': 'application/json' } });
    return { seen, send };
  }

  it('creates the assessment, publishes it and never sends the same plan twice', async () => {
    const { seen, send } = await site({});
    const memory = newPublishMemory();
    await expect(publishAssessment(send, initialPlan(), memory)).resolves.toBe('published');
    await expect(publishAssessment(send, initialPlan(), memory)).resolves.toBe('already');
    expect(seen.map((request) => `${request.method} ${request.path}`)).toEqual(['POST /api/assignments', 'POST /api/assignments/a-1/publish']);
    expect(JSON.parse(seen[0]?.body ?? '')).toEqual(assignmentBody(initialPlan()));
    expect(JSON.parse(seen[1]?.body ?? '')).toEqual({ publish: true });
    // A changed plan is another assessment.
    await expect(publishAssessment(send, { ...initialPlan(), title: '다른 평가' }, memory)).resolves.toBe('published');
    expect(seen).toHaveLength(4);
  });

  it.each([
    ['a refused sign-in at creation', { create: [401] }, PERF.publishUnauthorized, 1],
    ['a failed creation', { create: [500] }, PERF.publishDraftFailed, 1],
    ['a refused sign-in at publishing', { publish: [401] }, PERF.publishUnauthorized, 2],
    ['a failed publish', { publish: [503] }, PERF.publishPublishFailed, 2],
  ])('reports %s', async (_, statuses, message, requests) => {
    const { seen, send } = await site(statuses);
    await expect(publishAssessment(send, initialPlan(), newPublishMemory())).rejects.toThrow(message);
    expect(seen).toHaveLength(requests);
  });

  it('publishes the draft of a failed publish on the next try instead of creating another', async () => {
    const { seen, send } = await site({ publish: [502] });
    const memory = newPublishMemory();
    await expect(publishAssessment(send, initialPlan(), memory)).rejects.toThrow(PERF.publishPublishFailed);
    await expect(publishAssessment(send, initialPlan(), memory)).resolves.toBe('published');
    expect(seen.map((request) => request.path)).toEqual(['/api/assignments', '/api/assignments/a-1/publish', '/api/assignments/a-1/publish']);
  });
});

it.each([
  [new PublishError(PERF.publishUnauthorized), PERF.publishUnauthorized],
  [new TypeError('Failed to fetch'), PERF.publishFailed],
  ['x', PERF.publishFailed],
])('shows a publishing failure in Korean: %s', (error, text) => {
  expect(publishErrorText(error)).toBe(text);
});
