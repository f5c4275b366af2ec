// Files other taggers wrote, read and saved without losing anything of theirs: the comments
// iTunes keeps in ID3v2, disc number pairs in Vorbis comments, MP4 covers, and the padding of
// every ID3v2 tag the module writes.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';

import { tagsmith } from './helpers/addon.mjs';
import { copyOf, fixture, fixturesDir } from './helpers/files.mjs';

const png = fixture('cover-front.png');
const jpeg = fixture('cover-back.jpg');

// The ID3v2 tag starting at `at`: its frames (id and body) and where they and the tag end.
function id3v2At(bytes, at) {
  assert.equal(bytes.toString('latin1', at, at + 3), 'ID3', `an ID3v2 tag at ${at}`);
  const major = bytes[at + 3];
  const synchsafe = (i) => (bytes[i] << 21) | (bytes[i + 1] << 14) | (bytes[i + 2] << 7) | bytes[i + 3];
  const end = at + 10 + synchsafe(at + 6);
  const frames = [];
  let i = at + 10;
  while (i + 10 <= end && bytes[i] !== 0) {
    const size = major === 4 ? synchsafe(i + 4) : bytes.readUInt32BE(i + 4);
    frames.push({ id: bytes.toString('latin1', i, i + 4), body: bytes.subarray(i + 10, i + 10 + size) });
    i += 10 + size;
  }
  return { major, frames, framesEnd: i, end };
}

// COMM bodies: encoding byte, language, then the description up to its terminator (two zero
// bytes in UTF-16, after a byte order mark).
function descriptionOf(body) {
  if (body[0] === 0 || body[0] === 3) {
    return body.subarray(4, body.indexOf(0, 4)).toString(body[0] === 0 ? 'latin1' : 'utf8');
  }
  let end = 4;
  while (end + 1 < body.length && (body[end] !== 0 || body[end + 1] !== 0)) end += 2;
  const text = body.subarray(4, end);
  return (text[0] === 0xfe ? Buffer.from(text).swap16() : text).toString('utf16le').replace(/^\ufeff/, '');
}

describe('ID3v2 comments iTunes wrote', () => {
  const name = 'id3v23-itunes-comments-mutagen.mp3';
  const original = id3v2At(fixture(name), 0);
  const described = original.frames.filter((f) => f.id === 'COMM' && descriptionOf(f.body) !== '');

  test('the comment is the one without a description, though iTunes_CDDB_1 comes first', async () => {
    assert.equal(original.major, 3);
    assert.deepEqual(original.frames.filter((f) => f.id === 'COMM').map((f) => descriptionOf(f.body)),
      ['iTunes_CDDB_1', '', 'iTunNORM', 'iTunSMPB']);
    assert.equal((await tagsmith.readTags(join(fixturesDir, name))).comment, 'The comment iTunes shows');
    assert.equal((await tagsmith.readTagsFromBuffer(fixture(name))).comment, 'The comment iTunes shows');
  });

  for (const [what, record, comment] of [
    ['a comment write', { comment: 'Mine' }, 'Mine'],
    ['a write of another field', { title: 'New title' }, 'The comment iTunes shows'],
    ['an empty record', {}, 'The comment iTunes shows'],
  ]) {
    test(`${what} keeps iTunNORM, iTunSMPB and iTunes_CDDB_1 byte for byte`, async () => {
      const path = copyOf(name);
      await tagsmith.writeTags(path, record);
      const byPath = readFileSync(path);
      assert.deepEqual(await tagsmith.writeTagsToBuffer(fixture(name), record), byPath);
      const written = id3v2At(byPath, 0);
      const comments = written.frames.filter((f) => f.id === 'COMM');
      assert.deepEqual(comments.filter((f) => descriptionOf(f.body) !== ''), described);
      assert.equal(comments.length, described.length + 1, 'one comment without a description');
      assert.equal((await tagsmith.readTags(path)).comment, comment);
    });
  }
});

describe('disc number pairs in one Vorbis comment', () => {
  const cases = [
    ['flac-disc-pair-metaflac.flac', 'metaflac', (path) => ['--export-tags-to=-', path]],
    ['vorbis-disc-pair-vorbiscomment.ogg', 'vorbiscomment', (path) => ['-l', path]],
  ];
  for (const [name, tool, args] of cases) {
    test(`DISCNUMBER=1/2 in ${name} reads as disc 1 of 2 and is saved as two fields`, async (t) => {
      const path = copyOf(name);
      assert.deepEqual((await tagsmith.readTags(path)).disc, { no: 1, of: 2 });
      assert.deepEqual((await tagsmith.readTagsFromBuffer(fixture(name))).disc, { no: 1, of: 2 });
      await tagsmith.writeTags(path, { title: 'Saved' });
      assert.deepEqual((await tagsmith.readTags(path)).disc, { no: 1, of: 2 });
      const listed = spawnSync(tool, args(path), { encoding: 'utf8' });
      if (listed.error) {
        t.skip(`${tool} is not installed`);
        return;
      }
      const fields = listed.stdout.trim().split('\n').filter((f) => /^DISC/.test(f));
      assert.deepEqual(fields, ['DISCNUMBER=1', 'DISCTOTAL=2']);
    });
  }
});

