// Tokens and remembered passwords live in the core's encrypted secret store, never in the page's
// local storage. When the core cannot keep a value, the page keeps it in memory for this run only.
import { call, has } from './app.ts';
import { errorMessage } from './errors.ts';
import { localStore, type LocalStore } from './storage.ts';

export interface SecretDeps {
  call: <T>(name: string, ...args: unknown[]) => Promise<T>;
  has: (name: string) => Promise<boolean>;
  storage: LocalStore;
}

export interface Secrets {
  set(name: string, value: string): Promise<void>;
  get(name: string): Promise<string>;
  remove(name: string): Promise<void>;
  /** `get`, moving a value still left in local storage by an older version into the secret store. */
  getMigrating(name: string): Promise<string>;
}

async function offered(deps: SecretDeps, op: string): Promise<boolean> {
  try {
    return await deps.has(op);
  } catch {
    return false;
  }
}

export function createSecrets(deps: SecretDeps): Secrets {
  const memory = new Map<string, string>();

  /** True when the value reached the core's store. */
  async function store(name: string, value: string): Promise<boolean> {
    if (await offered(deps, 'SetSecret')) {
      try {
        await deps.call('SetSecret', name, value);
        memory.delete(name);
        return true;
      } catch (error) {
        console.warn(`[Secrets] SetSecret(${name}) failed: ${errorMessage(error)}`);
      }
    }
    memory.set(name, value);
    return false;
  }

  async function get(name: string): Promise<string> {
    if (await offered(deps, 'GetSecret')) {
      try {
        const value = await deps.call<string | null>('GetSecret', name);
        if (typeof value === 'string' && value !== '') return value;
        return memory.get(name) ?? '';
      } catch {
        // Falls through to what this page holds.
      }
    }
    return memory.get(name) ?? '';
  }

  async function remove(name: string): Promise<void> {
    memory.delete(name);
    if (!(await offered(deps, 'DeleteSecret'))) return;
    try {
      await deps.call('DeleteSecret', name);
    } catch (error) {
      console.warn(`[Secrets] DeleteSecret(${name}) failed: ${errorMessage(error)}`);
    }
  }

  async function getMigrating(name: string): Promise<string> {
    const value = await get(name);
    if (value !== '') return value;
    const left = deps.storage.getItem(name);
    if (left === null || left === '') return '';
    // The plain copy goes only once the encrypted one is safely kept; otherwise a failing store
    // would lose the teacher's remembered password.
    if (await store(name, left)) deps.storage.removeItem(name);
    return left;
  }

  return {
    set: async (name, value) => {
      await store(name, value);
    },
    get,
    remove,
    getMigrating,
  };
}

export const secrets: Secrets = createSecrets({ call, has, storage: localStore });
