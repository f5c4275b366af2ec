// FLAC files through the addon: reading what flac/metaflac wrote, saves that mutagen reads as
// they should be, the picture blocks, and the read-only leading ID3v2 tag.
import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { tagsmith } from './helpers/addon.mjs';
import { failure, fixture } from './helpers/files.mjs';
import { oracleMissing, withScratch } from '../interop/oracle.mjs';

// What mutagen sees of a FLAC file: vendor, fields in order, pictures, and whether the reference
// decoder still finds the audio intact (its MD5 check).
const dumpScript = `
import hashlib, json, sys
from mutagen.flac import FLAC
f = FLAC(sys.argv[1])
print(json.dumps({
  "vendor": f.tags.vendor if f.tags is not None else None,
  "fields": [list(kv) for kv in (f.tags or [])],
  "pictures": [{"type": p.type, "mime": p.mime, "desc": p.desc, "width": p.width,
                "height": p.height, "depth": p.depth, "colors": p.colors,
                "sha256": hashlib.sha256(p.data).hexdigest()} for p in f.pictures],
  "blocks": [type(b).__name__ for b in f.metadata_blocks],
}))
`;

function mutagenFlac(bytes) {
  return withScratch((dir) => {
    const path = join(dir, 'file.flac');
    writeFileSync(path, bytes);
    const r = spawnSync('/usr/bin/python3', ['-c', dumpScript, path], { encoding: 'utf8' });
    assert.equal(r.status, 0, r.stderr);
    const audio = spawnSync('flac', ['--silent', '--test', path], { encoding: 'utf8' });
    return { ...JSON.parse(r.stdout), audioIntact: audio.status === 0 };
  });
}

const copyOf = (dir, name) => {
  const path = join(dir, name);
  writeFileSync(path, fixture(name));
  return path;
};

const unsupported = 'Attempted to write a tag to a format that does not support it';