describe('MP4 covers', () => {
  test('the cover AtomicParsley wrote is what readCoverImageFromFile returns', async () => {
    assert.deepEqual(await tagsmith.readCoverImageFromFile(copyOf('m4a-atomicparsley-cover.m4a')), png);
  });

  for (const name of ['m4a-moov-last-no-tags.m4a', 'm4a-atomicparsley-cover.m4a', 'm4a-moov-last-mutagen.m4a']) {
    test(`a cover the module writes into ${name} is what the cover reads return`, async () => {
      const path = copyOf(name);
      await tagsmith.writeCoverImageToFile(path, jpeg);
      assert.deepEqual(await tagsmith.readCoverImageFromFile(path), jpeg);
      const buffer = await tagsmith.writeCoverImageToBuffer(fixture(name), jpeg);
      assert.deepEqual(await tagsmith.readCoverImageFromBuffer(buffer), jpeg);
      const record = await tagsmith.readTagsFromBuffer(buffer);
      assert.deepEqual(record.image, { data: jpeg, picType: 'CoverFront', mimeType: 'image/jpeg' });
    });
  }
});

describe('every ID3v2 tag written ends in exactly 1024 zero bytes of padding', () => {
  // Where the tag lies in the written file: at the start, or as the content of an "ID3 " chunk,
  // whose size must be the tag's.
  function tagOf(bytes) {
    const riff = bytes.toString('latin1', 0, 4);
    if (riff !== 'RIFF' && riff !== 'FORM') return id3v2At(bytes, 0);
    const chunk = bytes.indexOf('ID3 ', 12, 'latin1');
    assert.ok(chunk > 0, 'an ID3 chunk');
    const size = riff === 'RIFF' ? bytes.readUInt32LE(chunk + 4) : bytes.readUInt32BE(chunk + 4);
    const tag = id3v2At(bytes, chunk + 8);
    assert.equal(tag.end - (chunk + 8), size, 'the chunk holds the tag alone');
    return tag;
  }
  function assertPadded(bytes, label) {
    const tag = tagOf(bytes);
    assert.equal(tag.major, 4, label);
    assert.ok(tag.frames.length > 0, label);
    assert.equal(tag.end - tag.framesEnd, 1024, label);
    assert.ok(bytes.subarray(tag.framesEnd, tag.end).every((b) => b === 0), label);
  }

  const files = ['no-tags.mp3', 'id3v24-full.mp3', 'id3v23-itunes-comments-mutagen.mp3', 'id3v2-and-id3v1.mp3',
    'adts-no-tags.aac', 'adts-id3v2.aac', 'wav-no-tags.wav', 'wav-info-id3-mutagen.wav',
    'aiff-text-ffmpeg.aiff', 'aiff-text-id3-mutagen.aiff'];
  // Each save is made on what the one before it wrote: a tag that grows, then one that shrinks
  // back into the room the larger one left.
  const saves = [
    ['a long title', (path) => tagsmith.writeTags(path, { title: 'long '.repeat(300) }),
      (bytes) => tagsmith.writeTagsToBuffer(bytes, { title: 'long '.repeat(300) })],
    ['a short title', (path) => tagsmith.writeTags(path, { title: 'short' }),
      (bytes) => tagsmith.writeTagsToBuffer(bytes, { title: 'short' })],
    ['a cover', (path) => tagsmith.writeCoverImageToFile(path, png),
      (bytes) => tagsmith.writeCoverImageToBuffer(bytes, png)],
    ['a comment', (path) => tagsmith.writeTags(path, { comment: 'c' }),
      (bytes) => tagsmith.writeTagsToBuffer(bytes, { comment: 'c' })],
  ];
  for (const name of files) {
    test(name, async () => {
      const path = copyOf(name);
      let bytes = fixture(name);
      for (const [label, byPath, toBuffer] of saves) {
        await byPath(path);
        bytes = await toBuffer(bytes);
        assertPadded(readFileSync(path), `${label}, by path`);
        assertPadded(bytes, `${label}, to a Buffer`);
        assert.deepEqual(readFileSync(path), bytes, label);
      }
    });
  }
});
