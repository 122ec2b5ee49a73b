// Every text of the performance-assessment screen, its grading prompt and the sample plans of other schools.
import { withParticle } from '../../lib/particle.ts';

export const PERF = {
  banner: 'AI 생성 콘텐츠는 오류가 있을 수 있으니 사용 전 반드시 확인하시기 바랍니다. (AI-generated content may have errors. Please verify before use.)',
  heading: '수행평가 계획 수립 & AI 자동 채점',
  intro: '수행평가 계획서를 등록하고 타학교 문제를 활용하여 학생 답변을 AI로 채점 및 배포합니다.',
  tabsLabel: '수행평가 메뉴',
  tabPlan: '① 수행평가 계획 올리기',
  tabRecords: '② 수행평가 기록',
  tabDeploy: '③ 배포·자동채점',

  // Header actions
  clone: '타학교 평가지 클론/검색',
  download: '평가지 파일 다운로드',
  publish: '학생 웹으로 배포',
  publishing: '배포 중...',
  publishNeedsPlan: '수행평가 계획서(평가지)를 먼저 업로드하세요.',
  publishNoPlan: '먼저 수행평가 계획서(평가지)를 업로드해 주세요.',
  publishUnauthorized: '학생 웹 로그인 인증에 실패했습니다. 다시 로그인한 뒤 배포해 주세요.',
  publishDraftFailed: '배포 초안 생성 실패',
  publishPublishFailed: '배포 게시(publish) 실패',
  publishDone: '학생 웹에 수행평가가 평가 항목으로 배포되었습니다.',
  publishFailed: '학생 웹 배포에 실패했습니다.',
  publishAlready: '이 수행평가는 이미 학생 웹에 배포했습니다. 내용을 바꾼 뒤에 다시 배포할 수 있습니다.',
  downloaded: '수행평가지가 다운로드용 텍스트 파일로 저장되었습니다.',

  // Clone dialog
  cloneTitle: '타학교 수행평가 문항/계획서 클론 데이터베이스',
  cloneSearch: '학교명, 과목 또는 평가명으로 검색...',
  cloneSource: '출처: ',
  cloneQuestion: '[평가문항]',
  cloneTake: '이 계획 가져오기',
  cloneEmpty: '검색된 학교 평가지가 없습니다.',
  cloneDone: (school: string) => `${school}의 수행평가 계획서를 복제하여 반영했습니다.`,
  close: '닫기',

  // Tab ①: upload
  uploadLabel: '평가 계획서 파일 업로드 (PDF/HWP/Word)',
  uploading: '계획서 구조 및 채점기준 추출 중...',
  noConverter: '문서 변환 기능을 사용할 수 없습니다. 앱을 최신 버전으로 빌드해 주세요.',
  noText: '파일에서 텍스트를 추출하지 못했습니다. 다른 형식(PDF/HWP)으로 시도해 주세요.',
  uploadFailed: '파일 분석 중 오류가 발생했습니다.',
  analysedWithDate: (date: string) => `계획서 분석 완료 — 수행평가 실시일: ${date}`,
  analysed: '계획서 분석 완료',
  analysedCount: (count: number) => ` · ${String(count)}개 평가 인식(아래에서 과목별 선택)`,
  analysedNoDate: '. (평가일은 자동으로 찾지 못해 직접 입력해 주세요)',
  dueReminder: (date: string, title: string) => `📅 ${date}에 "${title}" 수행평가를 실시해야 합니다.`,

  storedHead: (count: number) => `등록된 수행평가 계획 (${String(count)}건) — 해당 기간에 평가를 실시하세요`,
  noSubject: '미지정',
  noTitle: '(제목 미상)',
  planDate: (date: string) => `📅 실시일 ${date}`,
  planNoDate: '실시일 미지정',
  deletePlanConfirm: '이 수행평가 계획을 삭제할까요?',
  deleteFailed: '삭제 실패: ',
  delete: '삭제',

  recognisedHead: (count: number) => `인식된 평가 ${String(count)}개 — 과목별로 선택하세요 (평가일이 없어도 선택 가능)`,
  allSubjects: '전체',
  draftDate: (date: string) => `📅 ${date}`,
  draftNoDate: '평가일 미상',
  draftItems: (count: number) => ` · 항목 ${String(count)}개`,

  linesHead: (count: number) => `문서 내용 ${String(count)}줄 — 쓸 내용을 선택하세요`,
  linesSelected: (count: number) => `(${String(count)}개 선택)`,
  toCriteria: '선택 → 채점기준',
  toQuestions: '선택 → 문항',
  addedToCriteria: '선택한 내용을 채점기준에 추가했습니다.',
  addedToQuestions: '선택한 내용을 문항에 추가했습니다.',

  splitSheets: '문제지 개별 분리',
  noSheets: '문제지 경계를 찾지 못했습니다. (문제/문항 번호 표기가 있어야 개별 분리됩니다)',
  sheetsSplit: (count: number) => `${String(count)}개의 문제지로 분리했습니다. 각 문제지를 개별로 사용할 수 있습니다.`,
  sheetName: (number: number) => `문제지 ${String(number)}`,
  useSheet: '이 문제지 사용',
  sheetUsed: (number: number) => `${withParticle(`문제지 ${String(number)}`, '을/를')} 문항으로 설정했습니다.`,

  questionsLabel: '평가 문항 / 과제 지시서',
  dateLabel: '수행평가 실시일 (평가일)',
  datePlaceholder: '예: 2026-06-20 — 업로드 시 자동 추출되며, 없으면 직접 입력',
  subjectTitleLabel: '수행평가 과목 및 타이틀',
  subjectLabel: '과목',
  titleLabel: '평가명',
  criteriaLabel: '세부 평가 기준 및 배점 비율',
  itemsHead: (subject: string, count: number) => `📋 ${subject} · 인식된 평가 항목 ${String(count)}개`,

  previewHead: '수행평가 계획 웹 형식 보기 (업로드 문서 자동 추출 결과)',
  previewTitle: (title: string) => `[ 웹용 실시간 인식 시험지: ${title} ]`,
  previewQuestions: '[제시문 및 지시사항]',
  previewCriteria: '[평가 세부 기준 체크리스트]',

  // Tab ②: records
  recordsSubject: '과목',
  recordsPeriod: '시기',
  recordsPeriodPick: '시기 선택',
  recordsName: '평가명',
  planCriteriaHead: '📋 평가 영역 / 세부 기준',
  planQuestionsHead: '📝 평가 내용 / 문항',
  scoreLabel: '점수',
  feedbackLabel: '피드백 / 특기사항',
  saveAll: '입력한 점수 전체 일괄 저장',
  saving: '저장 중...',
  needUpdate: '앱을 최신 버전으로 업데이트해 주세요.',
  needName: '평가명을 입력하세요.',
  noScores: '점수를 입력한 학생이 없습니다.',
  savedScores: (count: number) => `${String(count)}명의 수행평가 결과를 기록했습니다.`,
  saveAllFailed: '일괄 저장 실패: ',
  recordGraded: '현재 채점 결과 일괄 기록',
  recordGradedTip: '자동 채점 결과를 수행평가 기록에 일괄 저장합니다.',
  noGraded: '저장할 채점 결과가 없습니다. 먼저 자동 채점을 진행하세요.',
  recordedGraded: (count: number) => `${String(count)}명의 채점 결과를 수행평가 기록에 저장했습니다.`,
  recordGradedFailed: '기록 저장 실패: ',
  recordsNote: '저장된 기록은 교과학습발달상황·행동특성 및 종합의견 자동 생성의 근거 자료로 사용됩니다.',
  columns: ['학생', '과목', '시기', '평가명', '점수', '피드백', '일시', ''] as const,
  otherClass: '(다른 학급)',
  studentCell: (number: number, name: string) => `${String(number)}번 ${name}`,
  deleteRecordConfirm: '이 수행평가 기록을 삭제할까요?',
  noRecords: '저장된 수행평가 기록이 없습니다. 채점 후 [현재 채점 결과 일괄 기록]을 누르세요.',

  // Tab ③: grading
  studentList: (count: number) => `학생 목록 (${String(count)}명)`,
  loading: '불러오는 중...',
  emptyRoster: '학생관리에서',
  emptyRosterNote: '학생을 먼저 등록하세요.',
  scoreSuffix: '점',
  gradingSettings: 'AI 자동 채점 / 배점 설정',
  modeCustom: '사용자 정의 키워드 및 추가 기준 채점',
  modePrompt: '프리셋 / AI 채점 프롬프트 직접 지시',
  customField: '정답 핵심 키워드 및 예시문구',
  promptField: 'AI 채점 프롬프트 지시사항',
  gradingHeading: (grade: number, classNum: number, number: number, name: string) =>
    `${String(grade)}학년 ${String(classNum)}반 ${String(number)}번 ${name} 학생 채점`,
  answerLabel: '학생 제출 답변',
  gradedScoreLabel: '채점 점수 (100점 만점)',
  gradedFeedbackLabel: 'AI 상세 피드백 코멘트',
  pickStudent: '왼쪽 학생 목록에서 학생을 선택하여 제출 답변을 검토하고 자동 채점을 진행하세요.',
  grade: 'AI 자동 채점 시작',
  grading: 'AI 채점 중...',
  gradeNoStudent: '채점할 학생을 먼저 선택하세요.',
  gradeNoAnswer: '학생의 답변이 입력되지 않았습니다.',
  gradeLabel: 'AI 자동 채점',
  gradeDone: (name: string) => `${name} 학생의 AI 자동 채점이 완료되었습니다!`,
  gradeError: 'AI 채점 오류: ',
  missingAi: '데스크톱 AI 기능(GenerateAISyncTiered)을 찾을 수 없습니다.',
  noScoreInAnswer: 'AI 답변에 [점수]가 없어 점수를 매기지 못했습니다. 다시 채점하거나 직접 입력해 주세요.',
  scoreOutOfRange: (score: number) =>
    `AI 답변의 점수(${String(score)}점)가 0~100점 범위를 벗어나 점수를 매기지 못했습니다. 다시 채점하거나 직접 입력해 주세요.`,
} as const;

