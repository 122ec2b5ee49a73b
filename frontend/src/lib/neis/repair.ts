// Turns one raw model draft of a school-record text into a text fit for NEIS: clean it, score it
// against the NEIS rules, let the model repair and shorten it a few times, then mend it locally so
// that it fits the byte limit without another model call.
import {
  checkNeisText,
  countNeisBytes,
  matchesForbidden,
  neisFieldLabel,
  neisMaxBytes,
  SPOKEN_ENDING,
  type SchoolLevel,
} from './neisCheck.ts';

export type Generate = (prompt: string) => Promise<string>;

export interface RepairMetrics {
  sentencesBefore: number;
  sentencesAfter: number;
  droppedForeign: number;
  droppedForbidden: number;
  droppedNominalize: number;
  droppedByteLimit: number;
  hardTruncatedBytes: number;
  endingsRewritten: number;
  charsBefore: number;
  charsAfter: number;
  damaged: boolean;
  retentionRatio: number;
}

export interface RepairResult {
  text: string;
  attempts: number;
  remainingIssues: string[];
  repairMetrics: RepairMetrics;
}

export interface Score {
  issues: string[];
  score: number;
}

export interface RepairOptions {
  studentName?: string;
  maxRepairs?: number;
  maxShortenings?: number;
  shouldStop?: () => boolean;
  model?: string;
  allowForeign?: boolean;
  level?: SchoolLevel | null;
  /** Keeps a generation sample for the improvement log; its outcome is not awaited. */
  recordSample?: (sample: Record<string, unknown>) => void;
}

export function emptyMetrics(): RepairMetrics {
  return {
    sentencesBefore: 0, sentencesAfter: 0, droppedForeign: 0, droppedForbidden: 0, droppedNominalize: 0,
    droppedByteLimit: 0, hardTruncatedBytes: 0, endingsRewritten: 0, charsBefore: 0, charsAfter: 0,
    damaged: false, retentionRatio: 1,
  };
}

const FOREIGN = /[\u3040-\u30FF\u3400-\u4DBF\u4E00-\u9FFF\uF900-\uFAFF]/;
const FOREIGN_ALL = /[\u3040-\u30FF\u3400-\u4DBF\u4E00-\u9FFF\uF900-\uFAFF]/g;

export function allowsForeign(subject: string): boolean {
  return ['한문', '중국어', '일본어'].some((word) => subject.includes(word));
}

export function splitSentences(text: string): string[] {
  return text
    .split(/(?<=[.!?…])\s+|(?<=[。！？])\s*/)
    .map((piece) => piece.trim())
    .filter((piece) => piece !== '');
}

const HANGUL_FIRST = 44032;
const HANGUL_LAST = 55203;

function finalIndex(ch: string): number | null {
  const code = ch.codePointAt(0) ?? 0;
  return code >= HANGUL_FIRST && code <= HANGUL_LAST ? (code - HANGUL_FIRST) % 28 : null;
}

function withFinal(ch: string, final: number): string {
  const code = ch.codePointAt(0) ?? 0;
  return String.fromCodePoint(code - ((code - HANGUL_FIRST) % 28) + final);
}

export function nominalize(sentence: string): string {
  const s = sentence.replace(/[.!?。！？…]+\s*$/, '').trimEnd();
  if (s === '') return '';
  const endings: [string, string][] = [
    ['이에요', '임'], ['예요', '임'], ['해요', '함'], ['돼요', '됨'], ['있어요', '있음'], ['없어요', '없음'], ['어요', '음'],
  ];
  for (const [ending, replacement] of endings) {
    if (s.endsWith(ending)) return s.slice(0, -ending.length) + replacement;
  }
  if (s.endsWith('습니다')) return `${s.slice(0, -3)}음`;
  const third = s.at(-3) ?? '';
  if (s.endsWith('니다') && s.length >= 3 && finalIndex(third) === 17) return s.slice(0, -3) + withFinal(third, 16);
  if (s.endsWith('는다') && s.length >= 3) return `${s.slice(0, -2)}음`;
  if (s.endsWith('이다') && s.length >= 3) return `${s.slice(0, -2)}임`;
  if (s.endsWith('있다') || s.endsWith('없다')) return `${s.slice(0, -1)}음`;
  if (s.endsWith('다') && s.length >= 2) {
    const before = s.at(-2) ?? '';
    const final = finalIndex(before);
    if (final !== null) {
      if (final === 0 || final === 4) return s.slice(0, -2) + withFinal(before, 16);
      if (final === 8) return s.slice(0, -2) + withFinal(before, 10);
      return `${s.slice(0, -1)}음`;
    }
  }
  return s;
}

