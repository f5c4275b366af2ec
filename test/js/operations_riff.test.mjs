// WAV and AIFF files end to end through the addon: the ID3v2 chunk is the primary tag, mutagen
// sees what a write stores in it, and a save keeps every other chunk (LIST/INFO, AIFF text, the
// sound data) byte for byte.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';

import { tagsmith } from './helpers/addon.mjs';
import { copyOf, fixture as load, fixturesDir as fixtures } from './helpers/files.mjs';

const frontPng = load('cover-front.png');
const python = '/usr/bin/python3';
const hasMutagen = spawnSync(python, ['-c', 'import mutagen']).status === 0;

// The chunks of a RIFF (little-endian) or FORM (big-endian) file: id and the whole chunk's bytes.
function chunksOf(bytes) {
  const big = bytes.toString('latin1', 0, 4) === 'FORM';
  assert.equal(big ? bytes.readUInt32BE(4) : bytes.readUInt32LE(4), bytes.length - 8, 'form size');
  const chunks = [];
  for (let at = 12; at + 8 <= bytes.length;) {
    const size = big ? bytes.readUInt32BE(at + 4) : bytes.readUInt32LE(at + 4);
    const end = Math.min(at + 8 + size + (size % 2), bytes.length);
    chunks.push({ id: bytes.toString('latin1', at, at + 4), bytes: bytes.subarray(at, end) });
    at = end;
  }
  return chunks;
}
const withoutId3 = (bytes) => chunksOf(bytes).filter((c) => c.id.toLowerCase() !== 'id3 ');
const chunkIds = (bytes) => chunksOf(bytes).map((c) => c.id);

// mutagen's view of the ID3v2 chunk: frames as [id, value] pairs in a stable order, or null.
const dumpScript = `
import hashlib, json, sys, mutagen
f = mutagen.File(sys.argv[1])
frames = None
if f.tags is not None:
    frames = []
    for frame in f.tags.values():
        if frame.FrameID == "APIC":
            value = [int(frame.type), frame.mime, hashlib.sha256(frame.data).hexdigest()]
        elif frame.FrameID == "COMM":
            value = [frame.lang, frame.desc] + [str(t) for t in frame.text]
        elif frame.FrameID == "TXXX":
            value = [frame.desc] + [str(t) for t in frame.text]
        else:
            value = [str(t) for t in frame.text]
        frames.append([frame.FrameID, value])
    frames.sort()
print(json.dumps(frames))
`;
function mutagenFrames(path) {
  const r = spawnSync(python, ['-c', dumpScript, path], { encoding: 'utf8' });
  assert.equal(r.status, 0, r.stderr);
  return JSON.parse(r.stdout);
}
const sha256 = (bytes) => (
  spawnSync('sha256sum', { input: bytes, encoding: 'utf8' }).stdout.split(' ')[0]);

const files = [
  { name: 'wav-info-id3-mutagen.wav', untagged: 'wav-info-ffmpeg.wav' },
  { name: 'aiff-text-id3-mutagen.aiff', untagged: 'aiff-text-ffmpeg.aiff' },
];

for (const { name, untagged } of files) {
  describe(name, () => {
    test('reads the ID3v2 chunk as the primary tag; the INFO or text chunks are not read', async () => {
      const record = await tagsmith.readTags(join(fixtures, name));
      assert.equal(record.title, 'Chunk Title');
      assert.deepEqual(record.track, { no: 2, of: 5 });
      assert.equal(record.comment, 'chunk comment');
      assert.equal(record.image.picType, 'CoverFront');
      assert.deepEqual(record.image.data, frontPng);
      assert.deepEqual(await tagsmith.readTags(join(fixtures, untagged)), {});
    });

    test('an unchanged save keeps every frame and every other chunk', { skip: !hasMutagen && 'no mutagen' }, async () => {
      const path = copyOf(name);
      const before = readFileSync(path);
      await tagsmith.writeTags(path, {});
      const after = readFileSync(path);
      assert.deepEqual(withoutId3(after), withoutId3(before));
      assert.ok(chunkIds(after).includes('ID3 '), 'written under the upper-case id');
      assert.deepEqual(mutagenFrames(path), mutagenFrames(join(fixtures, name)));
    });

    test('a full record write shows in mutagen and keeps the other chunks', { skip: !hasMutagen && 'no mutagen' }, async () => {
      const path = copyOf(untagged);
      const before = readFileSync(path);
      await tagsmith.writeTags(path, {
        title: 'Written title', artists: ['One', 'Two'], album: 'Written album', year: 2004,
        genre: 'Jazz', track: { no: 3, of: 12 }, disc: { no: 1, of: 2 },
        albumArtists: ['Band'], comment: 'written comment',
      });
      const after = readFileSync(path);
      assert.deepEqual(withoutId3(after), withoutId3(before));
      assert.deepEqual(chunkIds(after), [...chunkIds(before), 'ID3 ']);
      const frames = Object.fromEntries(mutagenFrames(path).map(([id, value]) => [id === 'TXXX' ? `TXXX:${value[0]}` : id, value]));
      assert.deepEqual(frames.TIT2, ['Written title']);
      assert.deepEqual(frames['TXXX:ARTISTS'], ['ARTISTS', 'One, Two']);
      assert.deepEqual(frames.TALB, ['Written album']);
      assert.deepEqual(frames.TDRC, ['2004']);
      assert.deepEqual(frames.TCON, ['Jazz']);
      assert.deepEqual(frames.TRCK, ['3/12']);
      assert.deepEqual(frames.TPOS, ['1/2']);
      assert.deepEqual(frames.TPE2, ['Band']);
      assert.deepEqual(frames.COMM, ['XXX', '', 'written comment']);
    });

    test('a clear removes the ID3v2 chunk and keeps the rest', { skip: !hasMutagen && 'no mutagen' }, async () => {
      const path = copyOf(name);
      const before = readFileSync(path);
      await tagsmith.clearTags(path);
      const after = readFileSync(path);
      assert.deepEqual(chunksOf(after), withoutId3(before));
      assert.equal(mutagenFrames(path), null);
      assert.deepEqual(await tagsmith.readTags(path), {});
    });

    test('a cover written to an untagged file reads back and shows in mutagen', { skip: !hasMutagen && 'no mutagen' }, async () => {
      const path = copyOf(untagged);
      await tagsmith.writeCoverImageToFile(path, frontPng);
      assert.deepEqual(await tagsmith.readCoverImageFromFile(path), frontPng);
      assert.deepEqual(mutagenFrames(path), [['APIC', [3, 'image/png', sha256(frontPng)]]]);
    });
  });
}

test('a buffer save of an untagged WAV adds the chunk without touching the given buffer', async () => {
  const bytes = load('wav-no-tags.wav');
  const copy = Buffer.from(bytes);
  const out = await tagsmith.writeTagsToBuffer(bytes, { title: 'Buffered' });
  assert.deepEqual(bytes, copy);
  assert.deepEqual(chunkIds(out), ['fmt ', 'data', 'ID3 ']);
  assert.equal((await tagsmith.readTagsFromBuffer(out)).title, 'Buffered');
  assert.deepEqual(await tagsmith.clearTagsToBuffer(out), bytes);
});
