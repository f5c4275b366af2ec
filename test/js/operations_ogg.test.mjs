// Ogg Vorbis, Opus and Speex files through the addon: what the encoders and mutagen wrote, saves
// that mutagen and the decoders still read, a clear, and covers.
import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { tagsmith } from './helpers/addon.mjs';
import { fixture, fixturesDir, oracleMissing, withScratch } from '../interop/oracle.mjs';

const dumpScript = `
import hashlib, json, sys
from mutagen import File
from mutagen.flac import Picture
import base64
f = File(sys.argv[1])
fields = [list(kv) for kv in (f.tags or [])]
pictures = []
for k, v in fields:
    if k.upper() == "METADATA_BLOCK_PICTURE":
        p = Picture(base64.b64decode(v))
        pictures.append({"type": p.type, "mime": p.mime, "desc": p.desc,
                         "sha256": hashlib.sha256(p.data).hexdigest()})
print(json.dumps({
  "kind": type(f).__name__,
  "vendor": f.tags.vendor if f.tags is not None else None,
  "fields": [kv for kv in fields if kv[0].upper() != "METADATA_BLOCK_PICTURE"],
  "pictures": pictures,
}))
`;

const decoders = {
  '.ogg': (path) => ['oggdec', ['-Q', '-o', '/dev/null', path]],
  '.opus': (path) => ['opusdec', ['--quiet', path, '/dev/null']],
  '.spx': (path) => ['ffmpeg', ['-nostdin', '-v', 'error', '-xerror', '-i', path, '-f', 'null', '-']],
};

function mutagenOgg(bytes, ext) {
  return withScratch((dir) => {
    const path = join(dir, `file${ext}`);
    writeFileSync(path, bytes);
    const r = spawnSync('/usr/bin/python3', ['-c', dumpScript, path], { encoding: 'utf8' });
    assert.equal(r.status, 0, r.stderr);
    const [cmd, args] = decoders[ext](path);
    const audio = spawnSync(cmd, args, { encoding: 'utf8' });
    return { ...JSON.parse(r.stdout), audioIntact: audio.status === 0 };
  });
}

const extOf = (name) => name.slice(name.lastIndexOf('.'));
const upperFields = (dump) => dump.fields.map(([k, v]) => [k.toUpperCase(), v]);
const sha = (bytes) => spawnSync('sha256sum', { input: bytes, encoding: 'utf8' }).stdout.split(' ')[0];

describe('Ogg files', { skip: oracleMissing }, () => {
  test('reads what the encoders and mutagen wrote', async () => {
    const vorbis = await tagsmith.readTagsFromBuffer(fixture('vorbis-oggenc-tags.ogg'));
    assert.equal(vorbis.title, 'Ogg Title');
    assert.equal(vorbis.album, 'Ogg Album');
    assert.equal(vorbis.genre, 'Blues');
    assert.equal(vorbis.year, 2011);
    assert.deepEqual(vorbis.track, { no: 3 });
    const opus = await tagsmith.readTagsFromBuffer(fixture('opus-opusenc-tags.opus'));
    assert.equal(opus.title, 'Opus Title');
    assert.deepEqual(opus.track, { no: 4 });
    const speex = await tagsmith.readTagsFromBuffer(fixture('speex-speexenc-tags.spx'));
    assert.equal(speex.title, 'Speex Title');
    const png = readFileSync(join(fixturesDir, 'cover-front.png'));
    const picture = await tagsmith.readTagsFromBuffer(fixture('vorbis-picture-mutagen.ogg'));
    assert.deepEqual(picture.allImages.map((i) => [i.picType, i.mimeType, i.description]),
      [['CoverFront', 'image/png', 'front']]);
    assert.deepEqual(picture.image.data, png);
    const legacy = await tagsmith.readTagsFromBuffer(fixture('vorbis-coverart-mutagen.ogg'));
    assert.deepEqual(legacy.allImages.map((i) => i.picType), ['Other']);
  });

  test('an unchanged save keeps every field, picture and the audio', async () => {
    for (const name of ['vorbis-oggenc-tags.ogg', 'vorbis-picture-mutagen.ogg',
      'opus-opusenc-tags.opus', 'speex-speexenc-tags.spx']) {
      const source = fixture(name);
      const before = mutagenOgg(source, extOf(name));
      const after = mutagenOgg(await tagsmith.writeTagsToBuffer(source, {}), extOf(name));
      assert.equal(after.audioIntact, true, name);
      assert.deepEqual(upperFields(after), upperFields(before), name);
      assert.deepEqual({ ...after, fields: null }, { ...before, fields: null }, name);
    }
  });

  test('a full record write shows in mutagen where it belongs', async () => {
    const cover = readFileSync(join(fixturesDir, 'cover-back.jpg'));
    for (const name of ['vorbis-oggenc-tags.ogg', 'opus-opusenc-tags.opus', 'speex-speexenc-tags.spx']) {
      const out = await tagsmith.writeTagsToBuffer(fixture(name), {
        title: 'New title', artists: ['Solo'], album: 'New album', year: 2004, genre: 'Rock',
        track: { no: 3, of: 12 }, disc: { no: 1, of: 2 }, albumArtists: ['AA'], comment: 'note',
        image: { data: cover, picType: 'CoverFront', mimeType: 'image/jpeg', description: 'c' },
      });
      const dump = mutagenOgg(out, extOf(name));
      assert.equal(dump.audioIntact, true, name);
      const fields = Object.fromEntries(
        ['TITLE', 'ARTISTS', 'ALBUM', 'GENRE', 'TRACKNUMBER', 'TRACKTOTAL', 'DISCNUMBER',
          'DISCTOTAL', 'ALBUMARTIST', 'COMMENT']
          .map((k) => [k, upperFields(dump).filter(([n]) => n === k).map(([, v]) => v)]));
      assert.deepEqual(fields, {
        TITLE: ['New title'], ARTISTS: ['Solo'], ALBUM: ['New album'], GENRE: ['Rock'],
        TRACKNUMBER: ['3'], TRACKTOTAL: ['12'], DISCNUMBER: ['1'], DISCTOTAL: ['2'],
        ALBUMARTIST: ['AA'], COMMENT: ['note'],
      }, name);
      assert.deepEqual(dump.pictures, [{ type: 3, mime: 'image/jpeg', desc: 'c', sha256: sha(cover) }], name);
      assert.equal((await tagsmith.readTagsFromBuffer(out)).year, 2004, name);
    }
  });

  test('a legacy COVERART is written back as METADATA_BLOCK_PICTURE', async () => {
    const out = await tagsmith.writeTagsToBuffer(fixture('vorbis-coverart-mutagen.ogg'), { title: 'x' });
    const dump = mutagenOgg(out, '.ogg');
    assert.equal(dump.fields.some(([k]) => k.toUpperCase() === 'COVERART'), false);
    assert.deepEqual(dump.pictures.map((p) => [p.type, p.sha256]),
      [[0, sha(readFileSync(join(fixturesDir, 'cover-back.jpg')))]]);
  });

  test('clearTags on a file keeps a valid comment header', async () => {
    await withScratch(async (dir) => {
      for (const name of ['vorbis-picture-mutagen.ogg', 'opus-opusenc-tags.opus', 'speex-speexenc-tags.spx']) {
        const path = join(dir, name);
        writeFileSync(path, fixture(name));
        assert.equal(await tagsmith.clearTags(path), undefined);
        assert.deepEqual(await tagsmith.readTags(path), { artists: [], albumArtists: [] });
        const dump = mutagenOgg(readFileSync(path), extOf(name));
        assert.deepEqual([dump.fields, dump.pictures, dump.audioIntact], [[], [], true], name);
      }
    });
  });

  test('a cover written to a buffer reads back', async () => {
    const png = readFileSync(join(fixturesDir, 'cover-front.png'));
    const out = await tagsmith.writeCoverImageToBuffer(fixture('opus-opusenc-tags.opus'), png);
    assert.deepEqual(await tagsmith.readCoverImageFromBuffer(out), png);
    assert.equal(mutagenOgg(out, '.opus').audioIntact, true);
  });
});

