// The module in worker threads and over the life of a process.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { createRequire } from 'node:module';
import { join } from 'node:path';
import { describe, it } from 'node:test';
import { Worker } from 'node:worker_threads';

import { addonPath, tagsmith, testAddonPath } from './helpers/addon.mjs';
import { freshDirectory } from './helpers/files.mjs';
import './helpers/gc.mjs';

const require = createRequire(import.meta.url);
const probe = require(testAddonPath);

// Runs `source` (CommonJS, with `workerData` holding the addon paths) in a worker thread and
// resolves with the first message it posts.
function inWorker(source) {
  return new Promise((resolve, reject) => {
    const worker = new Worker(
      `const { parentPort, workerData } = require('node:worker_threads');
       (async () => { ${source} })().then(
         (value) => parentPort.postMessage({ value }),
         (error) => parentPort.postMessage({ error: { message: error.message, code: error.code, stack: error.stack } }));`,
      { eval: true, workerData: { addonPath, testAddonPath } },
    );
    worker.once('message', ({ value, error }) => {
      worker.terminate();
      if (error) reject(Object.assign(new Error(error.message), error));
      else resolve(value);
    });
    worker.once('error', reject);
  });
}

describe('worker threads', () => {
  it('defines the same exports in a worker and settles its calls there', async () => {
    const result = await inWorker(`
      const tagsmith = require(workerData.addonPath);
      const outcome = await tagsmith.readTagsFromBuffer(Buffer.from('not audio')).then(
        () => 'resolved', (error) => error.code);
      return { keys: Object.keys(tagsmith), types: Object.keys(tagsmith.AudioImageType), outcome };
    `);
    assert.deepEqual(result.keys, Object.keys(tagsmith));
    assert.deepEqual(result.types, Object.keys(tagsmith.AudioImageType));
    assert.ok(['resolved', 'GenericFailure'].includes(result.outcome));
  });

  it('releases the Buffers of a worker on the worker thread', async () => {
    const result = await inWorker(`
      const probe = require(workerData.testAddonPath);
      const gc = require('node:vm').runInNewContext('gc');
      let collected = false;
      const registry = new FinalizationRegistry(() => { collected = true; });
      const copies = await (() => {
        const buffer = Buffer.alloc(64 * 1024, 3);
        registry.register(buffer, 0);
        return Promise.all([probe.copyBytes(buffer, '20'), probe.copyBytes(buffer, '0'),
          probe.echoTags({ image: { data: buffer, picType: 'Media' } })]);
      })();
      for (let i = 0; i < 50 && !collected; i += 1) {
        gc();
        await new Promise((resolve) => setTimeout(resolve, 10));
      }
      return { lengths: [copies[0].length, copies[1].length, copies[2].image.data.length], collected };
    `);
    assert.deepEqual(result, { lengths: [65536, 65536, 65536], collected: true });
  });

  it('serves several workers that load the module at the same time', async () => {
    const results = await Promise.all(
      Array.from({ length: 4 }, (_, i) =>
        inWorker(`
          const probe = require(workerData.testAddonPath);
          return [...await probe.copyBytes(Buffer.from([${i}]), '5')];
        `),
      ),
    );
    assert.deepEqual(results, [[0], [1], [2], [3]]);
  });

  it('starts the worker runtime once, not again for a worker that loads the module', () => {
    // Threads of the process added by loading the module in the main thread, then by a worker
    // that does not load it and by one that does.
    const result = runScript(
      `const { Worker } = require('node:worker_threads');
       const { readdirSync, stat } = require('node:fs');
       const threads = () => readdirSync('/proc/self/task').length;
       const addedByWorker = (source) => new Promise((resolve) => {
         const before = threads();
         const worker = new Worker(source + "require('node:worker_threads').parentPort.postMessage(0);" +
           'setInterval(() => {}, 1000);', { eval: true });
         worker.once('message', () => {
           const added = threads() - before;
           worker.terminate().then(() => resolve(added));
         });
       });
       // The libuv thread pool starts on first use; it must not be counted as ours.
       stat('.', async () => {
         const start = threads();
         require(${JSON.stringify(testAddonPath)});
         const runtime = threads() - start;
         const plain = await addedByWorker('');
         const loading = await addedByWorker(${JSON.stringify(`require(${JSON.stringify(testAddonPath)});`)});
         console.log(JSON.stringify({ runtime, extra: loading - plain }));
       });`,
      { load: false },
    );
    assert.equal(result.stderr, '');
    // Node.js itself may start a helper thread in either worker, so the two counts can differ by
    // a thread or two; a second runtime would add all of its threads.
    const { runtime, extra } = JSON.parse(result.stdout);
    assert.ok(runtime > 0, 'loading the module starts the runtime');
    assert.ok(extra <= Math.max(1, Math.floor(runtime / 2)),
      `a worker that loads the module adds ${extra} threads more than one that does not (the runtime has ${runtime})`);
  });

  it('ends a worker whose path calls with Buffers are stuck on a FIFO', (t) => {
    const dir = freshDirectory();
    const fifo = join(dir, 'stuck.mp3');
    const made = spawnSync('mkfifo', [fifo]);
    if (made.error?.code === 'ENOENT') {
      t.skip('mkfifo is not installed');
      return;
    }
    // Opening a FIFO that nobody opens from the other side never returns; the operations stay
    // stuck, so the process kills itself once the worker is gone.
    const result = runScript(
      `const { Worker } = require('node:worker_threads');
       const worker = new Worker(\`const tagsmith = require(${JSON.stringify(addonPath)});
         const picture = Buffer.from([0xff, 0xd8, 0xff, 0xe0]);
         tagsmith.writeCoverImageToFile(${JSON.stringify(fifo)}, picture).catch(() => {});
         tagsmith.writeTags(${JSON.stringify(fifo)}, { image: { data: picture, picType: 'CoverFront' } })
           .catch(() => {});
         setTimeout(() => require('node:worker_threads').parentPort.postMessage('stuck'), 100);\`,
         { eval: true });
       worker.once('message', async () => {
         await worker.terminate();
         console.log('terminated');
         process.kill(process.pid, 'SIGKILL');
       });`,
      { load: false, timeout: 10_000 },
    );
    assert.deepEqual(result, { status: null, signal: 'SIGKILL', stdout: 'terminated\n', stderr: '' });
  });

  it('survives a worker that is terminated while its calls still hold its Buffers', async () => {
    const worker = new Worker(
      `const { parentPort, workerData } = require('node:worker_threads');
       const probe = require(workerData.testAddonPath);
       for (let i = 0; i < 8; i += 1) probe.copyBytes(Buffer.alloc(4096, i), '300');
       probe.throwOther('').catch(() => {});
       parentPort.postMessage('started');`,
      { eval: true, workerData: { testAddonPath } },
    );
    await new Promise((resolve) => worker.once('message', resolve));
    await worker.terminate();
    // The worker's tasks end after its environment is gone; their posts must be dropped.
    await probe.sleep('600');
    assert.deepEqual([...(await probe.copyBytes(Buffer.from([5]), '0'))], [5]);
  });
});

