// The sidebar's counters of school mode: documents waiting for the teacher's signature and votes
// still open to the teacher.

function rows(value: unknown): unknown[] {
  if (Array.isArray(value)) return value;
  if (typeof value === 'object' && value !== null) {
    const list = Object.values(value).find(Array.isArray);
    if (list !== undefined) return list as unknown[];
  }
  return [];
}

function member(row: unknown, key: string): unknown {
  return typeof row === 'object' && row !== null ? (row as Record<string, unknown>)[key] : undefined;
}

export function unsignedCount(reply: unknown): number {
  return rows(reply).filter((row) => member(row, 'is_signed') === false).length;
}

function time(value: unknown): number | null {
  if (typeof value !== 'string' || value === '') return null;
  const parsed = Date.parse(value);
  return Number.isNaN(parsed) ? null : parsed;
}

export function openVoteCount(reply: unknown, now: number): number {
  return rows(reply).filter((row) => {
    const start = time(member(row, 'starts_at')) ?? time(member(row, 'created_at'));
    if (start !== null && start > now) return false;
    const end = time(member(row, 'ends_at'));
    if (end !== null && end <= now) return false;
    const vote = member(row, 'my_vote_option');
    return vote === undefined || vote === null || vote === '';
  }).length;
}
