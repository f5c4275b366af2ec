// Runs many reads and buffer writes at once and reports how long the JavaScript thread was
// blocked meanwhile (the longest event-loop delay): the work belongs on the worker pool.
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { performance } from 'node:perf_hooks';

import { root, tagsmith, watchEventLoop } from './support.mjs';

const fixture = join(root, 'test', 'fixtures', 'id3v24-full.mp3');
const bytes = readFileSync(fixture);
const calls = Number(process.argv[2] ?? 2000);

const loop = watchEventLoop();
await new Promise((resolve) => setTimeout(resolve, 20));
const start = performance.now();
await Promise.all(
  Array.from({ length: calls }, (_, i) =>
    i % 2 === 0 ? tagsmith.readTags(fixture) : tagsmith.writeTagsToBuffer(bytes, { title: `t${i}` }),
  ),
);
const elapsed = performance.now() - start;
const longestGap = loop.longest();
loop.stop();

console.log(`${calls} calls in ${elapsed.toFixed(1)} ms (${((calls / elapsed) * 1000).toFixed(0)} calls/s)`);
console.log(`longest event-loop gap: ${longestGap.toFixed(2)} ms (includes starting all calls)`);
