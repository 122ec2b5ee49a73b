// The announcement dialog's texts.
export const ANNOUNCEMENTS = {
  title: '공지사항',
  empty: '표시할 공지사항이 없습니다.',
  close: '닫기',
  ok: '확인',
  dontShowAgain: '다시 보지 않기',
  dontShowAgainToast: '이전 고정 공지는 다시 팝업되지 않습니다. (새로운 공지 등록 시에만 팝업)',
  pinned: '📌 고정',
  applyNow: '지금 자동 업데이트 적용',
  applyStarting: '업데이트 설치를 시작합니다. 앱이 종료됩니다...',
  applyFailed: '다운로드된 업데이트 파일이 없거나 실행에 실패했습니다. 수동 다운로드를 이용해 주세요.',
  manualDownload: '설치 파일 수동 다운로드',
  softTitle: '새 버전 안내',
  softCategory: '업데이트',
  badges: { info: '안내', warning: '주의', critical: '중요' },
} as const;
