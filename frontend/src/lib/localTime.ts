// Times that the core and the servers send as RFC 3339 text (UTC), shown as the teacher reads them: the
// computer's own date and time in the Korean form. The form is put together here rather than left to
// toLocaleString, whose morning and afternoon words depend on the locale data of the engine it runs on.

function readable(value: string): Date | null {
  if (value.trim() === '') return null;
  const time = new Date(value);
  return Number.isNaN(time.getTime()) ? null : time;
}

interface Fields {
  year: string;
  month: number;
  day: number;
  hour: number;
  minute: string;
  second: string;
}

function fieldsOf(time: Date, timeZone: string | undefined): Fields {
  const parts = new Intl.DateTimeFormat('en-US', {
    timeZone,
    year: 'numeric',
    month: 'numeric',
    day: 'numeric',
    hour: 'numeric',
    minute: '2-digit',
    second: '2-digit',
    hourCycle: 'h23',
  }).formatToParts(time);
  const part = (type: Intl.DateTimeFormatPartTypes) => parts.find((p) => p.type === type)?.value ?? '';
  return {
    year: part('year'),
    month: Number(part('month')),
    day: Number(part('day')),
    hour: Number(part('hour')),
    minute: part('minute'),
    second: part('second'),
  };
}

/**
 * "2026. 12. 18. 오후 3:04:05" for a time; the text itself when it is not one. `timeZone` is for tests;
 * the screens leave it out and get the computer's zone.
 */
export function localTime(value: string, timeZone?: string): string {
  const time = readable(value);
  if (time === null) return value;
  const f = fieldsOf(time, timeZone);
  const hour12 = f.hour % 12 === 0 ? 12 : f.hour % 12;
  const period = f.hour < 12 ? '오전' : '오후';
  return `${f.year}. ${String(f.month)}. ${String(f.day)}. ${period} ${String(hour12)}:${f.minute}:${f.second}`;
}

/** The local calendar day of a time as "YYYY-MM-DD"; its first ten characters when it is not a time. */
export function localDay(value: string, timeZone?: string): string {
  const time = readable(value);
  if (time === null) return value.slice(0, 10);
  const f = fieldsOf(time, timeZone);
  const two = (n: number) => String(n).padStart(2, '0');
  return `${f.year}-${two(f.month)}-${two(f.day)}`;
}
