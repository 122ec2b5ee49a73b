// Korean particles after a name: the form depends on whether the word's last syllable ends in a
// consonant (받침), and for 으로/로 whether that consonant is ㄹ.

export type ParticlePair = '이/가' | '을/를' | '은/는' | '과/와' | '으로/로';

type Ending = 'vowel' | 'rieul' | 'consonant';

const HANGUL_FIRST = 0xac00;
const HANGUL_LAST = 0xd7a3;
const RIEUL_FINAL = 8;

// Digits and Latin letters as they are read aloud (일, 이, 삼 …; 엘, 엠, 엔, 알 …).
const DIGIT_ENDINGS: readonly Ending[] = [
  'consonant', 'rieul', 'vowel', 'consonant', 'vowel', 'vowel', 'consonant', 'rieul', 'rieul', 'vowel',
];
const LATIN_ENDINGS: Readonly<Record<string, Ending>> = { l: 'rieul', r: 'rieul', m: 'consonant', n: 'consonant' };

// What trails a word without being read with the particle: closing marks and a parenthetical.
function spokenEnd(word: string): string {
  let text = word.trimEnd();
  for (;;) {
    const stripped = text.replace(/\s*\([^()]*\)$/u, '').replace(/["'”’」』\]\s]+$/u, '');
    if (stripped === text || stripped === '') return text;
    text = stripped;
  }
}

function endingOf(word: string): Ending | null {
  // Every sound this reads is a single UTF-16 unit; anything else (an emoji's half) reads as unknown.
  const last = spokenEnd(word).slice(-1);
  if (last === '') return null;
  const code = last.codePointAt(0) ?? 0;
  if (code >= HANGUL_FIRST && code <= HANGUL_LAST) {
    const final = (code - HANGUL_FIRST) % 28;
    return final === 0 ? 'vowel' : final === RIEUL_FINAL ? 'rieul' : 'consonant';
  }
  if (last >= '0' && last <= '9') return DIGIT_ENDINGS[code - 0x30] ?? null;
  if (/[a-z]/iu.test(last)) return LATIN_ENDINGS[last.toLowerCase()] ?? 'vowel';
  return null;
}

/** The particle of `pair` that follows `word`; both forms ("이(가)") when the word's sound is unknown. */
export function particle(word: string, pair: ParticlePair): string {
  const [withConsonant = '', withVowel = ''] = pair.split('/');
  const ending = endingOf(word);
  if (ending === null) return pair === '으로/로' ? '(으)로' : `${withConsonant}(${withVowel})`;
  if (pair === '으로/로') return ending === 'consonant' ? withConsonant : withVowel;
  return ending === 'vowel' ? withVowel : withConsonant;
}

/** The word followed by its particle: withParticle('기록', '이/가') is "기록이". */
export function withParticle(word: string, pair: ParticlePair): string {
  return `${word}${particle(word, pair)}`;
}
