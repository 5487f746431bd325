// The Rides page on the web: a ride kept in the page's storage (IndexedDB) is listed after a
// reload, and F on the page downloads it as ID.fit, a FIT file the FIT SDK reads whole with a
// record a sample of the ride.
//   node check-rides-download.mjs   (after make web; chromium on PATH)
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { serve, launch, openPage, check, repo } from './harness.mjs';

const id = '2026-12-24T21-50-00Z';
const seconds = 30;
// The ride file as the game writes it: the ride's line, then a line a second.
let rideFile = '{"course":"Lakeside","start":"2026-12-24T21:50:00Z","version":2}\n';
for (let t = 0; t <= seconds; t++) {
  rideFile += JSON.stringify({ distance: 2.5 * t, friction: 2, heartRate: 120 + t, section: 'Shore',
    speed: 2.5, t, trainerSpeed: 20 }) + '\n';
}

const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'tarnivo-web-rides-'));
// R opens the page, F downloads the highlighted (newest) ride, Escape closes the page and quits.
const script = path.join(scratch, 'rides-download.json');
fs.writeFileSync(script, JSON.stringify({ input: { keys: [[1.0, 1.1, 'R'], [1.5, 1.6, 'F'],
  [2.5, 2.6, 'Escape'], [3.0, 3.1, 'Escape']] } }));
const server = await serve(undefined, { 'rides-download.json': script });
const browser = await launch();
let failed = false;
try {
  const context = await browser.newContext({ acceptDownloads: true });
  // First visit: the ride goes into the data folder, and the folder into IndexedDB.
  const first = await openPage(context, server.base, { radio: 'sim' });
  await first.page.waitForFunction(() => window.Module && window.Module.calledRun, null,
    { timeout: 60000 });
  await first.page.evaluate(async ([name, text]) => {
    const FS = window.Module.FS;
    for (const dir of ['/data/tarnivo', '/data/tarnivo/rides']) {
      try { FS.mkdir(dir); } catch { /* there */ }
    }
    FS.writeFile('/data/tarnivo/rides/' + name + '.json', text);
    await new Promise((resolve, reject) => FS.syncfs(false, (e) => (e ? reject(e) : resolve())));
  }, [id, rideFile]);
  await first.page.close();

  // Second visit: the page lists it, and F downloads it.
  const run = await openPage(context, server.base,
    { radio: 'sim', ride: 'extra/rides-download.json', trace: '1', dt: String(1 / 60) });
  const download = await run.page.waitForEvent('download', { timeout: 60000 });
  const code = await run.ended();
  check(code === 0, `the run ended with ${code}`);
  check(run.errors.length === 0, `page errors: ${run.errors.join('; ')}`);
  const page = run.trace.map((r) => r.rides).filter((p) => p && p.open);
  check(page.length > 0, 'the Rides page never opened');
  check(page[0].count === 1, `the page lists ${page[0].count} rides`);
  check(page[0].lines.length === 1 && page[0].lines[0].startsWith(id + ' '),
    `the page shows ${JSON.stringify(page[0].lines)}`);
  const said = page.map((p) => p.status).filter((s) => s);
  check(said.includes(`Downloaded ${id}.fit`), `the status line said ${JSON.stringify(said)}`);
  check(download.suggestedFilename() === `${id}.fit`, `the file is named ${download.suggestedFilename()}`);
  const file = path.join(scratch, `${id}.fit`);
  await download.saveAs(file);
  const bytes = fs.readFileSync(file);
  check(bytes.subarray(8, 12).toString('latin1') === '.FIT', 'the download is not a FIT file');

  const fitCheck = path.join(repo, 'tools/fit-check');
  if (fs.existsSync(path.join(fitCheck, 'node_modules/@garmin/fitsdk'))) {
    const fit = JSON.parse(execFileSync('node', [path.join(fitCheck, 'check.mjs'), file],
      { encoding: 'utf8' }));
    check(fit.integrity === true, 'the FIT file fails its integrity check');
    check(fit.errors.length === 0, `the FIT SDK: ${fit.errors.join('; ')}`);
    check(fit.records.length === seconds + 1, `${fit.records.length} records`);
  } else {
    console.log('  (tools/fit-check has no FIT SDK installed: the file is not decoded)');
  }
  console.log('ok: the Rides page downloads a kept ride as a FIT file');
  await context.close();
} catch (e) {
  console.log(`FAILED: the Rides page downloads a kept ride as a FIT file: ${e.message}`);
  failed = true;
} finally {
  await browser.close();
  await server.close();
  fs.rmSync(scratch, { recursive: true, force: true });
}
process.exit(failed ? 1 : 0);
