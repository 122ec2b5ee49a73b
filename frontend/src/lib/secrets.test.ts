import { describe, expect, it } from 'vitest';
import { createSecrets } from './secrets.ts';

function memoryStorage(initial: Record<string, string> = {}) {
  const items = new Map(Object.entries(initial));
  return {
    items,
    getItem: (key: string) => items.get(key) ?? null,
    setItem: (key: string, value: string) => {
      items.set(key, value);
    },
    removeItem: (key: string) => {
      items.delete(key);
    },
  };
}

/** A core whose secret store is a map, optionally without the operations or failing to write. */
function fakeCore(options: { missing?: boolean; failWrites?: boolean } = {}) {
  const store = new Map<string, string>();
  return {
    store,
    has: (name: string) => Promise.resolve(!options.missing && name.endsWith('Secret')),
    call: <T,>(name: string, ...args: unknown[]): Promise<T> => {
      const [key, value] = args as [string, string];
      if (name === 'SetSecret') {
        if (options.failWrites) return Promise.reject(new Error('secure DB not initialized'));
        store.set(key, value);
        return Promise.resolve(undefined as T);
      }
      if (name === 'GetSecret') return Promise.resolve((store.get(key) ?? '') as T);
      store.delete(key);
      return Promise.resolve(undefined as T);
    },
  };
}

describe('secrets', () => {
  it('moves a password left in local storage into the secret store on its first read', async () => {
    const core = fakeCore();
    const storage = memoryStorage({ personalPassword: 'pw-1234' });
    const secrets = createSecrets({ ...core, storage });

    expect(await secrets.getMigrating('personalPassword')).toBe('pw-1234');
    expect(storage.items.has('personalPassword')).toBe(false);
    expect(core.store.get('personalPassword')).toBe('pw-1234');
    expect(await secrets.getMigrating('personalPassword')).toBe('pw-1234');
  });

  it('keeps the local copy when the secret store cannot take it', async () => {
    const storage = memoryStorage({ loginPassword: 'pw' });
    const secrets = createSecrets({ ...fakeCore({ failWrites: true }), storage });

    expect(await secrets.getMigrating('loginPassword')).toBe('pw');
    expect(storage.items.get('loginPassword')).toBe('pw');
  });

  it.each([
    ['without the operations', { missing: true }],
    ['when writes fail', { failWrites: true }],
  ])('holds values in page memory %s', async (_, options) => {
    const secrets = createSecrets({ ...fakeCore(options), storage: memoryStorage() });
    await secrets.set('token', 't-1');
    expect(await secrets.get('token')).toBe('t-1');
    await secrets.remove('token');
    expect(await secrets.get('token')).toBe('');
  });

  it('gives "" for a name nobody stored', async () => {
    const secrets = createSecrets({ ...fakeCore(), storage: memoryStorage() });
    expect(await secrets.getMigrating('refreshToken')).toBe('');
  });
});
