import { describe, expect, it } from 'vitest';
import { emptyMetrics, type RepairMetrics } from '../../lib/neis/repair.ts';
import {
  adoptBatch, adoptSingle, citationMap, citedRowsLine, draftStudent, emptinessTone, emptyRow, evidencePrompt,
  evidenceSummary, lossLine, offeredStandards, peerTexts, recommendStandards, reviewSignals, rowCounts,
  rowFromPerformance, runBatchDrafts, schoolKindOf, standardOption, stripCitations, type AdoptionStore,
  type DraftResult, type EvidenceRow, type Similarity, type Standard,
} from './evidenceRecord.ts';

const row = (fields: Partial<EvidenceRow>): EvidenceRow => ({ ...emptyRow(), ...fields });

function result(fields: Partial<DraftResult> & { emptiness?: number; metrics?: Partial<RepairMetrics> } = {}): DraftResult {
  const { emptiness = 0, metrics = {}, ...rest } = fields;
  return {
    text: '수업에 성실히 참여함.',
    map: { sentences: [], usedInputIdx: [], uncitedCount: 0, emptiness },
    attempts: 0,
    remainingIssues: [],
    repairMetrics: { ...emptyMetrics(), ...metrics },
    similarity: null,
    accepted: false,
    evidence: [],
    ...rest,
  };
}

const similarity = (score: number): Similarity => ({
  maxSimilarity: score, peerIndex: 0, individuality: 1 - score, highOverlap: score >= 0.6,
});

describe('evidence rows', () => {
  it('counts a row by its note, standard text or code', () => {
    expect(rowCounts(row({}))).toBe(false);
    expect(rowCounts(row({ note: '   ', metric: '90점', level: 'A' }))).toBe(false);
    expect(rowCounts(row({ note: '발표함' }))).toBe(true);
    expect(rowCounts(row({ achievementCode: '4국01-01' }))).toBe(true);
    expect(rowCounts(row({ achievementText: '대화를 나눈다.' }))).toBe(true);
  });

  it('summarises the non-empty parts in order', () => {
    expect(
      evidenceSummary(row({
        achievementCode: '4국01-01', achievementText: '대화를 나눈다.', level: 'A', levelDescriptor: '상대를 존중함',
        note: '토의에서 경청함', metric: '점수 95',
      })),
    ).toBe('4국01-01 · 대화를 나눈다. · 성취수준 A · (평가기준: 상대를 존중함) · 토의에서 경청함 · (점수 95)');
    expect(evidenceSummary(row({ note: '관찰만 있음' }))).toBe('관찰만 있음');
  });

  it('builds the prompt with numbered evidence and the citation rules', () => {
    const prompt = evidencePrompt('subject', [row({ note: '실험 보고서를 씀' }), row({ note: '발표함', metric: '상' })]);
    const lines = prompt.split('\n');
    expect(lines[0]).toBe('다음 [근거]만 사용하여 학생 교과 세부능력 및 특기사항 초안을 작성하세요.');
    expect(lines.slice(1, 5)).toEqual(['', '[근거]', '[1] 실험 보고서를 씀', '[2] 발표함 · (상)']);
    expect(prompt).toContain('2. 각 문장 끝에 그 문장이 사용한 근거 번호를 [1], [2]처럼 표기할 것(복수면 [1][3]).');
    expect(lines.at(-1)).toBe('초안만 출력하세요(번호 인용 포함).');
    expect(evidencePrompt('creative', []).split('\n')[0]).toContain('학생 자율·동아리활동 특기사항 초안');
    expect(evidencePrompt('attendance', []).split('\n')[0]).toContain('학생 학교생활기록부 초안');
  });
});

