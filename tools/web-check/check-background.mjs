// Background work on a page without threads: the ride of a run that ends is saved in the frames
// after (never "ride not saved", never a thread that cannot start), and it is in IndexedDB after a
// reload; no line of the run says a thread failed.
import path from 'node:path';
import { serve, launch, openPage, check, repo } from './harness.mjs';

const server = await serve(undefined, {
  'game-fall.json': path.join(repo, 'tests/e2e/rides/game-fall.json'),
});
const browser = await launch();
let failed = false;
try {
  const context = await browser.newContext();
  const first = await openPage(context, server.base,
    { ride: 'extra/game-fall.json', trace: '1', frames: '1500', headless: '1' });
  check(await first.ended() === 0, 'the run ended');
  const logged = first.trace.flatMap((row) => (row.log || []).map((line) => `${row.frame}: ${JSON.stringify(line)}`));
  const all = [...logged, ...first.lines, ...first.errors];
  const threads = all.filter((line) => /thread|Resource temporarily unavailable/i.test(line));
  check(threads.length === 0, `lines about threads: ${threads.join(' | ')}`);
  const notSaved = all.filter((line) => /not saved|cannot/i.test(line));
  check(notSaved.length === 0, `saves that failed: ${notSaved.join(' | ')}`);
  const saved = logged.filter((line) => line.includes('ride saved: '));
  check(saved.length >= 1, 'no "ride saved" line in the trace');
  await new Promise((r) => setTimeout(r, 1500));
  const second = await openPage(context, server.base, { trace: '1', frames: '3', radio: 'sim' });
  check(await second.ended() === 0, 'the second run ended');
  const kept = await second.page.evaluate(() => window.Module.FS.readdir('/data/tarnivo/rides')
    .filter((name) => name.endsWith('.json')));
  check(kept.length === 1, `the rides folder after a reload holds ${JSON.stringify(kept)}`);
  console.log(`ok: the ride was saved (${saved[0]}) and kept over a reload (${kept[0]})`);
  await context.close();
} catch (e) {
  console.log(`FAILED: ${e.message}`);
  failed = true;
}
await browser.close();
await server.close();
process.exit(failed ? 1 : 0);
