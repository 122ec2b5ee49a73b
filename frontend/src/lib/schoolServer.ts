// Reads from the school server for the shell's background work. Without a school server known to the
// core (personal mode, or a core that cannot tell) it refuses at once instead of guessing an address.
import { call, has } from './app.ts';
import { secrets } from './secrets.ts';

async function ask(name: string): Promise<string> {
  if (!(await has(name))) return '';
  const value = await call<unknown>(name);
  return typeof value === 'string' ? value.trim() : '';
}

export class NoSchoolServer extends Error {
  constructor() {
    super('학교 서버 주소를 알 수 없습니다.');
    this.name = 'NoSchoolServer';
  }
}

export async function schoolServerGet(path: string): Promise<unknown> {
  const base = await ask('GetAPIBase');
  if (base === '') throw new NoSchoolServer();
  const token = (await ask('GetToken')) || (await secrets.getMigrating('token'));
  const headers: Record<string, string> = token === '' ? {} : { Authorization: `Bearer ${token}` };
  const response = await fetch(`${base.replace(/\/$/, '')}${path}`, { headers });
  if (!response.ok) throw new Error(`${path}: HTTP ${String(response.status)}`);
  return (await response.json()) as unknown;
}
