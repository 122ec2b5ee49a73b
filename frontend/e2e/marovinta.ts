// Starts the real program in headless mode for browser tests, each run in its own throw-away home,
// and gives back its start address (with the launch token) once it says it is ready.
import { spawn } from 'node:child_process';
import { appendFile, mkdir, mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

export const READY_LINE = /marovinta ready: (\S+)/;

const FRONTEND_DIR = resolve(dirname(fileURLToPath(import.meta.url)), '..');
const OUTPUT_LIMIT = 1 << 20;

export interface StartOptions {
  /** Extra environment for the program (fake servers' addresses and the like). */
  env?: Record<string, string>;
  /** Extra command-line arguments after `--headless`. */
  args?: string[];
  /** How long to wait for the ready line; 30 s unless given. */
  readyTimeoutMs?: number;
  /**
   * The folders of an earlier run (stopped with `keepDirs`), so this run finds its store, key and
   * settings as a restart would. This run then owns them: its `stop()` removes them.
   */
  reuse?: Pick<Marovinta, 'root' | 'dirs'>;
}

export interface StopOptions {
  /** Leave the folders in place for a later `startMarovinta({ reuse })`. */
  keepDirs?: boolean;
}

export interface Dirs {
  home: string;
  config: string;
  appData: string;
  tmp: string;
}

export interface Marovinta {
  /** The start URL, `http://127.0.0.1:<port>/#token=<token>`. */
  url: string;
  /** `http://127.0.0.1:<port>`, for requests that must go without the token. */
  origin: string;
  token: string;
  /** The folder holding all of `dirs`. */
  root: string;
  /** The folders the program was given as HOME, XDG_CONFIG_HOME, APPDATA and TMPDIR. */
  dirs: Dirs;
  /** Everything the program wrote to standard output and standard error so far. */
  output: () => string;
  /**
   * Queues answers for the program's next file dialogs, one per dialog in order: a path is the file
   * the teacher chose, '' a cancelled dialog. Without queued answers every dialog is cancelled.
   */
  answerDialogs: (...answers: string[]) => Promise<void>;
  /** Calls an operation the way the page does, for setting up a test without clicking. */
  callOp: (name: string, ...args: unknown[]) => Promise<unknown>;
  /** Ends the program (SIGTERM, then SIGKILL) and removes its folders unless told to keep them. */
  stop: (options?: StopOptions) => Promise<void>;
}

export function marovintaBinary(): string {
  const given = process.env.MAROVINTA_BIN;
  return given !== undefined && given !== '' ? given : resolve(FRONTEND_DIR, '..', 'build', 'dev', 'marovinta');
}

export async function startMarovinta(options: StartOptions = {}): Promise<Marovinta> {
  const root = options.reuse?.root ?? (await mkdtemp(join(tmpdir(), 'marovinta-e2e-')));
  const dirs: Dirs = options.reuse?.dirs ?? {
    home: join(root, 'home'),
    config: join(root, 'config'),
    appData: join(root, 'appdata'),
    tmp: join(root, 'tmp'),
  };
  await Promise.all([dirs.home, dirs.config, dirs.appData, dirs.tmp].map((dir) => mkdir(dir, { recursive: true })));

  const dialogAnswers = join(root, 'dialog-answers.txt');
  const answerDialogs = async (...answers: string[]) => {
    await appendFile(dialogAnswers, answers.map((answer) => `${answer}\n`).join(''));
  };

  const env: NodeJS.ProcessEnv = { ...process.env };
  delete env.DISPLAY;
  delete env.WAYLAND_DISPLAY;
  Object.assign(env, {
    HOME: dirs.home,
    XDG_CONFIG_HOME: dirs.config,
    APPDATA: dirs.appData,
    TMPDIR: dirs.tmp,
    MAROVINTA_TEST_DIALOG_ANSWERS: dialogAnswers,
    ...options.env,
  });

  const binary = marovintaBinary();
  const child = spawn(binary, ['--headless', ...(options.args ?? [])], {
    env,
    stdio: ['ignore', 'pipe', 'pipe'],
  });

  let output = '';
  const keep = (chunk: string) => {
    output += chunk;
    // A chatty program must not grow the test's memory without end: keep the latest part.
    if (output.length > OUTPUT_LIMIT) output = output.slice(-OUTPUT_LIMIT);
  };
  child.stdout.setEncoding('utf8');
  child.stderr.setEncoding('utf8');
  child.stderr.on('data', keep);

  const exited = new Promise<void>((done) => {
    child.once('exit', () => {
      done();
    });
    child.once('error', () => {
      done();
    });
  });
  let stopped = false;
  const stop = async (stopOptions: StopOptions = {}) => {
    if (!stopped) {
      stopped = true;
      if (child.exitCode === null && child.signalCode === null && child.pid !== undefined) {
        child.kill('SIGTERM');
        const killer = setTimeout(() => child.kill('SIGKILL'), 5_000);
        await exited;
        clearTimeout(killer);
      }
    }
    if (stopOptions.keepDirs !== true) await rm(root, { recursive: true, force: true });
  };

  const timeoutMs = options.readyTimeoutMs ?? 30_000;
  try {
    const url = await new Promise<string>((resolveUrl, reject) => {
      let pending = '';
      const timer = setTimeout(() => {
        fail(`no "marovinta ready: <url>" line within ${String(timeoutMs / 1000)} s`);
      }, timeoutMs);
      function fail(reason: string) {
        clearTimeout(timer);
        reject(new Error(`${binary} --headless: ${reason}\n--- output so far ---\n${output}`));
      }
      child.stdout.on('data', (chunk: string) => {
        keep(chunk);
        pending += chunk;
        const lines = pending.split('\n');
        pending = lines.pop() ?? '';
        for (const line of lines) {
          const match = READY_LINE.exec(line);
          if (match?.[1] !== undefined) {
            clearTimeout(timer);
            resolveUrl(match[1]);
            return;
          }
        }
      });
      child.once('error', (error) => {
        fail(`could not start (${error.message})`);
      });
      // 'close' rather than 'exit': by then the last of its output has been read.
      child.once('close', (code, signal) => {
        fail(`ended before it was ready (exit code ${String(code)}, signal ${String(signal)})`);
      });
    });
    const parsed = new URL(url);
    const token = new URLSearchParams(parsed.hash.slice(1)).get('token') ?? '';
    const callOp = async (name: string, ...args: unknown[]): Promise<unknown> => {
      const response = await fetch(`${parsed.origin}/api/op/${encodeURIComponent(name)}`, {
        method: 'POST',
        headers: { 'X-Marovinta-Token': token, 'Content-Type': 'application/json' },
        body: JSON.stringify(args),
      });
      const body = (await response.json()) as { result?: unknown; error?: unknown };
      if (body.error !== undefined) throw new Error(`${name}: ${JSON.stringify(body.error)}`);
      return body.result;
    };
    return { url, origin: parsed.origin, token, root, dirs, output: () => output, answerDialogs, callOp, stop };
  } catch (error) {
    await stop();
    throw error;
  }
}