describe('FLAC files', { skip: oracleMissing }, () => {
  test('reads the fields and picture blocks metaflac wrote', async () => {
    const tags = await tagsmith.readTagsFromBuffer(fixture('flac-metaflac-tags.flac'));
    assert.equal(tags.title, 'M\u00e9taflac title \u2603');
    assert.equal(tags.album, 'Flac Album');
    assert.equal(tags.year, 2004);
    assert.equal(tags.genre, 'Jazz');
    assert.equal(tags.comment, 'lower-case name');
    assert.deepEqual(tags.track, { no: 5, of: 9 });
    assert.deepEqual(tags.disc, { no: 1, of: 2 });
    assert.deepEqual(tags.allImages.map((i) => [i.picType, i.mimeType, i.description, i.data.length]),
      [['CoverFront', 'image/png', 'front', 189], ['CoverBack', 'image/jpeg', 'back', 375]]);
    assert.deepEqual(tags.image.data, fixture('cover-front.png'));
    assert.deepEqual(await tagsmith.readTagsFromBuffer(fixture('flac-vendor-only.flac')),
      { artists: [], albumArtists: [] });
  });

  test('an unchanged save keeps every field, picture and the audio', async () => {
    for (const name of ['flac-metaflac-tags.flac', 'flac-vendor-only.flac', 'flac-no-padding.flac']) {
      const source = fixture(name);
      const out = await tagsmith.writeTagsToBuffer(source, {});
      const before = mutagenFlac(source);
      const after = mutagenFlac(out);
      assert.equal(after.audioIntact, true, name);
      assert.equal(out.length, source.length, name);
      // Only the names change where the module writes its own ("5/9" is two fields).
      const canonical = (dump) => dump.fields.flatMap(([k, v]) => {
        const key = { TOTALDISCS: 'DISCTOTAL' }[k.toUpperCase()] ?? k.toUpperCase();
        if (key === 'TRACKNUMBER' && v.includes('/')) {
          const [no, of] = v.split('/');
          return [['TRACKNUMBER', no], ['TRACKTOTAL', of]];
        }
        return [[key, v]];
      });
      assert.deepEqual(canonical(after), canonical(before), name);
      assert.deepEqual({ ...after, fields: null }, { ...before, fields: null }, name);
    }
  });

  test('a full record write shows in mutagen where it belongs', async () => {
    const cover = fixture('cover-back.jpg');
    const out = await tagsmith.writeTagsToBuffer(fixture('flac-no-padding.flac'), {
      title: 'New title', artists: ['Solo'], album: 'New album', year: 2004, genre: 'Rock',
      track: { no: 3, of: 12 }, disc: { no: 1, of: 2 }, albumArtists: ['AA'], comment: 'note',
      image: { data: cover, picType: 'CoverFront', mimeType: 'image/jpeg', description: 'c' },
    });
    const dump = mutagenFlac(out);
    assert.equal(dump.audioIntact, true);
    assert.equal(dump.vendor, 'reference libFLAC 1.4.2 20221022');
    const fields = Object.fromEntries(
      ['TITLE', 'ARTISTS', 'ALBUM', 'YEAR', 'DATE', 'GENRE', 'TRACKNUMBER', 'TRACKTOTAL',
        'DISCNUMBER', 'DISCTOTAL', 'ALBUMARTIST', 'COMMENT']
        .map((k) => [k, dump.fields.filter(([n]) => n === k).map(([, v]) => v)]));
    assert.deepEqual(fields, {
      TITLE: ['New title'], ARTISTS: ['Solo'], ALBUM: ['New album'], YEAR: ['2004'],
      DATE: ['2004'], GENRE: ['Rock'], TRACKNUMBER: ['3'], TRACKTOTAL: ['12'], DISCNUMBER: ['1'],
      DISCTOTAL: ['2'], ALBUMARTIST: ['AA'], COMMENT: ['note'],
    });
    assert.equal(dump.fields.some(([n]) => n.toUpperCase() === 'METADATA_BLOCK_PICTURE'), false);
    assert.equal(dump.pictures.length, 1);
    assert.deepEqual({ ...dump.pictures[0], sha256: undefined },
      { type: 3, mime: 'image/jpeg', desc: 'c', width: 16, height: 16, depth: 24, colors: 0, sha256: undefined });
    assert.deepEqual(dump.blocks, ['StreamInfo', 'SeekTable', 'VCFLACDict', 'Picture', 'Padding']);
    const back = await tagsmith.readTagsFromBuffer(out);
    assert.equal(back.year, 2004);
    assert.deepEqual(back.track, { no: 3, of: 12 });
    assert.deepEqual(back.image.data, cover);
  });

  test('writeTags in place, then clearTags, on a file', async () => {
    await withScratch(async (dir) => {
      const path = copyOf(dir, 'flac-metaflac-tags.flac');
      const size = readFileSync(path).length;
      assert.equal(await tagsmith.writeTags(path, { title: 'On disk' }), undefined);
      assert.equal((await tagsmith.readTags(path)).title, 'On disk');
      assert.equal(readFileSync(path).length, size, 'the padding took the edit');

      assert.equal(await tagsmith.clearTags(path), undefined);
      assert.deepEqual(await tagsmith.readTags(path), { artists: [], albumArtists: [] });
      const dump = mutagenFlac(readFileSync(path));
      assert.deepEqual([dump.vendor, dump.fields, dump.pictures], ['', [], []]);
      assert.equal(dump.audioIntact, true);
    });
  });

  test('a cover written to a buffer reads back', async () => {
    const png = fixture('cover-front.png');
    const out = await tagsmith.writeCoverImageToBuffer(fixture('flac-vendor-only.flac'), png);
    assert.deepEqual(await tagsmith.readCoverImageFromBuffer(out), png);
    const [picture] = mutagenFlac(out).pictures;
    assert.deepEqual([picture.type, picture.mime, picture.width, picture.height], [3, 'image/png', 16, 16]);
  });

  test('a leading ID3v2 tag is read past but never written', async () => {
    const source = fixture('flac-id3v2.flac');
    assert.equal((await tagsmith.readTagsFromBuffer(source)).title, 'M\u00e9taflac title \u2603');
    await assert.rejects(tagsmith.writeTagsToBuffer(source, { title: 'x' }),
      failure(`Failed to write audio to buffer: ${unsupported}`));
    await assert.rejects(tagsmith.clearTagsToBuffer(source),
      failure(`Failed to write audio file: ${unsupported}`));
    await assert.rejects(tagsmith.writeCoverImageToBuffer(source, fixture('cover-front.png')),
      failure(`Failed to write cover image to buffer: Failed to write audio to buffer: ${unsupported}`));
    await withScratch(async (dir) => {
      const path = copyOf(dir, 'flac-id3v2.flac');
      await assert.rejects(tagsmith.writeTags(path, { title: 'x' }),
        failure(`Failed to write audio to buffer: ${unsupported}`));
      await assert.rejects(tagsmith.clearTags(path), failure(`Failed to write audio file: ${unsupported}`));
      assert.deepEqual(readFileSync(path), source);
    });
  });
});
