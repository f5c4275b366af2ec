// Rewrites in place (the file has another hard link, so no new file can take its place) on a file
// system that cannot reserve space ahead: a small tmpfs whose fallocate fails with EOPNOTSUPP
// through a preloaded shim, as on NFSv3 and many FUSE and SMB mounts. A save that finds the disk
// full leaves the file as it was; a save killed part way leaves a file the next call puts back.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import {
  linkSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, statfsSync, statSync,
  unlinkSync, writeFileSync,
} from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { addonPath, tagsmith } from './helpers/addon.mjs';
import { containerFiles } from './helpers/containers.mjs';
import { emulated } from './helpers/emulation.mjs';
import { fixture as load } from './helpers/files.mjs';

const sha = (bytes) => createHash('sha256').update(bytes).digest('hex');

// fallocate and posix_fallocate fail as unsupported. With TAGSMITH_TEST_KILL_AT=N the process
// kills itself at its Nth write (pwrite or copy_file_range, before it is made); with
// TAGSMITH_TEST_COUNT_TO=file it writes how many it made there as it exits.
const shimSource = `
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/types.h>
#include <unistd.h>

int fallocate(int fd, int mode, off_t offset, off_t length) { errno = EOPNOTSUPP; return -1; }
int fallocate64(int fd, int mode, off_t offset, off_t length) { errno = EOPNOTSUPP; return -1; }
int posix_fallocate(int fd, off_t offset, off_t length) { return EOPNOTSUPP; }
int posix_fallocate64(int fd, off_t offset, off_t length) { return EOPNOTSUPP; }

static long writes;
static void counted(void) {
  const char* at = getenv("TAGSMITH_TEST_KILL_AT");
  if (++writes == (at ? atol(at) : 0)) raise(SIGKILL);
}
__attribute__((destructor)) static void report(void) {
  const char* to = getenv("TAGSMITH_TEST_COUNT_TO");
  FILE* out = to ? fopen(to, "w") : NULL;
  if (out) { fprintf(out, "%ld", writes); fclose(out); }
}
ssize_t pwrite(int fd, const void* bytes, size_t count, off_t offset) {
  static ssize_t (*real)(int, const void*, size_t, off_t);
  if (!real) real = dlsym(RTLD_NEXT, "pwrite");
  counted();
  return real(fd, bytes, count, offset);
}
ssize_t copy_file_range(int in, off64_t* inOffset, int out, off64_t* outOffset, size_t count,
                        unsigned flags) {
  static ssize_t (*real)(int, off64_t*, int, off64_t*, size_t, unsigned);
  if (!real) real = dlsym(RTLD_NEXT, "copy_file_range");
  counted();
  return real(in, inOffset, out, outOffset, count, flags);
}
ssize_t pwrite64(int fd, const void* bytes, size_t count, off_t offset) {
  static ssize_t (*real)(int, const void*, size_t, off_t);
  if (!real) real = dlsym(RTLD_NEXT, "pwrite64");
  counted();
  return real(fd, bytes, count, offset);
}
`;

const work = mkdtempSync(join(tmpdir(), 'tagsmith-rewrite-in-place-'));
const mountPoint = join(work, 'tmpfs');
let mounted = false;
let shim = null;
let skip = false;
before(() => {
  if (emulated) {
    skip = 'the fallocate shim is built for this machine, not for the emulated Node.js';
    return;
  }
  writeFileSync(join(work, 'shim.c'), shimSource);
  const compiled = spawnSync('cc', ['-shared', '-fPIC', '-O1', '-o', join(work, 'shim.so'), join(work, 'shim.c'), '-ldl'], { encoding: 'utf8' });
  if (compiled.status !== 0) {
    skip = 'no C compiler for the fallocate shim';
    return;
  }
  shim = join(work, 'shim.so');
  mkdirSync(mountPoint);
  const mount = spawnSync('mount', ['-t', 'tmpfs', '-o', 'size=16m', 'tagsmith-test', mountPoint], { encoding: 'utf8' });
  if (mount.status !== 0) {
    skip = `tmpfs cannot be mounted here: ${mount.stderr.trim()}`;
    return;
  }
  mounted = true;
});
after(() => {
  if (mounted) spawnSync('umount', [mountPoint]);
  rmSync(work, { recursive: true, force: true });
});

// Runs a save in a child with the shim preloaded (after any sanitizer runtime, which must come
// first). Resolves with { message } on failure, {} on success, { killed: true } when it died.
function saveInChild(call, path, record, env = {}) {
  const script = `require(${JSON.stringify(addonPath)}).${call}(process.argv[1], ...JSON.parse(process.argv[2], ` +
    `(k, v) => (v && v.times ? v.text.repeat(v.times) : v)))` +
    '.then(() => console.log("{}"), (e) => console.log(JSON.stringify({ message: e.message })));';
  const child = spawnSync(process.execPath, ['-e', script, path, JSON.stringify(record ? [record] : [])], {
    encoding: 'utf8',
    env: { ...process.env, ...env, LD_PRELOAD: [process.env.LD_PRELOAD, shim].filter(Boolean).join(' ') },
  });
  if (child.signal === 'SIGKILL') return { killed: true };
  assert.equal(child.status, 0, child.stderr);
  return JSON.parse(child.stdout);
}

// A comment far larger than any tag's room, so that every save of it moves what follows the tag
// (or, where the tags are at the end, grows the file there). Sent to the child as a recipe.
const growing = { comment: { text: 'grows ', times: 25000 } };
const growingRecord = { comment: 'grows '.repeat(25000) };

