// Records of any size settle: tags with huge lists read back whole up to the limits of a record,
// and are refused beyond them, both when read and when a save would write them.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { readFileSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { join } from 'node:path';
import { describe, it } from 'node:test';

import { tagsmith, testAddonPath } from './helpers/addon.mjs';
import { fixture, fixturesDir as fixtures, scratchDirectory } from './helpers/files.mjs';

const probe = createRequire(import.meta.url)(testAddonPath);
const here = import.meta.dirname ?? new URL('.', import.meta.url).pathname;
const audio = fixture('no-tags.mp3');
const flac = fixture('flac-no-padding.flac');
const dir = scratchDirectory('large');

const kMaxNames = 200000;
const kMaxPictures = 50000;

function synchsafe(n) {
  return Buffer.from([(n >> 21) & 0x7f, (n >> 14) & 0x7f, (n >> 7) & 0x7f, n & 0x7f]);
}

function frame(id, body) {
  return Buffer.concat([Buffer.from(id, 'latin1'), synchsafe(body.length), Buffer.alloc(2), body]);
}

// An MP3 whose ID3v2.4 tag holds the frames, as another tagger would have written it.
function mp3With(frames) {
  const body = Buffer.concat(frames);
  const header = Buffer.concat([Buffer.from('ID3\x04\x00\x00', 'latin1'), synchsafe(body.length)]);
  return Buffer.concat([header, body, audio]);
}

const artistsFrame = (names) =>
  frame('TXXX', Buffer.concat([Buffer.from([3]), Buffer.from('ARTISTS\0'), Buffer.from(names.join(','))]));
const pictureFrame = (i) =>
  frame('APIC', Buffer.concat([Buffer.from('\0image/png\0\x03', 'latin1'), Buffer.from(`p${i}\0`), Buffer.from([0x89, i & 0xff])]));

const names = (count, prefix = 'artist ') => Array.from({ length: count }, (_, i) => prefix + i);
const pictures = (count) => Array.from({ length: count }, (_, i) => pictureFrame(i));

describe('records with huge lists', () => {
  const readable = [
    { name: 'the 125,000-artist MP3', frames: [artistsFrame(names(125000))], check: (r) => {
      assert.equal(r.artists.length, 125000);
      assert.equal(r.artists[124999], 'artist 124999');
    } },
    { name: 'the 30,000-picture MP3', frames: pictures(30000), check: (r) => {
      assert.equal(r.allImages.length, 30000);
      assert.equal(r.allImages[29999].description, 'p29999');
      assert.deepEqual([...r.allImages[29999].data], [0x89, 29999 & 0xff]);
      assert.equal(r.image.description, 'p0');
    } },
    { name: 'a tag at both limits', frames: [artistsFrame(names(kMaxNames)), ...pictures(kMaxPictures)], check: (r) => {
      assert.equal(r.artists.length, kMaxNames);
      assert.equal(r.allImages.length, kMaxPictures);
    } },
  ];
  for (const { name, frames, check } of readable) {
    it(`reads ${name} whole, from a Buffer and by path`, async () => {
      const file = mp3With(frames);
      check(await tagsmith.readTagsFromBuffer(file));
      const path = join(dir, 'readable.mp3');
      writeFileSync(path, file);
      check(await tagsmith.readTags(path));
    });
  }

  const refused = [
    { name: 'more artists than a record holds', frames: [artistsFrame(names(kMaxNames + 1))], message: `${kMaxNames + 1} artists are more than a tag record holds (${kMaxNames})` },
    { name: 'more pictures than a record holds', frames: pictures(kMaxPictures + 1), message: `${kMaxPictures + 1} pictures are more than a tag record holds (${kMaxPictures})` },
  ];
  for (const { name, frames, message } of refused) {
    it(`refuses to read a tag with ${name}, and to save it again`, async () => {
      const file = mp3With(frames);
      const path = join(dir, 'refused.mp3');
      writeFileSync(path, file);
      for (const call of [() => tagsmith.readTagsFromBuffer(file), () => tagsmith.readTags(path)]) {
        await assert.rejects(call(), { code: 'GenericFailure', message: `Failed to read audio file: ${message}` });
      }
      await assert.rejects(tagsmith.writeTags(path, { title: 'x' }), { code: 'GenericFailure', message: `Failed to write audio to buffer: ${message}` });
      assert.ok(readFileSync(path).equals(file), 'the refused save left the file as it was');
    });
  }

  it('the show command prints every file, a huge tag among them', () => {
    const bomb = join(dir, 'bomb.mp3');
    writeFileSync(bomb, mp3With([artistsFrame(names(125000))]));
    const good = join(fixtures, 'id3v24-full.mp3');
    const { status, stdout, stderr } = spawnSync(process.execPath, [join(here, '..', '..', 'bin', 'tagsmith.mjs'), 'show', '--json', bomb, good], { encoding: 'utf8', maxBuffer: 64 << 20 });
    assert.equal(status, 0, stderr);
    const lines = stdout.trim().split('\n').map((line) => JSON.parse(line));
    assert.equal(lines.length, 2);
    // The frame holds one text of 125,000 comma-separated names.
    assert.equal(lines[0].fields.ARTISTS.join(',').split(',').length, 125000);
    assert.deepEqual(lines[1].fields.ARTISTS, ['First Artist', 'Second Artist']);
  });
});

