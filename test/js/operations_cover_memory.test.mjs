// A cover read by path parses the file where it lies: a 3 GB file with a cover costs a few
// megabytes, not the file's size. The files are sparse (a real tagged head, then a hole), and
// each read runs in a child process of its own so that its peak memory can be measured.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { closeSync, openSync, statSync, writeSync, ftruncateSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

import { tagsmith } from './helpers/addon.mjs';
import { emulated } from './helpers/emulation.mjs';
import { fixture, scratchDirectory } from './helpers/files.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const size = 3 * 1024 ** 3;
const limit = 64 * 1024 * 1024;

const work = scratchDirectory('cover-memory');

// The head's bytes, then a hole up to 3 GB; none when the file system cannot hold such a file
// without storing its zeros.
function sparseFile(name, head) {
  const path = join(work, name);
  const fd = openSync(path, 'w');
  try {
    writeSync(fd, head);
    ftruncateSync(fd, size);
  } catch {
    return null;
  } finally {
    closeSync(fd);
  }
  return statSync(path).blocks * 512 < 64 * 1024 * 1024 ? path : null;
}

// The cover a child process reads from the path, and how far its resident memory rose above
// what it held before the read (its peak, once the addon and its workers were up).
function readInChild(path) {
  const addon = pathToFileURL(join(here, 'helpers', 'addon.mjs')).href;
  const script = `
    import { tagsmith } from ${JSON.stringify(addon)};
    await tagsmith.readCoverImageFromBuffer(Buffer.alloc(0)).catch(() => {});
    const before = process.memoryUsage().rss;
    const cover = await tagsmith.readCoverImageFromFile(${JSON.stringify(path)});
    const peak = process.resourceUsage().maxRSS * 1024;
    process.stdout.write(JSON.stringify({ growth: peak - before, cover: cover && cover.toString('base64') }));
  `;
  const r = spawnSync(process.execPath, ['--input-type=module', '-e', script], { encoding: 'utf8' });
  assert.equal(r.status, 0, r.stderr);
  const { growth, cover } = JSON.parse(r.stdout);
  return { growth, cover: cover === null ? null : Buffer.from(cover, 'base64') };
}

// An M4A whose moov (with AtomicParsley's covr) comes first and whose last atom, the mdat, is
// stretched to the end of the 3 GB file.
function stretchedM4a() {
  const bytes = Buffer.from(fixture('m4a-atomicparsley-cover.m4a'));
  let at = 0;
  let mdat = -1;
  while (at + 8 <= bytes.length) {
    if (bytes.toString('latin1', at + 4, at + 8) === 'mdat') mdat = at;
    at += bytes.readUInt32BE(at);
  }
  assert.equal(at, bytes.length);
  assert.ok(mdat >= 0 && bytes.readUInt32BE(mdat) + mdat === bytes.length, 'mdat comes last');
  bytes.writeUInt32BE(size - mdat, mdat);
  return bytes;
}

describe('readCoverImageFromFile of a 3 GB file', () => {
  // What each head starts, and the file that holds the same tags.
  for (const [name, head, original] of [
    ['id3v24-full.mp3', fixture('id3v24-full.mp3'), fixture('id3v24-full.mp3')],
    ['m4a-atomicparsley-cover.m4a', stretchedM4a(), fixture('m4a-atomicparsley-cover.m4a')],
  ]) {
    test(`${name} holds only its tags in memory`, async (t) => {
      const path = sparseFile(name, head);
      if (path === null) {
        t.skip('the file system cannot hold a sparse 3 GB file');
        return;
      }
      const { growth, cover } = readInChild(path);
      assert.deepEqual(cover, await tagsmith.readCoverImageFromBuffer(original));
      if (name.endsWith('.mp3')) assert.deepEqual(cover, fixture('cover-front.png'));
      if (emulated) {
        t.diagnostic(`resident memory grew by ${growth} bytes, the emulator's included: not checked`);
      } else {
        assert.ok(growth < limit, `resident memory grew by ${growth} bytes`);
      }
    });
  }
});
