// The ten operations end to end through the addon: records read from real and byte-built files,
// writes as patches, clears, cover pictures, and every message these operations produce.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import {
  chmodSync, existsSync, lstatSync, readdirSync, readFileSync, statSync, symlinkSync,
} from 'node:fs';
import { dirname, join } from 'node:path';

import { addonPath, tagsmith } from './helpers/addon.mjs';
import {
  copyOf, failure, failureOf, fileWith, fixture as load, fixturesDir as fixtures, freshDirectory,
} from './helpers/files.mjs';

const frontPng = load('cover-front.png');
const backJpeg = load('cover-back.jpg');
const audioOnly = load('no-tags.mp3');

// The C library's texts for the errors these tests provoke (the module runs on Linux).
const osError = {
  ENOENT: 'No such file or directory (os error 2)',
  EACCES: 'Permission denied (os error 13)',
  EISDIR: 'Is a directory (os error 21)',
  EFBIG: 'File too large (os error 27)',
};

// Runs a buffer operation and checks that it left every Buffer it was given as it was.
async function untouched(operation, ...buffers) {
  const before = buffers.map((b) => Buffer.from(b));
  try {
    return await operation(...buffers);
  } finally {
    buffers.forEach((b, i) => assert.deepEqual(b, before[i], 'a Buffer argument was changed'));
  }
}
const readBuffer = (bytes) => untouched(tagsmith.readTagsFromBuffer, bytes);
const writeBuffer = (bytes, tags) => untouched((b) => tagsmith.writeTagsToBuffer(b, tags), bytes);

// A small ID3v2.4 builder: every text frame in UTF-8, values separated by NUL.
const synchsafe = (n) => Buffer.from([(n >> 21) & 0x7f, (n >> 14) & 0x7f, (n >> 7) & 0x7f, n & 0x7f]);
const utf8 = (s) => Buffer.from(s, 'utf8');
const frame = (id, body) => Buffer.concat([Buffer.from(id, 'latin1'), synchsafe(body.length), Buffer.from([0, 0]), body]);
const text = (id, ...values) => frame(id, Buffer.concat([Buffer.from([3]), utf8(values.join('\0'))]));
const txxx = (description, ...values) =>
  frame('TXXX', Buffer.concat([Buffer.from([3]), utf8(description), Buffer.from([0]), utf8(values.join('\0'))]));
const apic = (code, data, { mime = 'image/png', description = '' } = {}) =>
  frame('APIC', Buffer.concat([Buffer.from([3]), Buffer.from(mime, 'latin1'), Buffer.from([0, code]),
    utf8(description), Buffer.from([0]), data]));
function mp3With(...frames) {
  const body = Buffer.concat(frames);
  return Buffer.concat([Buffer.from('ID3'), Buffer.from([4, 0, 0]), synchsafe(body.length), body, audioOnly]);
}
const picture = (code, byte, description) => apic(code, Buffer.from([0xaa, byte]), { mime: 'image/x-test', description });

// The frames of the leading ID3v2.4 tag, in file order.
function framesOf(bytes) {
  assert.equal(bytes.toString('latin1', 0, 3), 'ID3');
  const size = (at) => (bytes[at] << 21) | (bytes[at + 1] << 14) | (bytes[at + 2] << 7) | bytes[at + 3];
  const end = 10 + size(6);
  const frames = [];
  for (let pos = 10; pos + 10 <= end && bytes[pos] !== 0; pos += 10 + size(pos + 4)) {
    frames.push({ id: bytes.toString('latin1', pos, pos + 4), body: bytes.subarray(pos + 10, pos + 10 + size(pos + 4)) });
  }
  return frames;
}
const frameIds = (bytes) => framesOf(bytes).map((f) => f.id);
// The picture-type byte of every APIC frame: it follows the encoding byte and the MIME text.
const storedPictureCodes = (bytes) =>
  framesOf(bytes).filter((f) => f.id === 'APIC').map((f) => f.body[f.body.indexOf(0, 1) + 1]);

