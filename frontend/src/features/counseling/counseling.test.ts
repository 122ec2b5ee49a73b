import { describe, expect, it } from 'vitest';
import {
  addTrait, aiFailureMessage, cleanSentence, copyDayOf, counselSentencePrompt, draftChanged, formDayOf, isPictureName, isWebLink,
  notesOfMode, parseNotes, splitContent, storedContent, storedType, uploadOutcome,
} from './counseling.ts';
import { COUNSEL } from './texts.ts';

describe('the stored form', () => {
  it('prefixes the life-record type and lists only each mode\'s notes', () => {
    expect(storedType('counseling', '학업')).toBe('학업');
    expect(storedType('liferecord', '학업')).toBe('[생활] 학업');
    const notes = parseNotes([
      { id: 'a', date: '2026-03-02T00:00:00Z', type: '[생활] 학업', content: '성실함', created_at: '' },
      { id: 'b', date: '2026-03-01T00:00:00Z', type: '학업', content: '면담', created_at: '' },
      { id: 'c', date: '', type: '[생활]학업', content: 'no blank: a counselling note', created_at: '' },
    ]);
    expect(notesOfMode(notes, 'liferecord').map((n) => [n.id, n.category])).toEqual([['a', '학업']]);
    expect(notesOfMode(notes, 'counseling').map((n) => n.id)).toEqual(['b', 'c']);
  });

  it('round-trips two attachments and shows the text without them', () => {
    const files = [
      { name: '사진.png', url: 'http://127.0.0.1:5200/api/core/files/file-1' },
      { name: '상담지.pdf', url: 'https://files.example/2' },
    ];
    const content = storedContent('교우 관계 상담', files);
    expect(content).toBe(
      '교우 관계 상담\n\n📎 첨부파일:\n- [사진.png](http://127.0.0.1:5200/api/core/files/file-1)\n- [상담지.pdf](https://files.example/2)',
    );
    expect(splitContent(content)).toEqual({ text: '교우 관계 상담', attachments: files });
    expect(storedContent('글만', [])).toBe('글만');
  });

  it.each([
    ['no block', '그냥 글\n- [a](b)', { text: '그냥 글\n- [a](b)', attachments: [] }],
    ['other lines ignored', '글\n\n📎 첨부파일:\n메모\n- [a.png](http://x/a)\n* [b](http://x/b)',
      { text: '글', attachments: [{ name: 'a.png', url: 'http://x/a' }] }],
    ['split at the first block', '글\n\n📎 첨부파일:\n- [a](http://x/a)\n\n📎 첨부파일:\n- [b](http://x/b)',
      { text: '글', attachments: [{ name: 'a', url: 'http://x/a' }, { name: 'b', url: 'http://x/b' }] }],
  ])('reads back: %s', (_, content, expected) => {
    expect(splitContent(content)).toEqual(expected);
  });

  it('takes the form day from the date, else the creation time, and the copy day in local time', () => {
    expect(formDayOf({ date: '2026-03-02T00:00:00Z', createdAt: '2026-04-01T09:00:00Z' })).toBe('2026-03-02');
    expect(formDayOf({ date: '', createdAt: '2026-04-01T09:00:00Z' })).toBe('2026-04-01');
    expect(copyDayOf({ date: '', createdAt: '' })).toBe('');
    expect(copyDayOf({ date: 'not a date', createdAt: '2026-04-01T12:00:00Z' })).toMatch(/^2026-04-0[12]$/);
  });
});

describe('trait words', () => {
  it.each([
    ['', '배려심', '배려심'],
    ['   ', '배려심', '배려심'],
    ['성실함', '배려심', '성실함, 배려심'],
    ['성실함, 배려심', '배려심', '성실함, 배려심'],
  ])('%j + %j', (text, word, expected) => {
    expect(addTrait(text, word)).toBe(expected);
  });

  it('adds a word clicked twice once', () => {
    expect(addTrait(addTrait('', '배려심'), '배려심')).toBe('배려심');
  });
});

