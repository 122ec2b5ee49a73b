export const APP_TITLE = 'marovinta — 교사용';
