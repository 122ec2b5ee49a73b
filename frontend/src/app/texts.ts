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

export const PLACEHOLDER_TEXT = '이 플러그인은 Phase 1에서 구현 예정입니다. 아직 개발 중인 기능입니다.';
export const SCHOOL_LOGIN_TITLE = '학교 서버 로그인';
export const COMPLETE_PROFILE_TITLE = '프로필 완성';
export const BACK_TO_MODE_CHOICE = '모드 다시 선택 (개인용/학교용)';