const HEADING_LINE = /^[\s#*\-•=[\]()\d.]*(?:행동\s?특성\s?및\s?종합\s?의견|행동\s?특성|종합\s?의견)[\s:*\-\]]*$/;
const META_PHRASES = /기재요령|학교생활기록부|상담 기록|생활 기록|평가 기록|종합의견(?:은|을|이)|행동\s?특성(?:과|을|이란)|다음과 같은 특성|다음과 같습니다|작성하겠|작성해야|설명하겠|중심으로 설명/;

function escapeRegExp(text: string): string {
  return text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
}

export function cleanDraft(text: string, studentName = ''): string {
  if (text.trim() === '') return '';
  const lines = text
    .replace(/\r\n/g, '\n')
    .trim()
    .split('\n')
    .map((line) => line.trim())
    .filter((line) => line !== '' && !HEADING_LINE.test(line))
    .map((line) =>
      line
        .replace(/^#{1,6}\s*/, '')
        .replace(/^(?:\d+[.)]|[-*•▶■]+)\s*/, '')
        .replace(/^[*_]*[가-힣A-Za-z·\s]{2,12}[*_]*:[*_]*\s*/, ''),
    );
  let joined = lines.join(' ').replace(/\*\*|__|[*_]/g, '').replace(/\s+/g, ' ').trim();
  joined = joined.replace(/\[?\d+번\s*[가-힣]{2,4}\]?(?:이|가|은|는|의)?\s*/g, '');
  const name = studentName.trim();
  if (name !== '') {
    joined = joined.replace(new RegExp(`${escapeRegExp(name)}(?:에게|이|가|은|는|을|를|의|와|과|군|양)?\\s*`, 'g'), '');
  }
  joined = joined
    .replace(/(^|[\s,.])(?:(?:이|그|본|위)\s?학생(?:은|이|의)|학생(?:은|이)|(?:그녀|그)(?:에게|는|가|의|를))\s+/g, '$1')
    .replace(/\s+/g, ' ')
    .trim();
  return splitSentences(joined)
    .filter((sentence) => !META_PHRASES.test(sentence))
    .map((sentence) => nominalize(sentence))
    .filter((sentence) => sentence !== '')
    .map((sentence) => `${sentence}.`)
    .join(' ');
}

export function scoreDraft(recordType: string, text: string, allowForeign: boolean, level: SchoolLevel | null): Score {
  if (text.trim() === '') return { issues: ['본문이 비어 있음'], score: Number.MAX_SAFE_INTEGER };
  const check = checkNeisText(recordType, text, level);
  const issues: string[] = [];
  let score = 0;
  if (check.overLimit > 0) {
    issues.push(`NEIS 한도 ${String(check.maxBytes)}바이트를 ${String(check.overLimit)}바이트 초과 — 전체를 300자 이내로 짧게 요약할 것`);
    score += 1000 + check.overLimit;
  }
  const endings = check.endingViolations.length;
  if (endings > 0) {
    issues.push(`명사형 종결어미 위반 ${String(endings)}건(예: "${check.endingViolations[0] ?? ''}") — 모든 문장을 '~함.', '~임.', '~음.'으로 끝낼 것`);
    score += 50 * endings;
  }
  if (!allowForeign) {
    const k = splitSentences(text).filter((sentence) => FOREIGN.test(sentence)).length;
    if (k > 0) {
      issues.push(`한자·일본어 등 한국어가 아닌 문자가 ${String(k)}개 문장에 포함 — 순수 한글로만 다시 쓸 것`);
      score += 100 * k;
    }
  }
  for (const finding of check.forbidden) {
    issues.push(`기재 금지 항목(${finding.label}): ${finding.matches.join(', ')} — ${finding.hint}`);
    score += 100 * finding.matches.length;
  }
  return { issues, score };
}

export function repairPrompt(recordType: string, draft: string, issues: string[], allowForeign: boolean): string {
  return [
    `다음은 학생 학교생활기록부 <${neisFieldLabel(recordType)}> 초안입니다. 아래 [위반 사항]을 모두 고쳐 같은 내용으로 다시 작성하세요.`,
    '',
    '[초안]',
    draft,
    '',
    '[위반 사항]',
    ...issues.map((issue) => `- ${issue}`),
    '',
    '[규칙 — 반드시 준수]',
    "1. 모든 문장은 '~함.', '~임.', '~음.' 등 명사형 종결어미로 끝낼 것 ('~습니다', '~한다' 금지)",
    allowForeign
      ? '2. 해당 외국어/한문 교과 표현은 허용하되, 불필요한 다른 언어 혼용은 피할 것'
      : '2. 한국어(한글)만 사용할 것 — 한자, 일본어, 중국어, 영어 단어 금지',
    '3. 줄바꿈 없이 하나의 문단으로, 글머리 기호·소제목 없이 본문만 출력할 것',
    "4. 학생 이름과 '그는', '학생은' 같은 주어를 쓰지 말 것",
    '5. 350자 이내로 작성할 것',
    '',
    '수정된 본문만 출력하세요.',
  ].join('\n');
}

export function shorteningTarget(limitBytes: number): number {
  return Math.max(80, Math.floor(limitBytes / 3) - 10);
}

export function shorteningPrompt(recordType: string, draft: string, limitBytes: number, allowForeign: boolean): string {
  const target = String(shorteningTarget(limitBytes));
  const limit = String(limitBytes);
  return [
    `다음 학교생활기록부 <${neisFieldLabel(recordType)}> 초안이 NEIS 한도(${limit}바이트)를 초과합니다. 가장 중요한 근거와 핵심 내용을 우선 남기고 덜 중요한 표현을 줄여, 약 ${target}자 이내로 압축해 다시 쓰세요. 문장을 통째로 삭제하기보다 간결하게 줄이는 것을 우선하세요.`,
    '',
    '[초안]',
    draft,
    '',
    '[규칙 — 반드시 준수]',
    "1. 모든 문장은 '~함.', '~임.', '~음.' 등 명사형 종결어미로 끝낼 것",
    `2. ${allowForeign ? '한문/외국어 교과 표현은 허용하되 불필요한 다른 언어 혼용은 피할 것' : '한국어(한글)만 사용할 것'}`,
    '3. 줄바꿈 없이 하나의 문단으로, 글머리 기호·소제목 없이 본문만 출력할 것',
    "4. 학생 이름과 '그는', '학생은' 같은 주어를 쓰지 말 것",
    `5. 반드시 약 ${target}자(${limit}바이트) 이내로 압축할 것`,
    '',
    '압축된 본문만 출력하세요.',
  ].join('\n');
}

export function truncateToBytes(text: string, limit: number): string {
  let used = 0;
  let out = '';
  for (const ch of text) {
    const code = ch.codePointAt(0) ?? 0;
    const cost = ch === '\n' || ch === '\r' ? 2 : code <= 127 ? 1 : 3;
    if (used + cost > limit) break;
    used += cost;
    out += ch;
  }
  return out.trim();
}

export function localRepair(
  recordType: string,
  text: string,
  allowForeign: boolean,
  level: SchoolLevel | null,
): { text: string; metrics: RepairMetrics } {
  const limit = neisMaxBytes(recordType, level);
  const metrics = emptyMetrics();
  const sentences = splitSentences(text);
  metrics.sentencesBefore = sentences.length;
  metrics.charsBefore = sentences.reduce((sum, sentence) => sum + sentence.length, 0);
  const kept: string[] = [];
  for (const original of sentences) {
    let sentence = original;
    if (!allowForeign) {
      sentence = sentence
        .replace(/[([（［][\u3040-\u30FF\u3400-\u4DBF\u4E00-\u9FFF\uF900-\uFAFF][^)\]）］]*[)\]）］]/g, '')
        .replace(FOREIGN_ALL, '')
        .replace(/\s+/g, ' ')
        .trim();
      if (sentence === '' || /^[.!?。！？…\s]*$/.test(sentence)) {
        metrics.droppedForeign += 1;
        continue;
      }
    }
    if (matchesForbidden(sentence)) {
      metrics.droppedForbidden += 1;
      continue;
    }
    if (recordType !== 'generic') {
      const bare = sentence.replace(/[.!?。！？…]+\s*$/, '').trimEnd();
      const nominal = nominalize(sentence);
      if (nominal === '') {
        metrics.droppedNominalize += 1;
        continue;
      }
      if (nominal !== bare) metrics.endingsRewritten += 1;
      sentence = `${nominal}.`;
      if (SPOKEN_ENDING.test(sentence)) {
        metrics.droppedNominalize += 1;
        continue;
      }
    }
    kept.push(sentence);
  }
  const taken: string[] = [];
  for (const sentence of kept) {
    if (taken.length === 0 || countNeisBytes([...taken, sentence].join(' ')) <= limit) taken.push(sentence);
    else metrics.droppedByteLimit += 1;
  }
  let result = taken.join(' ').trim();
  if (countNeisBytes(result) > limit) {
    const cut = truncateToBytes(result, limit);
    metrics.hardTruncatedBytes = countNeisBytes(result) - countNeisBytes(cut);
    result = cut;
  }
  metrics.sentencesAfter = taken.length;
  metrics.charsAfter = result.length;
  metrics.damaged =
    metrics.droppedForeign + metrics.droppedForbidden + metrics.droppedNominalize + metrics.droppedByteLimit +
      metrics.hardTruncatedBytes > 0;
  metrics.retentionRatio = metrics.charsBefore === 0 ? 1 : Math.min(1, metrics.charsAfter / metrics.charsBefore);
  return { text: result, metrics };
}

