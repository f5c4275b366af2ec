// What a run of reads holds: that many reads of the peer benchmark's files of one type (from
// Buffers or by path) with some in flight, the peak RSS growth and, at the peak, the JS heap and
// V8's external memory (mostly picture Buffers not yet collected), then the RSS once the process
// has been idle for 1.5 s. Uses the peer benchmark's corpus (TAGSMITH_BENCH_CORPUS, default
// ~/.cache/tagsmith-bench/corpus).
//   node bench/read_memory.mjs [type=mp3] [buffer|path] [inFlight=8] [reads=100000]
import { readFileSync, readdirSync } from 'node:fs';
import { homedir } from 'node:os';
import { join } from 'node:path';

import { tagsmith } from './support.mjs';

const type = process.argv[2] ?? 'mp3';
const mode = process.argv[3] ?? 'buffer';
const inFlight = Number(process.argv[4] ?? 8);
const reads = Number(process.argv[5] ?? 100_000);
const corpus = process.env.TAGSMITH_BENCH_CORPUS ?? join(homedir(), '.cache/tagsmith-bench/corpus');
const paths = readdirSync(join(corpus, type)).filter((name) => !name.endsWith('.tsv')).map((name) => join(corpus, type, name));
const buffers = mode === 'buffer' ? paths.map((path) => readFileSync(path)) : null;
const mib = (bytes) => (bytes / (1 << 20)).toFixed(0);

const before = process.resourceUsage().maxRSS * 1024;
let atPeak = process.memoryUsage();
let mostExternal = 0;
const sampler = setInterval(() => {
  const now = process.memoryUsage();
  mostExternal = Math.max(mostExternal, now.external);
  if (now.rss > atPeak.rss) atPeak = now;
}, 5);
let started = 0;
const lane = async () => {
  while (started < reads) {
    const i = started++ % paths.length;
    const record = await (buffers ? tagsmith.readTagsFromBuffer(buffers[i]) : tagsmith.readTags(paths[i]));
    if (record.title === undefined) throw new Error(`${paths[i]}: no title`);
  }
};
await Promise.all(Array.from({ length: inFlight }, lane));
clearInterval(sampler);
const peak = process.resourceUsage().maxRSS * 1024;
await new Promise((resolve) => setTimeout(resolve, 1500));
console.log(
  `${reads} reads of ${type} (${mode}, ${inFlight} in flight): peak RSS ${mib(peak)} MiB, growth ${mib(peak - before)} MiB; ` +
    `at the peak JS heap ${mib(atPeak.heapTotal)} MiB, external ${mib(atPeak.external)} MiB (most ${mib(mostExternal)}); ` +
    `RSS 1.5 s later ${mib(process.memoryUsage.rss())} MiB`,
);
