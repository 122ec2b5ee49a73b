// The dialog of other schools' sample plans, searched by school, subject or title.
import { useId, useState } from 'react';
import { Modal } from '../../components/Modal.tsx';
import { searchSamples } from './performanceAssessment.ts';
import { PERF, SAMPLE_PLANS, type SamplePlan } from './texts.ts';

export function CloneDialog({ onTake, onClose }: { onTake: (sample: SamplePlan) => void; onClose: () => void }) {
  const titleId = useId();
  const [query, setQuery] = useState('');
  const found = searchSamples(SAMPLE_PLANS, query);
  return (
    <Modal labelledBy={titleId} onBackdrop={onClose} className="perf-clone">
      <div className="perf-box-head">
        <h2 id={titleId}>{PERF.cloneTitle}</h2>
        <button type="button" onClick={onClose}>{PERF.close}</button>
      </div>
      <input type="search" aria-label={PERF.cloneSearch} placeholder={PERF.cloneSearch} value={query} onChange={(event) => { setQuery(event.target.value); }} />
      <ul className="perf-clone-list">
        {found.length === 0 && <li className="perf-empty">{PERF.cloneEmpty}</li>}
        {found.map((sample) => (
          <li key={`${sample.school}|${sample.title}`} className="perf-clone-item">
            <div className="perf-clone-tags">
              <span className="perf-chip">{sample.subject}</span>
              <span className="perf-chip">{sample.grade}</span>
            </div>
            <strong>{sample.title}</strong>
            <span className="muted">{`${PERF.cloneSource}${sample.school}`}</span>
            <p className="perf-text"><b>{PERF.cloneQuestion}</b> {sample.question}</p>
            <button type="button" onClick={() => { onTake(sample); }}>{PERF.cloneTake}</button>
          </li>
        ))}
      </ul>
    </Modal>
  );
}
