// The stored rows of one record list (a student's offices, activities or entries of an item type): read
// when `read` or `reloadKey` changes (an answer that comes after they moved on is dropped), and changed
// one step at a time (a save or a deletion, then the rows read again). A failed read shows no rows; a
// failed change is silent, as the list shows what was stored.
import { useCallback, useEffect, useState } from 'react';

export interface RecordRows<T> {
  rows: T[];
  /** True while a change runs. */
  busy: boolean;
  /** Reads the rows again. */
  reload: () => Promise<void>;
  /** Runs `step` (which throws when it fails), then reads the rows again; false when the step failed. */
  change: (step: () => Promise<unknown>) => Promise<boolean>;
}

async function readSafely<T>(read: () => Promise<T[]>): Promise<T[]> {
  try {
    return await read();
  } catch {
    return [];
  }
}

/** `read` should be stable (useCallback) and change only with what it reads. */
export function useRecordRows<T>(read: () => Promise<T[]>, reloadKey = 0): RecordRows<T> {
  const [rows, setRows] = useState<T[]>([]);
  const [busy, setBusy] = useState(false);

  const reload = useCallback(async () => { setRows(await readSafely(read)); }, [read]);
  useEffect(() => {
    const state = { live: true };
    void readSafely(read).then((list) => {
      if (state.live) setRows(list);
    });
    return () => {
      state.live = false;
    };
  }, [read, reloadKey]);

  const change = useCallback(async (step: () => Promise<unknown>) => {
    setBusy(true);
    try {
      await step();
      await reload();
      return true;
    } catch {
      return false;
    } finally {
      setBusy(false);
    }
  }, [reload]);

  return { rows, busy, reload, change };
}
