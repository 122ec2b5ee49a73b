// The NEIS check under a record text: bytes against the limit, characters, and what breaks the rules.
import { checkNeisText, type SchoolLevel } from '../lib/neis/neisCheck.ts';

export interface NeisCheckBadgeProps {
  recordType: string;
  text: string;
  compact?: boolean;
  level: SchoolLevel | null;
}

const number = (value: number) => value.toLocaleString('ko-KR');

export function NeisCheckBadge({ recordType, text, compact = false, level }: NeisCheckBadgeProps) {
  const check = checkNeisText(recordType, text, level);
  const over = check.overLimit > 0;
  const tone = over ? 'over' : check.bytes > check.maxBytes * 0.9 ? 'near' : 'ok';
  const clean = !over && check.forbidden.length === 0 && check.endingViolations.length === 0 && text.trim() !== '';
  return (
    <div className="neis-badge" data-testid="neis-badge">
      <span className={`neis-bytes neis-${tone}`}>
        {number(check.bytes)} / {number(check.maxBytes)} byte
        {over && ` · ${number(check.overLimit)}byte 초과`}
      </span>
      <span>{number(check.charCount)}자</span>
      {clean && <span className="neis-fit"> NEIS 규정 적합</span>}
      {!compact && (
        <div className="neis-problems">
          {over && <p>NEIS 입력 한도({number(check.maxBytes)}byte)를 초과했습니다. 분량을 줄여 주세요.</p>}
          {check.forbidden.map((finding) => (
            <p key={finding.key}>
              <strong>{finding.label}</strong> 표현 발견({finding.matches.slice(0, 3).join(', ')}) — {finding.hint}
            </p>
          ))}
          {check.endingViolations.length > 0 && (
            <p>
              명사형 종결어미(~함/~음/~임)가 아닌 문장 {check.endingViolations.length}건:{' '}
              {check.endingViolations.slice(0, 2).map((sentence) => `"${sentence}"`).join(' ')}
            </p>
          )}
        </div>
      )}
    </div>
  );
}
