// A stand-in for the NEIS input screen, served on the loopback interface: the work-area frame, the
// nested sub-frame, and a table whose rows hold the student's number, the name and a text area (one row
// has a number of the class under another name, and must stay empty).
import { createServer, type Server } from 'node:http';
import type { AddressInfo } from 'node:net';

export interface NeisRow {
  number: string;
  name: string;
}

const page = (body: string) => `<!doctype html><html lang="ko"><head><meta charset="utf-8"><title>NEIS</title></head><body>${body}</body></html>`;

function escapeHtml(text: string): string {
  return text.replace(/[&<>"']/g, (c) => `&#${String(c.charCodeAt(0))};`);
}

export interface FakeNeisPage {
  url: string;
  stop: () => Promise<void>;
}

export async function startFakeNeisPage(rows: readonly NeisRow[]): Promise<FakeNeisPage> {
  const table = rows
    .map((row) => `<tr><td>${escapeHtml(row.number)}</td><td> ${escapeHtml(row.name)} </td><td><textarea></textarea></td></tr>`)
    .join('');
  const pages: Record<string, string> = {
    '/': page('<h1>학급담임</h1><iframe id="ifrmWorkArea" src="/work"></iframe>'),
    '/work': page('<iframe id="subWorkArea" src="/sub"></iframe>'),
    '/sub': page(
      `<table class="tbl_type3"><thead><tr><th>번호</th><th>성명</th><th>행동특성 및 종합의견</th></tr></thead><tbody>${table}</tbody></table>`,
    ),
  };
  const server: Server = createServer((request, response) => {
    const body = pages[new URL(request.url ?? '/', 'http://x').pathname];
    response.writeHead(body === undefined ? 404 : 200, { 'Content-Type': 'text/html; charset=utf-8' });
    response.end(body ?? '');
  });
  await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve));
  const { port } = server.address() as AddressInfo;
  return {
    url: `http://127.0.0.1:${String(port)}`,
    stop: () => new Promise<void>((resolve) => { server.close(() => { resolve(); }); }),
  };
}