// Runs a CommonJS script in a new node process, with `addon` bound to the test addon.
function runScript(source, { load = true, env = process.env, timeout = 30_000 } = {}) {
  const prelude = load ? `const addon = require(${JSON.stringify(testAddonPath)});\n` : '';
  const result = spawnSync(process.execPath, ['-e', prelude + source], {
    encoding: 'utf8',
    timeout,
    env,
  });
  return { status: result.status, signal: result.signal, stdout: result.stdout, stderr: result.stderr };
}

describe('process lifetime', () => {
  const cases = [
    {
      name: 'a pending call keeps the process alive until it settles',
      source: `addon.sleep('300').then(() => console.log('settled'));`,
      stdout: 'settled\n',
    },
    {
      name: 'an idle loaded module lets the process exit',
      source: `console.log(Object.keys(addon).length);`,
      stdout: '11\n',
    },
    {
      name: 'settled calls with Buffers let the process exit',
      source: `Promise.all([addon.copyBytes(Buffer.alloc(9), '0'), addon.throwStd('x').catch((e) => e.message)])
                 .then(([bytes, message]) => console.log(bytes.length, message));`,
      stdout: '9 x\n',
    },
    {
      name: 'exiting with calls running and queued shuts the runtime down cleanly',
      source: `for (let i = 0; i < 64; i += 1) addon.copyBytes(Buffer.alloc(16), '200');
               setTimeout(() => { console.log('exiting'); process.exit(3); }, 50);`,
      stdout: 'exiting\n',
      status: 3,
    },
    {
      name: 'a worker that loaded the module does not hold the process at exit',
      source: `const { Worker } = require('node:worker_threads');
               const worker = new Worker(\`require(${JSON.stringify(testAddonPath)}).sleep('300');
                 require('node:worker_threads').parentPort.postMessage('loaded');\`, { eval: true });
               worker.once('message', () => { worker.unref(); console.log('unref'); });`,
      stdout: 'unref\n',
    },
    {
      name: 'exit waits only a bounded time for an operation that never ends',
      source: `addon.sleep('600000');
               setTimeout(() => { console.log('exiting'); process.exit(0); }, 50);`,
      stdout: 'exiting\n',
    },
  ];
  for (const { name, source, stdout, status = 0 } of cases) {
    it(name, () => {
      const result = runScript(source);
      assert.deepEqual(result, { status, signal: null, stdout, stderr: '' });
    });
  }
});

describe('a registration that fails', () => {
  it('throws its first failure, keeps what was defined before it and leaves the module usable', () => {
    // The test addon then registers two exports that cannot be defined after `sleep`.
    const result = runScript(
      `const module = { exports: {} };
       try {
         process.dlopen(module, ${JSON.stringify(testAddonPath)});
       } catch (error) {
         console.log(JSON.stringify({ code: error.code, message: error.message, keys: Object.keys(module.exports) }));
       }
       module.exports.sleep('0').then((value) => console.log(String(value)));`,
      { load: false, env: { ...process.env, TAGSMITH_TEST_BROKEN_EXPORTS: '1' } },
    );
    assert.equal(result.status, 0, result.stderr);
    const [failure, settled] = result.stdout.trim().split('\n');
    assert.deepEqual(JSON.parse(failure), {
      code: 'InvalidArg',
      message: 'Failed to register function `broken_first`',
      keys: ['AudioImageType', 'echoTags', 'sleep'],
    });
    assert.equal(settled, 'undefined');
  });
});