// Two logical streams muxed page by page (ffmpeg puts both first pages in front, then interleaves
// the header and audio pages): a save must keep the other stream's pages in the order the format
// requires, so that ffmpeg still opens the file and decodes both streams to the same samples.
describe('multiplexed Ogg files', { skip: oracleMissing }, () => {
  const muxed = (dir, first, second) => {
    const path = join(dir, `muxed-${first}-${second}.ogg`);
    const r = spawnSync('ffmpeg', ['-nostdin', '-v', 'error', '-y', '-i', join(fixturesDir, first),
      '-i', join(fixturesDir, second), '-map', '0:a', '-map', '1:a', '-c', 'copy', path], { encoding: 'utf8' });
    assert.equal(r.status, 0, r.stderr);
    return path;
  };
  const streamMd5s = (path) => [0, 1].map((i) => {
    const r = spawnSync('ffmpeg', ['-nostdin', '-v', 'error', '-i', path, '-map', `0:a:${i}`,
      '-f', 'md5', '-'], { encoding: 'utf8' });
    assert.equal(r.status, 0, r.stderr);
    return r.stdout.trim();
  });
  const pairs = [
    ['vorbis-oggenc-tags.ogg', 'speex-speexenc-tags.spx'],
    ['speex-speexenc-tags.spx', 'vorbis-oggenc-tags.ogg'],
    ['opus-opusenc-tags.opus', 'vorbis-picture-mutagen.ogg'],
  ];
  const jpeg = readFileSync(join(fixturesDir, 'cover-back.jpg'));
  // A comment that needs several pages more than the old one, so the later pages are renumbered.
  const big = 'x'.repeat(200000);

  test('every write, clear and cover write keeps both streams decodable', async () => {
    await withScratch(async (dir) => {
      for (const [first, second] of pairs) {
        const path = muxed(dir, first, second);
        const want = streamMd5s(path);
        const steps = [
          ['write', () => tagsmith.writeTags(path, { title: 'Muxed', comment: big })],
          ['shrinking write', () => tagsmith.writeTags(path, { comment: 'short' })],
          ['cover write', () => tagsmith.writeCoverImageToFile(path, jpeg)],
          ['clear', () => tagsmith.clearTags(path)],
        ];
        for (const [what, step] of steps) {
          assert.equal(await step(), undefined, `${first}: ${what}`);
          assert.deepEqual(streamMd5s(path), want, `${first} + ${second}: ${what}`);
        }
        assert.deepEqual(await tagsmith.readTags(path), { artists: [], albumArtists: [] });

        const source = readFileSync(muxed(dir, first, second));
        const out = await tagsmith.writeCoverImageToBuffer(
          await tagsmith.writeTagsToBuffer(source, { title: 'Muxed', comment: big }), jpeg);
        const outPath = join(dir, 'from-buffer.ogg');
        writeFileSync(outPath, out);
        assert.deepEqual(streamMd5s(outPath), want, `${first} + ${second}: buffer writes`);
        const back = await tagsmith.readTags(outPath);
        assert.deepEqual([back.title, back.comment.length], ['Muxed', big.length]);
        assert.deepEqual(back.image.data, jpeg);
      }
    });
  });
});
