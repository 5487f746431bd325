// Tilt steering in the browser: the page rides the virtual trainer (Enter plays, Space held
// pedals) while the DevTools protocol overrides the device's orientation, and the wheel the game
// reads from the phone's attitude (the trace's run.wheel) turns right for a right tilt and left
// for a left one, and the rider turns with it. Poses: a phone held in portrait leaning back by 30
// degrees (beta 60) and tilted by gamma, and one held upright and turned like a wheel (beta 90 +
// the turn, gamma -90, as browsers report a vertical screen). Exactly upright (beta 90) the angles
// are in gimbal lock and chromium hands a gamma there on as a heading: (0, 90, 20) arrives as
// (20, 90, 0), a phone upright facing elsewhere, which steers nowhere.
import { serve, launch, openPage, check, steps } from './harness.mjs';

const server = await serve();
const browser = await launch();
const { step, finish } = steps('check-tilt');
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// Waits (bounded) until a trace row after the `from`th satisfies `test`; returns it.
async function rowWhere(run, test, what, from = 0, timeout = 30000) {
  for (const end = Date.now() + timeout; Date.now() < end; await sleep(20)) {
    for (let i = from; i < run.trace.length; i++) if (test(run.trace[i])) return run.trace[i];
  }
  const last = run.trace.at(-1);
  throw new Error(`${what}: not within ${timeout / 1000} s (last row: ${JSON.stringify(last && last.run)})`);
}

await step('a tilt of the device turns the wheel both ways', async () => {
  const context = await browser.newContext();
  const run = await openPage(context, server.base, { trace: '1', radio: 'sim' });
  const cdp = await context.newCDPSession(run.page);
  const tilt = (alpha, beta, gamma) =>
    cdp.send('DeviceOrientation.setDeviceOrientationOverride', { alpha, beta, gamma });
  await tilt(0, 60, 0);

  // The menu is up once the virtual trainer is connected; Enter plays, Space pedals.
  await rowWhere(run, (r) => r.run && r.menu && r.menu.active, 'the main menu');
  await sleep(1000);
  await run.page.focus('#canvas');
  await run.page.keyboard.press('Enter');
  await run.page.keyboard.down(' ');
  await rowWhere(run, (r) => r.run && r.run.bspeedStarted && r.run.speed > 0, 'riding');

  // Settled on each pose, the wheel the game reads; `heading` the rider's turn meanwhile.
  async function wheelAt(beta, gamma) {
    await tilt(0, beta, gamma);
    await sleep(300);
    const from = run.trace.length;
    const row = await rowWhere(run, (r) => r.run && r.run.wheel !== undefined, `a row at beta ${beta} gamma ${gamma}`, from);
    await sleep(500);
    const later = run.trace.filter((r) => r.run).at(-1);
    const turn = ((later.run.euler[1] - row.run.euler[1] + 540) % 360) - 180;
    console.log(`  beta ${beta} gamma ${gamma}: wheel ${row.run.wheel.toFixed(4)}, the rider turned ${turn.toFixed(2)} degrees`);
    return { wheel: row.run.wheel, turn };
  }

  const level = await wheelAt(60, 0);
  check(Math.abs(level.wheel) < 1e-3, `leaning back, not tilted: wheel ${level.wheel}`);
  const right = await wheelAt(60, 30);
  check(Math.abs(right.wheel - 0.1789) < 2e-3, `tilted right 30: wheel ${right.wheel}, expected 0.1789`);
  check(right.turn > 0.5, `tilted right 30: the rider turned ${right.turn} degrees`);
  const left = await wheelAt(60, -30);
  check(Math.abs(left.wheel + 0.1789) < 2e-3, `tilted left 30: wheel ${left.wheel}, expected -0.1789`);
  check(left.turn < -0.5, `tilted left 30: the rider turned ${left.turn} degrees`);
  const clockwise = await wheelAt(120, -90);
  check(Math.abs(clockwise.wheel - 1 / 3) < 2e-3, `upright, turned 30 clockwise: wheel ${clockwise.wheel}`);
  const anticlockwise = await wheelAt(60, -90);
  check(Math.abs(anticlockwise.wheel + 1 / 3) < 2e-3, `upright, turned 30 anticlockwise: wheel ${anticlockwise.wheel}`);

  await run.page.keyboard.up(' ');
  check(run.errors.length === 0, `page errors: ${run.errors.join('; ')}`);
  await context.close();
});

await browser.close();
await server.close();
finish();
