// The interop checks every MPEG and ADTS fixture goes through: the module's reads, writes and
// clears compared with what mutagen and ffmpeg see in the same files.
import assert from 'node:assert/strict';
import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, test } from 'node:test';

import {
  blob,
  comparableApe,
  comparableFrame,
  comparableFrames,
  comparableRecord,
  decodedAudio,
  fixture,
  mutagenDump,
  oracleMissing,
  recordFromDump,
  withScratch,
} from './oracle.mjs';

const png = fixture('cover-front.png');

// Every field of the record, with a PNG cover that claims to be a JPEG (the bytes decide).
const fullRecord = {
  title: 'Written title ✓',
  artists: ['Alpha', 'Beta'],
  album: 'Written album',
  year: 1987,
  genre: 'Chamber Pop',
  track: { no: 3, of: 12 },
  albumArtists: ['X', 'Y'],
  comment: 'Written comment',
  disc: { no: 1, of: 2 },
  image: { data: png, picType: 'CoverBack', mimeType: 'image/jpeg', description: 'front cover' },
};

// The frames the full record must become in any file, as comparableFrames() shows them.
const fullRecordFrames = [
  { id: 'TIT2', key: 'TIT2', fields: { text: ['Written title ✓'] } },
  { id: 'TPE1', key: 'TPE1', fields: { text: ['Alpha'] } },
  { id: 'TXXX', key: 'TXXX:ARTISTS', fields: { desc: 'ARTISTS', text: ['Alpha, Beta'] } },
  { id: 'TALB', key: 'TALB', fields: { text: ['Written album'] } },
  { id: 'TDRC', key: 'TDRC', fields: { text: ['1987'] } },
  { id: 'TCON', key: 'TCON', fields: { text: ['Chamber Pop'] } },
  { id: 'TRCK', key: 'TRCK', fields: { text: ['3/12'] } },
  { id: 'TPE2', key: 'TPE2', fields: { text: ['X, Y'] } },
  { id: 'COMM', key: 'COMM::XXX', fields: { lang: 'XXX', desc: '', text: ['Written comment'] } },
  { id: 'TPOS', key: 'TPOS', fields: { text: ['1/2'] } },
  {
    id: 'APIC',
    key: 'APIC:front cover',
    fields: { mime: 'image/png', type: 3, desc: 'front cover', data: blob(png) },
  },
];

// Frames of the original tag that a write of the full record replaces.
const replacedIds = new Set(['TIT2', 'TPE1', 'TALB', 'TPE2', 'TDRC', 'TCON', 'TRCK', 'TPOS']);
const isReplaced = (f) =>
  replacedIds.has(f.id) ||
  (f.id === 'COMM' && f.fields.desc === '') ||
  (f.id === 'TXXX' && f.fields.desc.toUpperCase() === 'ARTISTS') ||
  (f.id === 'APIC' && f.fields.type === 3);

const sortFrames = (frames) => [...frames].sort((a, b) => (JSON.stringify(a) < JSON.stringify(b) ? -1 : 1));

// The tags the module never edits, and the audio, must come through every save untouched.
function assertOthersKept(before, after, audioBefore, result) {
  assert.deepEqual(after.id3v1, before.id3v1, 'ID3v1 trailer');
  assert.deepEqual(comparableApe(after), comparableApe(before), 'APE tag');
  assert.deepEqual(after.layout.audio, before.layout.audio, 'audio frames byte for byte');
  assert.equal(decodedAudio(result), audioBefore, 'decoded audio');
}

// A new tag that fits the room of the one it replaces fills it exactly (the audio stays where it
// was); any other carries 1024 bytes of padding.
function assertWrittenAsV24(after, before) {
  assert.deepEqual(after.id3v2.version, [2, 4, 0]);
  if (!(before?.id3v2 && after.id3v2.size === before.id3v2.size)) {
    assert.equal(after.id3v2.padding, 1024);
  }
  assert.ok(after.id3v2.padding_is_zero, 'padding is zero bytes');
  assert.deepEqual(after.id3v2.unknown_frames, []);
  const keys = after.id3v2.frames.map((f) => f.key);
  assert.deepEqual(keys, [...new Set(keys)], 'no frame written twice');
}

// Runs the path variant of an operation on a scratch copy and returns the file's new bytes.
async function onCopy(original, op) {
  return withScratch(async (dir) => {
    const path = join(dir, 'copy');
    writeFileSync(path, original);
    assert.equal(await op(path), undefined);
    return readFileSync(path);
  });
}

