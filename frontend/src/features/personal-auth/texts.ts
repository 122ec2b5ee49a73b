export const HEADING = 'marovinta · 개인용';

export const LOGIN = {
  subtitleDefault: '웹에서 가입한 개인 계정으로도 로그인할 수 있습니다.',
  subtitleWelcome: ' 선생님, 환영합니다.',
  subtitleCode: '가입 시 사용한 이메일로 발송된 6자리 인증 코드를 입력해 주세요.',
  subtitleReset: '가입 시 사용한 이메일을 입력하시면 비밀번호 재설정 링크를 보내드립니다.',
  email: '이메일',
  emailExample: 'teacher@school.example.kr',
  prefilled: '저장된 이메일로 자동 입력되었습니다.',
  password: '비밀번호',
  autoLogin: '자동 로그인',
  submit: '로그인',
  checking: '확인 중...',
  autoLoggingIn: '자동 로그인 중입니다...',
  forgot: '비밀번호를 잊으셨나요?',
  backToModes: ' 모드 다시 선택',
  resetAccount: '계정 초기화',
  resetConfirm:
    '이 PC의 개인용 프로필을 모두 삭제하고 처음부터 다시 시작합니다.\n로컬에 저장된 학생 정보 등은 유지됩니다.\n계속하시겠습니까?',
  missingFields: '이메일과 비밀번호를 입력해 주세요.',
  wrongCredentials: '이메일 또는 비밀번호가 올바르지 않습니다.',
  failed: '로그인에 실패했습니다.',
  needsVerification: '이메일 인증이 필요합니다. 발송된 6자리 코드를 입력해 주세요.',
} as const;

export const CODE = {
  sentTo: ' 로 발송된 6자리 인증 코드를 입력해 주세요.',
  validity: ' (10분 유효)',
  label: '인증 코드',
  placeholder: '000000',
  tooShort: '6자리 인증 코드를 입력해 주세요.',
  verify: '인증 완료 및 로그인',
  verifyFailed: '인증에 실패했습니다.',
  verifyError: '인증 중 오류가 발생했습니다.',
  verified: '인증이 완료되어 로그인되었습니다.',
  otherAccount: ' 다른 계정으로 로그인',
  resend: '인증 코드 재발송',
  resent: '인증 코드를 다시 보냈습니다.',
  resendFailedLogin: '재발송에 실패했습니다.',
  resendFailedSignup: '재발송 실패',
  editSignup: '가입 정보 수정',
} as const;

export const RESET = {
  emailMissing: '이메일을 입력해 주세요.',
  send: '인증 코드 받기',
  sent: '인증 코드가 전송되었습니다.',
  requestFailed: '비밀번호 초기화 요청에 실패했습니다.',
  back: '로그인으로 돌아가기',
  newPassword: '새 비밀번호',
  newPasswordPlaceholder: '8자 이상',
  tooShort: '새 비밀번호는 8자 이상이어야 합니다.',
  submit: '비밀번호 재설정',
  done: '비밀번호가 성공적으로 변경되었습니다.',
  failed: '비밀번호 재설정에 실패했습니다.',
  error: '요청 중 오류가 발생했습니다.',
} as const;

export const SIGNUP = {
  intro: '웹과 교사앱에서 함께 사용하는 개인 계정을 만듭니다. 이메일 인증 후 교사앱에 바로 로그인됩니다.',
  submit: '회원 가입',
  busy: '가입 중...',
  backToModes: '모드 다시 선택',
  checkFields: '이메일과 비밀번호를 확인해 주세요.',
  unavailable: '개인 계정 가입 기능을 호출할 수 없습니다. 앱을 최신 버전으로 빌드해 주세요.',
  failed: '가입에 실패했습니다.',
  codeSent: '이메일로 인증 코드를 발송했습니다.',
  error: '가입 중 오류가 발생했습니다.',
  done: '가입과 인증이 완료되었습니다.',
  wipeConfirm: (students: number) => `이 PC에 저장된 학생 ${String(students)}명과 기록이 삭제됩니다. 계속하시겠습니까?`,
  haveAccount: '이미 계정이 있으신가요? ',
  toLogin: '로그인 화면으로',
} as const;
