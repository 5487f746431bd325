// The page rides: it loads without errors, a ride script plays frame for frame as the native
// program plays it (the rider's position within 5 cm on every one of 900 frames), the canvas shows
// the course, a ride script that cannot be fetched stops with the program's own message, and the
// best distance is still there after a reload.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { serve, launch, openPage, check, repo, nativeExe, steps, measureScreenshot } from './harness.mjs';

const rides = path.join(repo, 'tests/e2e/rides');
const server = await serve(undefined, {
  'game-bend.json': path.join(rides, 'game-bend.json'),
  'game-fall.json': path.join(rides, 'game-fall.json'),
});
const browser = await launch();
const { step, finish } = steps('check-page');

// The colours of the canvas as shown, counted in the page from a screenshot.
function distinctColours(page) {
  return measureScreenshot(page, (d) => {
    const seen = new Set();
    for (let i = 0; i < d.length; i += 4 * 7) seen.add((d[i] << 16) | (d[i + 1] << 8) | d[i + 2]);
    return seen.size;
  });
}

await step('a ride script rides as the native program rides it', async () => {
  const context = await browser.newContext();
  const run = await openPage(context, server.base,
    { ride: 'extra/game-bend.json', trace: '1', frames: '900', dt: String(1 / 60) });
  // Mid-ride, the course on the canvas: many colours, not a cleared screen.
  await run.page.waitForFunction(() => true);
  for (let i = 0; i < 400 && run.trace.length < 450; i++) await new Promise((r) => setTimeout(r, 25));
  const colours = await distinctColours(run.page);
  const code = await run.ended();
  check(code === 0, `the run ended with ${code}`);
  check(run.errors.length === 0, `page errors: ${run.errors.join('; ')}`);
  check(colours > 200, `the canvas shows ${colours} colours mid-ride`);
  const rows = run.trace.filter((r) => !r.quit);
  check(rows.length === 899 || rows.length === 900, `${rows.length} frame rows`);
  check(run.trace.at(-1).quit === true, 'the last row is the quit row');

  const home = fs.mkdtempSync(path.join(os.tmpdir(), 'tarnivo-web-native-'));
  const tracePath = path.join(home, 'trace.jsonl');
  execFileSync(nativeExe(), ['--headless', '--ride', path.join(rides, 'game-bend.json'),
    '--frames', '900', '--dt', String(1 / 60), '--trace', tracePath],
  { env: { ...process.env, XDG_DATA_HOME: home }, stdio: 'ignore' });
  const native = fs.readFileSync(tracePath, 'utf8').trim().split('\n').map((l) => JSON.parse(l));
  fs.rmSync(home, { recursive: true, force: true });
  check(native.length === run.trace.length, `${run.trace.length} rows on the page, ${native.length} native`);
  let worst = 0, at = -1, moved = 0;
  for (let i = 0; i < native.length; i++) {
    // The quit row has no run (the scene is gone): on both sides alike.
    check(!run.trace[i].run === !native[i].run, `frame ${i}: a run on one side only`);
    if (!native[i].run) continue;
    const a = run.trace[i].run.pos, b = native[i].run.pos;
    const d = Math.hypot(a[0] - b[0], a[1] - b[1], a[2] - b[2]);
    if (d > worst) { worst = d; at = i; }
    moved = Math.max(moved, Math.hypot(a[0] - native[0].run.pos[0], a[2] - native[0].run.pos[2]));
  }
  console.log(`  rider's position: at most ${(worst * 100).toFixed(4)} cm from the native run's (frame ${at}); rode ${moved.toFixed(1)} m`);
  check(moved > 50, `the rider moved ${moved} m`);
  check(worst <= 0.05, `frame ${at} is ${worst} m from the native run's`);
  await context.close();
});

await step('a ride script that cannot be fetched shows the program\'s message and runs nothing', async () => {
  const context = await browser.newContext();
  const run = await openPage(context, server.base, { ride: 'extra/missing.json', trace: '1' });
  const code = await run.ended(30000);
  const shown = await run.page.textContent('#message');
  check(code === 2, `exit code ${code}`);
  check(/--ride: File does not exist: \/page\/extra_missing\.json/.test(shown), `the page shows "${shown}"`);
  check(run.trace.length === 0, `${run.trace.length} trace rows`);
  await context.close();
});

await step('the best distance survives a reload', async () => {
  const context = await browser.newContext();
  // Undrawn, as fast as the frames go: the saves are the same.
  const first = await openPage(context, server.base,
    { ride: 'extra/game-fall.json', trace: '1', frames: '1500', headless: '1' });
  check(await first.ended() === 0, 'the first run ended');
  const best = first.trace.at(-1).records.best;
  check(best > 10, `the first run's best distance is ${best}`);
  // The store is written within about a second of the save.
  await new Promise((r) => setTimeout(r, 1500));
  const second = await openPage(context, server.base, { trace: '1', frames: '3', radio: 'sim' });
  check(await second.ended() === 0, 'the second run ended');
  check(second.trace[0].records.best === best,
    `after the reload the first frame's best distance is ${second.trace[0].records.best}, was ${best}`);
  await context.close();
});

await browser.close();
await server.close();
finish();
