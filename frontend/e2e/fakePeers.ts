// Starts the loopback stand-ins for the outside services (the sync service's personal-account routes)
// for browser tests, and gives back their addresses once the program says it is serving.
import { spawn } from 'node:child_process';
import { dirname, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

export const FAKE_PEERS_READY = /fake peers ready: sync=(\S+)/;

const FRONTEND_DIR = resolve(dirname(fileURLToPath(import.meta.url)), '..');

export interface FakePeers {
  /** `http://127.0.0.1:<port>`: give it to the program as PERSONAL_SYNC_SERVER_URL. */
  syncUrl: string;
  /** Ends the fakes; the program under test then sees a refused connection. */
  stop: () => Promise<void>;
}

export function fakePeersBinary(): string {
  const given = process.env.MAROVINTA_FAKE_PEERS;
  return given !== undefined && given !== ''
    ? given
    : resolve(FRONTEND_DIR, '..', 'build', 'dev', 'tests', 'tools', 'fake_peers');
}

export async function startFakePeers(readyTimeoutMs = 15_000): Promise<FakePeers> {
  const binary = fakePeersBinary();
  const child = spawn(binary, [], { stdio: ['ignore', 'pipe', 'pipe'] });
  let output = '';
  child.stderr.setEncoding('utf8');
  child.stderr.on('data', (chunk: string) => {
    output += chunk;
  });
  const exited = new Promise<void>((done) => {
    child.once('exit', () => {
      done();
    });
    child.once('error', () => {
      done();
    });
  });
  let stopped = false;
  const stop = async () => {
    if (stopped) return;
    stopped = true;
    if (child.exitCode === null && child.signalCode === null && child.pid !== undefined) {
      child.kill('SIGTERM');
      const killer = setTimeout(() => child.kill('SIGKILL'), 5_000);
      await exited;
      clearTimeout(killer);
    }
  };

  try {
    const syncUrl = await new Promise<string>((resolveUrl, reject) => {
      let pending = '';
      const timer = setTimeout(() => {
        fail(`no "fake peers ready" line within ${String(readyTimeoutMs / 1000)} s`);
      }, readyTimeoutMs);
      function fail(reason: string) {
        clearTimeout(timer);
        reject(new Error(`${binary}: ${reason}\n--- output so far ---\n${output}${pending}`));
      }
      child.stdout.setEncoding('utf8');
      child.stdout.on('data', (chunk: string) => {
        pending += chunk;
        const match = FAKE_PEERS_READY.exec(pending);
        if (match?.[1] !== undefined) {
          clearTimeout(timer);
          resolveUrl(match[1]);
        }
      });
      child.once('error', (error) => {
        fail(`could not start (${error.message})`);
      });
      child.once('close', (code, signal) => {
        fail(`ended before it was ready (exit code ${String(code)}, signal ${String(signal)})`);
      });
    });
    return { syncUrl, stop };
  } catch (error) {
    await stop();
    throw error;
  }
}
