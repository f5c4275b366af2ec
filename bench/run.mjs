// npm run bench: the module side by side with the TagLib C++ reference, as ratios from one run.
//
// With the shared peer benchmark next to the project (../shared/bench, or TAGSMITH_SHARED_BENCH)
// it runs that one with PEERS="taglib-cpp ours" (FORMATS, OPS and ROUNDS pass through). Without
// it (or with --small), a small self-contained comparison: 100 MP3 and 100 FLAC files made with lame and flac,
// tagged (with a cover) through the module, read by path one at a time and 8 in flight against
// TagLib's FileRef with 1 and 8 threads. Debian's libtag1-dev is installed when missing.
import { execFileSync, spawnSync } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { performance } from 'node:perf_hooks';

import { root, silentWav, tagsmith } from './support.mjs';

const shared = [process.env.TAGSMITH_SHARED_BENCH, join(root, '..', 'shared', 'bench'), join(root, '..', '..', 'shared', 'bench')]
  .filter(Boolean)
  .find((dir) => existsSync(join(dir, 'run-all.sh')));

if (shared && !process.argv.includes('--small')) {
  const env = {
    ...process.env,
    MODULE_DIR: root,
    PEERS: process.env.PEERS ?? 'taglib-cpp ours',
    FORMATS: process.env.FORMATS ?? 'mp3 aac flac mp4 vorbis opus wav aiff wavpack',
    OPS: process.env.OPS ?? 'read readbuf write',
    ROUNDS: process.env.ROUNDS ?? '1',
  };
  const run = spawnSync(join(shared, 'run-all.sh'), { env, stdio: 'inherit' });
  const cache = process.env.BENCH_CACHE ?? join(process.env.XDG_CACHE_HOME ?? join(process.env.HOME, '.cache'), 'tagsmith-bench');
  const report = join(cache, 'results', 'latest.md');
  if (run.status === 0 && existsSync(report)) console.log(readFileSync(report, 'utf8'));
  process.exit(run.status ?? 1);
}

const work = join(root, 'build', 'bench');
mkdirSync(work, { recursive: true });
const has = (command) => spawnSync('sh', ['-c', `command -v ${command}`]).status === 0;
if (spawnSync('pkg-config', ['--exists', 'taglib']).status !== 0) {
  execFileSync('sh', ['-c', 'flock /tmp/apt.lock apt-get install -y -qq libtag1-dev pkg-config'], { stdio: 'inherit' });
}
const reader = join(work, 'taglib_read');
const flags = execFileSync('pkg-config', ['--cflags', '--libs', 'taglib'], { encoding: 'utf8' }).trim().split(/\s+/);
execFileSync('g++', ['-O2', '-std=c++17', '-o', reader, join(root, 'bench', 'taglib_read.cpp'), ...flags, '-pthread']);

// One encoded source per type, copied and tagged 100 times.
const sourceWav = join(work, 'source.wav');
const noise = silentWav(44 + 44100 * 4 * 3);
for (let i = 44; i < noise.length; i += 1) noise[i] = (i * 2654435761) >>> 24;
writeFileSync(sourceWav, noise);
const cover = Buffer.alloc(48 * 1024, 0x5a);
cover.set([0xff, 0xd8, 0xff, 0xe0, 0x00, 0x10, 0x4a, 0x46, 0x49, 0x46, 0x00]);
const encoders = {
  mp3: has('lame') && ['lame', ['--quiet', '-b', '128', sourceWav]],
  flac: has('flac') && ['flac', ['--silent', '--force', '-o']],
};
const results = [];
for (const [type, encoder] of Object.entries(encoders)) {
  if (!encoder) {
    console.log(`${type}: skipped (encoder not installed)`);
    continue;
  }
  const encoded = join(work, `source.${type}`);
  if (type === 'mp3') execFileSync(encoder[0], [...encoder[1], encoded]);
  else execFileSync(encoder[0], [...encoder[1], encoded, sourceWav]);
  const bytes = readFileSync(encoded);
  const paths = [];
  for (let i = 0; i < 100; i += 1) {
    const path = join(work, `${type}-${i}.${type}`);
    writeFileSync(path, await tagsmith.writeTagsToBuffer(bytes, {
      title: `Title ${i}`, artists: ['Artist'], album: 'Album', track: { no: i + 1, of: 100 },
      image: { data: cover, picType: 'CoverFront', mimeType: 'image/jpeg' },
    }));
    paths.push(path);
  }
  const list = join(work, `${type}.list`);
  writeFileSync(list, paths.join('\n'));

  const ours = async (inFlight) => {
    const pass = async () => {
      let next = 0;
      const lane = async () => {
        while (next < paths.length) {
          const tags = await tagsmith.readTags(paths[next++]);
          if (!tags.image?.data.length) throw new Error('no cover read');
        }
      };
      await Promise.all(Array.from({ length: inFlight }, lane));
    };
    await pass();
    const rates = [];
    const start = performance.now();
    while (rates.length < 3 || performance.now() - start < 500) {
      const began = performance.now();
      await pass();
      rates.push(paths.length / ((performance.now() - began) / 1000));
    }
    return rates.sort((a, b) => a - b)[rates.length >> 1];
  };
  for (const inFlight of [1, 8]) {
    const taglib = Number(execFileSync(reader, [list, String(inFlight)], { encoding: 'utf8' }));
    const module = await ours(inFlight);
    results.push({ type, inFlight, taglib, module, ratio: module / taglib });
  }
}
console.log('read by path (files/s)   TagLib C++   tagsmith   ratio');
for (const { type, inFlight, taglib, module, ratio } of results) {
  console.log(`${type.padEnd(5)} ${String(inFlight).padStart(2)} in flight     ${taglib.toFixed(0).padStart(8)}   ${module.toFixed(0).padStart(8)}   ${ratio.toFixed(2)}`);
}
