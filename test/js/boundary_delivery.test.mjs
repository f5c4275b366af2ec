// How results get back to their JavaScript thread: many calls at once from several
// environments, results larger than what may wait undelivered, environments that stop taking
// results, and the size of the worker pool.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { createRequire } from 'node:module';
import { describe, it } from 'node:test';
import { Worker } from 'node:worker_threads';

import { testAddonPath } from './helpers/addon.mjs';

const require = createRequire(import.meta.url);
const probe = require(testAddonPath);

// A Buffer whose every byte tells which call it belongs to.
const marked = (i, length = 16) => Buffer.alloc(length, i % 251);
const markOf = (bytes) => (bytes.every((b) => b === bytes[0]) ? bytes[0] : -1);

function inWorker(source) {
  const worker = new Worker(
    `const { parentPort, workerData } = require('node:worker_threads');
     const probe = require(workerData.testAddonPath);
     ${source}`,
    { eval: true, workerData: { testAddonPath } },
  );
  return worker;
}

describe('delivery of results', () => {
  it('settles every call of a large batch with its own result', async () => {
    const results = await Promise.all(
      Array.from({ length: 3000 }, (_, i) =>
        i % 3 === 2
          ? probe.failWith(`call ${i}`).catch((error) => error.message)
          : probe.copyBytes(marked(i), '0').then(markOf),
      ),
    );
    results.forEach((result, i) => assert.equal(result, i % 3 === 2 ? `call ${i}` : i % 251));
  });

  it('serves the main thread and two workers calling at the same time', async () => {
    const work = `
      const calls = Array.from({ length: 1000 }, (_, i) =>
        probe.copyBytes(Buffer.alloc(8, i % 251), '0').then((b) => b[7] === i % 251));
      Promise.all(calls).then((ok) => parentPort.postMessage(ok.every(Boolean)));`;
    const workers = [inWorker(work), inWorker(work)];
    const fromWorkers = workers.map((worker) => new Promise((resolve) => worker.once('message', resolve)));
    const own = await Promise.all(
      Array.from({ length: 1000 }, (_, i) => probe.copyBytes(marked(i, 8), '0').then(markOf)),
    );
    own.forEach((mark, i) => assert.equal(mark, i % 251));
    assert.deepEqual(await Promise.all(fromWorkers), [true, true]);
    await Promise.all(workers.map((worker) => worker.terminate()));
  });

  it('delivers results far larger together than what may wait undelivered', async () => {
    // 24 results of 8 MiB: three times the bound on undelivered bytes.
    const source = Buffer.alloc(8 << 20, 7);
    const lengths = await Promise.all(
      Array.from({ length: 24 }, () => probe.copyBytes(source, '0').then((b) => b.length)),
    );
    assert.deepEqual(lengths, Array(24).fill(8 << 20));
  });

  it('frees the pool when an environment that stopped taking results is terminated', async () => {
    // The worker's thread blocks for good while its large results pile up, so pool threads
    // wait for room; ending the worker must let them go.
    const worker = inWorker(`
      const source = Buffer.alloc(8 << 20, 1);
      for (let i = 0; i < 40; i += 1) probe.copyBytes(source, '0');
      parentPort.postMessage('started');
      setTimeout(() => Atomics.wait(new Int32Array(new SharedArrayBuffer(4)), 0, 0), 50);`);
    await new Promise((resolve) => worker.once('message', resolve));
    await new Promise((resolve) => setTimeout(resolve, 500));
    await worker.terminate();
    assert.deepEqual([...(await probe.copyBytes(Buffer.from([4, 2]), '0'))], [4, 2]);
  });
});

describe('the worker pool', () => {
  it('has one thread per CPU the process may run on, and one that watches them', (t) => {
    // Threads of the process added by loading the module, on two CPUs and on one: the pool's
    // and its watcher, which grows the pool while its threads are stuck.
    const count = (cpus) =>
      spawnSync(
        'taskset',
        ['-c', cpus, process.execPath, '-e',
          `const { readdirSync, stat } = require('node:fs');
           const threads = () => readdirSync('/proc/self/task').length;
           stat('.', () => {
             const before = threads();
             require(${JSON.stringify(testAddonPath)});
             console.log(threads() - before);
           });`],
        { encoding: 'utf8' },
      );
    const two = count('0,1');
    if (two.error?.code === 'ENOENT') {
      t.skip('taskset is not installed');
      return;
    }
    assert.equal(two.stderr, '');
    assert.equal(two.stdout, '3\n');
    assert.equal(count('0').stdout, '2\n');
  });
});
