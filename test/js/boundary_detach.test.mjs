// A Buffer whose memory the caller detaches or transfers while a call reads it: the call still
// reads the bytes it was given, and nothing reads freed memory (the JavaScript suite runs under
// ASan in CI, which would report it).
import assert from 'node:assert/strict';
import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, it } from 'node:test';

import { tagsmith } from './helpers/addon.mjs';
import { gc } from './helpers/gc.mjs';
import { fixture, scratchDirectory } from './helpers/files.mjs';

const mp3 = fixture('id3v24-full.mp3');
const png = fixture('cover-front.png');
const dir = scratchDirectory('detach');

// A save by path of a fresh copy of the MP3, resolving with the saved bytes.
async function savedCopy(save) {
  const path = join(dir, 'song.mp3');
  writeFileSync(path, mp3);
  await save(path);
  return readFileSync(path);
}

// The file at the start of a Buffer of its own memory, large enough to be freed (and unmapped)
// at once when its last owner goes.
function ownCopy(bytes, size = 4 << 20) {
  const buffer = Buffer.alloc(Math.max(size, bytes.length));
  bytes.copy(buffer);
  return buffer.subarray(0, bytes.length);
}

function resizableCopy(bytes) {
  const view = new Uint8Array(new ArrayBuffer(bytes.length, { maxByteLength: 8 << 20 }));
  view.set(bytes);
  return view;
}

const ways = {
  'transferred by structuredClone': (view) => { structuredClone(view.buffer, { transfer: [view.buffer] }); },
  'shrunk to nothing': (view) => { view.buffer.resize?.(0); },
};

// Each function with the argument that is detached; the others are fresh.
const calls = [
  { name: 'readTagsFromBuffer', run: (file) => tagsmith.readTagsFromBuffer(file) },
  { name: 'writeTagsToBuffer', run: (file) => tagsmith.writeTagsToBuffer(file, { title: 'T' }) },
  { name: 'writeTagsToBuffer (a picture of the record)', picture: true, run: (picture) => tagsmith.writeTagsToBuffer(ownCopy(mp3), { image: { data: picture, picType: 'CoverFront' } }) },
  { name: 'clearTagsToBuffer', run: (file) => tagsmith.clearTagsToBuffer(file) },
  { name: 'readCoverImageFromBuffer', run: (file) => tagsmith.readCoverImageFromBuffer(file) },
  { name: 'writeCoverImageToBuffer', run: (file) => tagsmith.writeCoverImageToBuffer(file, png) },
  { name: 'writeCoverImageToBuffer (the picture)', picture: true, run: (picture) => tagsmith.writeCoverImageToBuffer(ownCopy(mp3), picture) },
  { name: 'writeTags (a picture of the record)', picture: true, run: (picture) => savedCopy((path) => tagsmith.writeTags(path, { allImages: [{ data: picture, picType: 'Band' }] })) },
  { name: 'writeCoverImageToFile (the picture)', picture: true, run: (picture) => savedCopy((path) => tagsmith.writeCoverImageToFile(path, picture)) },
];

const plain = (value) => (Buffer.isBuffer(value) ? [...value] : JSON.parse(JSON.stringify(value, (key, v) => (v?.type === 'Buffer' ? v.data.length : v))));

describe('a source detached during the call', () => {
  for (const { name, picture, run } of calls) {
    for (const [way, detach] of Object.entries(ways)) {
      it(`${name}: works on the bytes it was given when the memory is ${way}`, async () => {
        const bytes = picture ? png : mp3;
        const want = plain(await run(ownCopy(bytes)));
        for (let round = 0; round < 20; round += 1) {
          const source = way === 'shrunk to nothing' ? resizableCopy(bytes) : ownCopy(bytes);
          const pending = run(source);
          detach(source);
          gc();
          assert.deepEqual(plain(await pending), want);
        }
      });
    }
  }

  it('a detached Buffer given to a call is an empty one', async () => {
    const source = ownCopy(mp3);
    structuredClone(source.buffer, { transfer: [source.buffer] });
    await assert.rejects(tagsmith.readTagsFromBuffer(source), { code: 'GenericFailure', message: 'Failed to read audio file' });
  });
});