describe('citation map', () => {
  it.each([
    {
      name: '[1], nothing, [2] with two rows',
      text: '실험 결과를 정리함[1]. 친구를 도움. 보고서를 제출함[2].',
      rows: 2,
      cites: [[0], [], [1]],
      unknown: [[], [], []],
      used: [0, 1],
      uncited: 1,
    },
    {
      name: 'an out-of-range [5] is flagged and does not count',
      text: '실험 결과를 정리함[1]. 친구를 도움. 보고서를 제출함[2]. 대회에서 입상함[5].',
      rows: 2,
      cites: [[0], [], [1], []],
      unknown: [[], [], [], [5]],
      used: [0, 1],
      uncited: 2,
    },
    {
      name: 'repeats collapse, several rows in one sentence, line feeds split',
      text: '토의에 참여함[2][1][2].\n발표를 잘함[3]',
      rows: 3,
      cites: [[1, 0], [2]],
      unknown: [[], []],
      used: [0, 1, 2],
      uncited: 0,
    },
    { name: 'no text', text: '   ', rows: 2, cites: [], unknown: [], used: [], uncited: 0 },
  ])('$name', ({ text, rows, cites, unknown, used, uncited }) => {
    const map = citationMap(text, rows);
    expect(map.sentences.map((sentence) => sentence.cites)).toEqual(cites);
    expect(map.sentences.map((sentence) => sentence.unknown)).toEqual(unknown);
    expect(map.usedInputIdx).toEqual(used);
    expect(map.uncitedCount).toBe(uncited);
    expect(map.emptiness).toBeCloseTo(uncited / Math.max(1, cites.length));
  });

  it('keeps sentence texts without their marks; [1], nothing, [2] is 0.33 and "warn"', () => {
    const map = citationMap('실험 결과를 정리함 [1]. 친구를 도움. 보고서를 제출함[2].', 2);
    expect(map.sentences.map((sentence) => sentence.text)).toEqual(['실험 결과를 정리함 .', '친구를 도움.', '보고서를 제출함.']);
    expect(map.emptiness).toBeCloseTo(1 / 3);
    expect(emptinessTone(map.emptiness)).toBe('warn');
  });

  it.each([
    [0, 'good'], [0.2, 'good'], [0.21, 'warn'], [0.5, 'warn'], [0.51, 'bad'], [1, 'bad'],
  ] as const)('emptiness %f is %s', (emptiness, tone) => {
    expect(emptinessTone(emptiness)).toBe(tone);
  });

  it('strips the marks for the repair loop', () => {
    expect(stripCitations('정리함[1][12].  도움 [3]\t함.')).toBe('정리함. 도움 함.');
  });

  it('lists the cited rows by the first 30 characters of their summaries', () => {
    const rows = [row({ note: '가'.repeat(40) }), row({ note: '짧은 메모' })];
    expect(citedRowsLine([0, 1], rows)).toBe(`[1] ${'가'.repeat(30)} / [2] 짧은 메모`);
  });
});

describe('review signals', () => {
  it.each([
    { name: 'clean', input: result(), count: 0, tone: 'good', review: false },
    { name: 'similarity 0.45 alone', input: result({ similarity: similarity(0.45) }), count: 0, tone: 'warn', review: false },
    {
      name: 'no issues, similarity 0.45, emptiness 0.33',
      input: result({ similarity: similarity(0.45), emptiness: 1 / 3 }), count: 1, tone: 'warn', review: false,
    },
    { name: 'issues remain', input: result({ remainingIssues: ['x'] }), count: 1, tone: 'bad', review: true },
    { name: 'high overlap', input: result({ similarity: similarity(0.6) }), count: 1, tone: 'bad', review: true },
    { name: 'empty text', input: result({ emptiness: 1 }), count: 1, tone: 'bad', review: true },
    {
      name: 'damaged, 90 % kept', input: result({ metrics: { damaged: true, retentionRatio: 0.9 } }), count: 1, tone: 'warn', review: false,
    },
    {
      name: 'damaged, 80 % kept', input: result({ metrics: { damaged: true, retentionRatio: 0.8 } }), count: 1, tone: 'bad', review: false,
    },
    {
      name: 'everything',
      input: result({ remainingIssues: ['x'], similarity: similarity(0.7), emptiness: 0.6, metrics: { damaged: true, retentionRatio: 0.5 } }),
      count: 4, tone: 'bad', review: true,
    },
  ])('$name', ({ input, count, tone, review }) => {
    expect(reviewSignals(input)).toEqual({ count, tone, needsReview: review });
  });

  it.each([
    [{ damaged: false }, null],
    [{ damaged: true, retentionRatio: 0.7, droppedByteLimit: 2, droppedForeign: 1 }, '⚠ 자동 봉합으로 내용 30% 축소 (문장 3개 삭제) — 근거 누락 여부 검토 권장'],
    [{ damaged: true, retentionRatio: 0.8, droppedNominalize: 1, hardTruncatedBytes: 12 }, '⚠ 자동 봉합으로 내용 20% 축소 (문장 1개 삭제, 길이 제한 12byte 절단) — 근거 누락 여부 검토 권장'],
    [{ damaged: true, retentionRatio: 0.95, hardTruncatedBytes: 7 }, '⚠ 자동 봉합으로 내용 5% 축소 (길이 제한 7byte 절단) — 근거 누락 여부 검토 권장'],
  ] as const)('loss line of %o', (metrics, line) => {
    expect(lossLine({ ...emptyMetrics(), ...metrics })).toBe(line);
  });
});

