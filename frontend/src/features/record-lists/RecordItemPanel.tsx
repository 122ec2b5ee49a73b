// One student's entries of one item type: the NEIS line of each with deletion, and a form of the four
// fields that adds one.
import { useCallback, useState, type KeyboardEvent } from 'react';
import { NeisCheckBadge } from '../../components/NeisCheckBadge.tsx';
import { call } from '../../lib/app.ts';
import type { SchoolLevel } from '../../lib/neis/neisCheck.ts';
import { fieldsToSave, formatRecordItem, parseRecordItems, RECORD_ITEM_FORMS, type RecordItem, type RecordItemType } from './recordLists.ts';
import { RECORD_ITEMS } from './texts.ts';
import { useRecordRows } from './useRecordRows.ts';

export interface RecordItemPanelProps {
  studentId: string;
  itemType: RecordItemType;
  level: SchoolLevel | null;
  /** Changes when the list must be read again (after an import). */
  reloadKey: number;
}

async function readItems(studentId: string, itemType: RecordItemType): Promise<RecordItem[]> {
  try {
    return parseRecordItems(await call<unknown>('GetRecordItems', studentId, itemType));
  } catch {
    return [];
  }
}

export function RecordItemPanel({ studentId, itemType, level, reloadKey }: RecordItemPanelProps) {
  const form = RECORD_ITEM_FORMS[itemType];
  // The panel is keyed by student and type, so its inputs start empty for each; an import re-reads.
  const read = useCallback(() => readItems(studentId, itemType), [studentId, itemType]);
  const { rows: items, busy, change } = useRecordRows(read, reloadKey);
  const [values, setValues] = useState<string[]>(['', '', '', '']);

  const fields = fieldsToSave(values);

  async function add() {
    if (fields === null || busy) return;
    await change(async () => {
      await call('SaveRecordItem', studentId, itemType, ...fields);
      setValues(['', '', '', '']);
    });
  }

  const remove = (id: string) => change(() => call('DeleteRecordItem', id));

  const onKey = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key === 'Enter' && !event.nativeEvent.isComposing) void add();
  };
  const lines = items.map((item) => formatRecordItem(item)).filter((line) => line !== '');

  return (
    <section className="record-item-panel" aria-label={form.title}>
      <h3>{form.title}</h3>
      {items.length === 0 ? (
        <p className="record-empty">{RECORD_ITEMS.noItems}</p>
      ) : (
        <ul className="record-item-list">
          {items.map((item) => (
            <li key={item.id}>
              <span className="record-item-line">{formatRecordItem(item)}</span>
              <button type="button" className="record-delete" disabled={busy} onClick={() => void remove(item.id)}>
                {RECORD_ITEMS.remove}
              </button>
            </li>
          ))}
        </ul>
      )}
      {lines.length > 0 && (
        <div className="record-neis-lines">
          <span className="record-neis-label">{RECORD_ITEMS.neisLines}</span>
          <NeisCheckBadge recordType={itemType} text={lines.join('\n')} compact level={level} />
        </div>
      )}
      <div className="record-item-form">
        {form.fields.map((label, index) => (
          <input
            key={label}
            aria-label={label}
            placeholder={index === 0 ? `${label} *` : label}
            value={values[index] ?? ''}
            onChange={(event) => {
              const next = [...values];
              next[index] = event.target.value;
              setValues(next);
            }}
            onKeyDown={onKey}
          />
        ))}
        <button type="button" className="primary" disabled={fields === null || busy} onClick={() => void add()}>
          {RECORD_ITEMS.add}
        </button>
      </div>
    </section>
  );
}