const files = containerFiles();

const available = () => {
  const info = statfsSync(mountPoint);
  return info.bavail * info.bsize;
};

// A file with a second hard link in a fresh directory of the tmpfs.
let directories = 0;
function linkedFile(name, bytes) {
  const dir = join(mountPoint, `d${directories++}`);
  mkdirSync(dir);
  const path = join(dir, name);
  writeFileSync(path, bytes);
  linkSync(path, join(dir, `link-${name}`));
  return { dir, path, link: join(dir, `link-${name}`) };
}

function checkLinkedFile({ dir, path, link }, name, expected, context) {
  assert.ok(readFileSync(path).equals(expected), `${name} ${context}: the file is not as expected`);
  assert.equal(statSync(link).ino, statSync(path).ino, `${name} ${context}: the link is split`);
  assert.deepEqual(readdirSync(dir).sort(), [`link-${name}`, name].sort(), `${name} ${context}: left beside it`);
}

describe('a rewrite in place where fallocate is unsupported', () => {
  test('that finds the disk full leaves the hard-linked file byte for byte as it was', { timeout: 60000 }, async (t) => {
    if (skip) return t.skip(skip);
    const filler = join(mountPoint, 'filler');
    let failed = 0;
    let saved = 0;
    for (const [name, original] of files) {
      const expected = await tagsmith.writeTagsToBuffer(original, growingRecord);
      const grows = expected.length - original.length;
      // From no room at all to room for the growth and a copy of the whole file, in steps.
      for (let room = 0; room <= grows + original.length + 96 * 1024; room += 40 * 1024) {
        const file = linkedFile(name, original);
        let result;
        try {
          writeFileSync(filler, Buffer.alloc(Math.max(0, available() - room)));
          result = saveInChild('writeTags', file.path, growing);
        } finally {
          unlinkSync(filler);
        }
        if (result.message) {
          failed++;
          assert.match(result.message, /^Failed to write audio to buffer: No space left on device \(os error 28\)$/, name);
          checkLinkedFile(file, name, original, `with ${room} bytes free`);
        } else {
          saved++;
          checkLinkedFile(file, name, expected, `with ${room} bytes free`);
        }
        rmSync(file.dir, { recursive: true });
      }
    }
    assert.ok(failed >= files.length && saved >= files.length, `${failed} failed, ${saved} saved`);
  });

  // About 3 MB of MPEG frames behind a full ID3v2 tag, and an Ogg stream of about 1.5 MB whose
  // header, once grown, renumbers every later page.
  const mp3 = Buffer.concat([load('id3v24-full.mp3'), ...Array(700).fill(load('no-tags.mp3'))]);
  const ogg = load('vorbis-oggenc-tags.ogg');
  const largeOgg = Buffer.concat([ogg.subarray(0, 3485), ...Array(1300).fill(ogg.subarray(3485))]);
  for (const [name, original, record, sent] of [
    ['large.mp3', mp3, { title: 'a title too long for the room the tag has '.repeat(60) },
      { title: { text: 'a title too long for the room the tag has ', times: 60 } }],
    ['large.ogg', largeOgg, { comment: 'c'.repeat(70000) }, { comment: { text: 'c', times: 70000 } }],
  ]) {
    test(`killed at any point, leaves ${name} for the next call to put back as it was`, { timeout: 60000 }, async (t) => {
      if (skip) return t.skip(skip);
      const expected = await tagsmith.writeTagsToBuffer(original, record);
      const outcomes = { old: sha(original), new: sha(expected) };
      const counted = join(work, 'count');
      const file = linkedFile(name, original);
      assert.deepEqual(saveInChild('writeTags', file.path, sent, { TAGSMITH_TEST_COUNT_TO: counted }), {});
      checkLinkedFile(file, name, expected, 'saved whole');
      const writes = Number(readFileSync(counted, 'utf8'));
      assert.ok(writes > 6, `${writes} writes`);
      rmSync(file.dir, { recursive: true });
      const points = Array.from({ length: writes }, (_, i) => i + 1)
        .filter((n) => writes <= 12 || n <= 3 || n >= writes - 2 || n % Math.ceil(writes / 6) === 0);
      for (const [index, killAt] of points.entries()) {
        const killed = linkedFile(name, original);
        assert.deepEqual(saveInChild('writeTags', killed.path, sent, { TAGSMITH_TEST_KILL_AT: String(killAt) }), { killed: true });
        // The next call, a read or a save, finds the journal and rolls the file back first.
        if (index % 2) {
          const next = { album: 'the next save' };
          await tagsmith.writeTags(killed.path, next);
          checkLinkedFile(killed, name, await tagsmith.writeTagsToBuffer(original, next), `killed at write ${killAt}, then saved`);
        } else {
          const tags = await tagsmith.readTags(killed.path);
          const now = sha(readFileSync(killed.path));
          assert.ok(Object.values(outcomes).includes(now), `killed at write ${killAt}: neither old nor new`);
          assert.equal(now, outcomes.old, `killed at write ${killAt}, before the rewrite was done`);
          assert.deepEqual(tags, await tagsmith.readTagsFromBuffer(original));
          checkLinkedFile(killed, name, original, `killed at write ${killAt}, then read`);
        }
        rmSync(killed.dir, { recursive: true });
      }
    });
  }
});
