// Korean texts of the record-items screen, the import preview and the roles and activities panels.

export const RECORD_ITEMS = {
  heading: '목록형 기재 (수상·자격증·독서·봉사)',
  intro: '구조화된 사실만 입력하면 NEIS에는 북마클릿 한 번으로 채워집니다. (NEIS가 원본, marovinta는 보조)',
  studentLabel: '학생',
  chooseStudent: '학생 선택',
  pickStudentFirst: '학생을 선택하세요.',
  tabsLabel: '항목 종류',
  noItems: '등록된 항목이 없습니다.',
  add: '추가',
  remove: '삭제',
  neisLines: 'NEIS 입력 내용',
  importVolunteer: '📥 NEIS 봉사활동실적 엑셀 불러오기',
  volunteerDialogTitle: 'NEIS 봉사활동실적 가져오기',
} as const;

export const IMPORT = {
  note: '학번·이름이 매칭된 학생만 가져옵니다. 미매칭 행은 제외됩니다.',
  previewFailed: '미리보기에 실패했습니다.',
  importFailed: '가져오기에 실패했습니다.',
  importDone: '가져오기 완료',
  scheduleDone: '등록 완료',
  scheduleTitle: '학사일정 행사 등록',
  scheduleNote: '학교 전체 행사로 등록됩니다. 등록 후 학생별로 부착하세요.',
  activityTitle: 'NEIS 자율활동 누가기록 가져오기',
  noRows: '표시할 행이 없습니다.',
  unmatchedMark: '미매칭',
  matchedMark: '✓',
  confirm: '확인',
  busy: '가져오는 중…',
  cancel: '취소',
  status: '상태',
  matchedStudent: '매칭 학생',
  fileAccept: '.xlsx',
  notXlsx: '.xlsx 형식의 엑셀 파일만 불러올 수 있습니다. 예전 형식(.xls)은 엑셀에서 .xlsx로 저장한 뒤 불러오세요.',
} as const;

export const ROLES = {
  title: '임원·역할 (자율·자치활동 기재용)',
  hint: 'ⓘ 전교/학년/학급 구분 + 재임기간으로 기재됩니다 (예: 전교 학생자치회 부회장(2026.03.01.-2026.08.18.))',
  none: '등록된 역할이 없습니다.',
  namePlaceholder: '역할명 (예: 반장)',
  startPlaceholder: '시작 2026.03.01',
  endPlaceholder: '종료 2026.08.18',
  scopeLabel: '범위',
} as const;

export const ACTIVITIES = {
  title: '자율활동 누가기록 (자율·자치활동 기재용)',
  hint: 'ⓘ 활동명·일자·세부(학생의 역할/기여)를 입력하면 생성 시 사실 근거로 반영됩니다',
  none: '등록된 활동이 없습니다.',
  titlePlaceholder: '활동명 (예: 학급 회의)',
  datePlaceholder: '일자 2026.04.10',
  detailPlaceholder: '세부(학생 역할/기여, 선택)',
  eventsLead: '학사일정 행사 클릭 시 이 학생에게 부착(세부는 학생 역할로 보강):',
  importActivities: '📥 NEIS 자율활동 누가기록 엑셀',
  importSchedule: '📅 학사일정에서 행사 가져오기',
} as const;
