export const SHELL = {
  aiRunningConfirm:
    'AI 답변 생성이 진행 중입니다. 다른 메뉴로 이동하면 생성이 즉시 중단됩니다. 그래도 이동하시겠습니까?',
  emptyRoster:
    '학생 관리에 학생이 1명도 등록되어 있지 않습니다. 학생 관리에 학생을 먼저 등록해 주세요.',
  helpButton: ' 설명서',
  helpTooltip: '이 메뉴의 사용 설명을 봅니다.',
  greeting: '안녕하세요, ',
  teacherFallback: '선생님',
  personal: '개인용',
  schoolFallback: '학교',
  todoExtractedTitle: '[업무 규칙/정보] 할 일 자동 추가!',
  todoExtractedMiddle: '에서 할 일을 추출해 투두리스트에 등록했습니다:',
  todoExtractedAction: '할 일 보러가기',
  neisClipboard: ' 📋 나이스 클립보드 ',
  neisClipboardTip:
    '켜면 창이 항상 위에 고정되고, 학생을 클릭하면 생활기록 전체가 자동으로 복사되어 나이스에 바로 붙여넣을 수 있습니다.',
  neisClipboardOn: '나이스 자동 클립보드 켜짐 (항상 위 고정)',
  neisClipboardOnNote: '학생 목록을 누르면 전체 기록이 복사됩니다!',
  neisClipboardOff: '자동 클립보드 모드가 해제되었습니다.',
} as const;

export const LOCK = {
  idleTitle: '화면이 잠겼습니다',
  idleLine: '분 동안 작업이 없어 다시 인증해야 합니다.',
  recheckTitle: '학생정보 접근 확인',
  recheckLine: '학생 정보 메뉴를 열려면 로그인 비밀번호를 한 번 더 입력해 주세요.',
  password: '로그인 비밀번호',
  signOut: '로그아웃',
  unlock: '잠금 해제',
  checking: '확인 중...',
  empty: '비밀번호를 입력해 주세요.',
  noPersonalAccount: '개인 계정 정보를 찾을 수 없습니다. 다시 로그인해 주세요.',
  noSchoolAccount: '로그인 계정 정보를 찾을 수 없습니다. 다시 로그인해 주세요.',
  wrong: '비밀번호가 올바르지 않습니다.',
  error: '인증 중 오류가 발생했습니다.',
  failed: '인증에 실패했습니다.',
} as const;

export const HELP = {
  titleSuffix: ' — 사용 설명',
  footer: '도식이 포함된 전체 설명서는 PDF로 볼 수 있습니다.',
  openManual: ' 전체 설명서(PDF) 열기',
  manualMissing: '사용 설명서 열기를 사용할 수 없습니다. (앱을 최신 버전으로 업데이트해 주세요)',
  manualFailed: '사용 설명서를 여는 중 오류가 발생했습니다.',
  close: '닫기',
} as const;

export const SIDEBAR = {
  search: '메뉴 빠른 검색...',
  clearSearch: '✕',
  favorites: '📌 내 즐겨찾기',
  expand: '사이드바 펼치기',
  collapse: '사이드바 접기',
  addFavorite: '즐겨찾기 추가',
  removeFavorite: '즐겨찾기 해제',
  unavailable: '사용불가',
  settings: '설정',
  signOut: '로그아웃',
  versionFallback: 'v1.0.0',
} as const;
