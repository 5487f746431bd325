// Runs every check of the page (each *.mjs here but the harness and this file), one after another,
// each as a node process of its own; exits 1 when any failed. `node run.mjs NAME...` runs those.
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { pageDir } from './harness.mjs';

const here = path.dirname(new URL(import.meta.url).pathname);
const own = new Set(['harness.mjs', 'run.mjs']);
const asked = process.argv.slice(2);
const checks = (asked.length ? asked : fs.readdirSync(here).filter((f) => f.endsWith('.mjs') && !own.has(f)).sort());
if (!fs.existsSync(path.join(pageDir, 'index.html'))) {
  console.error(`web-check: no page in ${pageDir}: run make web first`);
  process.exit(2);
}
const failed = [];
for (const check of checks) {
  const started = Date.now();
  console.log(`web-check: ${check}`);
  const r = spawnSync(process.execPath, [path.join(here, check)], { stdio: 'inherit', timeout: 600000 });
  const seconds = ((Date.now() - started) / 1000).toFixed(1);
  if (r.status !== 0) failed.push(check);
  console.log(`web-check: ${check} ${r.status === 0 ? 'passed' : 'FAILED'} in ${seconds} s`);
}
console.log(`web-check: ${checks.length - failed.length} of ${checks.length} passed${failed.length ? `; failed: ${failed.join(', ')}` : ''}`);
process.exit(failed.length ? 1 : 0);
