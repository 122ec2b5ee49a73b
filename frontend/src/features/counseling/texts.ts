// Texts of the counselling and life-record screen.
import { withParticle } from '../../lib/particle.ts';

/** The screen's two modes; its texts are kept by mode. */
export type CounselMode = 'counseling' | 'liferecord';

export const MODE_WORD: Record<CounselMode, string> = {
  counseling: '상담 및 관찰 기록',
  liferecord: '생활기록(행동특성)',
};

export const CATEGORIES: Record<CounselMode, readonly string[]> = {
  counseling: ['학업', '교우관계', '가정', '진로', '심리·정서', '행동·생활', '기타'],
  liferecord: ['기본생활', '교우관계', '학습태도', '봉사활동', '행동특성', '기타'],
};

export const TRAIT_SUGGESTIONS: Record<string, readonly string[]> = {
  기본생활: ['성실함', '규칙준수', '예의바름', '정리정돈', '시간관념', '책임감', '인사성'],
  교우관계: ['배려심', '협동심', '리더십', '경청', '갈등해결', '원만한관계', '양보'],
  학습태도: ['자기주도', '집중력', '호기심', '적극성', '과제집착력', '참여도', '창의성'],
  봉사활동: ['이타심', '자발성', '희생정신', '솔선수범', '환경보호', '도우미', '나눔'],
  행동특성: ['긍정적', '열정적', '신중함', '도전정신', '유머감각', '침착함', '활동적'],
  기타: ['다재다능', '예술적', '체력', '감수성', '다양성존중'],
};

/** Badge colours by category (background, text). */
export const CATEGORY_COLOURS: Record<string, { background: string; text: string }> = {
  학업: { background: '#e0e7ff', text: '#3730a3' }, // indigo
  교우관계: { background: '#fce7f3', text: '#9d174d' }, // pink
  가정: { background: '#fef3c7', text: '#92400e' }, // amber
  진로: { background: '#dcfce7', text: '#166534' }, // green
  '심리·정서': { background: '#ede9fe', text: '#5b21b6' }, // violet
  '행동·생활': { background: '#fee2e2', text: '#991b1b' }, // red
  기타: { background: '#f1f5f9', text: '#334155' }, // slate
  기본생활: { background: '#ccfbf1', text: '#115e59' }, // teal
  학습태도: { background: '#dbeafe', text: '#1e40af' }, // blue
  봉사활동: { background: '#ffe4e6', text: '#9f1239' }, // rose
  행동특성: { background: '#f3e8ff', text: '#6b21a8' }, // purple
};

