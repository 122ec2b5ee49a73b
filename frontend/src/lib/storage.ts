// The page's local storage, read and written without ever throwing: a web view with storage switched
// off (or full) must still let the teacher work, only without remembered preferences.

function store(): Storage | null {
  try {
    return window.localStorage;
  } catch {
    return null;
  }
}

export function readLocal(key: string): string | null {
  try {
    return store()?.getItem(key) ?? null;
  } catch {
    return null;
  }
}

export function writeLocal(key: string, value: string): void {
  try {
    store()?.setItem(key, value);
  } catch {
    // Nothing to do: the value simply is not remembered.
  }
}

export function removeLocal(key: string): void {
  try {
    store()?.removeItem(key);
  } catch {
    // As above.
  }
}

/** A JSON value kept under `key`, or `fallback` when absent or unreadable. */
export function readLocalJson(key: string, fallback: unknown): unknown {
  const text = readLocal(key);
  if (text === null) return fallback;
  try {
    return JSON.parse(text) as unknown;
  } catch {
    return fallback;
  }
}

export const localStore = { getItem: readLocal, setItem: writeLocal, removeItem: removeLocal };
export type LocalStore = typeof localStore;
