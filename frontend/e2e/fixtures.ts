// The `marovinta` fixture: one running program per test worker. A spec file that needs other
// settings gives them with `test.use({ marovintaEnv: { ... } })`, which starts a program of its own.
import { test as base } from '@playwright/test';
import { startMarovinta, type Marovinta } from './marovinta.ts';

export interface MarovintaWorkerFixtures {
  marovintaEnv: Record<string, string>;
  marovinta: Marovinta;
}

export const test = base.extend<object, MarovintaWorkerFixtures>({
  marovintaEnv: [{}, { scope: 'worker', option: true }],
  marovinta: [
    async ({ marovintaEnv }, provide) => {
      const app = await startMarovinta({ env: marovintaEnv });
      try {
        await provide(app);
      } finally {
        await app.stop();
      }
    },
    { scope: 'worker', timeout: 60_000 },
  ],
});

export { expect } from '@playwright/test';
