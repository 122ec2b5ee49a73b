// The offices one student held, with scope and term, for the autonomous-activity text.
import { useCallback, useState, type KeyboardEvent } from 'react';
import { call } from '../../lib/app.ts';
import { parseRoles, ROLE_SCOPES, ROLE_SUGGESTIONS, roleLine, type StudentRole } from './recordLists.ts';
import { RECORD_ITEMS, ROLES } from './texts.ts';
import { useRecordRows } from './useRecordRows.ts';
import './recordLists.css';

async function readRoles(studentId: string): Promise<StudentRole[]> {
  try {
    return parseRoles(await call<unknown>('GetStudentRoles', studentId));
  } catch {
    return [];
  }
}

export function RolesPanel({ studentId }: { studentId: string }) {
  const read = useCallback(() => readRoles(studentId), [studentId]);
  const { rows: roles, busy, change } = useRecordRows(read);
  const [name, setName] = useState('');
  const [scope, setScope] = useState<string>('학급');
  const [start, setStart] = useState('');
  const [end, setEnd] = useState('');

  async function add() {
    if (name.trim() === '' || busy) return;
    await change(async () => {
      await call('SaveStudentRole', studentId, name.trim(), scope, start.trim(), end.trim());
      setName('');
      setStart('');
      setEnd('');
    });
  }

  const remove = (id: string) => change(() => call('DeleteStudentRole', id));

  const onKey = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key === 'Enter' && !event.nativeEvent.isComposing) void add();
  };

  return (
    <section className="fact-panel" aria-label={ROLES.title}>
      <h3>{ROLES.title}</h3>
      <p className="fact-hint">{ROLES.hint}</p>
      {roles.length === 0 ? (
        <p className="record-empty">{ROLES.none}</p>
      ) : (
        <ul className="record-item-list">
          {roles.map((role) => (
            <li key={role.id}>
              <span className="record-item-line">• {roleLine(role)}</span>
              <button type="button" className="record-delete" disabled={busy} onClick={() => void remove(role.id)}>{RECORD_ITEMS.remove}</button>
            </li>
          ))}
        </ul>
      )}
      <div className="fact-chips">
        {ROLE_SUGGESTIONS.map((word) => (
          <button key={word} type="button" className="fact-chip" onClick={() => { setName(word); }}>{word}</button>
        ))}
      </div>
      <div className="record-item-form">
        <select aria-label={ROLES.scopeLabel} value={scope} onChange={(event) => { setScope(event.target.value); }}>
          {ROLE_SCOPES.map((option) => <option key={option} value={option}>{option}</option>)}
        </select>
        <input aria-label={ROLES.namePlaceholder} placeholder={ROLES.namePlaceholder} value={name} onChange={(event) => { setName(event.target.value); }} onKeyDown={onKey} />
        <input aria-label={ROLES.startPlaceholder} placeholder={ROLES.startPlaceholder} value={start} onChange={(event) => { setStart(event.target.value); }} />
        <input aria-label={ROLES.endPlaceholder} placeholder={ROLES.endPlaceholder} value={end} onChange={(event) => { setEnd(event.target.value); }} />
        <button type="button" className="primary" disabled={name.trim() === '' || busy} onClick={() => void add()}>{RECORD_ITEMS.add}</button>
      </div>
    </section>
  );
}
