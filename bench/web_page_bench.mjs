// The page's goals, measured in Debian's headless chromium (make web-bench; run it under
// `taskset -c 0,1` for the two-core figures):
//   - everything the page loads, gzipped (goal: at most 4 MB);
//   - the first frame drawn, from navigation (goal: within 2 s);
//   - frames a second riding at 1280x720 (goal: at least 60; a headless browser's frames come at
//     the display rate it pretends, so 60 is the ceiling here);
//   - the game's cost per frame: the same ride script headless in the page and in the native
//     release program, wall time per frame without drawing (goal: the page within 2.5x native).
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import zlib from 'node:zlib';
import { serve, launch, openPage, pageDir, repo } from '../tools/web-check/harness.mjs';

const ride = path.join(repo, 'tests/e2e/rides/game-fall.json');
// A ride that rides the whole time (the first bend, steered), for the cost per frame.
const bend = path.join(repo, 'tests/e2e/rides/game-bend.json');
const native = process.env.TARNIVO_NATIVE_EXE || path.join(repo, 'build/release/src/tarnivo');
const rows = [];
function report(what, value, goal) {
  rows.push({ what, value, goal });
  console.log(`${what}: ${value}${goal ? ` (goal: ${goal})` : ''}`);
}

// 1. What the page loads.
let raw = 0, gz = 0;
for (const f of ['index.html', 'tarnivo.js', 'tarnivo.wasm', 'tarnivo.data']) {
  const bytes = fs.readFileSync(path.join(pageDir, f));
  raw += bytes.length;
  const packed = zlib.gzipSync(bytes, { level: 9 }).length;
  gz += packed;
  console.log(`  ${f}: ${(bytes.length / 1e6).toFixed(2)} MB, ${(packed / 1e6).toFixed(2)} MB gzipped`);
}
report('page, gzipped', `${(gz / 1e6).toFixed(2)} MB (${(raw / 1e6).toFixed(2)} MB as served)`, 'at most 4 MB');

const server = await serve(undefined, { 'ride.json': ride, 'bend.json': bend });
const browser = await launch();

// 2. The first frame, five fresh loads.
const firsts = [];
for (let i = 0; i < 5; i++) {
  const context = await browser.newContext();
  const run = await openPage(context, server.base, { radio: 'sim' });
  await run.page.waitForFunction(() => window.tarnivoFirstFrame !== undefined, null, { timeout: 30000 });
  firsts.push(await run.page.evaluate(() => window.tarnivoFirstFrame));
  await context.close();
}
firsts.sort((a, b) => a - b);
report('first frame after navigation', `${firsts[2].toFixed(0)} ms (median of 5; ${firsts[0].toFixed(0)}-${firsts[4].toFixed(0)})`, 'within 2 s');

// 3. Riding at 1280x720: frames in 10 s of the ride's riding part.
{
  const context = await browser.newContext();
  const run = await openPage(context, server.base, { ride: 'extra/ride.json', trace: '1' },
    { width: 1280, height: 720 });
  await run.page.waitForFunction(() => window.tarnivoFirstFrame !== undefined, null, { timeout: 30000 });
  // The ride starts riding at 3 s of its time; wait for it, then count.
  while (run.trace.length < 300) await new Promise((r) => setTimeout(r, 50));
  const n0 = run.trace.length, t0 = Date.now();
  await new Promise((r) => setTimeout(r, 10000));
  const fps = (run.trace.length - n0) / ((Date.now() - t0) / 1000);
  report('riding at 1280x720', `${fps.toFixed(1)} fps`, 'at least 60');
  await context.close();
}

// 4. The game's cost per frame, headless, page against native: the run's own summary says how long
// its frames took ("in X s of real time"), start-up and loading left out.
const realSeconds = (text) => {
  const m = /(\d+) frames, .* in ([\d.]+) s of real time/.exec(text);
  if (!m) throw new Error(`no run summary in: ${text}`);
  return { frames: Number(m[1]), seconds: Number(m[2]) };
};
async function pageHeadless() {
  const context = await browser.newContext();
  const run = await openPage(context, server.base,
    { ride: 'extra/bend.json', headless: '1', radio: 'sim' });
  await run.ended(300000);
  await context.close();
  return realSeconds(run.lines.find((l) => l.includes('Headless run of scene')) || '');
}
function nativeHeadless() {
  const home = fs.mkdtempSync(path.join(os.tmpdir(), 'tarnivo-bench-'));
  const out = execFileSync(native, ['--headless', '--ride', bend],
    { env: { ...process.env, XDG_DATA_HOME: home }, stdio: ['ignore', 'pipe', 'ignore'], encoding: 'utf8' });
  fs.rmSync(home, { recursive: true, force: true });
  return realSeconds(out);
}
async function bestPerFrame(f) {
  let best = Infinity;
  for (let i = 0; i < 5; i++) {
    const r = await f();
    best = Math.min(best, r.seconds / r.frames);
  }
  return best;
}
const pagePer = await bestPerFrame(pageHeadless);
const nativePer = await bestPerFrame(nativeHeadless);
report('game cost per frame (headless ride, page / native release)',
  `${(pagePer / nativePer).toFixed(2)}x (${(pagePer * 1e6).toFixed(1)} µs against ${(nativePer * 1e6).toFixed(1)} µs)`,
  'within 2.5x');

await browser.close();
await server.close();
