// MP4 files through the addon: what ffmpeg, AtomicParsley, mutagen and kid3-cli wrote, and saves
// that ffmpeg still decodes to the same samples and that mutagen and TagLib read where the items
// belong.
import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { tagsmith } from './helpers/addon.mjs';
import { failure, fixture } from './helpers/files.mjs';
import { oracleMissing, sha256, withScratch } from '../interop/oracle.mjs';

const python = '/usr/bin/python3';

// mutagen's items (covers as format and hash) and TagLib's property map of an MP4 file.
const dumpScript = `
import hashlib, json, sys
from mutagen.mp4 import MP4, MP4FreeForm
import taglib

def plain(v):
    if isinstance(v, MP4FreeForm):
        return {"format": int(v.dataformat), "text": bytes(v).decode("utf-8", "replace")}
    if isinstance(v, tuple):
        return list(v)
    return v

f = MP4(sys.argv[1])
items = {}
for key, values in (f.tags or {}).items():
    if key == "covr":
        items[key] = [{"format": int(c.imageformat), "sha256": hashlib.sha256(c).hexdigest()}
                      for c in values]
    else:
        items[key] = [plain(v) for v in (values if isinstance(values, list) else [values])]
t = taglib.File(sys.argv[1])
print(json.dumps({"items": items, "taglib": t.tags}))
`;

// Rewrites an M4A whose moov comes first so that its chunk offsets are a co64 table and its mdat
// has a 64-bit size, the shapes of files past 4 GiB.
const widenScript = `
import struct, sys
data = bytearray(open(sys.argv[1], "rb").read())

def atoms(buf, start, end):
    out = []
    while start + 8 <= end:
        size, name = struct.unpack(">I4s", buf[start:start + 8])
        out.append((start, size, name))
        start += size
    return out

top = atoms(data, 0, len(data))
moov = next(a for a in top if a[2] == b"moov")
mdat = next(a for a in top if a[2] == b"mdat")
assert moov[0] < mdat[0]
path = [moov]
level = moov
for name in (b"trak", b"mdia", b"minf", b"stbl", b"stco"):
    level = next(a for a in atoms(data, level[0] + 8, level[0] + level[1]) if a[2] == name)
    path.append(level)
stco = path[-1]
count = struct.unpack(">I", data[stco[0] + 12:stco[0] + 16])[0]
offsets = struct.unpack(">%dI" % count, data[stco[0] + 16:stco[0] + 16 + 4 * count])
growth = 4 * count + 8
co64 = struct.pack(">I4sII", 16 + 8 * count, b"co64", 0, count) + b"".join(
    struct.pack(">Q", o + growth) for o in offsets)
for start, size, _ in path[:-1]:
    struct.pack_into(">I", data, start, size + 4 * count)
out = data[:stco[0]] + co64 + data[stco[0] + stco[1]:mdat[0]]
out += struct.pack(">I4sQ", 1, b"mdat", mdat[1] + 8) + data[mdat[0] + 8:]
open(sys.argv[2], "wb").write(out)
`;

const hasTaglib = spawnSync(python, ['-c', 'import taglib'], { stdio: 'ignore' }).status === 0;
const skip = oracleMissing || (!hasTaglib && `${python} has no taglib (apt-get install python3-taglib)`);

function onDisk(bytes, fn) {
  return withScratch((dir) => {
    const path = join(dir, 'file.m4a');
    writeFileSync(path, bytes);
    return fn(path);
  });
}

const dump = (bytes) => onDisk(bytes, (path) => {
  const r = spawnSync(python, ['-c', dumpScript, path], { encoding: 'utf8' });
  assert.equal(r.status, 0, r.stderr);
  return JSON.parse(r.stdout);
});

// The MD5 of the samples ffmpeg decodes; a decoding error fails the test.
const decodedMd5 = (bytes) => onDisk(bytes, (path) => {
  const r = spawnSync('ffmpeg', ['-nostdin', '-v', 'error', '-i', path, '-map', '0:a', '-f', 'md5', '-'],
    { encoding: 'utf8' });
  assert.equal(r.status, 0, r.stderr);
  assert.equal(r.stderr, '');
  return r.stdout.trim();
});

const fixtures = ['m4a-faststart-ffmpeg.m4a', 'm4a-moov-last-no-tags.m4a', 'm4a-moov-last-mutagen.m4a',
  'm4a-atomicparsley-cover.m4a', 'alac-kid3.m4a', 'm4b-chapters-ffmpeg.m4b', 'mp4-fragmented-ffmpeg.mp4',
  'mp4-flac-ffmpeg.mp4'];
