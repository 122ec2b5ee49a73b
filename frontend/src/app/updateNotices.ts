// The frame's update notices: the install toast after a verified download and, in school mode, the
// comparison with the version the school server lists for this client.

export const UPDATE_NOTICE = {
  readyTitle: (version: string) => `새 버전 ${version} 다운로드가 완료되었습니다.`,
  installNow: '지금 설치 및 재시작',
  installing: '설치 프로그램을 실행하는 중입니다. 앱이 종료됩니다...',
  installFailed: (error: string) => `설치 실행 실패: ${error}`,
  serverNewer: (version: string) => `새 버전 ${version} 으로 업데이트가 필요합니다.`,
  serverNewerDescription: '서버와 버전이 다를 경우 기능이 제한될 수 있습니다.',
  serverToastKey: 'server-update-toast',
  checkFailed: '[VersionCheck] Failed to check server version',
} as const;

/** The school server's version list names this program by this key. */
export const VERSION_LIST_KEY = 'pellarine';
export const VERSION_CHECK_FIRST_MS = 5_000;
export const VERSION_CHECK_EVERY_MS = 3_600_000;

/**
 * The page's rule: one leading "v" dropped, split at ".", each part a number; major, then minor, then
 * patch. A server version with a part that is not a number is never newer.
 */
export function isServerVersionNewer(server: string, current: string): boolean {
  const parts = (version: string) =>
    (version.startsWith('v') ? version.slice(1) : version).split('.').map((part) => (part.trim() === '' ? NaN : Number(part)));
  const a = parts(server);
  const b = parts(current);
  for (let i = 0; i < 3; i += 1) {
    if (Number.isNaN(a[i] ?? 0)) return false;
  }
  for (let i = 0; i < 3; i += 1) {
    const x = a[i] ?? 0;
    const y = b[i] ?? 0;
    if (x > y) return true;
    if (x < y) return false;
  }
  return false;
}

/** The version text of an "update:*" event's payload, or ''. */
export function eventVersion(payload: unknown): string {
  if (typeof payload !== 'object' || payload === null) return '';
  const version = (payload as Record<string, unknown>).version;
  return typeof version === 'string' ? version : '';
}

/** The version the school server's "/api/versions" lists for this program, or ''. */
export function listedVersion(body: unknown): string {
  if (typeof body !== 'object' || body === null) return '';
  const entry = (body as Record<string, unknown>)[VERSION_LIST_KEY];
  if (typeof entry !== 'object' || entry === null) return '';
  const version = (entry as Record<string, unknown>).version;
  return typeof version === 'string' ? version.trim() : '';
}

export interface VersionCheckDeps {
  appVersion: () => Promise<string>;
  /** GET "/api/versions" on the school server: the status and the parsed body. */
  versions: () => Promise<{ ok: boolean; body: unknown }>;
  /** Shows the warning toast for the newer server version. */
  notify: (serverVersion: string) => void;
  /** Starts the core's background update check (not awaited). */
  startBackgroundCheck: () => void;
  warn: (message: string) => void;
}

/** One check; after a newer version was found once, later runs do nothing. */
export function createVersionCheck(deps: VersionCheckDeps): { run: () => Promise<void>; found: () => boolean } {
  let found = false;
  async function run(): Promise<void> {
    if (found) return;
    try {
      const [current, reply] = await Promise.all([deps.appVersion(), deps.versions()]);
      if (!reply.ok) return;
      const server = listedVersion(reply.body);
      if (current === '' || server === '' || !isServerVersionNewer(server, current)) return;
      found = true;
      deps.notify(server);
      deps.startBackgroundCheck();
    } catch {
      deps.warn(UPDATE_NOTICE.checkFailed);
    }
  }
  return { run, found: () => found };
}