describe('standards', () => {
  const first: Standard = { code: '4국01-01', subject: '국어', area: '듣기·말하기', content: '대화의 즐거움을 알고 상대를 존중하며 대화를 나눈다.' };
  const standards: Standard[] = [
    first,
    { code: '4국02-01', subject: '국어', area: '읽기', content: '문단과 글의 중심 생각을 파악한다.' },
    { code: '4과01-01', subject: '과학', area: '물질', content: '물체와 물질의 성질을 관찰하고 중심 생각을 말한다.' },
  ];

  it.each([[0, '초등학교'], [1, '초등학교'], [6, '초등학교'], [7, '중학교'], [9, '중학교'], [10, '고등학교']] as const)(
    'grade %d reads %s standards', (grade, kind) => {
      expect(schoolKindOf(grade)).toBe(kind);
    },
  );

  it('offers the standards of the typed subject, all when none is typed', () => {
    expect(offeredStandards(standards, '').length).toBe(3);
    expect(offeredStandards(standards, ' 국어 ').map((s) => s.code)).toEqual(['4국01-01', '4국02-01']);
    expect(standardOption(first)).toBe('[4국01-01] 대화의 즐거움을 알고 상대를 존중하며 대화를 나눈다.');
    expect(Array.from(standardOption({ ...first, content: '가'.repeat(60) })).length).toBe('[4국01-01] '.length + 40);
  });

  it('recommends standards sharing words with the note, most shared first', () => {
    expect(recommendStandards('중심 생각을 파악하고 읽기 활동', standards).map((s) => s.code)).toEqual(['4국02-01', '4과01-01']);
    expect(recommendStandards('가', standards)).toEqual([]);
    expect(recommendStandards('전혀 관계없는 메모', standards)).toEqual([]);
  });
});

describe('evidence from the performance grading', () => {
  it('explains what is missing', () => {
    expect(rowFromPerformance(null, '', '')).toEqual({ kind: 'error', message: '학생을 먼저 선택하세요.' });
    expect(rowFromPerformance(null, 'st-1', '')).toEqual({ kind: 'info', message: '저장된 수행평가 자동채점 결과가 없습니다.' });
    expect(rowFromPerformance('{"st-2":{}}', 'st-1', '')).toEqual({ kind: 'info', message: '이 학생의 수행평가 채점 결과가 없습니다.' });
  });

  it('adds a row of the feedback and items with the score, and the subject when none is typed', () => {
    const store = JSON.stringify({ 'st-1': { subject: '과학', title: '실험 보고서', feedback: '가설을 세움', items: ['관찰', { name: '기록' }], score: 18 } });
    expect(rowFromPerformance(store, 'st-1', '')).toEqual({
      kind: 'added', subject: '과학', row: { ...emptyRow('수행평가'), note: '가설을 세움 / 관찰 / 기록', metric: '점수 18' },
    });
    const titleOnly = rowFromPerformance(JSON.stringify({ 'st-1': { subject: '과학', title: '실험 보고서' } }), 'st-1', '국어');
    expect(titleOnly).toEqual({ kind: 'added', subject: null, row: { ...emptyRow('수행평가'), note: '실험 보고서' } });
    const long = rowFromPerformance(JSON.stringify({ 'st-1': { feedback: '가'.repeat(600) } }), 'st-1', '');
    expect(long.kind === 'added' ? Array.from(long.row.note).length : 0).toBe(500);
  });
});

