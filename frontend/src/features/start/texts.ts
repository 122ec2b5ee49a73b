export const RECENT_LOGS_HEADING = '최근 로그';
export const RECENT_LOGS_LOADING = '불러오는 중…';
export const RECENT_LOGS_EMPTY = '아직 기록된 로그가 없습니다.';
export const RECENT_LOGS_FAILED = '로그를 불러오지 못했습니다';
