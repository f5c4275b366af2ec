// Records dropped as soon as they are read: the pictures of thousands of reads come and go, and
// the process holds only a few megabytes of them at a time, not what V8's full collections of
// external memory would leave (64 MB and more). Each run is a child process of its own, so that
// its peak memory can be measured.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { dirname, join } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

import { emulated } from './helpers/emulation.mjs';

const here = dirname(fileURLToPath(import.meta.url));
// A sanitizer's runtime keeps freed memory back on purpose.
const sanitized = /lib[at]san/.test(process.env.LD_PRELOAD ?? '');

// Reads `reads` records of an MP3 with a cover of `coverBytes`, `inFlight` at a time, keeping
// none (or all), in a child: how far its peak resident memory rose above what it held before.
function readInChild({ coverBytes, reads, inFlight, keep = false }) {
  const addon = pathToFileURL(join(here, 'helpers', 'addon.mjs')).href;
  const files = pathToFileURL(join(here, 'helpers', 'files.mjs')).href;
  const script = `
    import { tagsmith } from ${JSON.stringify(addon)};
    import { fixture } from ${JSON.stringify(files)};
    import { randomBytes } from 'node:crypto';
    const data = randomBytes(${coverBytes});
    const mp3 = await tagsmith.writeTagsToBuffer(fixture('id3v24-full.mp3'),
      { image: { data, picType: 'CoverFront', mimeType: 'image/jpeg', description: '' } });
    const kept = [];
    let next = 0;
    const lane = async () => {
      while (next < ${reads}) {
        next++;
        const record = await tagsmith.readTagsFromBuffer(mp3);
        if (!record.image.data.equals(data)) throw new Error('wrong picture');
        if (${keep}) kept.push(record);
      }
    };
    const before = process.memoryUsage().rss;
    await Promise.all(Array.from({ length: ${inFlight} }, lane));
    const peak = process.resourceUsage().maxRSS * 1024;
    const intact = kept.filter((r) => r.image.data.equals(data) && r.allImages[0].data.equals(data));
    process.stdout.write(JSON.stringify({ growth: peak - before, kept: kept.length, intact: intact.length }));
  `;
  const r = spawnSync(process.execPath, ['--input-type=module', '-e', script], { encoding: 'utf8' });
  assert.equal(r.status, 0, r.stderr);
  return JSON.parse(r.stdout);
}

test('dropped records hold a bounded amount of memory', async (t) => {
  if (sanitized || emulated || process.platform === 'win32') {
    t.skip('memory not measured under a sanitizer, an emulator or on Windows');
    return;
  }
  // 2,000 reads of two 192 KB pictures each: 768 MB of pictures in all. Held until V8's full
  // collections, the pictures grew the process by 77-82 MB one read at a time (110-125 MB with 8
  // in flight); the collections asked for hold it to 15-25 MB, 35 MB while the other test files
  // and CI's builds run. With 8 in flight the growth follows how busy the machine is (20 MB idle,
  // 47-70 MB while the other test files run), so that run is reported, not checked.
  const one = readInChild({ coverBytes: 192 * 1024, reads: 2000, inFlight: 1 });
  t.diagnostic(`1 in flight: resident memory grew by ${(one.growth / 2 ** 20).toFixed(0)} MiB`);
  assert.ok(one.growth < 60 * 2 ** 20, `resident memory grew by ${one.growth} bytes`);
  const eight = readInChild({ coverBytes: 192 * 1024, reads: 2000, inFlight: 8 });
  t.diagnostic(`8 in flight: resident memory grew by ${(eight.growth / 2 ** 20).toFixed(0)} MiB`);
});

test('records that are kept keep their pictures', () => {
  // 400 reads kept, 150 MB of pictures: the collections asked for free none of them.
  const { kept, intact } = readInChild({ coverBytes: 192 * 1024, reads: 400, inFlight: 8, keep: true });
  assert.equal(kept, 400);
  assert.equal(intact, 400);
});