export const COUNSEL = {
  notice: 'AI 생성 콘텐츠는 오류가 있을 수 있으니 사용 전 반드시 확인하시기 바랍니다. (AI-generated content may have errors. Please verify before use.)',
  studentList: ' 학생목록',
  loading: '불러오는 중...',
  noStudents: '학생이 없습니다.',
  pickStudent: (word: string) => `왼쪽에서 학생을 선택하면 학생별 ${withParticle(word, '을/를')} 확인하고 추가할 수 있습니다.`,
  studentTitle: (name: string, word: string) => `${name} 학생 ${word}`,
  studentLine: (grade: number, classNum: number, number: number) =>
    `${String(grade)}학년 ${String(classNum)}반 ${String(number)}번`,
  addNew: (word: string) => `새 ${word} 추가`,
  formNew: (word: string) => `새 ${word} 작성`,
  formEdit: (word: string) => `${word} 수정`,
  date: '기록 날짜',
  category: '영역 유형',
  content: '내용',
  contentPlaceholder: '짧은 단어나 문장으로 입력한 뒤 [AI 문장 생성]을 누르면 문장을 완성해 드립니다.',
  save: '저장하기',
  update: '수정하기',
  saving: '저장 중...',
  cancel: '취소',
  emptyText: (word: string) => `${word} 내용을 입력해주세요.`,
  updated: (word: string) => `${withParticle(word, '이/가')} 수정되었습니다.`,
  saved: (word: string) => `${withParticle(word, '이/가')} 저장되었습니다.`,
  saveFailed: '저장에 실패했습니다.',
  deleteConfirm: (word: string) => `이 ${withParticle(word, '을/를')} 삭제하시겠습니까?`,
  deleted: '삭제되었습니다.',
  deleteFailed: '삭제에 실패했습니다.',
  noNotes: (word: string) => `아직 누적된 ${withParticle(word, '이/가')} 없습니다.`,
  edit: '수정',
  remove: '삭제',
  attachmentsOf: (count: number) => `📎 첨부파일 (${String(count)})`,
  aiButton: 'AI 문장 생성',
  aiNeedsText: '먼저 자동 생성할 내용을 짧은 단어나 문장으로 입력해주세요.',
  aiChecking: 'AI 확인 중...',
  aiCloud: '클라우드 AI 사용 중(개인정보 가명 처리)...',
  aiLocal: '보안 모드(로컬) 사용 중(시간 소요)...',
  aiFallbackLocal: '로컬 AI 사용 중(대체됨)...',
  aiEmpty: 'AI가 빈 응답을 반환했습니다.',
  aiDone: 'AI가 문장을 성공적으로 생성했습니다.',
  aiLocalDone: '로컬 AI로 문장을 성공적으로 생성했습니다.',
  aiCloudFailed: (message: string) => `클라우드 AI 호출에 실패했습니다 (${message}). 로컬 AI로 다시 시도합니다.`,
  aiServerBusy: '서버 연결 중입니다. 잠시 후에 다시 시도해 주세요.',
  aiError: 'AI 생성 중 오류가 발생했습니다: ',
  aiMissing: 'AI 생성 기능이 이 프로그램에 없습니다. 프로그램을 업데이트해 주세요.',
  traitsTitle: '추천 특성 단어 (클릭하여 추가)',
  traitsTip: '추천 특성 단어 또는 내용에 단어를 입력하여 AI 문장 생성 버튼을 클릭하시면 내용을 완성해드립니다.',
  attachTitle: '사진 / 파일 첨부 (Wasabi/MinIO)',
  attachButton: '파일 올리기',
  attachStarting: '파일 선택 및 업로드를 시작합니다...',
  attachDone: (count: number) => `${String(count)}개의 파일이 정상적으로 업로드되었습니다.`,
  attachFailed: (error: string) => `업로드 실패: ${error}`,
  attachMissing: '파일 업로드 기능(SelectAndUploadFiles)이 이 프로그램에 없습니다. 프로그램을 업데이트해 주세요.',
  attachError: '파일 업로드 중 오류가 발생했습니다.',
  attachRemove: '첨부 빼기',
  copyTitle: '📋 나이스 행동특성 일괄 입력 모드',
  copyTip: '💡 항상 위 고정 켜짐. 원하는 버튼을 클릭하여 복사하세요!',
  copyOff: '나이스 클립보드 끄기 (OFF)',
  copyEmpty: '누적된 기록이 없습니다.',
  copyLoading: '불러오는 중...',
  copied: (what: '날짜' | '내용') => `[${what}] 복사완료`,
  copyFailed: '복사에 실패했습니다.',
  copyHeadName: '학생',
  copyHeadDate: '날짜',
  copyHeadText: '내용',
} as const;

export const COUNSEL_PROMPT = {
  role: { liferecord: '중,고등학교 교사', counseling: '전문 상담사' } as Record<CounselMode, string>,
  firstRule: {
    liferecord: '반드시 "~함", "~임"과 같은 명사형 종결어미를 사용할 것.',
    counseling: '부드럽고 객관적인 문체로 작성할 것.',
  } as Record<CounselMode, string>,
  soften: '부정적인 내용이 있다면, 긍정적인 방향성이나 발전 가능성을 시사하는 방향으로 순화할 것.',
  length: '길이는 1~2문장을 넘지 않게 간결하게 작성할 것.',
  variety:
    '(매우 중요) 다른 학생들과 내용이나 표현이 겹치지 않도록, 주어진 특성들의 나열 순서를 능동적으로 바꾸고 동의어/유사 표현을 섞어 최소 12가지 이상의 다양한 문장 구조 패턴 중 하나를 무작위로 사용하여 다채롭게 조합할 것.',
  noNames: '학생의 이름이나 국어, 수학 등 특정 교과목 명칭을 직접 언급하지 말 것.',
  last: "서론, 인사말, 대화체 금지. (예: '규칙에 따라 재구성하면', '수정된 문장은' 등의 도입부 절대 금지, 오직 순수 문장만 출력)",
  end: '작성된 문장 (오직 완성된 문장만 출력):',
} as const;
