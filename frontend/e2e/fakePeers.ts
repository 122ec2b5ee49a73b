// Starts the loopback stand-ins for the outside services (the sync service's personal-account routes, a
// school server and a model server that also answers the AI proxy) for browser tests, and gives back
// their addresses once the program says it is serving.
import { spawn } from 'node:child_process';
import { dirname, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { test } from '@playwright/test';

/** The school server always listens on 5200: a teacher types only its address. */
export const SCHOOL_PORT = 5200;

export const FAKE_PEERS_READY = /fake peers ready: sync=(\S+) school=(\S+) model=(\S+) admin=(\S+)\r?\n/;

const FRONTEND_DIR = resolve(dirname(fileURLToPath(import.meta.url)), '..');

export interface FakePeers {
  /** `http://127.0.0.1:<port>`: give it to the program as PERSONAL_SYNC_SERVER_URL. */
  syncUrl: string;
  /** `http://127.0.0.1:<port>`: the school server's address as a teacher enters it. */
  schoolUrl: string;
  /** `http://127.0.0.1:<port>`: the model server, scripted through its "/__fake/..." routes. */
  modelUrl: string;
  /** The value of OLLAMA_HOST that points the program at the model server. */
  modelHost: string;
  /** `http://127.0.0.1:<port>`: the admin web (feedback), whose "/__fake/feedback" lists what it received. */
  adminUrl: string;
  /** The value of ENDPOINTS_METADATA_URL that points the program's pages at the admin web above. */
  metadataUrl: string;
  /** Ends the fakes; the program under test then sees a refused connection. */
  stop: () => Promise<void>;
}

export function fakePeersBinary(): string {
  const given = process.env.MAROVINTA_FAKE_PEERS;
  return given !== undefined && given !== ''
    ? given
    : resolve(FRONTEND_DIR, '..', 'build', 'dev', 'tests', 'tools', 'fake_peers');
}

export interface FakePeersOptions {
  /** Fixed ports, e.g. to bring a stopped school server back on the address the program knows. */
  syncPort?: number;
  schoolPort?: number;
  modelPort?: number;
  readyTimeoutMs?: number;
}

/**
 * Starts the fakes; a fixed school port that another test holds for the moment (5200 is shared by every
 * school-mode test) is tried again until it is free, for up to five minutes, which are added to the test's
 * time limit.
 */
export async function startFakePeers(options: FakePeersOptions = {}): Promise<FakePeers> {
  const deadline = Date.now() + 300_000;
  for (;;) {
    const attempt = Date.now();
    try {
      return await startFakePeersOnce(options);
    } catch (error) {
      const busy = error instanceof Error && error.message.includes('could not bind');
      if (!busy || options.schoolPort === undefined || Date.now() > deadline) throw error;
      // The wait for the port is not the test's own time: give it back.
      test.info().setTimeout(test.info().timeout + (Date.now() - attempt) + 500);
      await new Promise((wait) => setTimeout(wait, 500));
    }
  }
}

async function startFakePeersOnce(options: FakePeersOptions): Promise<FakePeers> {
  const readyTimeoutMs = options.readyTimeoutMs ?? 15_000;
  const binary = fakePeersBinary();
  const args: string[] = [];
  if (options.syncPort !== undefined) args.push('--sync-port', String(options.syncPort));
  if (options.schoolPort !== undefined) args.push('--school-port', String(options.schoolPort));
  if (options.modelPort !== undefined) args.push('--model-port', String(options.modelPort));
  const child = spawn(binary, args, { stdio: ['ignore', 'pipe', 'pipe'] });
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
    const [syncUrl, schoolUrl, modelUrl, adminUrl] = await new Promise<[string, string, string, string]>((resolveUrl, reject) => {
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
        if (match?.[1] !== undefined && match[2] !== undefined && match[3] !== undefined && match[4] !== undefined) {
          clearTimeout(timer);
          resolveUrl([match[1], match[2], match[3], match[4]]);
        }
      });
      child.once('error', (error) => {
        fail(`could not start (${error.message})`);
      });
      child.once('close', (code, signal) => {
        fail(`ended before it was ready (exit code ${String(code)}, signal ${String(signal)})`);
      });
    });
    return {
      syncUrl,
      schoolUrl,
      modelUrl,
      modelHost: modelUrl.replace(/^http:\/\//, ''),
      adminUrl,
      metadataUrl: `${syncUrl}/config/endpoints.json`,
      stop,
    };
  } catch (error) {
    await stop();
    throw error;
  }
}
