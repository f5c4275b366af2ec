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
  const { pathToFileURL } = require('node:url');
  (async () => {
    const { tagsmith, silentWav } = await import(pathToFileURL(workerData.support).href);
    const wav = silentWav(2 << 20);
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
  const worker = new Worker(source, { eval: true, workerData: { support: new URL('../../bench/support.mjs', import.meta.url).pathname, testAddonPath } });
  await new Promise((resolve) => worker.once('message', resolve));
  await new Promise((resolve) => setTimeout(resolve, 20 * round));
  await worker.terminate();
}
// The calls that were still running end now, with nobody left to take their results.
await new Promise((resolve) => setTimeout(resolve, 1000));
console.log('terminated 4 workers with calls in flight');
