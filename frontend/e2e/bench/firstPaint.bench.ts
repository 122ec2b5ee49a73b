// The interface's cold first paint: a fresh browser context (empty cache) opens the program's start
// address, against the same built files from a bare static file server (raw bytes, no compression) in
// the same run, turn about. Also the script bytes (uncompressed) the page loaded before it painted.
// Medians of RUNS runs each.
import { readFile } from 'node:fs/promises';
import { createServer, type Server } from 'node:http';
import type { AddressInfo } from 'node:net';
import { dirname, extname, join, normalize, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import type { Browser } from '@playwright/test';
import { test } from '../fixtures.ts';

const RUNS = Number(process.env.BENCH_RUNS ?? 7);
const DIST = resolve(dirname(fileURLToPath(import.meta.url)), '../../dist');

const TYPES: Record<string, string> = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.svg': 'image/svg+xml',
  '.woff2': 'font/woff2',
  '.woff': 'font/woff',
  '.wasm': 'application/wasm',
  '.png': 'image/png',
};

async function staticServer(): Promise<{ server: Server; origin: string }> {
  const server = createServer((req, res) => {
    const path = new URL(req.url ?? '/', 'http://x').pathname;
    const file = normalize(join(DIST, path === '/' ? 'index.html' : decodeURIComponent(path)));
    if (!file.startsWith(DIST)) {
      res.writeHead(404).end();
      return;
    }
    readFile(file).then(
      (bytes) => {
        res.writeHead(200, { 'Content-Type': TYPES[extname(file)] ?? 'application/octet-stream' }).end(bytes);
      },
      () => {
        res.writeHead(404).end();
      },
    );
  });
  await new Promise<void>((done) => server.listen(0, '127.0.0.1', done));
  return { server, origin: `http://127.0.0.1:${String((server.address() as AddressInfo).port)}` };
}

interface Paint {
  paintMs: number;
  scriptBytes: number;
}

async function coldPaint(browser: Browser, url: string): Promise<Paint> {
  const context = await browser.newContext();
  try {
    const page = await context.newPage();
    await page.goto(url, { waitUntil: 'commit' });
    return await page.evaluate(
      () =>
        new Promise<Paint>((done) => {
          new PerformanceObserver((list, observer) => {
            const paint = list.getEntriesByName('first-contentful-paint')[0];
            if (paint === undefined) return;
            observer.disconnect();
            const scripts = performance
              .getEntriesByType('resource')
              .filter((entry): entry is PerformanceResourceTiming => entry instanceof PerformanceResourceTiming)
              .filter((entry) => entry.name.endsWith('.js') && entry.startTime < paint.startTime);
            done({ paintMs: paint.startTime, scriptBytes: scripts.reduce((sum, entry) => sum + entry.decodedBodySize, 0) });
          }).observe({ type: 'paint', buffered: true });
        }),
    );
  } finally {
    await context.close();
  }
}

function median(values: number[]): number {
  const sorted = [...values].sort((a, b) => a - b);
  const mid = Math.floor(sorted.length / 2);
  return sorted.length % 2 === 1 ? (sorted[mid] ?? 0) : ((sorted[mid - 1] ?? 0) + (sorted[mid] ?? 0)) / 2;
}

test('cold first paint: the program against a static server of the same files', async ({ browser, marovinta }) => {
  const floor = await staticServer();
  try {
    const ours: Paint[] = [];
    const bare: Paint[] = [];
    for (let run = 0; run < RUNS; run++) {
      ours.push(await coldPaint(browser, marovinta.url));
      bare.push(await coldPaint(browser, `${floor.origin}/#token=${marovinta.token}`));
    }
    const oursMs = median(ours.map((p) => p.paintMs));
    const bareMs = median(bare.map((p) => p.paintMs));
    const kb = (bytes: number) => (bytes / 1024).toFixed(0);
    console.log(`Cold first paint (fresh context), medians of ${String(RUNS)} runs, turn about:`);
    console.log(`  program        ${oursMs.toFixed(0)} ms   (${ours.map((p) => p.paintMs.toFixed(0)).join(', ')})`);
    console.log(`  static server  ${bareMs.toFixed(0)} ms   (${bare.map((p) => p.paintMs.toFixed(0)).join(', ')})`);
    console.log(`  ratio          ${(oursMs / bareMs).toFixed(2)}x   (goal <= 1.3x)`);
    console.log(`  script before first paint: ${kb(ours[0]?.scriptBytes ?? 0)} KB uncompressed (goal <= 300 KB)`);
  } finally {
    await new Promise((done) => floor.server.close(done));
  }
});
