// The NEIS rules every record screen checks a text against before it goes to NEIS: field limits in
// NEIS bytes, the writing guide, forbidden contents and the nominal sentence ending.

export type SchoolLevel = '초' | '중' | '고';

interface FieldLimit {
  label: string;
  maxBytes: number;
  recommendMin?: number;
  recommendMax?: number;
}

export const NEIS_FIELD_LIMITS: Record<string, FieldLimit> = {
  behavior: { label: '행동특성 및 종합의견', maxBytes: 1500, recommendMin: 200, recommendMax: 500 },
  subject: { label: '세부능력 및 특기사항', maxBytes: 1500, recommendMin: 200, recommendMax: 500 },
  creative: { label: '자율·동아리활동 특기사항', maxBytes: 1500 },
  autonomy: { label: '자율·자치활동 특기사항', maxBytes: 1500 },
  club: { label: '동아리활동 특기사항', maxBytes: 1500 },
  career: { label: '진로활동 특기사항', maxBytes: 1500 },
  freesem: { label: '자유학기활동 특기사항', maxBytes: 3000 },
  attendance: { label: '출결상황 특기사항', maxBytes: 1500 },
  award: { label: '수상경력', maxBytes: 300 },
  cert: { label: '자격증·인증 취득상황', maxBytes: 300 },
  reading: { label: '독서활동상황', maxBytes: 1500 },
  volunteer: { label: '봉사활동실적', maxBytes: 150 },
  generic: { label: '학교생활기록부 기재', maxBytes: 1500 },
};

const GENERIC: FieldLimit = { label: '학교생활기록부 기재', maxBytes: 1500 };

export const ENDING_CHECK_EXEMPT: ReadonlySet<string> = new Set([
  'generic', 'attendance', 'award', 'cert', 'reading', 'volunteer',
]);

export const NEIS_FIELD_GUIDES: Record<string, { who: string; cautions: string[] }> = {
  autonomy: { who: '학급담임교사', cautions: ['임원/역할은 전교·학년·학급 구분 + 재임기간()을 병기.', '활동 결과 평가보다 과정·참여도 중심으로.'] },
  club: { who: '동아리 담당교사', cautions: ['자율동아리는 학년당 1개만(동아리명+소개 30자 이내).', '학교스포츠클럽은 클럽명만.'] },
  career: { who: '학급담임교사', cautions: ['진로희망분야는 상급학교 전형자료로 미제공.', '초등학교는 진로희망분야 미입력 가능.'] },
  freesem: { who: '활동별 담당교사', cautions: ['중학교 자유학기활동 전용(4종: 진로탐색/주제선택/예술·체육/동아리).', '영역별 활동 과정·참여·태도변화 중심, 각 1,000자.'] },
  attendance: {
    who: '학급담임교사',
    cautions: ['결석·지각·조퇴·결과가 없으면 "개근".', '기타결석은 1일이라도 사유 입력 의무.', '보호가 필요한 질병명은 기재 금지. 출석인정 결석은 사유 미입력.'],
  },
  award: { who: '학교(업무담당)', cautions: ['교내상만 입력(교외상·표창장·감사장 금지).', '동일 내용 중복 수상은 최상위 1건만.', '수상경력은 대입전형자료 미반영.'] },
  cert: { who: '학교(업무담당)', cautions: ['국가기술/국가/국가공인 민간 자격증만(고등학교).', '자격증 명칭은 이 항목 외 어디에도 기재 금지.'] },
  reading: { who: '교과담당/학급담임교사', cautions: ['도서명(저자)만 — 소감·독서성향 미기재.', 'ISBN 등재 도서만. 대입 미반영.'] },
  volunteer: {
    who: '담임/동아리 담당교사',
    cautions: ['실적만(활동내용·시간·장소/주관) — 특기사항(정성평가) 미기재.', '정성평가는 행동특성에. 실적별 50자.', '개인계획 봉사는 학교장 승인분만, 개인봉사실적 대입 미제공.'],
  },
  subject: { who: '교과담당교사', cautions: ['성취기준 문구를 그대로 복사하지 말 것 — 성취수준 특성·참여·변화로 녹일 것.', '중학교는 특기할 과목·학생만, 고등학교는 전 과목.'] },
  behavior: { who: '학급담임교사', cautions: ['부정적 행동특성은 구체적 누가기록을 권장.', '성장 지원(추천서) 관점으로 작성.'] },
  creative: { who: '담임/동아리 담당교사', cautions: ['단순 나열식 금지 — 개별적 특성이 드러나게.'] },
};

