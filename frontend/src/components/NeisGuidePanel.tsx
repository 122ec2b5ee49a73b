import { useState } from 'react';
import { neisGuideLines, type SchoolLevel } from '../lib/neis/neisCheck.ts';

export interface NeisGuidePanelProps {
  recordType: string;
  level: SchoolLevel | null;
  defaultOpen?: boolean;
}

export function NeisGuidePanel({ recordType, level, defaultOpen = false }: NeisGuidePanelProps) {
  const [open, setOpen] = useState(defaultOpen);
  return (
    <div className="neis-guide">
      <button type="button" className="neis-guide-header" aria-expanded={open} onClick={() => { setOpen(!open); }}>
        <span>ⓘ 이 항목 기재 가이드 · 주의사항</span>
        <span>{open ? '▲ 접기' : '▼ 펼치기'}</span>
      </button>
      {open && (
        <ul className="neis-guide-lines">
          {neisGuideLines(recordType, level).map((line) => <li key={line}>{line}</li>)}
        </ul>
      )}
    </div>
  );
}