describe('drafting one student', () => {
  it('cites from the raw answer, repairs the text without marks and compares it with the peers', async () => {
    const prompts: string[] = [];
    const compared: string[][] = [];
    const answer = '실험 결과를 표로 정리함[1]. 모둠 토의에서 친구를 도움. 보고서를 기한 내에 제출함[2][3].';
    const drafted = await draftStudent(
      { recordType: 'autonomy', subject: '', level: '초', model: 'm', rows: [row({ note: '실험 보고서' })] },
      {
        generate: (prompt) => {
          prompts.push(prompt);
          return Promise.resolve(answer);
        },
        rolesText: () => Promise.resolve('학급 회장(2026.03.~2026.07.)'),
        activitiesText: () => Promise.reject(new Error('no store')),
        peers: () => Promise.resolve(['', '다른 학생의 글임.']),
        similarity: (text, peers) => {
          compared.push([text, ...peers]);
          return Promise.resolve(similarity(0.2));
        },
      },
    );
    expect(prompts).toHaveLength(1);
    expect(prompts[0]).toContain('[1] 임원·역할: 학급 회장(2026.03.~2026.07.)\n[2] 실험 보고서');
    expect(drafted.text).toBe('실험 결과를 표로 정리함. 모둠 토의에서 친구를 도움. 보고서를 기한 내에 제출함.');
    expect(drafted.map.sentences.map((sentence) => sentence.cites)).toEqual([[0], [], [1]]);
    expect(drafted.map.sentences[2]?.unknown).toEqual([3]);
    expect(drafted.map.uncitedCount).toBe(1);
    expect(drafted.evidence.map((entry) => entry.note)).toEqual(['임원·역할: 학급 회장(2026.03.~2026.07.)', '실험 보고서']);
    expect(compared).toEqual([[drafted.text, '다른 학생의 글임.']]);
    expect(drafted.similarity?.maxSimilarity).toBe(0.2);
    expect(drafted.accepted).toBe(false);
  });

  it('an empty answer is flagged as empty and compared with nothing', async () => {
    let asked = 0;
    const drafted = await draftStudent(
      { recordType: 'subject', subject: '국어', level: null, model: 'm', rows: [row({ note: '메모' })] },
      {
        generate: () => Promise.resolve('   '),
        rolesText: () => Promise.resolve('never'),
        activitiesText: () => Promise.resolve('never'),
        peers: () => Promise.resolve([]),
        similarity: () => {
          asked += 1;
          return Promise.resolve(null);
        },
      },
    );
    expect(drafted.text).toBe('');
    expect(drafted.remainingIssues).toEqual(['생성 결과가 비어 있음']);
    expect(drafted.map.emptiness).toBe(0);
    expect(asked).toBe(0);
    expect(reviewSignals(drafted).needsReview).toBe(true);
  });

  it('peers are the other students\' texts and the corpus, blanks left out', () => {
    expect(peerTexts({ a: '가 글', b: '나 글', c: '  ' }, 'a', ['말뭉치', ''])).toEqual(['나 글', '말뭉치']);
  });
});

function memoryStore(initial: { results?: Record<string, string>; opinions?: Record<string, string> } = {}) {
  const calls: string[] = [];
  let results = { ...(initial.results ?? {}) };
  const opinions = { ...(initial.opinions ?? {}) };
  const store: AdoptionStore = {
    readResults: () => Promise.resolve({ ...results }),
    saveResults: (next) => {
      calls.push(`results ${JSON.stringify(next)}`);
      results = next;
      return Promise.resolve();
    },
    saveDraft: (id, type, area, text) => {
      calls.push(`draft ${id} ${type} ${area} ${text}`);
      return Promise.resolve();
    },
    currentOpinion: (id) => Promise.resolve(opinions[id] ?? ''),
    keepOpinionHistory: (id, text) => {
      calls.push(`history ${id} ${text}`);
      return Promise.resolve();
    },
    saveOpinion: (id, text) => {
      calls.push(`opinion ${id} ${text}`);
      opinions[id] = text;
      return Promise.resolve();
    },
  };
  return { store, calls };
}

