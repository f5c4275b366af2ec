// Reads of 10 MB files from Buffers: whether a read costs what the tag costs (a 10 MB Buffer
// against its own first 250 kB, the same tags with less audio, 1 at a time) and how much the
// peak RSS grows
// while 8 such reads are in flight, beyond the Buffers themselves. Uses the peer benchmark's
// corpus (TAGSMITH_BENCH_CORPUS, default ~/.cache/tagsmith-bench/corpus).
//   node bench/large_buffers.mjs [flac|mp3]
import { readFileSync, readdirSync } from 'node:fs';
import { homedir } from 'node:os';
import { join } from 'node:path';

import { tagsmith } from './support.mjs';

const type = process.argv[2] ?? 'flac';
const corpus = process.env.TAGSMITH_BENCH_CORPUS ?? join(homedir(), '.cache/tagsmith-bench/corpus');
const load = (dir) => readdirSync(join(corpus, dir)).filter((name) => !name.endsWith('.tsv'))
  .slice(0, 8).map((name) => readFileSync(join(corpus, dir, name)));
const large = load(`${type}-large`);

const peakBefore = process.resourceUsage().maxRSS;
await Promise.all(large.map((bytes) => tagsmith.readTagsFromBuffer(bytes)));
const growth = (process.resourceUsage().maxRSS - peakBefore) / 1024;

const small = large.map((bytes) => Buffer.from(bytes.subarray(0, 250_000)));
const perRead = async (buffers, reads) => {
  const start = performance.now();
  for (let i = 0; i < reads; i += 1) await tagsmith.readTagsFromBuffer(buffers[i % buffers.length]);
  return ((performance.now() - start) / reads) * 1000;
};
const largeTimes = [];
const smallTimes = [];
for (let round = 0; round < 15; round += 1) {
  largeTimes.push(await perRead(large, 300));
  smallTimes.push(await perRead(small, 300));
}
const median = (values) => [...values].sort((a, b) => a - b)[values.length >> 1];
console.log(`${type}: 8 reads of ${(large[0].length / 1e6).toFixed(1)} MB Buffers in flight grow the peak RSS by ${growth.toFixed(1)} MB`);
console.log(`${type}: a read of a 10 MB Buffer takes ${median(largeTimes).toFixed(1)} us, of its first 250 kB ${median(smallTimes).toFixed(1)} us (ratio ${(median(largeTimes) / median(smallTimes)).toFixed(2)})`);