// The frame set of README.md's "small frame set".
const smallSet = (title) => ({
  title, artists: ['Small Artist'], album: 'Small Album', year: 1999, genre: 'Rock', track: { no: 7 },
  albumArtists: [], comment: 'short',
});
const asImage = (data, picType, mimeType, description) => ({
  data, picType, ...(mimeType !== undefined && { mimeType }), ...(description !== undefined && { description }),
});

describe('reading', () => {
  test('records of real files come from their primary tag only', async () => {
    const cases = [
      ['no-tags.mp3', {}],
      ['id3v1-only.mp3', {}],
      ['ape-only.mp3', {}],
      ['id3v2-and-id3v1.mp3', smallSet('Both title')],
      ['id3v2-and-ape.mp3', smallSet('With APE title')],
      ['id3v2-ape-id3v1.mp3', smallSet('Three tags title')],
      ['adts-id3v2-id3v1.aac', smallSet('AAC both title')],
    ];
    for (const [name, expected] of cases) {
      assert.deepEqual(await tagsmith.readTags(join(fixtures, name)), expected, name);
    }
  });

  test('a full ID3v2.4 tag and an eyeD3 tag read with lists, positions and pictures', async () => {
    const full = await tagsmith.readTags(join(fixtures, 'id3v24-full.mp3'));
    assert.equal(full.title, 'Ünïcødé title ☃');
    assert.deepEqual(full.artists, ['First Artist', 'Second Artist']);
    assert.deepEqual(full.albumArtists, ['The Album Artist']);
    assert.equal(full.year, 2004);
    assert.deepEqual(full.track, { no: 3, of: 12 });
    assert.deepEqual(full.disc, { no: 1, of: 2 });
    assert.deepEqual(full.allImages, [
      asImage(frontPng, 'CoverFront', 'image/png', 'front'),
      asImage(backJpeg, 'CoverBack', 'image/jpeg', 'back'),
    ]);
    assert.deepEqual(full.image, full.allImages[0]);
    assert.notEqual(full.image.data, full.allImages[0].data, 'image and allImages share a Buffer');

    const eyed3 = await tagsmith.readTags(join(fixtures, 'id3v23-eyed3.mp3'));
    assert.deepEqual([eyed3.track, eyed3.disc, eyed3.year], [{ no: 2, of: 8 }, { no: 1, of: 1 }, 2007]);
    assert.deepEqual(eyed3.albumArtists, ['eyeD3 Album Artist']);
    assert.deepEqual(eyed3.image.data, frontPng);
  });

  test('a path and its bytes give the same record, and the Buffer is left alone', async () => {
    const names = readdirSync(fixtures).filter((n) => /\.(mp3|mp2|aac)$/.test(n));
    assert.ok(names.length > 5);
    for (const name of names) {
      assert.deepEqual(await readBuffer(load(name)), await tagsmith.readTags(join(fixtures, name)), name);
    }
  });

  test('lists split at commas and trim Unicode white space; Artist stands in, unsplit, without Artists', async () => {
    const cases = [
      [[txxx('ARTISTS', 'A, B ,C')], ['A', 'B', 'C']],
      [[txxx('ARTISTS', 'A;B')], ['A;B']],
      [[txxx('ARTISTS', 'A,,B')], ['A', '', 'B']],
      [[txxx('ARTISTS', 'A', 'B, C')], ['A', 'B', 'C']],
      [[txxx('ARTISTS', '\u00a0A\u3000, B\u2003')], ['A', 'B']],
      [[text('TPE1', ' Crosby, Stills, Nash & Young ')], ['Crosby, Stills, Nash & Young']],
      [[text('TPE1', 'A', 'B\u3000')], ['A', 'B']],
      [[text('TPE1', 'Solo'), txxx('ARTISTS', 'X, Y')], ['X', 'Y']],
      [[text('TIT2', 'No artist')], []],
    ];
    for (const [frames, expected] of cases) {
      assert.deepEqual((await readBuffer(mp3With(...frames))).artists, expected, JSON.stringify(expected));
    }
    assert.deepEqual((await readBuffer(mp3With(text('TPE2', 'X, Y')))).albumArtists, ['X', 'Y']);
  });

  test('year and positions', async () => {
    const cases = [
      [[text('TDRC', '2019-05-04')], { year: 2019 }],
      [[text('TDRC', '2001-01-01T10:00:00')], { year: 2001 }],
      [[text('TDRC', '\u3000 0999 remaster')], { year: 999 }],
      [[text('TDRC', '19')], {}],
      [[text('TDRC', '\uff12\uff10\uff12\uff10')], {}],
      [[text('TRCK', '3/12'), text('TPOS', '1/2')], { track: { no: 3, of: 12 }, disc: { no: 1, of: 2 } }],
      [[text('TRCK', '07')], { track: { no: 7 } }],
      [[text('TRCK', '0')], { track: { no: 0 } }],
      [[text('TRCK', 'x/12')], { track: { of: 12 } }],
      [[text('TRCK', '4294967296')], {}],
    ];
    for (const [frames, expected] of cases) {
      assert.deepEqual(await readBuffer(mp3With(...frames)), { artists: [], albumArtists: [], ...expected },
        JSON.stringify(expected));
    }
  });

  test('a tag without items or pictures gives just the two empty lists', async () => {
    assert.deepEqual(await readBuffer(mp3With(Buffer.alloc(16))), { artists: [], albumArtists: [] });
  });

  test('pictures: front covers first in tag order, the first of them as image', async () => {
    const record = await readBuffer(mp3With(picture(4, 1, 'B'), picture(3, 2, 'F1'), picture(3, 3, 'F2')));
    assert.deepEqual(record.allImages.map((i) => i.description), ['F1', 'F2', 'B']);
    assert.deepEqual(record.image, record.allImages[0]);

    const media = await readBuffer(mp3With(picture(6, 1, 'M')));
    assert.deepEqual(media.allImages.map((i) => i.picType), ['Media']);
    assert.equal('image' in media, false);

    const other = await readBuffer(mp3With(picture(21, 1, 'unnamed'), picture(0, 2, 'zero')));
    assert.deepEqual(other.allImages.map((i) => i.picType), ['Other', 'Other']);
    assert.deepEqual(other.allImages.map((i) => i.mimeType), ['image/x-test', 'image/x-test']);
    assert.equal('allImages' in (await readBuffer(mp3With(text('TIT2', 'none')))), false);
  });
});