export const DEFAULT_SUBJECTS = [
  '국어', '수학', '영어', '과학', '사회', '도덕', '통합교과', '음악', '미술', '체육', '실과', '정보', '한국사', '기술', '가정',
] as const;

export const DEFAULT_PERIODS = ['1학기 중간', '1학기 기말', '1학기 수시평가', '2학기 중간', '2학기 기말', '2학기 수시평가'] as const;

export const DEFAULT_CUSTOM_CRITERION =
  '생태계, 오염, 보존 세 핵심어가 모두 포함되어야 하며, 문장은 명사형이 아닌 서술형으로 끝맺어야 함.';
export const DEFAULT_PROMPT_CRITERION =
  '글의 요약 수준이 우수하며 맞춤법 오류가 2개 이하인지 평가하고 100점 만점으로 점수를 주며 상세한 개선 피드백을 한 문장으로 작성해줘.';

/** The two sample answers each student starts with, by the parity of the student number. */
export const SAMPLE_ANSWER_EVEN =
  '환경 오염으로 인해 생태계가 파괴되면 결국 인간에게도 큰 피해가 돌아온다. 따라서 생태계를 보존하고 오염 물질 배출을 줄이기 위해 국가와 개인이 노력해야 한다.';
export const SAMPLE_ANSWER_ODD =
  '지구가 더워지고 오염되고 있다. 동물들이 살 곳이 없어지고 있다. 생태계를 깨끗하게 보호하자. 쓰레기를 함부로 버리지 말자.';

