export const MODE_CARD = {
  title: '사용 모드',
  lead: '현재 사용 중인 모드는 강조되어 있습니다. 다른 모드 카드를 누르면 즉시 전환됩니다.',
  personalTitle: '개인용 모드',
  personalText: '학교 서버 없이 이 PC에서 혼자 사용합니다. 로컬 AI와 문서 도구를 모두 쓸 수 있습니다.',
  schoolTitle: '학교용 모드',
  schoolText: '학교 marovinta 서버에 접속해 출결·학급관리 등 학교 단위 기능 사용.',
  current: '현재 사용 중',
  inUse: '✓ 사용 중',
  switchTo: '이 모드로 전환',
  switching: '전환 중...',
  toSchoolWithStudents: (count: number) =>
    `학교용 모드로 전환합니다.\n\n현재 PC에 학생 ${String(count)}명이 등록되어 있습니다.\n학교 모드에서 학교 서버 명단으로 동기화할 때, 같은 학년/반의 학생은 학교 명단으로 교체됩니다.\n\n[확인] 현재 학생 명단을 백업 테이블로 옮긴 후 전환\n[취소] 전환하지 않음 (개인용 유지)`,
  toSchool: '학교용 모드로 전환합니다. 계속할까요?',
  toPersonal:
    '개인용 모드로 전환합니다. 학교 서버 데이터는 유지되며, 다시 학교용으로 돌아오면 그대로 보입니다. 계속할까요?',
  backedUp: (count: number) => `학생 ${String(count)}명을 백업 테이블에 보관했습니다.`,
  backupFailed: (message: string) => `백업 실패: ${message || '알 수 없는 오류'}\n안전을 위해 모드 전환을 중단합니다.`,
} as const;

export const PROFILE_CARD = {
  title: '내 프로필',
  lead: '모든 값은 PC 안에만 저장됩니다. 학교용 모드로 전환할 때 회원가입 양식에 자동으로 채워집니다.',
  submit: '프로필 저장',
  saved: '프로필이 저장되었습니다.',
  passwordTitle: '비밀번호 변경',
  passwordLead: '이 PC의 로컬 로그인에 사용되는 비밀번호를 변경합니다.',
} as const;

export const LOCK_CARD = {
  title: '보안 및 개인정보',
  label: '자동 화면 잠금 시간',
  lead: '일정 시간 동안 마우스나 키보드 입력이 없으면 학생 정보 보호를 위해 화면이 잠깁니다.',
  choices: [
    { minutes: 5, label: '5분' },
    { minutes: 10, label: '10분' },
    { minutes: 20, label: '20분 (기본)' },
    { minutes: 30, label: '30분' },
    { minutes: 60, label: '60분' },
  ],
  changed: (minutes: number) => `화면 잠금 시간이 ${String(minutes)}분으로 변경되었습니다.`,
  failed: '잠금 시간 저장에 실패했습니다.',
} as const;