describe('adoption', () => {
  it('refuses without a subject or the review check', async () => {
    const { store, calls } = memoryStore();
    expect(await adoptSingle({ recordType: 'behavior', subject: ' ', studentId: 'a', text: 't', checked: true }, store)).toEqual({
      ok: false, kind: 'error', message: '과목을 입력하세요.',
    });
    const unchecked = await adoptSingle({ recordType: 'subject', subject: '국어', studentId: 'a', text: 't', checked: false }, store);
    expect(unchecked).toMatchObject({ ok: false, kind: 'warning' });
    expect(calls).toEqual([]);
  });

  it('a subject text becomes the subject result and the subject draft', async () => {
    const { store, calls } = memoryStore({ results: { b: '나 글' } });
    const outcome = await adoptSingle({ recordType: 'subject', subject: '국어', studentId: 'a', text: '가 글', checked: true }, store);
    expect(outcome).toEqual({ ok: true, message: '저장했습니다. (NEIS 1클릭 입력 버퍼에 반영)' });
    expect(calls).toEqual(['results {"b":"나 글","a":"가 글"}', 'draft a subject 국어 가 글']);
  });

  it('a behaviour text becomes the opinion, the earlier one kept in the history; the subject results stay', async () => {
    const { store, calls } = memoryStore({ results: { a: '국어 세특' }, opinions: { a: '예전 의견' } });
    await adoptSingle({ recordType: 'behavior', subject: '국어', studentId: 'a', text: '새 의견', checked: true }, store);
    expect(calls).toEqual(['draft a behavior  새 의견', 'history a 예전 의견', 'opinion a 새 의견']);
    const fresh = memoryStore();
    await adoptSingle({ recordType: 'behavior', subject: '국어', studentId: 'b', text: '첫 의견', checked: true }, fresh.store);
    expect(fresh.calls).toEqual(['draft b behavior  첫 의견', 'opinion b 첫 의견']);
  });

  it('batch adoption refuses unchecked drafts that need review, then stages all and saves the results once', async () => {
    const entries = [
      { studentId: 'a', result: result({ text: '가 글' }), checked: false },
      { studentId: 'b', result: result({ text: '나 글', similarity: similarity(0.7) }), checked: false },
      { studentId: 'c', result: null, checked: false },
    ];
    const { store, calls } = memoryStore();
    expect(await adoptBatch({ recordType: 'subject', subject: '', entries, checked: true }, store)).toMatchObject({ message: '과목을 입력하세요.' });
    expect(await adoptBatch({ recordType: 'subject', subject: '국어', entries: entries.slice(2), checked: true }, store)).toMatchObject({
      message: '생성된 초안이 없습니다.',
    });
    expect(await adoptBatch({ recordType: 'subject', subject: '국어', entries, checked: true }, store)).toMatchObject({
      message: '검토 필요 1명(위반·유사·공허) — 해당 행을 개별 확인하세요.',
    });
    const checkedRows = entries.map((entry) => ({ ...entry, checked: entry.studentId === 'b' }));
    expect(await adoptBatch({ recordType: 'subject', subject: '국어', entries: checkedRows, checked: false }, store)).toMatchObject({
      kind: 'warning',
    });
    expect(calls).toEqual([]);
    const outcome = await adoptBatch({ recordType: 'subject', subject: '국어', entries: checkedRows, checked: true }, store);
    expect(outcome).toMatchObject({ ok: true, message: '2명 채택 완료. NEIS 입력 보조(Ctrl+V)로 입력하세요.', adopted: ['a', 'b'] });
    expect(calls).toEqual(['draft a subject 국어 가 글', 'draft b subject 국어 나 글', 'results {"a":"가 글","b":"나 글"}']);
  });

  it('a club batch needs no subject and keeps no subject results', async () => {
    const { store, calls } = memoryStore();
    const outcome = await adoptBatch(
      { recordType: 'club', subject: '', entries: [{ studentId: 'a', result: result({ text: '동아리 글' }), checked: false }], checked: true },
      store,
    );
    expect(outcome.ok).toBe(true);
    expect(calls).toEqual(['draft a club  동아리 글']);
  });
});

describe('batch drafting', () => {
  it('drafts the students with a note, counts failures and stops between students', async () => {
    const seen: string[] = [];
    let stop = false;
    const outcome = await runBatchDrafts(
      [
        { studentId: 'a', note: ' 발표함 ', metric: ' 90 ' },
        { studentId: 'b', note: '  ', metric: '' },
        { studentId: 'c', note: '실패함', metric: '' },
        { studentId: 'd', note: '도움', metric: '' },
        { studentId: 'e', note: '정리함', metric: '' },
      ],
      {
        draft: (id, rows) => {
          seen.push(`${id}:${rows.map((r) => `${r.source}|${r.note}|${r.metric}`).join()}`);
          if (id === 'c') return Promise.reject(new Error('model down'));
          if (id === 'd') stop = true;
          return Promise.resolve(result());
        },
        shouldStop: () => stop,
        progress: () => undefined,
        done: () => undefined,
      },
    );
    expect(seen).toEqual(['a:관찰메모|발표함|90', 'c:관찰메모|실패함|', 'd:관찰메모|도움|']);
    expect(outcome).toEqual({ failed: 1, drafted: 2 });
  });
});