describe('saves that a read could not return', () => {
  const cases = [
    { name: 'artists', tags: { artists: names(kMaxNames + 1) }, message: `${kMaxNames + 1} artists` },
    { name: 'album artists', tags: { albumArtists: names(kMaxNames + 1) }, message: `${kMaxNames + 1} album artists` },
    // A read splits the stored list at commas.
    { name: 'artists whose names hold commas', tags: { artists: names(kMaxNames / 2 + 1, 'a, b') }, message: `${kMaxNames + 2} artists` },
    { name: 'pictures', tags: { allImages: Array.from({ length: kMaxPictures + 1 }, () => ({ data: Buffer.from([1]), picType: 'Other' })) }, message: `${kMaxPictures + 1} pictures` },
  ];
  for (const { name, tags, message } of cases) {
    it(`refuses a record with too many ${name}`, async () => {
      for (const source of [audio, flac]) {
        await assert.rejects(tagsmith.writeTagsToBuffer(source, tags), {
          code: 'GenericFailure',
          message: `Failed to write audio to buffer: ${message} are more than a tag record holds (${message.includes('pictures') ? kMaxPictures : kMaxNames})`,
        });
      }
    });
  }

  it('writes a record at the limits and reads it back whole', async () => {
    const tags = { artists: names(kMaxNames), albumArtists: names(kMaxNames, 'album '), allImages: Array.from({ length: 1000 }, (_, i) => ({ data: Buffer.from([i & 0xff]), picType: 'Other', description: `d${i}` })) };
    for (const source of [audio, flac]) {
      const record = await tagsmith.readTagsFromBuffer(await tagsmith.writeTagsToBuffer(source, tags));
      assert.deepEqual(record.artists, tags.artists);
      assert.deepEqual(record.albumArtists, tags.albumArtists);
      assert.equal(record.allImages.length, 1000);
    }
  });
});

describe('results that cannot be converted', () => {
  // An indexed setter on Array.prototype runs when the builder fills a list; what it throws is
  // pending when the conversion fails.
  for (const [count, index] of [[60, 50], [1600, 1500]]) {
    it(`reject with the exception the conversion raised (${count} names)`, async () => {
      Object.defineProperty(Array.prototype, String(index), { set() { throw new Error('no lists here'); }, configurable: true });
      try {
        await assert.rejects(probe.echoTags({ artists: names(count) }), { message: 'no lists here' });
      } finally {
        delete Array.prototype[index];
      }
      assert.deepEqual((await probe.echoTags({ artists: names(count) })).artists.length, count);
    });
  }
});
