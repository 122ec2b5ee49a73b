// Answers of the core come as JSON text or as values: one reading of both for every screen.

/** The value itself, or the JSON text parsed; text that is not JSON is null. */
export function jsonValue(value: unknown): unknown {
  if (typeof value !== 'string') return value;
  try {
    return JSON.parse(value) as unknown;
  } catch {
    return null;
  }
}

/** The value (or JSON text) as a list; anything else is an empty list. */
export function jsonList(value: unknown): unknown[] {
  const parsed = jsonValue(value);
  return Array.isArray(parsed) ? parsed : [];
}
