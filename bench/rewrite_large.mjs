// A title edit of 10 MB MP3 files that the tag's room cannot take, so that the save writes a
// whole new file: its time per file and the file bytes it moves per second. The copies are made
// and flushed to disk untimed before each pass, as a user's files are at rest when they are
// tagged. Uses the peer benchmark's corpus (TAGSMITH_BENCH_CORPUS, default
// ~/.cache/tagsmith-bench/corpus); the copies go to TAGSMITH_BENCH_WORK (default the system's
// temporary directory).
//   node bench/rewrite_large.mjs [passes=5]
import { copyFileSync, mkdtempSync, readdirSync, rmSync, statSync } from 'node:fs';
import { spawnSync } from 'node:child_process';
import { homedir, tmpdir } from 'node:os';
import { join } from 'node:path';

import { tagsmith } from './support.mjs';

const passes = Number(process.argv[2] ?? 5);
const corpus = process.env.TAGSMITH_BENCH_CORPUS ?? join(homedir(), '.cache/tagsmith-bench/corpus');
const dir = join(corpus, 'mp3-large');
const sources = readdirSync(dir).filter((name) => name.endsWith('.mp3')).map((name) => join(dir, name));
const work = mkdtempSync(join(process.env.TAGSMITH_BENCH_WORK ?? tmpdir(), 'tagsmith-rewrite-'));
const copies = sources.map((_, i) => join(work, `${i}.mp3`));
// Longer than any padding a tagger leaves, so the tag cannot grow in place.
const title = 'T'.repeat(8000);

const rates = [];
const perFile = [];
try {
  for (let pass = 0; pass < passes; pass += 1) {
    sources.forEach((source, i) => copyFileSync(source, copies[i]));
    spawnSync('sync');
    const bytes = copies.reduce((sum, path) => sum + statSync(path).size, 0);
    const start = performance.now();
    for (const path of copies) await tagsmith.writeTags(path, { title: `${title}${pass}` });
    const ms = performance.now() - start;
    rates.push(bytes / 1e9 / (ms / 1000));
    perFile.push(ms / copies.length);
  }
} finally {
  rmSync(work, { recursive: true, force: true });
}
const median = (values) => [...values].sort((a, b) => a - b)[values.length >> 1];
console.log(`mp3-large: a title edit that rewrites a ${(statSync(sources[0]).size / 1e6).toFixed(1)} MB file takes ${median(perFile).toFixed(2)} ms, ${median(rates).toFixed(2)} GB/s of file (median of ${passes} passes over ${sources.length} files)`);
