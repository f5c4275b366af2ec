// Worker threads that each make one writeTagsToBuffer call on a Buffer of 1-10 MiB and exit, one
// after another, with only the workers loading the module, and the RSS along the way: what the
// calls held must go with their workers. Fails when, the workers gone and the process idle for a
// moment, the RSS has grown by more than 50 MiB in all: a library loaded afresh for every worker
// grew by some 5 MiB a worker, and pool threads that kept the memory of the files they saved in
// allocator arenas of their own by some 60 MiB.
//   node test/sanitizers/worker_exit.mjs [workers=200] [via=tagsmith|fs]
// With via=fs each worker does the same work through fs.promises (write and read a file of that
// size), for comparison.
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { Worker } from 'node:worker_threads';

// Not through support.mjs: only the workers load the module.
const root = join(dirname(fileURLToPath(import.meta.url)), '..', '..');
const rssMiB = () => process.memoryUsage.rss() / (1024 * 1024);

const workers = Number(process.argv[2] ?? 200);
const via = process.argv[3] ?? 'tagsmith';

const source = `
  const { parentPort, workerData } = require('node:worker_threads');
  const { pathToFileURL } = require('node:url');
  (async () => {
    const size = workerData.mib << 20;
    if (workerData.via === 'fs') {
      const fs = require('node:fs/promises');
      const path = require('node:path').join(require('node:os').tmpdir(), 'tagsmith-worker-exit-' + workerData.index);
      await fs.writeFile(path, Buffer.alloc(size, 1));
      await fs.readFile(path);
      await fs.rm(path);
    } else {
      const { tagsmith, silentWav } = await import(pathToFileURL(workerData.support).href);
      await tagsmith.writeTagsToBuffer(silentWav(size), { title: 'w' + workerData.index });
    }
    parentPort.postMessage('done');
  })();`;

const sizes = [rssMiB()];
for (let index = 0; index < workers; index += 1) {
  const worker = new Worker(source, {
    eval: true,
    workerData: { support: `${root}/bench/support.mjs`, mib: 1 + (index % 10), via, index },
  });
  const exited = new Promise((resolve) => worker.once('exit', resolve));
  await new Promise((resolve, reject) => {
    worker.once('message', resolve);
    worker.once('error', reject);
  });
  await exited;
  if ((index + 1) % 20 === 0) sizes.push(rssMiB());
}
await new Promise((resolve) => setTimeout(resolve, 1000));
globalThis.gc?.();
sizes.push(rssMiB());
console.log(`${via}: RSS every 20 of ${workers} workers (MiB): ${sizes.map((s) => s.toFixed(0)).join(' -> ')}`);
const growth = sizes[sizes.length - 1] - sizes[0];
console.log(`${via}: growth in all: ${growth.toFixed(0)} MiB`);
if (growth > 50) {
  console.error('the RSS grows with every worker');
  process.exitCode = 1;
}
