// Web Bluetooth through the browser's own stack: chromium's BluetoothEmulation domain (on the
// browser's DevTools session; a page's does not answer) simulates a powered adapter and the box
// "Elliptical" with its service; DeviceAccess answers the chooser. A click on the menu's Connect
// trainer must open a chooser that admits "Elliptical" (and not the "Kettle" beside it); the page
// then connects, subscribes to the speed characteristic, reads the battery, decodes what the
// browser hands it, writes a run's friction, connects a strap picked with Connect heart-rate strap,
// connects the box again after a lost link without a new chooser, and puts it at rest (friction
// 0) before the link closes when the game quits.
//
// This chromium cannot push a notification from an emulated characteristic (the domain has no
// command for it), so the speed rides on the answer to a readValue() of the speed
// characteristic, which fires characteristicvaluechanged as a notification does: the event path
// from the page's script to the trainer's speed is the same one.
//   node check-web-bluetooth.mjs        (after make web)
import { serve, launch, openPage, check } from './harness.mjs';

const SERVICE = '4fafc201-1fb5-459e-8fcc-c5c9c331914b';
const SPEED = 'beb5483e-36e1-4688-b7f5-ea07361c9eed';
const FRICTION = '0ed5180c-ff47-4f82-ba62-d9cea2c8cb12';
const VIBRATION = '541d88bf-11b8-43cc-9fb5-842067b2ad59';
const BATTERY = '4a6ebd19-0072-4051-8e19-d20ddc73decc';
const CCCD = '00002902-0000-1000-8000-00805f9b34fb';
const ADDRESS = '09:09:09:09:09:01';
const DECOY = '09:09:09:09:09:02';
const STRAP = '09:09:09:09:09:03';
const HEART_RATE = '0000180d-0000-1000-8000-00805f9b34fb';
const MEASUREMENT = '00002a37-0000-1000-8000-00805f9b34fb';
const base64 = (bytes) => Buffer.from(bytes).toString('base64');

const until = async (what, condition, timeout = 20000) => {
  const end = Date.now() + timeout;
  while (!condition()) {
    if (Date.now() > end) throw new Error('timed out waiting for ' + what);
    await new Promise((r) => setTimeout(r, 50));
  }
};