describe('writing', () => {
  test('a write is a patch: absent fields keep what is stored', async () => {
    const source = load('id3v24-full.mp3');
    const before = await readBuffer(source);
    const after = await readBuffer(await writeBuffer(source, { album: 'Patched', track: { of: 20 } }));
    assert.deepEqual(after, { ...before, album: 'Patched', track: { no: 3, of: 20 } });
    const unchanged = await readBuffer(await writeBuffer(source, { artists: [], albumArtists: [] }));
    assert.deepEqual(unchanged, before);
  });

  test('new items are appended in field order after the kept ones', async () => {
    const source = mp3With(text('TIT2', 'a'), text('TALB', 'b'), text('TCON', 'c'));
    assert.deepEqual(frameIds(await writeBuffer(source, { title: 'new' })), ['TALB', 'TCON', 'TIT2']);
    const all = await writeBuffer(audioOnly, {
      comment: 'c', disc: { no: 1 }, albumArtists: ['X'], track: { no: 2 }, genre: 'g', year: 2024,
      album: 'al', artists: ['A', 'B'], title: 't',
    });
    assert.deepEqual(frameIds(all), ['TIT2', 'TPE1', 'TXXX', 'TALB', 'TDRC', 'TCON', 'TRCK', 'TPOS', 'TPE2', 'COMM']);
    assert.deepEqual(await readBuffer(all), {
      title: 't', artists: ['A', 'B'], album: 'al', year: 2024, genre: 'g', track: { no: 2 },
      albumArtists: ['X'], comment: 'c', disc: { no: 1 },
    });
  });

  test('joined lists split again on reading, elements with commas included', async () => {
    const record = await readBuffer(await writeBuffer(audioOnly, { artists: ['A, B', 'C'], albumArtists: ['X', 'Y'] }));
    assert.deepEqual([record.artists, record.albumArtists], [['A', 'B', 'C'], ['X', 'Y']]);
  });

  test('an untagged file gains a tag; an ID3v1 trailer stays behind it', async () => {
    const written = await writeBuffer(audioOnly, { title: 'Only title' });
    assert.deepEqual(await readBuffer(written), { title: 'Only title', artists: [], albumArtists: [] });
    const v1 = load('id3v1-only.mp3');
    const withV1 = await writeBuffer(v1, { title: 'Added' });
    assert.equal(withV1.toString('latin1', 0, 3), 'ID3');
    assert.deepEqual(withV1.subarray(-128), v1.subarray(-128));
  });

  test('an empty record still saves the tag again in the written form', async () => {
    const source = load('id3v23-mutagen.mp3');
    const written = await writeBuffer(source, {});
    assert.notEqual(written, source);
    assert.deepEqual([...written.subarray(0, 5)], [0x49, 0x44, 0x33, 4, 0]);
    const [before, after] = [await readBuffer(source), await readBuffer(written)];
    assert.deepEqual(after, before);
  });

  test('writeTags changes the file in place and resolves with undefined', async () => {
    const path = copyOf('id3v2-and-id3v1.mp3');
    assert.equal(await tagsmith.writeTags(path, { title: 'On disk', year: 2010 }), undefined);
    assert.deepEqual(await tagsmith.readTags(path), { ...smallSet('On disk'), year: 2010 });
  });

  test('pictures: allImages replaces all (front covers first), image replaces the front covers', async () => {
    const source = mp3With(picture(3, 1, 'A'), picture(4, 2, 'B'), picture(3, 3, 'C'), picture(6, 4, 'D'));
    const covered = await readBuffer(await writeBuffer(source, { image: { data: frontPng, picType: 'BandLogo', mimeType: 'image/gif' } }));
    assert.deepEqual(covered.allImages.map((i) => [i.picType, i.mimeType, i.description ?? null]),
      [['CoverFront', 'image/png', null], ['CoverBack', 'image/x-test', 'B'], ['Media', 'image/x-test', 'D']]);
    assert.deepEqual(covered.image.data, frontPng);

    const replaced = await readBuffer(await writeBuffer(source, {
      allImages: [
        { data: frontPng, picType: 'Media' },
        { data: backJpeg, picType: 'CoverFront', mimeType: 'IMAGE/JPG' },
        { data: frontPng, picType: 'Other', mimeType: 'image/tif', description: 'tif' },
      ],
      image: { data: backJpeg, picType: 'CoverFront' },
    }));
    assert.deepEqual(replaced.allImages, [
      asImage(backJpeg, 'CoverFront', 'image/jpeg'),
      asImage(frontPng, 'Media'),
      asImage(frontPng, 'Other', 'image/tif', 'tif'),
    ]);

    const unnamed = mp3With(picture(21, 1, 'unnamed'));
    const rewritten = await writeBuffer(unnamed, { allImages: (await readBuffer(unnamed)).allImages });
    assert.deepEqual([storedPictureCodes(unnamed), storedPictureCodes(rewritten)], [[21], [0]]);

    const emptied = await readBuffer(await writeBuffer(source, { allImages: [], image: { data: frontPng, picType: 'CoverFront' } }));
    assert.equal('allImages' in emptied, false);
  });

  test('a cover image is typed by its bytes first', async () => {
    const cases = [
      [frontPng, 'image/jpeg', 'image/png'],
      [Buffer.from('not a picture'), undefined, 'image/jpeg'],
      [Buffer.from('not a picture'), 'image/x-foo', 'image/x-foo'],
      [Buffer.concat([Buffer.from('RIFF\0\0\0\0WEBP'), frontPng]), 'image/png', 'image/webp'],
    ];
    for (const [data, mimeType, stored] of cases) {
      const record = await readBuffer(await writeBuffer(audioOnly, { image: { data, picType: 'Other', mimeType } }));
      assert.deepEqual(record.image, asImage(data, 'CoverFront', stored), stored);
    }
  });
});

