// Saves stuck on a file system that does not answer (a hung NAS, here an ext4 image on a loop
// device frozen with fsfreeze) hold their pool threads; the pool grows past them, so that calls
// on other files and on Buffers go on settling.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { closeSync, copyFileSync, ftruncateSync, mkdirSync, mkdtempSync, openSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { performance } from 'node:perf_hooks';
import { test } from 'node:test';

import { tagsmith } from './helpers/addon.mjs';
import { fixturesDir as fixtures } from './helpers/files.mjs';

const mp3 = 'id3v24-full.mp3';
const flac = 'flac-metaflac-tags.flac';
const stuckSaves = 40;

// The system's tools run without the sanitizer runtime a test run may preload.
const { LD_PRELOAD: _preloaded, ...toolEnv } = process.env;
const run = (command, ...args) => spawnSync(command, args, { encoding: 'utf8', env: toolEnv });
const has = (command) => run('sh', '-c', `command -v ${command}`).status === 0;
const failed = (result) => result.status !== 0 && (result.stderr.trim() || result.error?.message || `status ${result.status}`);

// Settles with 'timed out' unless `promise` settles first.
async function within(ms, promise) {
  let timer;
  const timedOut = new Promise((resolve) => { timer = setTimeout(resolve, ms, 'timed out'); });
  try {
    return await Promise.race([promise, timedOut]);
  } finally {
    clearTimeout(timer);
  }
}

// The mounted image in `work`, thawed and unmounted however the test ends, and `work` removed;
// also at process exit or on a signal, should the test be cut short.
class FrozenMount {
  constructor(work) {
    this.work = work;
    this.image = join(work, 'fs.img');
    this.dir = join(work, 'mnt');
    this.mounted = false;
    this.frozen = false;
    this.onExit = () => this.release();
    this.onSignal = (signal) => {
      this.release();
      process.kill(process.pid, signal);
    };
  }

  // A reason to skip when the machine cannot do it.
  mount() {
    mkdirSync(this.dir);
    const fd = openSync(this.image, 'w');
    ftruncateSync(fd, 64 << 20);
    closeSync(fd);
    const made = failed(run('mkfs.ext4', '-q', '-F', this.image));
    if (made) return `mkfs.ext4 failed: ${made}`;
    const mounted = failed(run('mount', '-o', 'loop', this.image, this.dir));
    if (mounted) return `cannot mount an image through a loop device: ${mounted}`;
    this.mounted = true;
    process.on('exit', this.onExit);
    for (const signal of ['SIGINT', 'SIGTERM']) process.once(signal, this.onSignal);
    return null;
  }

  freeze() {
    const frozen = failed(run('fsfreeze', '--freeze', this.dir));
    if (frozen) return `fsfreeze failed: ${frozen}`;
    this.frozen = true;
    return null;
  }

  thaw() {
    if (!this.frozen) return;
    const thawed = failed(run('fsfreeze', '--unfreeze', this.dir));
    if (thawed) throw new Error(`fsfreeze --unfreeze ${this.dir} failed: ${thawed}`);
    this.frozen = false;
  }

  release() {
    // Should thawing fail, the image stays as it is: unmounting or removing files from a frozen
    // file system would block for good.
    this.thaw();
    if (this.mounted) {
      // A save still finishing holds its file open for a moment.
      let left = failed(run('umount', this.dir));
      for (let i = 0; left && i < 50; i += 1) {
        run('sleep', '0.1');
        left = failed(run('umount', this.dir));
      }
      if (left) run('umount', '-l', this.dir);
      this.mounted = false;
      process.off('exit', this.onExit);
      for (const signal of ['SIGINT', 'SIGTERM']) process.off(signal, this.onSignal);
    }
    rmSync(this.work, { recursive: true, force: true });
  }
}

test(`reads elsewhere settle while ${stuckSaves} saves are stuck on a frozen file system`, { timeout: 180_000 }, async (t) => {
  if (process.getuid?.() !== 0) return t.skip('mounting a loop device needs root');
  const missing = ['mkfs.ext4', 'mount', 'umount', 'fsfreeze'].filter((command) => !has(command));
  if (missing.length > 0) return t.skip(`not installed: ${missing.join(', ')}`);

  const buffer = readFileSync(join(fixtures, mp3));
  const expectedMp3 = await tagsmith.readTagsFromBuffer(buffer);
  const expectedFlac = await tagsmith.readTags(join(fixtures, flac));

  const work = mkdtempSync(join(tmpdir(), 'tagsmith-pool-growth-'));
  const mount = new FrozenMount(work);
  const saves = [];
  try {
    const cannotMount = mount.mount();
    if (cannotMount) return t.skip(cannotMount);
    const paths = Array.from({ length: stuckSaves }, (_, i) => join(mount.dir, `stuck-${i}.mp3`));
    for (const path of paths) copyFileSync(join(fixtures, mp3), path);
    const cannotFreeze = mount.freeze();
    if (cannotFreeze) return t.skip(cannotFreeze);

    for (const path of paths) {
      const save = { settled: false };
      save.promise = tagsmith.writeTags(path, { comment: 'written once thawed' }).finally(() => { save.settled = true; });
      saves.push(save);
    }

    const started = performance.now();
    const reads = [
      ...Array.from({ length: 50 }, () => tagsmith.readTagsFromBuffer(buffer)),
      ...Array.from({ length: 50 }, () => tagsmith.readTags(join(fixtures, flac))),
    ];
    const outcome = await within(30_000, Promise.allSettled(reads));
    const elapsed = performance.now() - started;
    assert.notEqual(outcome, 'timed out', `reads still pending after 30 s behind ${stuckSaves} stuck saves`);
    t.diagnostic(`100 reads settled ${elapsed.toFixed(0)} ms after they started, behind ${stuckSaves} stuck saves`);
    assert.deepEqual(outcome.map((read) => read.status), Array(100).fill('fulfilled'));
    outcome.slice(0, 50).forEach((read) => assert.deepEqual(read.value, expectedMp3));
    outcome.slice(50).forEach((read) => assert.deepEqual(read.value, expectedFlac));
    // The saves were stuck all along, not failed fast.
    assert.equal(saves.filter((save) => save.settled).length, 0);

    mount.thaw();
    const written = await within(60_000, Promise.allSettled(saves.map((save) => save.promise)));
    assert.notEqual(written, 'timed out', 'saves still pending a minute after the file system thawed');
    assert.deepEqual(written.map((save) => save.reason?.message ?? save.status), Array(stuckSaves).fill('fulfilled'));
    for (const path of paths) assert.equal((await tagsmith.readTags(path)).comment, 'written once thawed');
  } finally {
    let thawed = true;
    try {
      mount.thaw();
    } catch {
      thawed = false; // release() tries again, and says why
    }
    // Thawed, the stuck saves end before the image goes.
    if (thawed) await within(60_000, Promise.allSettled(saves.map((save) => save.promise)));
    mount.release();
  }
});
