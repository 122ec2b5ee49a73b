// The shell's page table: titles, menu groups and which pages each situation allows.

export type PageId = string;

/** Header titles of every page id the shell knows. */
export const PAGE_TITLES: Readonly<Record<PageId, string>> = {
  dashboard: '통합 검색/문서작성',
  todo: '투두리스트',
  knowledge: '업무 규칙/정보',
  dailylog: '교무일지',
  'template-doc': '템플릿 문서',
  ravaru: '전자문서/서명',
  assignment: '과제/평가 배포',
  assessment: '과제/평가 배포',
  studentmgmt: '학생관리',
  attendance: '출결',
  counseling: '상담 및 관찰 기록',
  liferecord: '생활기록(행동특성에 반영)',
  curriculum: '수행평가(종합의견에 반영)',
  'performance-plan': '수행평가 계획 올리기',
  'performance-plan-records': '수행평가 기록',
  'performance-plan-deploy': '수행평가 배포·자동채점',
  'subject-learning': '교과학습발달상황(과목세특)',
  'evidence-record': '근거기반 생기부 작성',
  'behavior-opinion': '행동특성 및 종합의견',
  'record-items': '수상·자격·독서·봉사',
  schoolevents: '학교행사·투표/설문',
  pinbay: '빠른 링크',
  pcinfo: 'PC 정보',
  'hwp-converter': 'HWP 문서 변환',
  'xlsx-converter': 'Excel to PDF 변환',
  'pptx-converter': 'PPT to PDF 변환',
  hwpautofill: 'HWP 템플릿 연동 편집기',
  settings: '설정',
  profile: '내 프로필',
  feedback: '의견/오류 접수',
  activitylog: '활동 기록',
  schoolsupplies: '학교준비물관리',
  peequipment: '체육교구',
  gatong: '가정통신문',
  classmgmt: '반편성',
  resourcemgmt: '시설 예약',
  schooladmin: '행정 및 인사 관리',
  announcement: '공문전달',
  'student-alert': '전체 학생 알림망',
};

export function pageTitle(id: PageId): string {
  return PAGE_TITLES[id] ?? id;
}

/** Pages that show student information: opened only after the password re-check. */
export const STUDENT_INFO_PAGES: ReadonlySet<PageId> = new Set([
  'studentmgmt',
  'attendance',
  'counseling',
  'liferecord',
  'curriculum',
  'performance-plan',
  'performance-plan-records',
  'performance-plan-deploy',
  'subject-learning',
  'evidence-record',
  'behavior-opinion',
]);

/** Pages that are useless without students: navigation sends the teacher to the roster first. */
export const ROSTER_PAGES: ReadonlySet<PageId> = new Set([
  'attendance',
  'counseling',
  'liferecord',
  'behavior-opinion',
  'curriculum',
  'subject-learning',
]);

export const PERSONAL_PAGES: ReadonlySet<PageId> = new Set([
  'dashboard',
  'knowledge',
  'template-doc',
  'todo',
  'pinbay',
  'settings',
  'profile',
  'feedback',
  'studentmgmt',
  'counseling',
  'liferecord',
  'behavior-opinion',
  'curriculum',
  'performance-plan',
  'performance-plan-records',
  'performance-plan-deploy',
  'subject-learning',
  'evidence-record',
  'assignment',
  'assessment',
  'schoolevents',
]);

export const OFFLINE_PAGES: ReadonlySet<PageId> = new Set([
  'dashboard',
  'knowledge',
  'template-doc',
  'pcinfo',
  'settings',
  'profile',
  'todo',
  'attendance',
  'counseling',
  'liferecord',
  'behavior-opinion',
  'curriculum',
  'performance-plan',
  'performance-plan-records',
  'performance-plan-deploy',
  'subject-learning',
  'evidence-record',
  'pinbay',
  'studentmgmt',
  'assignment',
  'assessment',
  'schoolevents',
  'feedback',
  'activitylog',
]);

export interface MenuItem {
  id: PageId;
  label: string;
  icon: string;
}

export interface MenuGroup {
  key: string;
  header: string;
  items: readonly MenuItem[];
}

export const DASHBOARD_ITEM: MenuItem = { id: 'dashboard', label: '통합 검색/문서작성', icon: 'fi fi-rr-search' };

export const MENU_GROUPS: readonly MenuGroup[] = [
  {
    key: 'work',
    header: '업무 관련',
    items: [
      { id: 'todo', label: '투두리스트', icon: 'fi fi-rr-checkbox' },
      { id: 'knowledge', label: '업무 규칙/정보', icon: 'fi fi-rr-book-bookmark' },
      { id: 'dailylog', label: '교무일지', icon: 'fi fi-rr-newspaper' },
      { id: 'template-doc', label: '템플릿 문서', icon: 'fi fi-rr-file-edit' },
      { id: 'ravaru', label: '전자문서/서명', icon: 'fi fi-rr-edit' },
    ],
  },
  {
    key: 'classes',
    header: '수업 관련',
    items: [
      { id: 'assignment', label: '과제 배포', icon: 'fi fi-rr-book-alt' },
      { id: 'assessment', label: '평가 배포', icon: 'fi fi-rr-test' },
    ],
  },
  {
    key: 'students',
    header: '학생 관련',
    items: [
      { id: 'studentmgmt', label: '학생관리', icon: 'fi fi-rr-graduation-cap' },
      { id: 'attendance', label: '출결', icon: 'fi fi-rr-alarm-clock' },
      { id: 'counseling', label: '상담 및 관찰 기록', icon: 'fi fi-rr-comments' },
      { id: 'liferecord', label: '생활기록', icon: 'fi fi-rr-notebook' },
      { id: 'subject-learning', label: '교과학습발달상황', icon: 'fi fi-rr-book-section' },
      { id: 'evidence-record', label: '근거기반 생기부', icon: 'fi fi-rr-clipboard-list-check' },
      { id: 'behavior-opinion', label: '행동특성 및 종합의견', icon: 'fi fi-rr-document-signed' },
      { id: 'record-items', label: '수상·자격·독서·봉사', icon: 'fi fi-rr-trophy' },
    ],
  },
  {
    key: 'performance',
    header: '수행평가',
    items: [
      { id: 'performance-plan', label: '수행평가 계획 올리기', icon: 'fi fi-rr-cloud-upload' },
      { id: 'performance-plan-records', label: '수행평가 기록', icon: 'fi fi-rr-list-check' },
      { id: 'performance-plan-deploy', label: '수행평가 배포·자동채점', icon: 'fi fi-rr-paper-plane' },
    ],
  },
  { key: 'other', header: '기타', items: [] },
  {
    key: 'system',
    header: '지원',
    items: [
      { id: 'feedback', label: '의견/오류 접수', icon: 'fi fi-rr-comment-exclamation' },
      { id: 'activitylog', label: '활동 기록', icon: 'fi fi-rr-time-past' },
    ],
  },
];

/** Pages whose star is never shown: they are always one click away anyway. */
export const UNSTARRABLE: ReadonlySet<PageId> = new Set(['dashboard', 'settings']);
