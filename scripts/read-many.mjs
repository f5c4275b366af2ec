// Reads many small files three ways and prints how long each took: one call at a time, at most
// 16 calls in flight, and every call in flight at once. The files are copies of the test
// fixtures in a scratch folder: node scripts/read-many.mjs [copies of each fixture, default 100]
import { copyFileSync, mkdtempSync, readdirSync, rmSync } from 'node:fs';
import { createRequire } from 'node:module';
import { cpus, tmpdir } from 'node:os';
import { extname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const root = fileURLToPath(new URL('..', import.meta.url));
const tagsmith = createRequire(import.meta.url)(join(root, 'index.js'));
const copies = Number(process.argv[2] ?? 100);
const fixtures = join(root, 'test', 'fixtures');
const notAudio = new Set(['.png', '.jpg', '.md', '.sh']);

const scratch = mkdtempSync(join(tmpdir(), 'tagsmith-read-many-'));
const files = [];
for (const name of readdirSync(fixtures).filter((f) => !notAudio.has(extname(f)))) {
  for (let copy = 0; copy < copies; ++copy) {
    const file = join(scratch, `${copy}-${name}`);
    copyFileSync(join(fixtures, name), file);
    files.push(file);
  }
}

const readOne = (file) => tagsmith.readTags(file).then(() => true, () => false);

async function oneAtATime() {
  let read = 0;
  for (const file of files) {
    if (await readOne(file)) read += 1;
  }
  return read;
}

async function inFlight(limit) {
  let next = 0;
  let read = 0;
  const lane = async () => {
    while (next < files.length) {
      if (await readOne(files[next++])) read += 1;
    }
  };
  await Promise.all(Array.from({ length: Math.min(limit, files.length) }, lane));
  return read;
}

async function allAtOnce() {
  const results = await Promise.all(files.map(readOne));
  return results.filter(Boolean).length;
}

async function time(label, run) {
  let best = Infinity;
  let read = 0;
  for (let round = 0; round < 3; ++round) {
    const start = process.hrtime.bigint();
    read = await run();
    best = Math.min(best, Number(process.hrtime.bigint() - start) / 1e6);
  }
  const rate = Math.round((files.length / best) * 1000);
  console.log(`${label.padEnd(26)} ${best.toFixed(0).padStart(6)} ms  ${String(rate).padStart(7)} files/s  (${read} read, ${files.length - read} rejected)`);
}

try {
  await allAtOnce();
  console.log(`${files.length} files, ${cpus().length} CPUs, Node.js ${process.version}`);
  await time('one call at a time', oneAtATime);
  await time('16 calls in flight', () => inFlight(16));
  await time('every call in flight', allAtOnce);
} finally {
  rmSync(scratch, { recursive: true, force: true });
}
