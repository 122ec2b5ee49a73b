// Texts of the HWP editor host.
export const HOST = {
  heading: ' 한글 편집기 (베타 · rhwp)',
  loading: '한글 편집기를 불러오는 중…',
  errorIcon: '⚠️',
  errorTitle: '편집기를 불러오지 못했습니다',
  offlineNote:
    '베타 단계에서는 원격 rhwp 에디터를 사용하므로 인터넷 연결이 필요합니다. (오프라인 자체호스트는 준비 중)',
  close: '닫기',
  save: ' HWP로 저장',
  aiFill: ' AI로 누름틀 채우기',
  aiBusy: '채우는 중…',
  exported: 'HWP로 내보냈습니다. (다운로드 폴더 확인)',
  exportFailed: '내보내기 실패: ',
  emptyExport: '편집기가 빈 문서를 돌려주었습니다',
};

export const FILL = {
  dialogTitle: 'AI로 누름틀 채우기 (로컬 또는 클라우드 모델)',
  hint: '들어갈 내용과 요청사항을 적으면 AI가 그에 맞춰 누름틀을 채웁니다. 비워두면 문서 구조만 보고 작성합니다.',
  contentLabel: '들어갈 내용 (간단히)',
  contentPlaceholder: '예: 6월 2주 학년협의회. 참석자 — 1학년 담임 4명. 안건 — 현장체험학습 일정 확정, 안전교육 계획.',
  requestsLabel: '요청사항',
  requestsPlaceholder: '예: 회의 내용은 개조식으로, 날짜는 2026-06-12로, 격식 있는 행정 문체로 작성해 주세요.',
  cancel: '취소',
  start: ' 채우기 시작',
  unavailable: '이 문서에서는 AI 채우기를 사용할 수 없습니다.',
  noEngine: 'AI 엔진을 사용할 수 없습니다.',
  overlayLocal: 'AI로 누름틀 채우기 (로컬)',
  overlayBase: 'AI로 누름틀 채우기',
  failed: 'AI 채우기 실패: ',
  unreadable: 'AI 응답을 JSON으로 해석하지 못했습니다.',
  reloadFallback: '채움 완료 — 편집기 재로드 실패로 파일 다운로드 제공',
};