export async function repairDraft(
  recordType: string,
  raw: string,
  generate: Generate,
  options: RepairOptions = {},
): Promise<RepairResult> {
  const name = options.studentName ?? '';
  const allowForeign = options.allowForeign ?? false;
  const level = options.level ?? null;
  const stop = options.shouldStop ?? (() => false);
  const limit = neisMaxBytes(recordType, level);
  let attempts = 0;
  let bestText = cleanDraft(raw, name);
  let best = scoreDraft(recordType, bestText, allowForeign, level);

  for (let pass = 0; pass < (options.maxRepairs ?? 2); pass += 1) {
    if (best.score === 0 || bestText === '' || stop()) break;
    attempts += 1;
    const answer = cleanDraft(await generate(repairPrompt(recordType, bestText, best.issues, allowForeign)), name);
    const scored = scoreDraft(recordType, answer, allowForeign, level);
    if (scored.score < best.score) {
      bestText = answer;
      best = scored;
    }
  }
  if (bestText === '') {
    return { text: '', attempts, remainingIssues: ['생성 결과가 비어 있음'], repairMetrics: emptyMetrics() };
  }
  for (let pass = 0; pass < (options.maxShortenings ?? 2); pass += 1) {
    if (stop() || countNeisBytes(bestText) <= limit) break;
    attempts += 1;
    const answer = cleanDraft(await generate(shorteningPrompt(recordType, bestText, limit, allowForeign)), name);
    if (answer === '') continue;
    const scored = scoreDraft(recordType, answer, allowForeign, level);
    const bytes = countNeisBytes(answer);
    if (bytes <= limit) {
      bestText = answer;
      break;
    }
    if (bytes < countNeisBytes(bestText) && scored.score <= best.score) {
      bestText = answer;
      best = scored;
    }
  }
  const repaired = localRepair(recordType, bestText, allowForeign, level);
  const final = scoreDraft(recordType, repaired.text, allowForeign, level);
  options.recordSample?.({
    recordType, model: options.model ?? '', raw, final: repaired.text, attempts,
    issues: final.issues, metrics: repaired.metrics,
  });
  return { text: repaired.text, attempts, remainingIssues: final.issues, repairMetrics: repaired.metrics };
}

export async function generateAndRepair(
  prompt: string,
  generate: Generate,
  recordType: string,
  options: RepairOptions = {},
): Promise<RepairResult> {
  if (options.shouldStop?.() === true) {
    return { text: '', attempts: 0, remainingIssues: ['중단됨'], repairMetrics: emptyMetrics() };
  }
  const raw = await generate(prompt);
  const result = await repairDraft(recordType, raw, generate, options);
  return { ...result, attempts: result.attempts + 1 };
}