describe('the sentence prompt and the answer', () => {
  it('has the life-record rules only in that mode', () => {
    const life = counselSentencePrompt('liferecord', '성실함, 배려심');
    expect(life.startsWith('[시스템 지시사항]\n당신은 중,고등학교 교사입니다.')).toBe(true);
    expect(life).toContain('\n\n[규칙]\n1. 반드시 "~함", "~임"과 같은 명사형 종결어미를 사용할 것.\n2. ');
    expect(life).toContain('\n5. 학생의 이름이나 국어, 수학 등 특정 교과목 명칭을 직접 언급하지 말 것.\n6. 서론, 인사말, 대화체 금지.');
    expect(life.endsWith('\n\n[입력 내용]\n성실함, 배려심\n\n작성된 문장 (오직 완성된 문장만 출력):')).toBe(true);

    const talk = counselSentencePrompt('counseling', '진로 고민');
    expect(talk).toContain('당신은 전문 상담사입니다.');
    expect(talk).toContain('1. 부드럽고 객관적인 문체로 작성할 것.\n2. ');
    expect(talk).toContain('\n3. 길이는 1~2문장을 넘지 않게 간결하게 작성할 것.\n4. 서론, 인사말, 대화체 금지.');
    expect(talk).not.toContain('5. ');
  });

  it.each([
    ['다음과 같이 작성했습니다: "친구를 배려하며 성실하게 생활함."', '친구를 배려하며 성실하게 생활함.'],
    ['규칙에 따라 재구성하면\n다음과 같습니다:\n\'책임감이 강함.\'', '책임감이 강함.'],
    ['수정된 문장: 성실함.', '성실함.'],
    ['  성실하게 과제를 수행함.  ', '성실하게 과제를 수행함.'],
    ['결과: 성실함.', '결과: 성실함.'],
    ['"따옴표 "안" 글"', '따옴표 "안" 글'],
  ])('cleans %j', (answer, expected) => {
    expect(cleanSentence(answer)).toBe(expected);
  });

  it.each([
    ['AI 서버 HTTP 404', COUNSEL.aiServerBusy],
    ['dial tcp: connection refused', COUNSEL.aiServerBusy],
    ['network error', COUNSEL.aiServerBusy],
    ['모델이 없습니다', 'AI 생성 중 오류가 발생했습니다: 모델이 없습니다'],
  ])('failure %j', (message, shown) => {
    expect(aiFailureMessage(message)).toBe(shown);
  });
});

describe('attachments', () => {
  it.each([
    ['http://127.0.0.1:5200/api/core/files/f', true],
    ['https://files.example/a.png', true],
    ['javascript:alert(1)', false],
    ['file:///etc/passwd', false],
    ['data:text/html,x', false],
    ['/relative', false],
  ])('link %j', (url, shown) => {
    expect(isWebLink(url)).toBe(shown);
  });

  it('knows pictures by their name in any case', () => {
    expect(['a.JPG', 'b.jpeg', 'c.Png', 'd.gif', 'e.webp'].every(isPictureName)).toBe(true);
    expect(isPictureName('f.pdf')).toBe(false);
  });

  it('keeps the successful uploads and the first error', () => {
    expect(uploadOutcome([
      { success: true, file_name: 'a.png', url: 'http://x/a' },
      { success: false, error: '파일을 열 수 없습니다: x' },
      { success: false, error: '둘째' },
    ])).toEqual({ added: [{ name: 'a.png', url: 'http://x/a' }], firstError: '파일을 열 수 없습니다: x' });
    expect(uploadOutcome(null)).toEqual({ added: [], firstError: '' });
  });
});

describe('unsaved changes of the note form', () => {
  const opened = { day: '2026-03-02', category: '학업', text: '면담', attachments: [{ name: 'a.png', url: 'u1' }] };
  it.each([
    ['nothing changed', {}, false],
    ['only blanks added at the end', { text: '면담  ' }, false],
    ['text typed', { text: '면담 내용' }, true],
    ['another day', { day: '2026-03-03' }, true],
    ['another category', { category: '진로' }, true],
    ['a file removed', { attachments: [] }, true],
    ['a file replaced', { attachments: [{ name: 'a.png', url: 'u2' }] }, true],
  ])('%s → %s', (_, change, expected) => {
    expect(draftChanged(opened, { ...opened, ...change })).toBe(expected);
  });
});
