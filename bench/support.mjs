// What the benchmark scripts share: the module under test (./build unless TAGSMITH_TEST_BUILD
// names another build directory) and generated audio files.
import { createRequire } from 'node:module';
import { performance } from 'node:perf_hooks';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

export const root = join(dirname(fileURLToPath(import.meta.url)), '..');
const require = createRequire(import.meta.url);
const buildDir = process.env.TAGSMITH_TEST_BUILD;
export const tagsmith = buildDir ? require(join(buildDir, 'tagsmith.node')) : require(join(root, 'index.js'));

// A silent 16-bit stereo 44.1 kHz WAV file of about `bytes` bytes, without tags.
export function silentWav(bytes) {
  const dataLength = Math.max(4, (bytes - 44) & ~3);
  const file = Buffer.alloc(44 + dataLength);
  file.write('RIFF', 0, 'latin1');
  file.writeUInt32LE(36 + dataLength, 4);
  file.write('WAVEfmt ', 8, 'latin1');
  file.writeUInt32LE(16, 16);
  file.writeUInt16LE(1, 20); // PCM
  file.writeUInt16LE(2, 22);
  file.writeUInt32LE(44100, 24);
  file.writeUInt32LE(44100 * 4, 28);
  file.writeUInt16LE(4, 32);
  file.writeUInt16LE(16, 34);
  file.write('data', 36, 'latin1');
  file.writeUInt32LE(dataLength, 40);
  return file;
}

// Peak resident set size of this process so far, in MiB.
export const peakRssMiB = () => process.resourceUsage().maxRSS / 1024;
export const rssMiB = () => process.memoryUsage.rss() / (1024 * 1024);

// Watches the event loop with a 1 ms timer: the longest gap between its ticks since the last
// reset() is the longest time the JavaScript thread was blocked.
export function watchEventLoop() {
  let last = performance.now();
  let longest = 0;
  const ticker = setInterval(() => {
    const now = performance.now();
    longest = Math.max(longest, now - last);
    last = now;
  }, 1);
  return {
    reset() {
      last = performance.now();
      longest = 0;
    },
    longest: () => Math.max(longest, performance.now() - last),
    stop: () => clearInterval(ticker),
  };
}