describe('clearing', () => {
  test('the primary tag is emptied and the other tags stay', async () => {
    const source = load('id3v2-and-id3v1.mp3');
    const cleared = await untouched(tagsmith.clearTagsToBuffer, source);
    assert.notEqual(cleared, source);
    assert.deepEqual(await readBuffer(cleared), {});
    assert.notEqual(cleared.toString('latin1', 0, 3), 'ID3');
    assert.deepEqual(cleared.subarray(-128), source.subarray(-128));

    const path = copyOf('id3v24-full.mp3');
    assert.equal(await tagsmith.clearTags(path), undefined);
    assert.deepEqual(await tagsmith.readTags(path), {});
  });
});

describe('cover images', () => {
  const readCover = (bytes) => untouched(tagsmith.readCoverImageFromBuffer, bytes);
  const writeCover = (bytes, image) => untouched(tagsmith.writeCoverImageToBuffer, bytes, image);

  test('the cover read is the first front cover in tag order, or null', async () => {
    const cases = [
      [mp3With(picture(4, 1, 'B'), picture(3, 2, 'F')), Buffer.from([0xaa, 2])],
      [mp3With(picture(3, 3, 'F1'), picture(3, 4, 'F2')), Buffer.from([0xaa, 3])],
      [mp3With(picture(4, 1, 'B')), null],
      [audioOnly, null],
      [load('ape-only.mp3'), null],
      [load('adts-id3v2.aac'), frontPng],
    ];
    for (const [bytes, expected] of cases) assert.deepEqual(await readCover(bytes), expected);
  });

  test('a cover write replaces the front covers and keeps everything else', async () => {
    const source = mp3With(text('TIT2', 'kept'), picture(3, 1, 'A'), picture(4, 2, 'B'), picture(3, 3, 'C'), picture(6, 4, 'D'));
    const written = await writeCover(source, backJpeg);
    assert.deepEqual(await readCover(written), backJpeg);
    const record = await readBuffer(written);
    assert.equal(record.title, 'kept');
    assert.deepEqual(record.allImages.map((i) => [i.picType, i.mimeType]),
      [['CoverFront', 'image/jpeg'], ['CoverBack', 'image/x-test'], ['Media', 'image/x-test']]);

    for (const [data, mimeType] of [[frontPng, 'image/png'], [Buffer.from([1, 2, 3]), 'image/jpeg']]) {
      const image = (await readBuffer(await writeCover(audioOnly, data))).image;
      assert.deepEqual(image, asImage(data, 'CoverFront', mimeType));
    }
  });

  test('the file variants read and rewrite the whole file, keeping its mode and links', async () => {
    const path = copyOf('id3v24-full.mp3');
    chmodSync(path, 0o640);
    assert.deepEqual(await tagsmith.readCoverImageFromFile(path), frontPng);
    assert.equal(await untouched((picture) => tagsmith.writeCoverImageToFile(path, picture), backJpeg), undefined);
    assert.deepEqual(await tagsmith.readCoverImageFromFile(path), backJpeg);
    assert.equal(statSync(path).mode & 0o777, 0o640);
    assert.deepEqual(readdirSync(dirname(path)), ['id3v24-full.mp3']);
    assert.equal((await tagsmith.readTags(path)).title, 'Ünïcødé title ☃');

    const target = copyOf('no-tags.mp3');
    const link = join(dirname(target), 'link.mp3');
    symlinkSync(target, link);
    await tagsmith.writeCoverImageToFile(link, frontPng);
    assert.ok(lstatSync(link).isSymbolicLink());
    assert.deepEqual(await tagsmith.readCoverImageFromFile(target), frontPng);
  });
});

