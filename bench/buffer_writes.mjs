// A load test of large Buffer saves: many writeTagsToBuffer calls on one large Buffer, all in
// flight at once. Reports the longest event-loop delay while they settle and the peak RSS.
//   node bench/buffer_writes.mjs [calls=2000] [MiB=10]
import { performance } from 'node:perf_hooks';

import { peakRssMiB, rssMiB, silentWav, tagsmith, watchEventLoop } from './support.mjs';

const calls = Number(process.argv[2] ?? 2000);
const mib = Number(process.argv[3] ?? 10);
const file = silentWav(mib * 1024 * 1024);
const before = rssMiB();

const loop = watchEventLoop();
await new Promise((resolve) => setTimeout(resolve, 20));
const start = performance.now();
let wrong = 0;
const pending = [];
for (let i = 0; i < calls; i += 1) {
  pending.push(
    tagsmith.writeTagsToBuffer(file, { title: `take ${i}` }).then((saved) => {
      if (saved.length <= file.length) wrong += 1;
    }),
  );
}
const startCost = performance.now() - start;
loop.reset();
await Promise.all(pending);
const elapsed = performance.now() - start;
const longestGap = loop.longest();
loop.stop();
console.log(
  `${calls} writeTagsToBuffer calls on one ${mib} MiB Buffer: ${(elapsed / 1000).toFixed(1)} s, ` +
    `${wrong} wrong, started in ${startCost.toFixed(0)} ms, longest event-loop delay ${longestGap.toFixed(0)} ms, ` +
    `RSS ${before.toFixed(0)} MiB before, peak ${peakRssMiB().toFixed(0)} MiB`,
);