const png = fixture('cover-front.png');
const jpeg = fixture('cover-back.jpg');

describe('MP4 files', { skip }, () => {
  test('reads what the taggers wrote', async () => {
    const read = async (name) => tagsmith.readTagsFromBuffer(fixture(name));
    assert.deepEqual(await read('m4a-faststart-ffmpeg.m4a'), {
      title: 'Lavf M4A Title', artists: ['Lavf M4A Artist'], album: 'Lavf M4A Album', year: 2013, genre: 'Jazz',
      track: { no: 3, of: 12 }, albumArtists: [], comment: 'lavf comment',
    });
    const mutagen = await read('m4a-moov-last-mutagen.m4a');
    assert.equal(mutagen.title, 'Mutagen \u00fcn\u00efc\u00f8d\u00e9 \u2603');
    assert.deepEqual(mutagen.artists, ['First Artist', 'Second Artist']);
    assert.deepEqual(mutagen.albumArtists, ['The Album Artist']);
    assert.deepEqual([mutagen.track, mutagen.disc, mutagen.year], [{ no: 5, of: 9 }, { no: 1, of: 2 }, 2004]);
    // MP4 stores no picture type or description: every picture is a front cover, the first one
    // the cover.
    assert.deepEqual(mutagen.allImages, [
      { data: png, picType: 'CoverFront', mimeType: 'image/png' },
      { data: jpeg, picType: 'CoverFront', mimeType: 'image/jpeg' },
    ]);
    assert.deepEqual(mutagen.image, mutagen.allImages[0]);
    assert.deepEqual(await tagsmith.readCoverImageFromBuffer(fixture('m4a-moov-last-mutagen.m4a')), png);
    const ap = await read('m4a-atomicparsley-cover.m4a');
    assert.deepEqual([ap.genre, ap.disc, ap.year], ['Rock', { no: 1, of: 2 }, 2008]);
    assert.equal((await read('alac-kid3.m4a')).title, 'Kid3 Title');
    assert.deepEqual(await read('m4a-moov-last-no-tags.m4a'), { artists: [], albumArtists: [] });
  });

  test('an unchanged save gives back every byte', async () => {
    for (const name of fixtures) {
      assert.deepEqual(await tagsmith.writeTagsToBuffer(fixture(name), {}), fixture(name), name);
    }
  });

  test('a full record write plays the same and shows in mutagen and TagLib where it belongs', async () => {
    for (const name of fixtures) {
      const source = fixture(name);
      const before = dump(source);
      const out = await tagsmith.writeTagsToBuffer(source, {
        title: 'New title \u2603', artists: ['Solo', 'Duo'], album: 'New album', year: 2004,
        genre: 'Rock', track: { no: 3, of: 12 }, disc: { no: 1, of: 2 }, albumArtists: ['AA'],
        comment: 'note',
      });
      assert.equal(decodedMd5(out), decodedMd5(source), name);
      const after = dump(out);
      const { items } = after;
      assert.deepEqual(items['\u00a9nam'], ['New title \u2603'], name);
      assert.deepEqual(items['\u00a9ART'], ['Solo'], name);
      assert.deepEqual(items['----:com.apple.iTunes:ARTISTS'], [{ format: 1, text: 'Solo, Duo' }], name);
      assert.deepEqual([items['\u00a9alb'], items['\u00a9day'], items['\u00a9gen'], items.aART, items['\u00a9cmt']],
        [['New album'], ['2004'], ['Rock'], ['AA'], ['note']], name);
      assert.deepEqual([items.trkn, items.disk], [[[3, 12]], [[1, 2]]], name);
      assert.equal(items.gnre, undefined, name);
      assert.deepEqual(after.taglib, {
        ...after.taglib, TITLE: ['New title \u2603'], ARTIST: ['Solo'], ALBUM: ['New album'], DATE: ['2004'],
        GENRE: ['Rock'], TRACKNUMBER: ['3/12'], DISCNUMBER: ['1/2'], ALBUMARTIST: ['AA'], COMMENT: ['note'],
      }, name);
      // What the record does not name stays as it was.
      for (const key of ['cpil', 'tmpo', '----:com.apple.iTunes:MOOD', '----:org.example:blob', 'covr']) {
        assert.deepEqual(items[key], before.items[key], `${name} ${key}`);
      }
    }
  });

  test('a clear leaves no items and the same audio', async () => {
    for (const name of fixtures) {
      const source = fixture(name);
      const out = await tagsmith.clearTagsToBuffer(source);
      assert.equal(decodedMd5(out), decodedMd5(source), name);
      assert.deepEqual(dump(out).items, {}, name);
      assert.deepEqual(await tagsmith.readTagsFromBuffer(out), { artists: [], albumArtists: [] }, name);
    }
  });

  test('bytes after the last atom are ignored by reads and stay at the end through writes and clears', async () => {
    // An ID3v1 tag, an APE tag as mutagen appends one, junk and zeros after the atoms of files
    // whose moov comes first (ffmpeg +faststart, AtomicParsley) and last (mutagen).
    const id3v1 = Buffer.alloc(128);
    id3v1.write('TAGTrailing ID3v1 title', 'latin1');
    id3v1[127] = 255;
    const apeOf = (bytes) => onDisk(bytes, (path) => {
      const r = spawnSync(python, ['-c', 'import sys\nfrom mutagen.apev2 import APEv2\nt = APEv2()\n'
        + 't["Title"] = "Trailing APE title"\nt.save(sys.argv[1])', path], { encoding: 'utf8' });
      assert.equal(r.status, 0, r.stderr);
      return readFileSync(path).subarray(bytes.length);
    });
    for (const name of ['m4a-faststart-ffmpeg.m4a', 'm4a-atomicparsley-cover.m4a', 'm4a-moov-last-mutagen.m4a']) {
      const base = fixture(name);
      const samples = decodedMd5(base);
      const ape = apeOf(base);
      assert.ok(ape.subarray(-32, -24).equals(Buffer.from('APETAGEX')), name);
      const trailers = { id3v1, ape, 'ape and id3v1': Buffer.concat([ape, id3v1]),
        junk: Buffer.from('junk!!!'), zeros: Buffer.alloc(128) };
      for (const [what, trailer] of Object.entries(trailers)) {
        const label = `${name} + ${what}`;
        const source = Buffer.concat([base, trailer]);
        const endsWithTrailer = (bytes) => assert.ok(bytes.subarray(-trailer.length).equals(trailer), label);
        assert.deepEqual(await tagsmith.readTagsFromBuffer(source), await tagsmith.readTagsFromBuffer(base), label);
        assert.deepEqual(await tagsmith.writeTagsToBuffer(source, {}), source, label);

        // Far past any padding, so moov grows and, where it comes first, the media moves.
        const title = 'Grown title '.repeat(300);
        const out = await tagsmith.writeTagsToBuffer(source, { title, comment: 'after the atoms' });
        assert.ok(out.length > source.length + 3000, label);
        endsWithTrailer(out);
        assert.equal(decodedMd5(out), samples, label);
        const { items } = dump(out);
        assert.deepEqual([items['\u00a9nam'], items['\u00a9cmt']], [[title], ['after the atoms']], label);
        assert.equal((await tagsmith.readTagsFromBuffer(out)).title, title, label);

        const cleared = await tagsmith.clearTagsToBuffer(out);
        endsWithTrailer(cleared);
        assert.equal(decodedMd5(cleared), samples, label);
        assert.deepEqual(dump(cleared).items, {}, label);
        assert.deepEqual(await tagsmith.readTagsFromBuffer(cleared), { artists: [], albumArtists: [] }, label);

        await withScratch(async (dir) => {
          const path = join(dir, 'file.m4a');
          writeFileSync(path, source);
          await tagsmith.writeTags(path, { title });
          endsWithTrailer(readFileSync(path));
          assert.equal((await tagsmith.readTags(path)).title, title, label);
          await tagsmith.writeCoverImageToFile(path, jpeg);
          assert.deepEqual((await tagsmith.readTags(path)).allImages[0].data, jpeg, label);
          endsWithTrailer(readFileSync(path));
          await tagsmith.clearTags(path);
          endsWithTrailer(readFileSync(path));
          assert.equal(decodedMd5(readFileSync(path)), samples, label);
          assert.deepEqual(dump(readFileSync(path)).items, {}, label);
        });
      }
    }
  });

  test('a cover write replaces the first covr value and it reads back as the cover', async () => {
    for (const name of fixtures) {
      const source = fixture(name);
      const before = dump(source).items.covr ?? [];
      const out = await tagsmith.writeCoverImageToBuffer(source, jpeg);
      assert.equal(decodedMd5(out), decodedMd5(source), name);
      // MP4 keeps no picture type: the first value is the cover, the ones after it stay.
      assert.deepEqual(dump(out).items.covr, [{ format: 13, sha256: sha256(jpeg) }, ...before.slice(1)], name);
      const again = await tagsmith.writeCoverImageToBuffer(out, png);
      assert.deepEqual(dump(again).items.covr, [{ format: 14, sha256: sha256(png) }, ...before.slice(1)], name);
      assert.deepEqual(await tagsmith.readCoverImageFromBuffer(out), jpeg, name);
      assert.deepEqual((await tagsmith.readTagsFromBuffer(out)).image,
        { data: jpeg, picType: 'CoverFront', mimeType: 'image/jpeg' }, name);
    }
  });

  test('a TIFF or other picture type is refused and nothing is written', async () => {
    const tiff = Buffer.from('4d4d002a0000000800000000', 'hex');
    const source = fixture('m4a-faststart-ffmpeg.m4a');
    const engineText = 'Mp4: Attempted to write an unsupported picture format';
    await assert.rejects(tagsmith.writeCoverImageToBuffer(source, tiff),
      failure(`Failed to write cover image to buffer: Failed to write audio to buffer: ${engineText}`));
    await assert.rejects(tagsmith.writeTagsToBuffer(source, {
      image: { data: Buffer.from('not an image'), picType: 'CoverFront', mimeType: 'image/x-foo' },
    }), failure(`Failed to write audio to buffer: ${engineText}`));
    await withScratch(async (dir) => {
      const path = join(dir, 'tiff.m4a');
      writeFileSync(path, source);
      await assert.rejects(tagsmith.writeCoverImageToFile(path, tiff));
      assert.deepEqual(readFileSync(path), source);
    });
  });

  test('chapters and fragments survive a write that moves the media', async () => {
    const chapters = (bytes) => onDisk(bytes, (path) => {
      const r = spawnSync('ffprobe', ['-v', 'error', '-show_chapters', '-of', 'json', path], { encoding: 'utf8' });
      assert.equal(r.status, 0, r.stderr);
      return JSON.parse(r.stdout).chapters;
    });
    const book = fixture('m4b-chapters-ffmpeg.m4b');
    const out = await tagsmith.writeTagsToBuffer(book, { title: 'A long book title '.repeat(100) });
    assert.equal(chapters(out).map((c) => c.tags.title).join(), 'Opening,Closing');
    assert.deepEqual(chapters(out), chapters(book));
    assert.equal(decodedMd5(out), decodedMd5(book));
    const fragmented = fixture('mp4-fragmented-ffmpeg.mp4');
    const grown = await tagsmith.writeTagsToBuffer(fragmented, { comment: 'c'.repeat(5000) });
    assert.ok(grown.length > fragmented.length + 5000);
    assert.equal(decodedMd5(grown), decodedMd5(fragmented));
  });

  test('a co64 table and a 64-bit mdat keep playing after a write that moves the media', async () => {
    const wide = withScratch((dir) => {
      const [from, to] = [join(dir, 'in.m4a'), join(dir, 'out.m4a')];
      writeFileSync(from, fixture('m4a-faststart-ffmpeg.m4a'));
      const r = spawnSync(python, ['-c', widenScript, from, to], { encoding: 'utf8' });
      assert.equal(r.status, 0, r.stderr);
      return readFileSync(to);
    });
    const samples = decodedMd5(fixture('m4a-faststart-ffmpeg.m4a'));
    assert.equal(decodedMd5(wide), samples);
    assert.equal((await tagsmith.readTagsFromBuffer(wide)).title, 'Lavf M4A Title');
    const grown = await tagsmith.writeTagsToBuffer(wide, { title: 'Wide '.repeat(1000) });
    assert.ok(grown.length > wide.length + 4000);
    assert.equal(decodedMd5(grown), samples);
    assert.equal(decodedMd5(await tagsmith.clearTagsToBuffer(grown)), samples);
  });

  test('writeTags and clearTags on a file move no media once there is room', async () => {
    await withScratch(async (dir) => {
      const path = join(dir, 'file.m4a');
      const source = fixture('m4a-atomicparsley-cover.m4a');
      writeFileSync(path, source);
      assert.equal(await tagsmith.writeTags(path, { title: 'On disk' }), undefined);
      const grown = readFileSync(path);
      assert.equal((await tagsmith.readTags(path)).title, 'On disk');
      assert.equal(decodedMd5(grown), decodedMd5(source));
      assert.equal(await tagsmith.writeTags(path, { title: 'A longer title on disk', comment: 'c' }), undefined);
      assert.equal(readFileSync(path).length, grown.length, 'the padding took the edit');
      assert.equal(await tagsmith.clearTags(path), undefined);
      assert.equal(readFileSync(path).length, grown.length);
      assert.deepEqual(dump(readFileSync(path)).items, {});
      assert.equal(decodedMd5(readFileSync(path)), decodedMd5(source));
    });
  });
});