export const NEIS_COMMON_CAUTIONS: readonly string[] = [
  'AI 생성문을 그대로 입력하지 말 것 — 허위·과장·규정 위반이 없는지 교사가 최종 확인해야 함(위반 시 징계 대상).',
  '학생 제출 자료는 동료평가서·자기평가서·수업산출물(수행평가 결과물)·소감문·독후감 5종만 활용 가능(그 외 요구·수령 금지).',
  '기재 금지: 공인어학시험·교내외 대회/수상·교외상·인증시험·모의고사 성적·논문·도서출간·지식재산권·해외활동·부모 사회경제적 지위·장학금·특정 대학/기관/강사명·자격증 명칭.',
  '명사형 어미로 종결, 한글 사용, 단락 단위로 작성.',
];

export interface ForbiddenRule {
  key: string;
  label: string;
  pattern: RegExp;
  hint: string;
}

// "서울대" and its like count when a blank, punctuation, the end of the text or a particle follows.
// JavaScript's \b only knows ASCII word characters, so it cannot mark where a Korean word ends; the
// short forms are kept narrow so that words such as "고려대상" are not taken for a university.
const UNIV_SHORT = '(?:서울대|연세대|고려대)(?=$|[^0-9A-Za-z가-힣]|(?:에서|에|을|를|의|와|과|로|이|가|은|는|도|진학|입학|합격))';

export const NEIS_FORBIDDEN_RULES: readonly ForbiddenRule[] = [
  { key: 'lang_exam', label: '공인어학시험', pattern: /\b(TOEIC|TOEFL|TEPS|IELTS|TOEIC\s?Speaking|OPIc)\b|토익|토플|텝스|아이엘츠|오픽/gi, hint: '공인어학시험 점수·명칭은 학생부에 기재할 수 없습니다.' },
  { key: 'contest_award', label: '교외 대회·수상', pattern: /교외\s*대회|외부\s*대회|공모전\s*수상|올림피아드|경시대회/g, hint: '교외 대회 참가·수상 실적은 기재 금지 대상입니다.' },
  { key: 'research_paper', label: '소논문·R&E', pattern: /소논문|R&E|R\s?&\s?E|학회지\s*게재/gi, hint: '소논문(R&E) 관련 활동·실적은 기재할 수 없습니다.' },
  { key: 'cert', label: '자격증·인증시험', pattern: /한국사능력검정|한자능력검정|컴퓨터활용능력|정보처리기능사|자격증\s*취득/g, hint: '교외 자격증·인증시험 취득 사실은 기재 금지 대상입니다.' },
  { key: 'parent_info', label: '부모/보호자 정보', pattern: /아버지|어머니|아빠|엄마|부친|모친|학부모(?:의|가|는|님)/g, hint: '부모·보호자의 사회·경제적 지위나 정보는 기재할 수 없습니다.' },
  { key: 'specific_univ', label: '특정 대학명', pattern: new RegExp(`서울대학교|연세대학교|고려대학교|${UNIV_SHORT}|카이스트|KAIST|포항공대|POSTECH`, 'g'), hint: '특정 대학명은 학생부 본문에 기재할 수 없습니다.' },
  { key: 'private_edu', label: '사교육(학원·과외)', pattern: /사설\s*학원|학원에서|학원\s*수강|사교육|과외(?:를|로|에서)?|인터넷\s*강의|인강/g, hint: '학원·과외 등 사교육 관련 내용은 학생부에 기재할 수 없습니다.' },
  { key: 'mock_exam', label: '모의고사·교외 성적', pattern: /모의고사|전국연합학력평가|모의평가|학력평가\s*성적|백분위|표준점수/g, hint: '모의고사·전국연합학력평가 등 교외 시험 성적은 기재 금지 대상입니다.' },
  { key: 'patent_paper', label: '특허·논문 게재', pattern: /특허\s*(출원|등록)|실용신안|학회\s*(발표|게재)|논문\s*게재|학술지\s*게재/g, hint: '특허·논문(학회지) 게재 등 실적은 학생부에 기재할 수 없습니다.' },
];

export const SPOKEN_ENDING = /(습니다|합니다|입니다|됩니다|했다|한다|이다|있다|없다|된다|간다|온다|준다|봤다|보았다|해요|예요|에요|어요|아요|네요|군요|거든요|드립니다)\s*[.!?]?\s*$/;

export interface ForbiddenFinding {
  key: string;
  label: string;
  hint: string;
  matches: string[];
}

export interface NeisCheck {
  bytes: number;
  maxBytes: number;
  overLimit: number;
  remainingBytes: number;
  charCount: number;
  forbidden: ForbiddenFinding[];
  endingViolations: string[];
  recommendNote: string;
}

export function countNeisBytes(text: string): number {
  let bytes = 0;
  for (const ch of text) {
    const code = ch.codePointAt(0) ?? 0;
    bytes += code <= 127 ? 1 : 3;
  }
  return bytes;
}

export function countVisibleChars(text: string): number {
  return Array.from(text.replace(/\s/gu, '')).length;
}