export const DEFAULT_PLAN = {
  subject: '국어',
  title: '글을 읽고 요약하기 수행평가',
  evalDate: '',
  criteria: '1. 주제 파악 능력 (40%)\n2. 문장의 자연스러운 연결 (30%)\n3. 띄어쓰기 및 맞춤법 (30%)',
  questions: '제시문 [환경 오염과 생태계]를 읽고, 핵심 내용을 200자 내외로 요약하여 설명하는 글을 작성하시오.',
  items: ['주제 파악 능력 (40%)', '문장의 자연스러운 연결 (30%)', '띄어쓰기 및 맞춤법 (30%)'],
} as const;

export interface SamplePlan {
  school: string;
  grade: string;
  subject: string;
  title: string;
  criteria: string;
  question: string;
}

export const SAMPLE_PLANS: readonly SamplePlan[] = [
  {
    school: '서울가람초등학교',
    grade: '5학년',
    subject: '국어',
    title: '글의 요약 및 핵심어 찾기 수행평가',
    criteria: '1. 핵심어 포함 여부 (40점)\n2. 요약의 명확성 (40점)\n3. 맞춤법 및 성실성 (20점)',
    question: '제시문을 읽고 문단별 중심 생각과 핵심 키워드를 찾아 3줄 이내로 서술하시오.',
  },
  {
    school: '경기샘터중학교',
    grade: '2학년',
    subject: '영어',
    title: '나의 진로 및 장래희망 영작문 평가',
    criteria: '1. 내용 전달력 (40점)\n2. 어휘 및 영어 문법의 정확성 (40점)\n3. 분량 준수 (20점)',
    question: 'Write a short paragraph (50-80 words) about your dream job, including reasons why you want it.',
  },
  {
    school: '인천송도고등학교',
    grade: '1학년',
    subject: '수학',
    title: '실생활 수학 모델링 계획서 작성',
    criteria: '1. 수학적 원리 적용 (50점)\n2. 모델링의 창의성 (30점)\n3. 결론의 타당성 (20점)',
    question: '실생활에서 이차함수의 최대/최소를 활용한 사례를 한 가지 선정하고, 모델링 과정과 식을 포함한 계획서를 서술하시오.',
  },
  {
    school: '광주빛고을중학교',
    grade: '3학년',
    subject: '역사',
    title: '역사적 인물 가상 인터뷰 대본 작성',
    criteria: '1. 역사적 사실 고증 (40점)\n2. 인물의 성품/철학 표현 (40점)\n3. 독창성 및 흐름 (20점)',
    question: '조선 시대 인물 중 한 명을 선택하여, 당시의 시대적 갈등을 드러내는 3문답 분량의 가상 인터뷰 대본을 작성하시오.',
  },
];

/** The lines of the grading prompt around the plan, the criterion line and the answer. */
export const GRADING_PROMPT = {
  intro:
    '당신은 학생들의 수행평가를 정밀하게 채점하고 피드백하는 노련한 교사입니다. 다음 정보에 입각하여 학생의 답변을 냉정하고 신중하게 채점하십시오.',
  infoHead: '[수행평가 정보]',
  title: '- 평가명: ',
  questions: '- 문항: ',
  criteriaHead: '- 평가 및 채점기준:',
  customCriterion: '[사용자 지정 채점기준]: ',
  promptCriterion: '[AI 프롬프트 기준]: ',
  answerHead: '[학생의 답변]',
  rulesHead: '[요구사항]',
  rules: [
    '1. 위 채점기준에 근거하여 100점 만점 기준으로 점수를 부여하십시오.',
    '2. 학생이 잘한 점과 보완할 점을 1~2문장의 명사형 어미(~함, ~임)로 작성하십시오.',
    '3. 반드시 다음 포맷을 철저히 지키십시오:',
    '[점수] <점수 숫자만 (예: 85)>',
    '[피드백] <피드백 내용>',
  ],
  end: '[채점 결과]:',
} as const;
