// WavPack, Musepack and Monkey's Audio files through the addon: their trailing APE tag read and
// written as mutagen sees it, clearing, covers that APE tags never hold, and the read-only
// leading ID3v2 tag.
import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import { tagsmith } from './helpers/addon.mjs';
import { comparableApe, fixture, mutagenDump, oracleMissing } from '../interop/oracle.mjs';
import { monkeysFile } from './helpers/monkeys.mjs';

const files = [
  ['WavPack', () => fixture('wavpack-ape-mutagen.wv')],
  ['Musepack', () => fixture('musepack-sv8-ape-mutagen.mpc')],
  ['Monkey\'s Audio', monkeysFile],
];

const apeValues = (dump) =>
  Object.fromEntries((dump.ape?.items ?? []).map((i) => [i.key, i.kind === 'text' ? i.value : i.kind]));

describe('APE-tagged containers', { skip: oracleMissing }, () => {
  test('reads the APE tag mutagen wrote', async () => {
    for (const name of ['wavpack-ape-mutagen.wv', 'musepack-sv8-ape-mutagen.mpc', 'musepack-id3v2-ape.mpc']) {
      assert.deepEqual(await tagsmith.readTagsFromBuffer(fixture(name)), {
        title: 'Ape Title', artists: ['First Artist', 'Second Artist'], album: 'Ape Album', year: 2019, genre: 'Jazz',
        track: { no: 3, of: 7 }, albumArtists: [],
      }, name);
    }
    assert.deepEqual(await tagsmith.readTagsFromBuffer(fixture('wavpack-no-tags.wv')), {});
  });

  test('an unchanged save keeps every APE item and the audio', async () => {
    for (const name of ['wavpack-ape-mutagen.wv', 'musepack-sv8-ape-mutagen.mpc']) {
      const source = fixture(name);
      const before = mutagenDump(source);
      const after = mutagenDump(await tagsmith.writeTagsToBuffer(source, {}));
      assert.deepEqual(comparableApe(after), comparableApe(before), name);
      assert.deepEqual(after.layout.audio, before.layout.audio, name);
    }
  });

  test('a full record is stored as APE items, and a clear removes them', async () => {
    for (const [kind, make] of files) {
      const source = make();
      const out = await tagsmith.writeTagsToBuffer(source, {
        title: 'New title', artists: ['Solo'], album: 'New album', year: 2004, genre: 'Rock',
        track: { no: 3, of: 12 }, disc: { no: 1, of: 2 }, albumArtists: ['AA'], comment: 'note',
      });
      const dump = mutagenDump(out);
      const values = apeValues(dump);
      assert.deepEqual(
        { Title: values.Title, Album: values.Album, Year: values.Year, Genre: values.Genre,
          Track: values.Track, Disc: values.Disc, 'Album Artist': values['Album Artist'],
          Comment: values.Comment, Artists: values.Artists },
        { Title: ['New title'], Album: ['New album'], Year: ['2004'], Genre: ['Rock'],
          Track: ['3/12'], Disc: ['1/2'], 'Album Artist': ['AA'], Comment: ['note'],
          Artists: ['Solo'] }, kind);
      assert.deepEqual(dump.layout.audio, mutagenDump(source).layout.audio, kind);
      const read = await tagsmith.readTagsFromBuffer(out);
      assert.equal(read.title, 'New title', kind);
      assert.deepEqual(read.track, { no: 3, of: 12 }, kind);

      const cleared = await tagsmith.clearTagsToBuffer(out);
      assert.deepEqual(await tagsmith.readTagsFromBuffer(cleared), {}, kind);
      assert.deepEqual(apeValues(mutagenDump(cleared)), {}, kind);
    }
  });

  test('a cover write succeeds but an APE tag stores no picture', async () => {
    for (const [kind, make] of files) {
      const out = await tagsmith.writeCoverImageToBuffer(make(), fixture('cover-front.png'));
      assert.equal(await tagsmith.readCoverImageFromBuffer(out), null, kind);
      const items = (mutagenDump(out).ape?.items ?? []).filter((i) => i.kind === 'binary');
      assert.deepEqual(items.map((i) => i.key).filter((k) => k !== 'Cover Art (Front)'), [], kind);
    }
  });

  test('a leading ID3v2 tag with frames makes writes fail', async () => {
    const source = fixture('musepack-id3v2-ape.mpc');
    const unsupported = 'Failed to write audio to buffer: Attempted to write a tag to a format that does not support it';
    await assert.rejects(tagsmith.writeTagsToBuffer(source, { title: 'x' }), (err) => {
      assert.equal(err.message, unsupported);
      return true;
    });
    // The same leading tag before a Monkey's Audio header.
    const tagEnd = 10 + ((source[6] << 21) | (source[7] << 14) | (source[8] << 7) | source[9]);
    const withTag = Buffer.concat([source.subarray(0, tagEnd), monkeysFile()]);
    assert.equal((await tagsmith.readTagsFromBuffer(withTag)).title, undefined);
    await assert.rejects(tagsmith.writeTagsToBuffer(withTag, { title: 'x' }), (err) => {
      assert.equal(err.message, unsupported);
      return true;
    });
  });
});
