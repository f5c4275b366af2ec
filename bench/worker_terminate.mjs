// Terminates worker threads while their large Buffer saves are in flight, round after round,
// and reports the RSS after each round: a terminated environment must give back what its calls
// held. Fails when the RSS after the last round has grown by more than 50 MiB. The saves are of a
// silent WAV file of that size, or of the file named (each save's comment longer than the last,
// so that an Ogg file's header pages change and every later page is renumbered).
//   node --expose-gc bench/worker_terminate.mjs [rounds=6] [calls=20] [MiB=10] [file]
import { Worker } from 'node:worker_threads';

import { root, rssMiB } from './support.mjs';

const rounds = Number(process.argv[2] ?? 6);
const calls = Number(process.argv[3] ?? 20);
const mib = Number(process.argv[4] ?? 10);
const file = process.argv[5];

const source = `
  const { parentPort, workerData } = require('node:worker_threads');
  const { pathToFileURL } = require('node:url');
  import(pathToFileURL(workerData.support).href).then(({ tagsmith, silentWav }) => {
    const file = workerData.file ? require('node:fs').readFileSync(workerData.file) : silentWav(workerData.mib * 1024 * 1024);
    for (let i = 0; i < workerData.calls; i += 1) {
      tagsmith.writeTagsToBuffer(file, { title: 't' + i, comment: 'c'.repeat(5000 + i * 3000) });
    }
    parentPort.postMessage('started');
  });`;

const sizes = [rssMiB()];
for (let round = 0; round < rounds; round += 1) {
  const worker = new Worker(source, {
    eval: true,
    workerData: { support: `${root}/bench/support.mjs`, calls, mib, file },
  });
  await new Promise((resolve) => worker.once('message', resolve));
  await new Promise((resolve) => setTimeout(resolve, 30));
  await worker.terminate();
  // Let the calls that were running end, and the collector run.
  await new Promise((resolve) => setTimeout(resolve, 1000));
  globalThis.gc?.();
  sizes.push(rssMiB());
}
console.log(`RSS after each of ${rounds} rounds (MiB): ${sizes.map((s) => s.toFixed(0)).join(' -> ')}`);
const growth = sizes[sizes.length - 1] - sizes[0];
console.log(`growth in all: ${growth.toFixed(0)} MiB`);
if (growth > 50) {
  console.error('terminated workers leave their calls\' memory behind');
  process.exitCode = 1;
}
