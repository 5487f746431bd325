// The page's test harness: a plain static server over build/web (no special headers, as any host
// a rider picks would be) and Debian's headless chromium driven by playwright-core over the
// DevTools protocol. The checks (check-*.mjs) import it.
import http from 'node:http';
import fs from 'node:fs';
import path from 'node:path';
import { execFileSync } from 'node:child_process';
import { chromium } from 'playwright-core';

const here = path.dirname(new URL(import.meta.url).pathname);
export const repo = path.resolve(here, '../..');
export const pageDir = process.env.TARNIVO_WEB_DIR || path.join(repo, 'build/web');

const types = {
  '.html': 'text/html; charset=utf-8', '.js': 'text/javascript', '.mjs': 'text/javascript',
  '.wasm': 'application/wasm', '.data': 'application/octet-stream', '.json': 'application/json',
  '.png': 'image/png',
};

// Serves `root` and, under /extra/, the files given (ride scripts of the tests), on 127.0.0.1.
export async function serve(root = pageDir, extra = {}) {
  const server = http.createServer((req, res) => {
    const url = new URL(req.url, 'http://localhost');
    let file;
    if (url.pathname.startsWith('/extra/')) {
      file = extra[decodeURIComponent(url.pathname.slice(7))];
    } else {
      const rel = path.normalize(decodeURIComponent(url.pathname)).replace(/^(\.\.[/\\])+/, '');
      file = path.join(root, rel === '/' ? 'index.html' : rel);
      if (!file.startsWith(root)) file = undefined;
    }
    fs.readFile(file || '/nonexistent', (err, data) => {
      if (err) { res.writeHead(404); res.end('not found'); return; }
      res.writeHead(200, { 'Content-Type': types[path.extname(file)] || 'application/octet-stream' });
      res.end(data);
    });
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const base = `http://127.0.0.1:${server.address().port}/`;
  return { base, close: () => new Promise((r) => server.close(r)) };
}

// Debian's chromium from PATH, or CHROMIUM.
export function chromiumPath() {
  if (process.env.CHROMIUM) return process.env.CHROMIUM;
  for (const name of ['chromium', 'chromium-browser', 'google-chrome']) {
    try {
      return execFileSync('sh', ['-c', `command -v ${name}`], { encoding: 'utf8' }).trim();
    } catch { /* next */ }
  }
  throw new Error('no chromium on PATH (Debian package chromium), or set CHROMIUM');
}

export async function launch(extraArgs = []) {
  return chromium.launch({
    executablePath: chromiumPath(),
    headless: true,
    args: ['--disable-quic', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync', '--use-angle=swiftshader',
      '--enable-unsafe-swiftshader', ...extraArgs],
  });
}

// Opens the page with the URL parameters, collecting its console: trace rows (parsed), other
// lines, and page errors. `done` resolves when the run ends (window.tarnivoEnded set).
export async function openPage(context, base, params = {}, { width = 1280, height = 720 } = {}) {
  const page = await context.newPage();
  await page.setViewportSize({ width, height });
  const run = { page, trace: [], lines: [], errors: [] };
  page.on('console', (msg) => {
    const text = msg.text();
    if (text.startsWith('TRACE ')) run.trace.push(JSON.parse(text.slice(6)));
    else run.lines.push(`${msg.type()}: ${text}`);
  });
  page.on('pageerror', (e) => run.errors.push(String(e)));
  const query = new URLSearchParams(params).toString();
  await page.goto(base + (query ? `?${query}` : ''));
  run.ended = (timeout = 120000) => page.waitForFunction(() => window.tarnivoEnded !== undefined,
    null, { timeout, polling: 100 }).then(() => page.evaluate(() => window.tarnivoEnded));
  return run;
}

export function check(condition, what) {
  if (!condition) throw new Error(what);
}

// The native program the page is compared with: the test build's, or TARNIVO_NATIVE_EXE.
export function nativeExe() {
  return process.env.TARNIVO_NATIVE_EXE || path.join(repo, 'build/test/src/tarnivo');
}

// Named steps of a check: each one's failure is reported and counted, and the rest still run.
// `finish()` exits 1 when any failed.
export function steps(checkName) {
  const failures = [];
  return {
    failures,
    async step(name, body) {
      try {
        await body();
        console.log(`ok: ${name}`);
      } catch (e) {
        console.log(`FAILED: ${name}: ${e.message}`);
        failures.push(name);
      }
    },
    finish() {
      if (!failures.length) return;
      console.log(`${checkName}: ${failures.length} failed: ${failures.join('; ')}`);
      process.exit(1);
    },
  };
}

// A screenshot of the page (or of `clip`) read back in the page as RGBA pixels and handed to
// `measure(data)` there (a function of one Uint8ClampedArray, run in the page); returns its result.
export async function measureScreenshot(page, measure, clip = undefined) {
  const png = (await page.screenshot(clip ? { clip } : {})).toString('base64');
  return page.evaluate(async ([b64, source]) => {
    const img = new Image();
    img.src = 'data:image/png;base64,' + b64;
    await img.decode();
    const c = document.createElement('canvas');
    c.width = img.width; c.height = img.height;
    const g = c.getContext('2d');
    g.drawImage(img, 0, 0);
    // eslint-disable-next-line no-new-func
    return new Function('d', `return (${source})(d);`)(g.getImageData(0, 0, c.width, c.height).data);
  }, [png, measure.toString()]);
}