export function interopSuite(tagsmith, title, fixtures) {
  const untagged = fixtures.filter((name) => name.includes('no-tags'));

  describe(title, { skip: oracleMissing }, () => {
    const cache = new Map();
    const original = (name) => {
      if (!cache.has(name)) {
        const bytes = fixture(name);
        cache.set(name, { bytes, v24: mutagenDump(bytes, { v24: true }), audio: decodedAudio(bytes) });
      }
      return cache.get(name);
    };

    describe('reading gives the fields other taggers wrote', () => {
      for (const name of fixtures) {
        test(name, async () => {
          const { bytes, v24 } = original(name);
          const record = await tagsmith.readTagsFromBuffer(bytes);
          assert.deepEqual(comparableRecord(record), recordFromDump(v24));
          const cover = await tagsmith.readCoverImageFromBuffer(bytes);
          assert.deepEqual(cover && blob(cover), recordFromDump(v24).image?.data ?? null);
        });
      }
    });

    describe('an empty record rewrites the tags without losing anything', () => {
      for (const name of fixtures) {
        test(name, async () => {
          const { bytes, v24, audio } = original(name);
          const copy = Buffer.from(bytes);
          const result = await tagsmith.writeTagsToBuffer(bytes, {});
          assert.deepEqual(bytes, copy, 'the Buffer passed in is unchanged');
          const after = mutagenDump(result);
          if (v24.id3v2) {
            assertWrittenAsV24(after, v24);
            assert.deepEqual(comparableFrames(after), comparableFrames(v24));
          } else {
            assert.equal(after.id3v2, null, 'no empty ID3v2 tag is added');
          }
          assertOthersKept(v24, after, audio, result);
        });
      }
    });

    describe('a full record lands where other taggers look for it', () => {
      for (const name of fixtures) {
        test(name, async () => {
          const { bytes, v24, audio } = original(name);
          const result = await tagsmith.writeTagsToBuffer(bytes, fullRecord);
          const after = mutagenDump(result);
          assertWrittenAsV24(after, v24);
          const kept = (v24.id3v2?.frames ?? []).filter((f) => !isReplaced(f)).map(comparableFrame);
          assert.deepEqual(comparableFrames(after), sortFrames([...kept, ...fullRecordFrames]));
          for (const frame of after.id3v2.frames.filter(isReplaced)) {
            assert.equal(frame.encoding, 3, `${frame.key} is UTF-8`);
          }
          assertOthersKept(v24, after, audio, result);

          const read = await tagsmith.readTagsFromBuffer(result);
          assert.deepEqual(comparableRecord(read), recordFromDump(after));
          assert.equal(read.title, fullRecord.title);
          assert.deepEqual(read.artists, fullRecord.artists);
          assert.equal(read.year, fullRecord.year);
          assert.deepEqual(read.track, fullRecord.track);
          assert.deepEqual(read.albumArtists, fullRecord.albumArtists);
          assert.equal(read.image.picType, 'CoverFront');
          assert.equal(read.image.mimeType, 'image/png');

          const onDisk = await onCopy(bytes, (path) => tagsmith.writeTags(path, fullRecord));
          assert.deepEqual(onDisk, result, 'writing a file in place gives the same bytes');
        });
      }
    });

    describe('clearing removes the ID3v2 tag and keeps the others', () => {
      for (const name of fixtures) {
        test(name, async () => {
          const { bytes, v24, audio } = original(name);
          const result = await tagsmith.clearTagsToBuffer(bytes);
          const after = mutagenDump(result);
          assert.equal(after.id3v2, null);
          assert.notEqual(result.subarray(0, 3).toString('latin1'), 'ID3');
          assertOthersKept(v24, after, audio, result);
          assert.deepEqual(await tagsmith.readTagsFromBuffer(result), {});

          const onDisk = await onCopy(bytes, (path) => tagsmith.clearTags(path));
          assert.deepEqual(onDisk, result, 'clearing a file in place gives the same bytes');
        });
      }
    });

    describe('a title alone on an untagged file makes a tag of one frame', () => {
      for (const name of untagged) {
        test(name, async () => {
          const { bytes, v24, audio } = original(name);
          const result = await tagsmith.writeTagsToBuffer(bytes, { title: 'Only a title' });
          const after = mutagenDump(result);
          assertWrittenAsV24(after);
          assert.deepEqual(comparableFrames(after), [
            { id: 'TIT2', key: 'TIT2', fields: { text: ['Only a title'] } },
          ]);
          assertOthersKept(v24, after, audio, result);
          assert.deepEqual(await tagsmith.readTagsFromBuffer(result), {
            title: 'Only a title',
            artists: [],
            albumArtists: [],
          });
        });
      }
    });
  });
}
