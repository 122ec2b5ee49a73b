// Input helpers shared by the account forms (sign-up, profile, password reset): the school level read from
// a school's name and the position titles suggested for it, and the shaping of typed phone numbers and codes.

export type SchoolLevel = 'elementary' | 'middle' | 'high' | 'unknown';

const GENERAL_POSITIONS = [
  '교장', '교감', '수석교사', '담임교사', '교과전담교사', '보건교사', '영양교사', '사서교사',
  '전문상담교사', '특수교사', '교무부장', '연구부장', '생활안전부장', '정보부장', '방과후학교부장',
];
const ELEMENTARY_POSITIONS = [
  '담임교사', '교과전담교사', '영어전담교사', '과학전담교사', '체육전담교사', '음악전담교사',
  '돌봄전담사', '방과후코디네이터',
];
const SECONDARY_POSITIONS = ['담임교사', '교과교사', '학년부장', '교과부장', '진로진학상담교사', '기숙사사감'];

export function schoolLevelOf(schoolName: string): SchoolLevel {
  const name = schoolName.trim();
  if (name === '') return 'unknown';
  if (name.includes('초등') || name.endsWith('초')) return 'elementary';
  if (name.includes('고등') || name.endsWith('고')) return 'high';
  if (name.includes('중학') || name.endsWith('중')) return 'middle';
  return 'unknown';
}

export function positionSuggestions(level: SchoolLevel): string[] {
  const first =
    level === 'elementary' ? ELEMENTARY_POSITIONS : level === 'unknown' ? [] : SECONDARY_POSITIONS;
  return [...new Set([...first, ...GENERAL_POSITIONS])];
}

/** All while blank, none once the text is exactly a suggestion, else those containing the text. */
export function matchingPositions(suggestions: string[], typed: string): string[] {
  if (typed === '') return suggestions;
  if (suggestions.includes(typed)) return [];
  return suggestions.filter((title) => title.includes(typed));
}

/**
 * Digits of a phone number grouped with hyphens as they are typed: Seoul numbers (02) as 2-3-4 or
 * 2-4-4, all others as 3-3-4 or 3-4-4; digits beyond a full number are dropped.
 */
export function formatPhone(typed: string): string {
  const digits = typed.replace(/\D/g, '');
  const grouped = (cuts: number[], limit: number) => {
    const kept = digits.slice(0, limit);
    const parts: string[] = [];
    let from = 0;
    for (const to of [...cuts, limit]) {
      if (from >= kept.length) break;
      parts.push(kept.slice(from, to));
      from = to;
    }
    return parts.join('-');
  };
  if (digits.startsWith('02')) return digits.length <= 9 ? grouped([2, 5], 9) : grouped([2, 6], 10);
  return digits.length <= 7 ? grouped([3], 7) : grouped([3, 7], 11);
}

/** An e-mail (or any text with a Latin letter) is only trimmed; anything else is a phone number. */
export function formatIdentifier(typed: string): string {
  if (typed.includes('@') || /[A-Za-z]/.test(typed)) return typed.trim();
  return formatPhone(typed);
}

/** Codes sent by e-mail are digits only, at most six: anything else typed or pasted is dropped. */
export function codeDigits(typed: string): string {
  return typed.replace(/\D/g, '').slice(0, 6);
}
