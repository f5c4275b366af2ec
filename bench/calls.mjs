// The cost of the call path itself: how often a call that does nothing completes (a
// readTagsFromBuffer of a 4-byte non-audio Buffer, rejected by the operation) against
// fs.promises.stat of a folder, both with the same number of calls in flight in one process;
// then how long the event loop is blocked while 10,000 such calls are in flight.
//   node bench/calls.mjs [inFlight=64] [seconds=2]
import { stat } from 'node:fs/promises';
import { performance } from 'node:perf_hooks';

import { tagsmith, watchEventLoop } from './support.mjs';

const inFlight = Number(process.argv[2] ?? 64);
const seconds = Number(process.argv[3] ?? 2);
const tiny = Buffer.from('nope');

// Keeps `inFlight` calls going for `seconds` and gives the completions per second.
async function rate(call) {
  let done = 0;
  let stopAt = 0;
  const lane = async () => {
    while (performance.now() < stopAt) {
      await call().catch(() => {});
      done += 1;
    }
  };
  stopAt = performance.now() + 200; // warm-up
  await Promise.all(Array.from({ length: inFlight }, lane));
  done = 0;
  const start = performance.now();
  stopAt = start + seconds * 1000;
  await Promise.all(Array.from({ length: inFlight }, lane));
  return done / ((performance.now() - start) / 1000);
}

const noop = () => tagsmith.readTagsFromBuffer(tiny);
const statFolder = () => stat('.');
// Alternate the two so that neither always runs on a cold or a hot machine.
const noopRates = [];
const statRates = [];
for (let round = 0; round < 3; round += 1) {
  noopRates.push(await rate(noop));
  statRates.push(await rate(statFolder));
}
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const noopRate = median(noopRates);
const statRate = median(statRates);
console.log(`${inFlight} in flight: no-op call ${noopRate.toFixed(0)}/s, fs.promises.stat ${statRate.toFixed(0)}/s, ratio ${(noopRate / statRate).toFixed(2)}`);

// 10,000 calls started at once: the longest gap of a 1 ms timer while they settle.
const loop = watchEventLoop();
await new Promise((resolve) => setTimeout(resolve, 20));
const started = performance.now();
const calls = Array.from({ length: 10_000 }, () => noop().catch(() => {}));
const startCost = performance.now() - started;
loop.reset();
await Promise.all(calls);
const settledIn = performance.now() - started;
await new Promise((resolve) => setTimeout(resolve, 5));
const longestGap = loop.longest();
loop.stop();
console.log(`10000 in flight: started in ${startCost.toFixed(1)} ms, all settled after ${settledIn.toFixed(1)} ms, longest event-loop gap while settling ${longestGap.toFixed(1)} ms`);
