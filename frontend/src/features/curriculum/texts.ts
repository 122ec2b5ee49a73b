// Texts and prompts of the curriculum screen (each student's assessment records).

export const CURRICULUM = {
  heading: (name: string) => `${name} 학생 수행평가 기록`,
  studentLine: (grade: number, classNum: number, number: number) =>
    `${String(grade)}학년 ${String(classNum)}반 ${String(number)}번`,
  pickStudent: '왼쪽에서 학생을 선택하면 수행평가 기록을 확인하고 추가할 수 있습니다.',
  importButton: '수행평가에서 가져오기',
  importTip: '수행평가 자동채점 결과를 불러와 과목·점수·성취도·피드백을 자동으로 채웁니다.',
  importNoStudent: '먼저 학생을 선택해주세요.',
  importNone: '이 학생의 수행평가 자동채점 결과가 없습니다. (수행평가 화면에서 먼저 채점)',
  imported: '수행평가 채점 결과를 불러와 자동으로 채웠습니다. 내용을 확인 후 저장하세요.',
  importItems: '평가 항목: ',
  add: '평가 추가',
  formTitle: '새 수행평가 기록',
  subject: '교과목',
  score: '점수 (100점 만점)',
  scorePlaceholder: '점수',
  grade: '성취도 (상/중/하)',
  gradeNone: '선택안함',
  title: '평가명 *',
  titlePlaceholder: '예: 1단원 수행평가, 서술형 평가...',
  mode: '기록 방식 선택',
  modeBlend: '자연스러운 줄글로 혼합 작성',
  modeSeparate: '성취수준과 특기사항 분리 작성 (별도 입력)',
  achievement: '성취수준 및 이수 상황 (과목별 성취기준 이수 상황 명)',
  achievementPlaceholder: '성취수준 관련 키워드나 단어들을 입력해주세요.',
  remarks: '특이사항 및 피드백',
  remarksPlaceholder: '특이사항 관련 키워드나 단어들을 입력해주세요.',
  memo: '메모 (성취수준 및 특이사항 통합 기재)',
  memoPlaceholder: '키워드나 짧은 단어를 입력한 뒤 [문장 자동 생성]을 누르면 자연스러운 생활기록부 평어 문장으로 바꿔 드립니다.',
  generate: '문장 자동 생성',
  generating: '생성 중...',
  cancel: '취소',
  save: '저장',
  saving: '저장 중...',
  needTitleAndScore: '평가명과 점수를 입력해주세요.',
  saved: '수행평가 기록이 저장되었습니다.',
  saveFailed: '저장에 실패했습니다.',
  deleteConfirm: '이 수행평가 기록을 삭제하시겠습니까?',
  deleted: '삭제되었습니다.',
  deleteFailed: '삭제에 실패했습니다.',
  delete: '삭제',
  loading: '불러오는 중...',
  empty: '아직 수행평가 기록이 없습니다.',
  needKeywords: '먼저 단어나 짧은 키워드를 입력해주세요.',
  converted: '단어가 문장으로 변환되었습니다.',
  aiJob: '교과세특 AI 생성',
  aiError: 'AI 문장 생성 오류: ',
  aiMissing: '데스크톱 AI 생성 기능을 찾을 수 없습니다. 앱을 최신 버전으로 실행해 주세요.',
  columns: { date: '날짜', subject: '교과', title: '평가명', score: '점수', grade: '성취도', memo: '메모', actions: '관리' },
  scoreSuffix: '점',
  noGrade: '-',
  achievementBlock: '성취수준 및 이수 상황',
  remarksBlock: '특이사항 및 피드백',
};

export const ACHIEVEMENT_MARK = '[성취수준]';
export const REMARKS_MARK = '[특이사항]';
export const DEFAULT_ACHIEVEMENT = '교과 성취기준을 성실히 이수함.';

// The prompts that turn key words into record sentences.
const OPENING = '당신은 초등학교, 중학교 또는 고등학교 교사입니다. 다음 학생의 수행평가에 사용할 단어/키워드를 바탕으로 학교생활기록부 교과학습발달상황(과세특 또는 수행평가 기록)';

export const SEPARATE_PROMPT = {
  opening: `${OPENING}에 들어갈 성취수준(과목별 성취기준 이수 상황 명)과 특이사항/피드백을 명확히 분리하여 평어 형태로 작성해주세요.`,
  rules: [
    '[조건]',
    '1. 반드시 다음 포맷을 엄격하게 지키십시오:',
    '[성취수준] <성취수준 및 성취기준 이수 상황을 ~함 또는 ~임으로 끝나는 명사형 1문장으로 작성>',
    '[특이사항] <학생의 특이사항 및 피드백을 ~함 또는 ~임으로 끝나는 명사형 1문장으로 작성>',
    '2. 학생의 이름은 직접 노출하지 마세요.',
    '3. 글머리 기호, 부연 설명 없이 오직 두 항목만 포맷에 맞춰 줄 바꿈하여 출력하세요.',
  ],
  end: '[생성 결과]:',
};

export const BLEND_PROMPT = {
  opening: `${OPENING}에 들어갈 만한 자연스러운 평어 문장으로 바꿔주세요.`,
  rules: [
    '[조건]',
    "1. 문장은 반드시 '~함.', '~임.', '~보임.', '~우수함.' 등 명사형 종결 어미로 끝나는 완결된 문장으로 작성하세요.",
    '2. 학생의 이름은 직접 노출하지 마세요.',
    '3. 글머리 기호, 부연 설명 없이 오직 완성된 1~2문장만 한 줄로 출력하세요.',
  ],
  end: '[생성된 문장]:',
};

// Subjects offered by the kind of school the teacher's school name shows.
export const LOWER_PRIMARY_SUBJECTS = ['국어', '수학', '바른 생활', '슬기로운 생활', '즐거운 생활', '안전한 생활', '창의적 체험활동', '기타'];
export const MIDDLE_PRIMARY_SUBJECTS = ['국어', '영어', '수학', '사회', '과학', '도덕', '음악', '미술', '체육', '창의적 체험활동', '기타'];
export const UPPER_PRIMARY_SUBJECTS = ['국어', '영어', '수학', '사회', '과학', '도덕', '실과', '음악', '미술', '체육', '창의적 체험활동', '기타'];
export const MIDDLE_SCHOOL_SUBJECTS = ['국어', '도덕', '사회', '역사', '수학', '과학', '기가', '체육', '음악', '미술', '영어', '정보', '한문', '기타'];
export const HIGH_SCHOOL_SUBJECTS = ['국어', '수학', '영어', '한국사', '사회탐구', '과학탐구', '체육', '예술', '기술·가정', '제2외국어/한문', '교양', '기타'];
export const OTHER_SCHOOL_SUBJECTS = ['국어', '영어', '수학', '과학', '사회', '역사', '도덕', '미술', '음악', '체육', '기술·가정', '정보', '기타'];