// Runs one call in a child process as the user nobody, so that file permissions bind even when the
// tests run as root, and returns how its promise settled.
const asRoot = process.getuid?.() === 0;
function runAsNobody(script, ...args) {
  return spawnSync(process.execPath, ['-e', script, ...args], {
    encoding: 'utf8', ...(asRoot && { uid: 65534, gid: 65534 }),
  });
}
// The checkout may sit where nobody cannot reach the addon; those tests are then skipped.
const nobodyLoadsAddon = runAsNobody(`require(${JSON.stringify(addonPath)})`).status === 0;
const settleScript = (call) =>
  'const args = JSON.parse(process.argv[1], (k, v) => (v && v.type === "Buffer" ? Buffer.from(v.data) : v));' +
  `require(${JSON.stringify(addonPath)}).${call}(...args)` +
  '.then(() => console.log("{}"), (e) => console.log(JSON.stringify({ code: e.code, message: e.message })));';
function settled(child) {
  assert.equal(child.status, 0, child.stderr);
  return JSON.parse(child.stdout);
}
function settleAsNobody(call, ...args) {
  return settled(runAsNobody(settleScript(call), JSON.stringify(args)));
}
// Runs one call in a child whose files may grow to 512 bytes only (one block of the shell's
// ulimit): node ignores the signal a larger write raises, so the write fails with EFBIG.
function settleWithSmallFileLimit(call, ...args) {
  return settled(spawnSync('/bin/sh', ['-c', 'ulimit -f 1; exec "$0" "$@"',
    process.execPath, '-e', settleScript(call), JSON.stringify(args)], { encoding: 'utf8' }));
}
function readOnlyCopy(name) {
  const path = copyOf(name);
  chmodSync(dirname(path), 0o755);
  chmodSync(dirname(dirname(path)), 0o755);
  chmodSync(path, 0o444);
  return path;
}

