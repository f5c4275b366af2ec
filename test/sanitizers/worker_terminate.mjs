// Run under the leak checker (see .ci/run): worker threads that hold results of the module and
// have calls queued and running are terminated, round after round. Everything those calls and
// results held must be freed by the time the process exits.
import { createRequire } from 'node:module';
import { Worker } from 'node:worker_threads';

import { addonPath, testAddonPath } from '../js/helpers/addon.mjs';

// Loaded here too, so that the library stays loaded when the last worker goes and what it
// keeps for the whole process is still reachable at exit.
createRequire(import.meta.url)(testAddonPath);
createRequire(import.meta.url)(addonPath);

const source = `
  const { parentPort, workerData } = require('node:worker_threads');
  const probe = require(workerData.testAddonPath);
  const big = Buffer.alloc(2 << 20, 1);
  const tagsmith = require(workerData.addonPath);
  const wav = Buffer.alloc(2 << 20);
  wav.write('RIFF', 0, 'latin1');
  wav.writeUInt32LE(wav.length - 8, 4);
  wav.write('WAVEfmt ', 8, 'latin1');
  wav.writeUInt32LE(16, 16);
  wav.writeUInt16LE(1, 20);
  wav.writeUInt16LE(2, 22);
  wav.writeUInt32LE(44100, 24);
  wav.writeUInt32LE(176400, 28);
  wav.writeUInt16LE(4, 32);
  wav.writeUInt16LE(16, 34);
  wav.write('data', 36, 'latin1');
  wav.writeUInt32LE(wav.length - 44, 40);
  (async () => {
    // Saves whose results arrive while the worker is being terminated.
    for (let i = 0; i < 20; i += 1) tagsmith.writeTagsToBuffer(wav, { title: 't' + i });
    // Results held, and results dropped but not yet collected.
    globalThis.held = await Promise.all([probe.copyBytes(big, '0'),
      probe.echoTags({ title: 't', image: { data: big, picType: 'CoverFront' } })]);
    await Promise.all([probe.copyBytes(big, '0'), probe.copyBytes(big, '0')]);
    for (let i = 0; i < 40; i += 1) probe.copyBytes(big, String(i % 4 === 0 ? 200 : 0));
    probe.throwStd('x').catch(() => {});
    parentPort.postMessage('ready');
  })();`;

for (let round = 0; round < 4; round += 1) {
  const worker = new Worker(source, { eval: true, workerData: { addonPath, testAddonPath } });
  await new Promise((resolve) => worker.once('message', resolve));
  await new Promise((resolve) => setTimeout(resolve, 20 * round));
  await worker.terminate();
}
// The calls that were still running end now, with nobody left to take their results.
await new Promise((resolve) => setTimeout(resolve, 1000));
console.log('terminated 4 workers with calls in flight');
