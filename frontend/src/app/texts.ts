export const APP_NAME = 'marovinta';

export const MODE_CHOICE = {
  lead: '어떻게 사용하실지 선택해 주세요. 언제든 설정에서 변경할 수 있습니다.',
  personalTitle: '개인용',
  personalBadge: '추천',
  personalText:
    '서버 연결 없이 혼자서 사용합니다. 로컬 LLM과 문서 도구·지식함·할일·AI 작성 같은 1인 기능을 모두 쓸 수 있습니다.',
  personalPoints: ['학교 서버나 인터넷 연결 없이도 사용할 수 있습니다', '데이터는 PC 안에만 저장 (암호화)'],
  personalSignup: '회원 가입',
  personalLogin: '로그인',
  schoolTitle: '학교용',
  schoolText:
    '학교에서 운영 중인 marovinta 서버에 접속해서 사용합니다. 출결·학급관리 등 학교 단위 기능을 함께 씁니다.',
  schoolPoints: ['학교 서버 IP 주소가 필요합니다', '교직원 계정으로 로그인 / 회원가입'],
  schoolStart: '학교용으로 시작',
  preparing: '준비 중...',
  footer1: '모드 변경은 [설정 > 사용 모드] 에서 언제든 다시 선택할 수 있습니다.',
  footer2: '모드를 바꿔도 PC 안의 데이터는 그대로 보관되며, 같은 모드로 돌아오면 다시 보입니다.',
  saveFailed: '모드 저장 중 오류가 발생했습니다.',
} as const;

/** Shown while a screen's code is loaded. */
export const PAGE_LOADING = '화면을 불러오는 중';

export const PLACEHOLDER_TEXT = '이 플러그인은 Phase 1에서 구현 예정입니다. 아직 개발 중인 기능입니다.';

export const AI_FRAME = {
  busySuffix: ' 진행 중…',
  busyLine: 'AI가 작업하고 있습니다. 잠시만 기다려 주세요.',
  done: 'AI 작업이 완료되었습니다',
  failed: 'AI 작업에 실패했습니다',
  confirm: '확인',
  quotaTitle: '일일 할당량/예산 초과',
  quotaText:
    '오늘 제공된 클라우드 AI 할당량/예산이 모두 소진되었습니다. 계속해서 작업을 진행하려면 아래 옵션 중 하나를 선택해 주세요.',
  useLocal: '로컬 무료 AI (Ollama) 사용',
  useLocalNote: '이 PC에 설치된 로컬 모델로 작업을 계속합니다.',
  stop: '작업 중단',
  stopNote: '현재 AI 생성을 중단하고 나중에 다시 시도합니다.',
  stopped: '작업이 중단되었습니다. 작업 내용은 로컬에 자동 보관됩니다.',
  close: '닫기',
  switchedLocal: '로컬 AI 사용 모드로 전환되었습니다. 이후 생성 작업은 PC의 로컬 Ollama 모델을 활용합니다.',
} as const;

export const OFFLINE_BANNER = {
  title: '학교 서버 연결 실패. 백그라운드에서 자동 재시도 중입니다.',
  note: '이 컴퓨터에 저장된 자료로 하는 작업은 그대로 계속할 수 있습니다. 학교 서버가 필요한 기능만 다시 연결될 때까지 기다려 주세요.',
  close: '닫기 (백그라운드에서 재시도 계속)',
} as const;

/** School mode: signing out wipes this computer's records (shared computers), so it asks first. */
export const SCHOOL_SIGN_OUT_CONFIRM = [
  '로그아웃하면 이 컴퓨터에 저장된 학생 자료가 모두 삭제됩니다. (여러 사람이 쓰는 학교 컴퓨터 보호)',
  '- 학생 명단, 행동특성 및 종합의견과 작성 히스토리',
  '- 상담·관찰 기록, 생활기록, 출결 기록',
  '- 교과·수행평가 기록, 할 일, 지식 문서, 작성 중인 문서',
  '로그아웃하시겠습니까?',
].join('\n');