describe('messages', () => {
  const missing = join(freshDirectory(), 'missing.mp3');

  test('reads', async () => {
    await assert.rejects(tagsmith.readTags(missing), failure(`Failed to open file: ${osError.ENOENT}`));
    await assert.rejects(tagsmith.readTags(fixtures), failure('Failed to guess file type'));
    await assert.rejects(readBuffer(Buffer.alloc(0)), failure('Failed to read audio file'));
    await assert.rejects(readBuffer(frontPng), failure('Failed to read audio file'));
  });

  test('a NUL in a path is refused before the system sees the path', async () => {
    const nul = 'file name contained an unexpected NUL byte';
    const path = `${copyOf('no-tags.mp3')}\0ignored`;
    const cases = [
      [() => tagsmith.readTags(path), `Failed to open file: ${nul}`],
      [() => tagsmith.writeTags(path, { title: 'x' }), `Failed to open file: ${nul}`],
      [() => tagsmith.clearTags(path), `Failed to open file: ${nul}`],
      [() => tagsmith.readCoverImageFromFile(path), `Failed to read file: ${nul}`],
      [() => tagsmith.writeCoverImageToFile(path, frontPng), `Failed to read file: ${nul}`],
    ];
    for (const [call, message] of cases) await assert.rejects(call(), failure(message));
    assert.deepEqual(readFileSync(path.split('\0')[0]), audioOnly);
  });

  test('writes and clears', async () => {
    await assert.rejects(tagsmith.writeTags(missing, { title: 'x' }), failure(`Failed to open file: ${osError.ENOENT}`));
    await assert.rejects(tagsmith.clearTags(missing), failure(`Failed to open file: ${osError.ENOENT}`));
    assert.equal(existsSync(missing), false);
    const directory = freshDirectory();
    await assert.rejects(tagsmith.writeTags(directory, {}), failure(`Failed to open file: ${osError.EISDIR}`));
    await assert.rejects(tagsmith.clearTags(directory), failure(`Failed to open file: ${osError.EISDIR}`));
    await assert.rejects(writeBuffer(Buffer.alloc(0), { title: 'x' }), failure('Failed to read audio file'));
    await assert.rejects(writeBuffer(frontPng, { title: 'x' }), failure('Failed to read audio file'));
    await assert.rejects(untouched(tagsmith.clearTagsToBuffer, frontPng), failure('Failed to read audio file'));
  });

  test('a file that may be read but not written is refused unchanged', { skip: !nobodyLoadsAddon && 'nobody cannot load the addon here' }, () => {
    const path = readOnlyCopy('id3v2-and-id3v1.mp3');
    const before = readFileSync(path);
    assert.deepEqual(settleAsNobody('writeTags', path, { title: 'x' }), failureOf(`Failed to open file: ${osError.EACCES}`));
    assert.deepEqual(settleAsNobody('clearTags', path), failureOf(`Failed to open file: ${osError.EACCES}`));
    assert.deepEqual(readFileSync(path), before);
  });

  test('a failed save carries the save prefix of the routine, whatever the target', () => {
    assert.deepEqual(settleWithSmallFileLimit('writeTags', copyOf('no-tags.mp3'), { title: 'grows the file' }),
      failureOf(`Failed to write audio to buffer: ${osError.EFBIG}`));
    assert.deepEqual(settleWithSmallFileLimit('clearTags', copyOf('id3v24-full.mp3')),
      failureOf(`Failed to write audio file: ${osError.EFBIG}`));
  });

  test('cover operations', async () => {
    await assert.rejects(tagsmith.readCoverImageFromFile(missing), failure(`Failed to read file: ${osError.ENOENT}`));
    await assert.rejects(tagsmith.readCoverImageFromFile(fixtures), failure(`Failed to read file: ${osError.EISDIR}`));
    await assert.rejects(tagsmith.writeCoverImageToFile(missing, frontPng), failure(`Failed to read file: ${osError.ENOENT}`));
    assert.equal(existsSync(missing), false);
    await assert.rejects(tagsmith.writeCoverImageToFile(freshDirectory(), frontPng), failure(`Failed to read file: ${osError.EISDIR}`));
    await assert.rejects(untouched(tagsmith.readCoverImageFromBuffer, Buffer.alloc(0)), failure('Failed to read audio file'));
    await assert.rejects(untouched(tagsmith.writeCoverImageToBuffer, frontPng, frontPng),
      failure('Failed to write cover image to buffer: Failed to read audio file'));
    const picturePath = fileWith(frontPng, 'picture.png');
    await assert.rejects(tagsmith.writeCoverImageToFile(picturePath, frontPng),
      failure('Failed to write cover image to buffer: Failed to read audio file'));
  });

  test('a cover write to a file that may not be written is refused unchanged', { skip: !nobodyLoadsAddon && 'nobody cannot load the addon here' }, () => {
    const path = readOnlyCopy('id3v2-and-id3v1.mp3');
    const before = readFileSync(path);
    assert.deepEqual(settleAsNobody('writeCoverImageToFile', path, frontPng), failureOf(`Failed to write file: ${osError.EACCES}`));
    assert.deepEqual(readFileSync(path), before);
    assert.deepEqual(readdirSync(dirname(path)), ['id3v2-and-id3v1.mp3']);
  });
});
