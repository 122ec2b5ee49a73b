// @vitest-environment jsdom
import { beforeEach, describe, expect, it } from 'vitest';
import { takeLaunchToken, TOKEN_STORAGE_KEY } from './app.ts';

const TOKEN = '0123456789abcdef'.repeat(4);
const OTHER = 'f'.repeat(64);

describe('takeLaunchToken', () => {
  beforeEach(() => {
    sessionStorage.clear();
    history.replaceState(null, '', '/');
  });

  it('moves the token from the address bar into session storage', () => {
    history.replaceState(null, '', `/index.html?x=1#token=${TOKEN}`);

    expect(takeLaunchToken()).toBe(TOKEN);
    expect(sessionStorage.getItem(TOKEN_STORAGE_KEY)).toBe(TOKEN);
    expect(location.href).not.toContain(TOKEN);
    expect(`${location.pathname}${location.search}${location.hash}`).toBe('/index.html?x=1');
  });

  it('finds the stored token again after a reload', () => {
    sessionStorage.setItem(TOKEN_STORAGE_KEY, TOKEN);
    expect(takeLaunchToken()).toBe(TOKEN);
  });

  it('prefers a new launch token over a stored one', () => {
    sessionStorage.setItem(TOKEN_STORAGE_KEY, OTHER);
    history.replaceState(null, '', `/#token=${TOKEN}`);
    expect(takeLaunchToken()).toBe(TOKEN);
    expect(sessionStorage.getItem(TOKEN_STORAGE_KEY)).toBe(TOKEN);
  });

  it('leaves a malformed token where it is', () => {
    history.replaceState(null, '', '/#token=abc');
    takeLaunchToken();
    expect(sessionStorage.getItem(TOKEN_STORAGE_KEY)).toBeNull();
    expect(location.hash).toBe('#token=abc');
  });
});
