// Where `artists` comes from in files other taggers wrote: the multi-artist field when there is
// one, else the single-artist field, one element per value and never split at commas.
import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { tagsmith } from './helpers/addon.mjs';
import { fixture as load, fixturesDir as fixtures } from './helpers/files.mjs';

describe('artists of files written by other taggers', () => {
  test('each fixture reads with the artists its tagger stored in the primary tag', async () => {
    const cases = [
      // mutagen, a single TPE1
      ['id3v24-vbr-xing.mp3', ['Small Artist']],
      ['id3v24-layer2.mp2', ['Small Artist']],
      ['adts-id3v2.aac', ['Small Artist']],
      // mutagen, TPE1 and TXXX ARTISTS with two values each: the ARTISTS list wins
      ['id3v24-full.mp3', ['First Artist', 'Second Artist']],
      // mutagen's ID3v2.3 joins the values of one frame with '/', which stays one name
      ['id3v23-mutagen.mp3', ['First Artist/Second Artist']],
      ['id3v24-ffmpeg.mp3', ['Lavf Artist']],
      ['id3v23-eyed3.mp3', ['eyeD3 Artist']],
      ['id3v24-eyed3.mp3', ['eyeD3 Artist']],
      ['wav-info-id3-mutagen.wav', ['Chunk Artist']],
      ['aiff-text-id3-mutagen.aiff', ['Chunk Artist']],
      // metaflac, two ARTIST fields; the leading ID3v2 TPE1 of flac-id3v2.flac is not read
      ['flac-metaflac-tags.flac', ['First Artist', 'Second Artist']],
      ['flac-id3v2.flac', ['First Artist', 'Second Artist']],
      ['vorbis-oggenc-tags.ogg', ['Ogg Artist']],
      ['opus-opusenc-tags.opus', ['Opus Artist']],
      // speexenc stores its --author as "author", which is no artist field
      ['speex-speexenc-tags.spx', []],
      // mutagen, an APE "Artist" item with two values
      ['wavpack-ape-mutagen.wv', ['First Artist', 'Second Artist']],
      ['musepack-sv8-ape-mutagen.mpc', ['First Artist', 'Second Artist']],
    ];
    for (const [name, artists] of cases) {
      assert.deepEqual((await tagsmith.readTags(join(fixtures, name))).artists, artists, name);
    }
  });

  test('an artist stored only in a secondary tag is not read', async () => {
    for (const name of ['id3v1-only.mp3', 'ape-only.mp3', 'wav-info-ffmpeg.wav', 'aiff-text-ffmpeg.aiff']) {
      assert.deepEqual(await tagsmith.readTags(join(fixtures, name)), {}, name);
    }
  });

  test('written artists read back unchanged on every container', async () => {
    const containers = [
      'no-tags.mp3', 'adts-no-tags.aac', 'flac-metaflac-tags.flac', 'vorbis-oggenc-tags.ogg',
      'opus-opusenc-tags.opus', 'speex-speexenc-tags.spx', 'wav-no-tags.wav', 'aiff-text-ffmpeg.aiff',
      'musepack-sv8-ape-mutagen.mpc', 'wavpack-no-tags.wv',
    ];
    for (const name of containers) {
      for (const artists of [['Solo'], ['A', 'B', 'C']]) {
        const written = await tagsmith.writeTagsToBuffer(load(name), { artists });
        assert.deepEqual((await tagsmith.readTagsFromBuffer(written)).artists, artists, name);
        // An empty list keeps what was written.
        const kept = await tagsmith.writeTagsToBuffer(written, { artists: [] });
        assert.deepEqual((await tagsmith.readTagsFromBuffer(kept)).artists, artists, name);
      }
    }
  });
});
