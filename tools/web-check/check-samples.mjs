// The sample scenes on the page's Bluetooth: the classic serial samples say that a browser has no
// classic serial links (the notice in amber along the bottom of the scene), the Low-Energy ones
// do not; on the virtual devices (radio=sim) neither does.
import { serve, launch, openPage, check, measureScreenshot } from './harness.mjs';

const server = await serve();
const browser = await launch();
const failures = [];

// Pixels of the notice's amber in the bottom band of the canvas, counted in the page from a
// screenshot.
function amberPixels(page) {
  return measureScreenshot(page, (d) => {
    let n = 0;
    for (let i = 0; i < d.length; i += 4) {
      if (d[i] > 200 && d[i + 1] > 170 && d[i + 1] < 235 && d[i + 2] > 70 && d[i + 2] < 160) n++;
    }
    return n;
  }, { x: 0, y: 620, width: 1280, height: 100 });
}

for (const [scene, radio, shown] of [['BTManager', 'web', true], ['LedOnOff', 'web', true],
  ['BLE', 'web', false], ['BTManager', 'sim', false]]) {
  const name = `${scene} on radio=${radio}: the classic-serial notice ${shown ? 'shown' : 'not shown'}`;
  try {
    const context = await browser.newContext();
    const run = await openPage(context, server.base, { scene, radio, trace: '1' });
    await run.page.waitForFunction(() => window.tarnivoFirstFrame !== undefined, null, { timeout: 30000 });
    while (run.trace.length < 30) await new Promise((r) => setTimeout(r, 50));
    const amber = await amberPixels(run.page);
    check(run.trace.at(-1).scene === scene, `the scene is ${run.trace.at(-1).scene}`);
    check(shown ? amber > 500 : amber < 50, `${amber} pixels of the notice's colour`);
    check(run.errors.length === 0, `page errors: ${run.errors.join('; ')}`);
    console.log(`ok: ${name} (${amber} pixels)`);
    await context.close();
  } catch (e) {
    console.log(`FAILED: ${name}: ${e.message}`);
    failures.push(name);
  }
}

await browser.close();
await server.close();
if (failures.length) process.exit(1);
