// MPEG files tagged by mutagen, eyeD3 and ffmpeg: the module must read them as those tools wrote
// them, and its saves must look right to mutagen and leave the audio alone.
import assert from 'node:assert/strict';
import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, test } from 'node:test';

import { tagsmith } from './helpers/addon.mjs';
import {
  comparableRecord, decodedAudio, fixture, mutagenDump, oracleMissing, recordFromDump, withScratch,
} from '../interop/oracle.mjs';
import { interopSuite } from '../interop/suite.mjs';

interopSuite(tagsmith, 'MPEG files against mutagen and ffmpeg', [
  'no-tags.mp3',
  'id3v24-full.mp3',
  'id3v23-mutagen.mp3',
  'id3v24-vbr-xing.mp3',
  'id3v2-and-id3v1.mp3',
  'id3v1-only.mp3',
  'id3v2-and-ape.mp3',
  'id3v2-ape-id3v1.mp3',
  'ape-only.mp3',
  'id3v24-ffmpeg.mp3',
  'id3v23-eyed3.mp3',
  'id3v24-eyed3.mp3',
  'id3v24-layer2.mp2',
]);

// A second ID3v2 tag behind the first (a v2.3 tag with UTF-16 text and a 2 KB JPEG cover, whose
// bytes hold frame syncs): the first tag is the file's tag, a write keeps the second as it is
// behind the new one, and a clear removes both, since the second would be read once the first is
// gone.
describe('an MP3 with a second ID3v2 tag behind the first', { skip: oracleMissing }, () => {
  const synchsafe = (bytes, at) => (bytes[at] << 21) | (bytes[at + 1] << 14) | (bytes[at + 2] << 7) | bytes[at + 3];
  const firstTagSize = (bytes) => 10 + synchsafe(bytes, 6);
  const source = fixture('id3v24-then-id3v23-picture.mp3');
  const audio = fixture('no-tags.mp3');
  const behindFirst = source.subarray(firstTagSize(source));
  const png = fixture('cover-front.png');

  test('reads the first tag', async () => {
    assert.equal(behindFirst.subarray(0, 4).toString('latin1'), 'ID3\x03');
    assert.ok(behindFirst.length - audio.length > 2048);
    const record = await tagsmith.readTagsFromBuffer(source);
    assert.deepEqual(record, {
      title: 'First tag title', artists: ['First Artist'], album: 'First Album', track: { no: 2, of: 9 },
      albumArtists: [],
    });
    assert.deepEqual(comparableRecord(record), recordFromDump(mutagenDump(source, { v24: true })));
    assert.equal(await tagsmith.readCoverImageFromBuffer(source), null);
    await withScratch(async (dir) => {
      const path = join(dir, 'two-tags.mp3');
      writeFileSync(path, source);
      assert.deepEqual(await tagsmith.readTags(path), record);
      assert.equal(await tagsmith.readCoverImageFromFile(path), null);
    });
  });

  test('a write replaces the first tag and keeps the second and the audio as they were', async () => {
    const samples = decodedAudio(source);
    assert.equal(samples, decodedAudio(audio));
    for (const [what, write] of [
      ['record', (bytes) => tagsmith.writeTagsToBuffer(bytes, { title: 'New title', comment: 'new comment' })],
      ['cover', (bytes) => tagsmith.writeCoverImageToBuffer(bytes, png)],
    ]) {
      const out = await write(source);
      assert.ok(out.subarray(firstTagSize(out)).equals(behindFirst), what);
      assert.equal(decodedAudio(out), samples, what);
      const read = await tagsmith.readTagsFromBuffer(out);
      assert.deepEqual(comparableRecord(read), recordFromDump(mutagenDump(out, { v24: true })), what);
      assert.equal(read.album, 'First Album', what);
      if (what === 'record') {
        assert.deepEqual([read.title, read.comment], ['New title', 'new comment']);
      } else {
        assert.deepEqual(await tagsmith.readCoverImageFromBuffer(out), png);
      }
      const onDisk = await withScratch(async (dir) => {
        const path = join(dir, 'two-tags.mp3');
        writeFileSync(path, source);
        if (what === 'record') await tagsmith.writeTags(path, { title: 'New title', comment: 'new comment' });
        else await tagsmith.writeCoverImageToFile(path, png);
        return readFileSync(path);
      });
      assert.deepEqual(onDisk, out, what);
    }
  });

  test('a clear removes both tags and leaves the audio', async () => {
    const cleared = await tagsmith.clearTagsToBuffer(source);
    assert.deepEqual(cleared, audio);
    assert.equal(mutagenDump(cleared).id3v2, null);
    assert.deepEqual(await tagsmith.readTagsFromBuffer(cleared), {});
    await withScratch(async (dir) => {
      const path = join(dir, 'two-tags.mp3');
      writeFileSync(path, source);
      await tagsmith.clearTags(path);
      assert.deepEqual(readFileSync(path), audio);
    });
  });
});