const server = await serve();
const browser = await launch(['--enable-features=WebBluetooth,WebBluetoothNewPermissionsBackend']);
const seen = { gatt: [], ops: [], prompts: [], writes: [], selectErrors: [] };
let run;
try {
  const bt = await browser.newBrowserCDPSession();
  await bt.send('BluetoothEmulation.enable', { state: 'powered-on', leSupported: true });
  await bt.send('BluetoothEmulation.simulatePreconnectedPeripheral', {
    address: ADDRESS, name: 'Elliptical', manufacturerData: [], knownServiceUuids: [SERVICE],
  });
  // A device nearby that the chooser must not admit.
  await bt.send('BluetoothEmulation.simulatePreconnectedPeripheral', {
    address: DECOY, name: 'Kettle', manufacturerData: [],
    knownServiceUuids: ['0000fff0-0000-1000-8000-00805f9b34fb'],
  });
  // The box's service. This chromium forgets a peripheral's services when its GATT connection
  // drops: each connection after the first finds them only once they are added again.
  const chars = {};
  const addBox = async () => {
    const { serviceId } = await bt.send('BluetoothEmulation.addService',
      { address: ADDRESS, serviceUuid: SERVICE });
    const add = async (name, uuid, properties, notifies) => {
      const { characteristicId } = await bt.send('BluetoothEmulation.addCharacteristic',
        { serviceId, characteristicUuid: uuid, properties });
      chars[characteristicId] = name;
      // startNotifications needs the client configuration descriptor.
      if (notifies) {
        await bt.send('BluetoothEmulation.addDescriptor',
          { characteristicId, descriptorUuid: CCCD });
      }
    };
    await add('speed', SPEED, { read: true, notify: true }, true);
    await add('friction', FRICTION, { read: true, write: true }, false);
    await add('vibration', VIBRATION, { read: true, write: true }, false);
    await add('battery', BATTERY, { read: true, notify: true }, true);
  };
  await addBox();
  // A heart-rate strap for the second button.
  await bt.send('BluetoothEmulation.simulatePreconnectedPeripheral', {
    address: STRAP, name: 'Pulse 7', manufacturerData: [], knownServiceUuids: [HEART_RATE],
  });
  {
    const { serviceId } = await bt.send('BluetoothEmulation.addService',
      { address: STRAP, serviceUuid: HEART_RATE });
    const { characteristicId } = await bt.send('BluetoothEmulation.addCharacteristic',
      { serviceId, characteristicUuid: MEASUREMENT, properties: { read: true, notify: true } });
    chars[characteristicId] = 'measurement';
    await bt.send('BluetoothEmulation.addDescriptor', { characteristicId, descriptorUuid: CCCD });
  }

  // The box: connects, is discovered, answers reads (speed 300, battery 87) and takes writes.
  const values = { speed: [0x2c, 0x01, 0, 0], battery: [87], measurement: [0x00, 72] };
  bt.on('BluetoothEmulation.gattOperationReceived', (e) => {
    seen.gatt.push(e.type);
    bt.send('BluetoothEmulation.simulateGATTOperationResponse',
      { address: e.address, type: e.type, code: 0 }).catch(() => {});
  });
  bt.on('BluetoothEmulation.characteristicOperationReceived', (e) => {
    const name = chars[e.characteristicId];
    seen.ops.push(`${e.type} ${name}`);
    if (e.type === 'write') seen.writes.push(`${name} ${Buffer.from(e.data, 'base64')}`);
    const answer = { characteristicId: e.characteristicId, type: e.type, code: 0 };
    if (e.type === 'read') answer.data = base64(values[name] || [0]);
    bt.send('BluetoothEmulation.simulateCharacteristicOperationResponse', answer).catch(() => {});
  });
  bt.on('BluetoothEmulation.descriptorOperationReceived', (e) => {
    const answer = { descriptorId: e.descriptorId, type: e.type, code: 0 };
    if (e.type === 'read') answer.data = base64([0, 0]);
    bt.send('BluetoothEmulation.simulateDescriptorOperationResponse', answer).catch(() => {});
  });

  const context = await browser.newContext();
  run = await openPage(context, server.base, { trace: '1', radio: 'web' });
  // The chooser is answered on the page's own session.
  const access = await context.newCDPSession(run.page);
  await access.send('DeviceAccess.enable');
  // Each chooser is answered once: this chromium prompts twice for one chooser, and a second
  // selectPrompt for a request already answered can bring the browser down.
  const answered = new Set();
  let want = ADDRESS;  // the device the rider picks in the next chooser (none: closes it)
  access.on('DeviceAccess.deviceRequestPrompted', (e) => {
    if (answered.has(e.id)) return;
    answered.add(e.id);
    seen.prompts.push(e.devices.map((d) => d.name || d.id));
    // This chromium lists a preconnected peripheral without its name: it is known by address.
    const wanted = e.devices.find((d) => d.id === want);
    const answer = wanted
      ? access.send('DeviceAccess.selectPrompt', { id: e.id, deviceId: wanted.id })
      : access.send('DeviceAccess.cancelPrompt', { id: e.id });
    answer.catch((err) => seen.selectErrors.push(err.message));
  });
  const last = () => run.trace[run.trace.length - 1] || {};
  const lines = (text) => run.lines.filter((l) => l.includes(text)).length;
  await until('the menu', () => last().bridge && last().bridge.radio !== undefined);
  check(await run.page.evaluate(() => !!navigator.bluetooth), 'navigator.bluetooth is missing');
  await until('the menu asking for a trainer',
    () => (last().bridge || {}).menuText === 'Press Connect trainer to pick your trainer');
  check(seen.prompts.length === 0, 'a chooser opened before the press');

  // The menu's Connect trainer: the game's own button, 1280x720 layout. The rider closes the
  // first chooser: the status line says so, and the button opens another.
  const box = await run.page.locator('#canvas').boundingBox();
  const connectTrainer = () => run.page.mouse.click(box.x + (90 + 130) * box.width / 1280,
    box.y + (560 + 28) * box.height / 720);
  want = null;
  await connectTrainer();
  await until('the chooser', () => seen.prompts.length > 0);
  check(seen.prompts[0].join() === ADDRESS, `the chooser listed ${seen.prompts[0]}`);
  await until('the closed chooser in the status line', () => (last().bridge || {}).menuText ===
    'No device chosen (the chooser was closed or found none)');
  want = ADDRESS;
  await connectTrainer();
  await until('a second chooser', () => seen.prompts.length > 1);
  await until('the device chosen', () => lines('Bluetooth: web: chose Elliptical') > 0);

  await until('the connection', () => (last().link || {}).connectedOn === true);
  await until('the speed subscription',
    () => seen.ops.includes('subscribe-to-notifications speed'));
  await until('the battery read', () => seen.ops.includes('read battery'));
  await until('the battery level', () => (last().link || {}).batteryLavelI === 87);
  check(seen.gatt.includes('connection') && seen.gatt.includes('discovery'),
    `GATT operations: ${seen.gatt}`);

  // No notification can be pushed from here: the page's own readValue() of the speed, every
  // half second, stands for them. Its answer fires characteristicvaluechanged as a notification
  // does, and the page decodes it the same way; the link's watchdog (3 s without a speed) keeps
  // quiet while they come.
  await run.page.evaluate((key) => {
    window.feedSpeed = setInterval(() => {
      const d = TarnivoBt.devices[1];
      const ch = d && d.device.gatt.connected && d.chars.get(key);
      if (ch) ch.readValue().catch(() => {});
    }, 500);
  }, SERVICE + '|' + SPEED);
  await until('the speed decoded', () => (last().link || {}).speedGet === 300);
  const connected = run.trace.length;
  await new Promise((r) => setTimeout(r, 4000));
  check(run.trace.slice(connected).every((row) => row.link.connectedOn),
    'the link dropped while speeds came');
  check((last().link || {}).smoothSpeed > 0, 'the smoothed speed stayed 0');

  // Connect heart-rate strap: a chooser of its own that admits only the strap, which the strap
  // link then connects and subscribes; its rate arrives as the box's speed does.
  want = STRAP;
  await run.page.mouse.click(box.x + (90 + 130) * box.width / 1280,
    box.y + (420 + 28) * box.height / 720);
  await until('the strap chooser', () => seen.prompts.length === 3);
  check(seen.prompts[2].join() === STRAP, `the strap chooser listed ${seen.prompts[2]}`);
  await until('the strap subscribed',
    () => seen.ops.includes('subscribe-to-notifications measurement'));
  await run.page.evaluate((key) => {
    window.feedRate = setInterval(() => {
      const d = TarnivoBt.devices[2];
      const ch = d && d.device.gatt.connected && d.chars.get(key);
      if (ch) ch.readValue().catch(() => {});
    }, 500);
  }, HEART_RATE + '|' + MEASUREMENT);
  await until('the heart rate', () => last().hr === 72);

  // A lost link (gattserverdisconnected) is connected again to the same device, no new chooser.
  const connections = seen.gatt.filter((t) => t === 'connection').length;
  await bt.send('BluetoothEmulation.simulateGATTDisconnection', { address: ADDRESS });
  await addBox();
  values.speed = [0xc2, 0x01, 0, 0];  // 450
  await until('the reconnection',
    () => seen.gatt.filter((t) => t === 'connection').length > connections, 20000);
  await until('connected again', () => (last().link || {}).connectedOn === true);
  await until('the speed after reconnecting', () => (last().link || {}).speedGet === 450);
  // A run's sections set the friction: written to the box through the browser.
  await run.page.mouse.click(box.x + (540 + 100) * box.width / 1280,
    box.y + (530 + 40) * box.height / 720);
  await until('a friction write', () => seen.writes.some((w) => w.startsWith('friction ')));
  check(seen.prompts.length === 3, `${seen.prompts.length} choosers opened`);

  // Quitting (Escape) puts the trainer at rest before the link closes: friction 0 reaches the box.
  const writes = seen.writes.length;
  await run.page.keyboard.press('Escape');
  await until('the rest written on quitting',
    () => seen.writes.slice(writes).includes('friction 0'), 10000);
  check(lines('Bluetooth: web: lost Elliptical') >= 1, 'no lost link seen by the page');
  check(run.errors.length === 0, `page errors: ${run.errors.join('; ')}`);
  console.log(`web-bluetooth: ok (chooser listed ${seen.prompts[0]}; ` +
    `${seen.gatt.filter((t) => t === 'connection').length} connections; operations: ` +
    `${[...new Set(seen.ops)].join(', ')}; writes: ${seen.writes.join(', ') || 'none'})`);
} catch (e) {
  console.error('web-bluetooth: FAILED: ' + e.message);
  console.error('seen: ' + JSON.stringify(seen));
  if (run) {
    console.error(run.lines.filter((l) => /Bluetooth|error|warn/i.test(l)).slice(-20).join('\n'));
    console.error('page errors: ' + run.errors.join('; '));
    const row = run.trace[run.trace.length - 1] || {};
    console.error('last row: ' + JSON.stringify({ link: row.link, bridge: row.bridge }));
  }
  process.exitCode = 1;
} finally {
  await browser.close();
}

// A browser without Web Bluetooth (chromium on Linux without the feature), the page on the web
// radio all the same: Connect trainer says why nothing can be chosen.
if (!process.exitCode) {
  const plain = await launch([]);
  try {
    const page = await openPage(await plain.newContext(), server.base,
      { trace: '1', radio: 'web' });
    const row = () => page.trace[page.trace.length - 1] || {};
    await until('the menu', () => row().bridge !== undefined);
    const box = await page.page.locator('#canvas').boundingBox();
    await page.page.mouse.click(box.x + 220 * box.width / 1280, box.y + 588 * box.height / 720);
    await until('the reason in the status line', () => (row().bridge || {}).menuText ===
      'This browser has no Web Bluetooth (Chrome or Edge have it; on Linux it must be switched ' +
      'on in chrome://flags)');
    check(page.errors.length === 0, `page errors: ${page.errors.join('; ')}`);
    console.log('web-bluetooth: ok without Web Bluetooth (the menu says why)');
  } catch (e) {
    console.error('web-bluetooth: FAILED without Web Bluetooth: ' + e.message);
    process.exitCode = 1;
  } finally {
    await plain.close();
  }
}
await server.close();