export function schoolLevelOf(schoolName: string | null | undefined): SchoolLevel | null {
  const name = schoolName ?? '';
  if (name.includes('초등')) return '초';
  if (name.includes('중학교') || name.endsWith('중학')) return '중';
  if (name.includes('고등') || name.includes('고교')) return '고';
  return null;
}

function fieldOf(recordType: string): FieldLimit {
  return (Object.hasOwn(NEIS_FIELD_LIMITS, recordType) ? NEIS_FIELD_LIMITS[recordType] : undefined) ?? GENERIC;
}

export function neisFieldLabel(recordType: string): string {
  return fieldOf(recordType).label;
}

export function neisMaxBytes(recordType: string, level: SchoolLevel | null): number {
  if (recordType === 'behavior' && (level === '중' || level === '고')) return 900;
  return fieldOf(recordType).maxBytes;
}

export function neisGuideLines(recordType: string, level: SchoolLevel | null): string[] {
  const { label } = fieldOf(recordType);
  const max = neisMaxBytes(recordType, level);
  const lines = [
    level === '초'
      ? `${label}: 초등학교는 글자수 제한 없음(권장 간결).`
      : `${label}: 최대 ${String(max)}바이트(한글 약 ${String(Math.floor(max / 3))}자).`,
  ];
  const guide = Object.hasOwn(NEIS_FIELD_GUIDES, recordType) ? NEIS_FIELD_GUIDES[recordType] : undefined;
  if (guide !== undefined) lines.push(`입력 주체: ${guide.who}`, ...guide.cautions);
  lines.push(...NEIS_COMMON_CAUTIONS);
  return lines;
}

/** Sentences as the ending rule sees them: cut after . ! ? followed by white space and at line breaks. */
export function splitCheckSentences(text: string): string[] {
  return text
    .split(/[\r\n]+/)
    .flatMap((line) => line.split(/(?<=[.!?])\s+/))
    .map((piece) => piece.trim())
    .filter((piece) => piece !== '');
}

export function findForbidden(text: string): ForbiddenFinding[] {
  const found: ForbiddenFinding[] = [];
  for (const rule of NEIS_FORBIDDEN_RULES) {
    const matches = [...text.matchAll(new RegExp(rule.pattern.source, rule.pattern.flags))]
      .map((match) => match[0].trim())
      .filter((match) => match !== '');
    if (matches.length > 0) found.push({ key: rule.key, label: rule.label, hint: rule.hint, matches: [...new Set(matches)] });
  }
  return found;
}

export function matchesForbidden(text: string): boolean {
  return NEIS_FORBIDDEN_RULES.some((rule) => new RegExp(rule.pattern.source, rule.pattern.flags).test(text));
}

export function checkNeisText(recordType: string, text: string, level: SchoolLevel | null): NeisCheck {
  const bytes = countNeisBytes(text);
  const maxBytes = neisMaxBytes(recordType, level);
  const charCount = countVisibleChars(text);
  const endingViolations = ENDING_CHECK_EXEMPT.has(recordType) || !Object.hasOwn(NEIS_FIELD_LIMITS, recordType)
    ? []
    : splitCheckSentences(text)
        .filter((sentence) => SPOKEN_ENDING.test(sentence))
        .map((sentence) => {
          const points = Array.from(sentence);
          return points.length > 30 ? `${points.slice(0, 30).join('')}…` : sentence;
        });
  const field = fieldOf(recordType);
  let recommendNote = '';
  if (field.recommendMin !== undefined && charCount > 0 && charCount < field.recommendMin) {
    recommendNote = `권장 분량(${String(field.recommendMin)}자 이상)보다 짧습니다.`;
  } else if (field.recommendMax !== undefined && charCount > field.recommendMax) {
    recommendNote = `권장 분량(${String(field.recommendMax)}자)을 넘었습니다.`;
  }
  return {
    bytes,
    maxBytes,
    overLimit: Math.max(0, bytes - maxBytes),
    remainingBytes: maxBytes - bytes,
    charCount,
    forbidden: findForbidden(text),
    endingViolations,
    recommendNote,
  };
}

export function neisLimitPrompt(recordType: string, level: SchoolLevel | null): string {
  const max = neisMaxBytes(recordType, level);
  return [
    '[NEIS 기재 한도 — 반드시 준수]',
    `- 최대 ${String(max)}바이트(한글 약 ${String(Math.floor(max / 3))}자) 이내로 작성할 것.`,
    '- 공인어학시험(TOEIC 등)·교외 대회/수상·소논문(R&E)·교외 자격증·특정 대학명·부모(보호자) 정보는 절대 기재 금지.',
    '- 모의고사/전국연합학력평가 등 교외 성적(백분위·표준점수)·특허/논문(학회지) 게재 실적도 기재 금지.',
  ].join('\n');
}
