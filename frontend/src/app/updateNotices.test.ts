import { describe, expect, it, vi } from 'vitest';
import { createVersionCheck, isServerVersionNewer, listedVersion } from './updateNotices.ts';

describe('isServerVersionNewer', () => {
  it.each([
    ['v1.0.24', 'v1.0.23', true],
    ['1.0.24', 'v1.0.23', true],
    ['v1.1.0', 'v1.0.23', true],
    ['v1.0.10', 'v1.0.9', true],
    ['v1.0.9', 'v1.0.10', false],
    ['v1.0.23', 'v1.0.23', false],
    ['v1.0.22', 'v1.0.23', false],
    ['v2', 'v1.0.23', true],
    ['v1.x.30', 'v1.0.23', false],
    ['v1.0.24-beta', 'v1.0.23', false],
    ['', 'v1.0.23', false],
  ])('%s against %s', (server, current, newer) => {
    expect(isServerVersionNewer(server, current)).toBe(newer);
  });
});

describe('listedVersion', () => {
  it.each([
    [{ pellarine: { version: 'v1.0.24' } }, 'v1.0.24'],
    [{ other: { version: 'v9' } }, ''],
    [{ pellarine: { version: 3 } }, ''],
    [null, ''],
  ])('%j', (body, version) => {
    expect(listedVersion(body)).toBe(version);
  });
});

describe('createVersionCheck', () => {
  function deps(server: string, ok = true) {
    return {
      appVersion: vi.fn(() => Promise.resolve('v1.0.23')),
      versions: vi.fn(() => Promise.resolve({ ok, body: { pellarine: { version: server } } })),
      notify: vi.fn(),
      startBackgroundCheck: vi.fn(),
      warn: vi.fn(),
    };
  }

  it('shows nothing for the same version', async () => {
    const d = deps('v1.0.23');
    await createVersionCheck(d).run();
    expect(d.notify).not.toHaveBeenCalled();
    expect(d.startBackgroundCheck).not.toHaveBeenCalled();
  });

  it('warns once and starts exactly one background check for the life of the page', async () => {
    const d = deps('v1.0.24');
    const check = createVersionCheck(d);
    await check.run();
    await check.run();
    await check.run();
    expect(d.notify).toHaveBeenCalledTimes(1);
    expect(d.notify).toHaveBeenCalledWith('v1.0.24');
    expect(d.startBackgroundCheck).toHaveBeenCalledTimes(1);
    expect(check.found()).toBe(true);
    expect(d.versions).toHaveBeenCalledTimes(1);
  });

  it('ignores an error reply and logs a failed request', async () => {
    const d = deps('v1.0.24', false);
    await createVersionCheck(d).run();
    expect(d.notify).not.toHaveBeenCalled();
    d.versions.mockImplementation(() => Promise.reject(new Error('offline')));
    await createVersionCheck(d).run();
    expect(d.warn).toHaveBeenCalledWith('[VersionCheck] Failed to check server version');
  });
});
