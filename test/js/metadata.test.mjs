// tagsmith/metadata: its entry points beside the module's own, its argument checks, the codes
// it rejects with, and what it reads and writes of tags and pictures.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { chmodSync, copyFileSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, it } from 'node:test';
import { fileURLToPath, pathToFileURL } from 'node:url';

import { metadata } from './helpers/metadata.mjs';
import { fixture, fixturesDir as fixtures, scratchDirectory } from './helpers/files.mjs';

const { readMetadata, writeMetadata, writeMetadataToBuffer } = metadata;
const root = fileURLToPath(new URL('../../', import.meta.url));
const scratch = scratchDirectory('metadata');
let copies = 0;
const copyOf = (name) => {
  const file = join(scratch, `${copies++}-${name}`);
  copyFileSync(join(fixtures, name), file);
  return file;
};
const write = (name, bytes) => {
  const file = join(scratch, `${copies++}-${name}`);
  writeFileSync(file, bytes);
  return file;
};

const runNode = (script, options = {}) => spawnSync(process.execPath, ['-e', script], {
  cwd: root, encoding: 'utf8', ...options,
});

describe('entry points', () => {
  it('leaves the eleven exports of tagsmith as they are, and gives tagsmith/metadata three functions', async () => {
    const result = runNode(`
      const tagsmith = require('tagsmith');
      const metadata = require('tagsmith/metadata');
      import('tagsmith/metadata').then(async (imported) => {
        const main = await import('tagsmith');
        console.log(JSON.stringify({
          keys: Object.keys(tagsmith),
          names: Object.getOwnPropertyNames(tagsmith),
          imported: Object.keys(main).filter((key) => key !== 'default'),
          metadata: Object.keys(metadata),
          esm: Object.keys(imported).filter((key) => key !== 'default').sort(),
          same: imported.default === metadata && imported.readMetadata === metadata.readMetadata,
        }));
      });`);
    assert.equal(result.status, 0, result.stderr);
    const seen = JSON.parse(result.stdout);
    const eleven = ['AudioImageType', 'readTags', 'readTagsFromBuffer', 'writeTags', 'writeTagsToBuffer',
      'clearTags', 'clearTagsToBuffer', 'readCoverImageFromBuffer', 'writeCoverImageToBuffer',
      'readCoverImageFromFile', 'writeCoverImageToFile'];
    assert.deepEqual(seen.keys, eleven);
    assert.deepEqual(seen.names, eleven);
    assert.deepEqual(seen.imported.sort(), [...eleven].sort());
    assert.deepEqual(seen.metadata, ['readMetadata', 'writeMetadata', 'writeMetadataToBuffer']);
    assert.deepEqual(seen.esm, ['readMetadata', 'writeMetadata', 'writeMetadataToBuffer']);
    assert.equal(seen.same, true);
  });

  it('runs both entry points on one addon and one worker pool', () => {
    const result = runNode(`
      const { readdirSync, readFileSync } = require('node:fs');
      const { availableParallelism } = require('node:os');
      const threads = (name) => readdirSync('/proc/self/task').filter((id) => {
        try { return readFileSync('/proc/self/task/' + id + '/comm', 'utf8').trim() === name; } catch { return false; }
      }).length;
      const file = 'test/fixtures/id3v24-full.mp3';
      const tagsmith = require('tagsmith');
      // The pool has a thread per CPU, started with the module.
      const poolUp = () => new Promise((resolve) => {
        const started = Date.now();
        const check = () => (threads('tagsmith-pool') >= availableParallelism() || Date.now() - started > 10000
          ? resolve(threads('tagsmith-pool')) : setTimeout(check, 5));
        check();
      });
      tagsmith.readTags(file).then(poolUp).then(async (alone) => {
        const { readMetadata } = require('tagsmith/metadata');
        await Promise.all([tagsmith.readTags(file), readMetadata(file), readMetadata(readFileSync(file))]);
        console.log(JSON.stringify({
          addons: Object.keys(require.cache).filter((path) => path.endsWith('.node')).length,
          cpus: availableParallelism(), alone, both: threads('tagsmith-pool'), watchers: threads('tagsmith-watch'),
        }));
      });`);
    assert.equal(result.status, 0, result.stderr);
    const { addons, cpus, alone, both, watchers } = JSON.parse(result.stdout);
    assert.equal(addons, 1);
    assert.equal(alone, cpus);
    assert.equal(both, alone);
    assert.ok(watchers <= 1, `${watchers} pool watchers`);
  });

  it('has types for both module systems beside the files the exports map names', () => {
    const { exports } = JSON.parse(readFileSync(join(root, 'package.json'), 'utf8'));
    for (const target of Object.values(exports['./metadata'])) {
      for (const file of Object.values(target)) readFileSync(join(root, file));
    }
  });
});

describe('argument checks are synchronous TypeErrors', () => {
  const mp3 = fixture('id3v24-full.mp3');
  const picture = { type: 'CoverFront', data: Buffer.from([1]) };
  const type = 'ERR_INVALID_ARG_TYPE';
  const value = 'ERR_INVALID_ARG_VALUE';
  const cases = [
    [readMetadata, [], type],
    [readMetadata, [42], type],
    [readMetadata, [new ArrayBuffer(4)], type],
    [readMetadata, [new DataView(new ArrayBuffer(4))], type],
    [readMetadata, ['a\u0000b'], value],
    [readMetadata, ['a.mp3', 'pictures'], type],
    [readMetadata, ['a.mp3', { pictures: 0 }], type],
    [readMetadata, [mp3, null], type],
    [writeMetadata, [mp3, {}], type],
    [writeMetadata, ['a.mp3'], type],
    [writeMetadata, ['a.mp3', []], type],
    [writeMetadata, ['a.mp3', { fields: [] }], type],
    [writeMetadata, ['a.mp3', { fields: { '': ['x'] } }], value],
    [writeMetadata, ['a.mp3', { fields: { 'A=B': ['x'] } }], value],
    [writeMetadata, ['a.mp3', { fields: { 'TITLE\n': ['x'] } }], value],
    [writeMetadata, ['a.mp3', { fields: { 'TÍTULO': ['x'] } }], value],
    [writeMetadata, ['a.mp3', { fields: { TITLE: 'x' } }], type],
    [writeMetadata, ['a.mp3', { fields: { TITLE: [1] } }], type],
    [writeMetadata, ['a.mp3', { fields: { TITLE: ['x', undefined] } }], type],
    [writeMetadata, ['a.mp3', { pictures: picture }], type],
    [writeMetadata, ['a.mp3', { pictures: [{ ...picture, type: 'Cover' }] }], value],
    [writeMetadata, ['a.mp3', { pictures: [{ ...picture, type: 3 }] }], type],
    [writeMetadata, ['a.mp3', { pictures: [{ ...picture, data: [1] }] }], type],
    [writeMetadata, ['a.mp3', { pictures: [{ ...picture, mimeType: null }] }], type],
    [writeMetadata, ['a.mp3', { pictures: [{ ...picture, description: 1 }] }], type],
    [writeMetadataToBuffer, ['a.mp3', {}], type],
    [writeMetadataToBuffer, [mp3, null], type],
    [writeMetadataToBuffer, [mp3, { fields: { 'A=': null } }], value],
  ];
  for (const [fn, args, code] of cases) {
    it(`${fn.name}(${args.map((a) => JSON.stringify(a)?.slice(0, 60) ?? typeof a).join(', ')}) throws ${code}`, () => {
      assert.throws(() => fn(...args), (error) => {
        assert.ok(error instanceof TypeError);
        assert.equal(error.code, code);
        return true;
      });
    });
  }

  it('throws what fs throws for a URL that is not a file: URL', () => {
    assert.throws(() => readMetadata(new URL('http://example.com/a.mp3')), { code: 'ERR_INVALID_URL_SCHEME' });
  });
});

describe('rejections carry a code, and the path of a call by path', () => {
  const directory = join(scratch, 'directory');
  mkdirSync(directory);
  const notAudio = Buffer.from('just some text, no audio at all\n'.repeat(8));
  // Known types whose structure cannot be read: a FLAC without STREAMINFO, an MP4 without moov.
  const damaged = [
    ['flac', fixture('flac-metaflac-tags.flac').subarray(0, 4)],
    ['mp4', fixture('m4a-faststart-ffmpeg.m4a').subarray(0, 400)],
  ];
  const change = { fields: { TITLE: ['x'] } };

  const byPath = [
    ['a missing file', join(scratch, 'missing.mp3'), 'ENOENT'],
    ['a directory', directory, 'EISDIR'],
    ['a path through a file', join(write('plain', notAudio), 'a.mp3'), 'ENOTDIR'],
    ['a file that is not audio', write('text.mp3', notAudio), 'ERR_TAGSMITH_UNKNOWN_FORMAT'],
    ...damaged.map(([kind, bytes]) => [`a damaged ${kind} file`, write(`damaged.${kind}`, bytes), 'ERR_TAGSMITH_DAMAGED']),
  ];
  for (const [what, path, code] of byPath) {
    it(`readMetadata and writeMetadata of ${what}: ${code}`, async () => {
      const before = (() => { try { return readFileSync(path); } catch { return null; } })();
      for (const call of [() => readMetadata(path), () => readMetadata(pathToFileURL(path)), () => writeMetadata(path, change)]) {
        await assert.rejects(call(), (error) => {
          assert.ok(error instanceof Error);
          assert.equal(error.code, code);
          assert.equal(error.path, path);
          if (!code.startsWith('ERR_')) assert.match(error.message, new RegExp(`^${code}: .*, '${path.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')}'$`));
          return true;
        });
      }
      const afterwards = (() => { try { return readFileSync(path); } catch { return null; } })();
      assert.deepEqual(afterwards, before);
    });
  }

  const fromBuffer = [
    ['an empty Buffer', Buffer.alloc(0), 'ERR_TAGSMITH_UNKNOWN_FORMAT'],
    ['bytes that are not audio', new Uint8Array(notAudio), 'ERR_TAGSMITH_UNKNOWN_FORMAT'],
    ...damaged.map(([kind, bytes]) => [`a damaged ${kind} file`, bytes, 'ERR_TAGSMITH_DAMAGED']),
  ];
  for (const [what, bytes, code] of fromBuffer) {
    it(`readMetadata and writeMetadataToBuffer of ${what}: ${code}`, async () => {
      const before = Buffer.from(bytes);
      for (const call of [() => readMetadata(bytes), () => writeMetadataToBuffer(bytes, change)]) {
        await assert.rejects(call(), (error) => {
          assert.equal(error.code, code);
          assert.equal('path' in error, false);
          return true;
        });
      }
      assert.deepEqual(Buffer.from(bytes), before);
    });
  }

  it('rejects with ERR_INVALID_ARG_VALUE a key the primary tag\'s format refuses, and writes nothing', async () => {
    // APEv2 keys have two characters or more, and are none of ID3, TAG, OggS and MP+.
    const path = copyOf('wavpack-ape-mutagen.wv');
    const before = readFileSync(path);
    for (const fields of [{ A: ['x'] }, { TAG: ['x'] }]) {
      await assert.rejects(writeMetadata(path, { fields }), { code: 'ERR_INVALID_ARG_VALUE', path });
      await assert.rejects(writeMetadataToBuffer(before, { fields }), (error) => {
        assert.equal(error.code, 'ERR_INVALID_ARG_VALUE');
        assert.match(error.message, /^APE tag item/);
        return true;
      });
    }
    assert.deepEqual(readFileSync(path), before);
  });

  it('gives the engine\'s text for a damaged file', async () => {
    await assert.rejects(readMetadata(damaged[0][1]), { message: 'Flac: File missing mandatory STREAMINFO block' });
  });

  it('rejects a file it may not read or write with EACCES, and leaves it as it was', (t) => {
    if (typeof process.getuid !== 'function') return t.skip('no user ids here');
    // The superuser may read anything: the calls are made as nobody.
    const locked = copyOf('id3v24-full.mp3');
    const readOnly = copyOf('flac-metaflac-tags.flac');
    chmodSync(locked, 0o000);
    chmodSync(readOnly, 0o444);
    chmodSync(scratch, 0o755);
    const script = `
      if (process.getuid() === 0) { process.setgid(65534); process.setuid(65534); }
      const { readMetadata, writeMetadata } = require('./metadata/index.js');
      const codes = (promise) => promise.then(() => 'resolved', (error) => [error.code, error.path]);
      Promise.all([
        codes(readMetadata(${JSON.stringify(locked)})),
        codes(writeMetadata(${JSON.stringify(locked)}, { fields: { TITLE: ['x'] } })),
        codes(writeMetadata(${JSON.stringify(readOnly)}, { fields: { TITLE: ['x'] } })),
      ]).then((all) => console.log(JSON.stringify(all)));`;
    const before = readFileSync(readOnly);
    const result = runNode(script);
    assert.equal(result.status, 0, result.stderr);
    assert.deepEqual(JSON.parse(result.stdout), [['EACCES', locked], ['EACCES', locked], ['EACCES', readOnly]]);
    assert.deepEqual(readFileSync(readOnly), before);
  });
});

describe('tags and pictures', () => {
  it('lists every tag the file carries, the primary one first', async () => {
    const cases = [
      ['id3v24-full.mp3', 'mp3', [['id3v2', true]]],
      ['id3v2-ape-id3v1.mp3', 'mp3', [['id3v2', true], ['id3v1', false], ['ape', false]]],
      ['musepack-id3v2-ape.mpc', 'mpc', [['ape', true], ['id3v2', false]]],
      ['aiff-text-id3-mutagen.aiff', 'aiff', [['id3v2', true], ['aiff-text', false]]],
      ['id3v1-only.mp3', 'mp3', [['id3v1', false]]],
      ['no-tags.mp3', 'mp3', []],
      ['ape-only.mp3', 'mp3', [['ape', false]]],
      ['adts-id3v2-id3v1.aac', 'aac', [['id3v2', true], ['id3v1', false]]],
      ['flac-id3v2.flac', 'flac', [['vorbis', true], ['id3v2', false]]],
      ['m4a-faststart-ffmpeg.m4a', 'mp4', [['mp4', true]]],
      ['vorbis-oggenc-tags.ogg', 'vorbis', [['vorbis', true]]],
      ['opus-opusenc-tags.opus', 'opus', [['vorbis', true]]],
      ['speex-speexenc-tags.spx', 'speex', [['vorbis', true]]],
      ['wav-info-ffmpeg.wav', 'wav', [['riff-info', false]]],
      ['wav-info-id3-mutagen.wav', 'wav', [['id3v2', true], ['riff-info', false]]],
      ['aiff-text-ffmpeg.aiff', 'aiff', [['aiff-text', false]]],
      ['musepack-sv8-ape-mutagen.mpc', 'mpc', [['ape', true]]],
      ['wavpack-ape-mutagen.wv', 'wavpack', [['ape', true]]],
    ];
    for (const [name, type, tags] of cases) {
      const read = await readMetadata(join(fixtures, name));
      assert.equal(read.type, type, name);
      assert.deepEqual(read.tags.map((tag) => [tag.format, tag.primary]), tags, name);
      if (!tags[0]?.[1]) assert.deepEqual(read.fields, {}, name);
      assert.deepEqual(Object.keys(read), ['type', 'audio', 'fields', 'pictures', 'tags']);
      for (const key of ['duration', 'bitrate', 'sampleRate', 'channels']) assert.equal(typeof read.audio[key], 'number', `${name} ${key}`);
    }
  });

  it('replaces all pictures with those of a change, and reads them back with or without their bytes', async () => {
    const front = fixture('cover-front.png');
    const back = new Uint8Array(fixture('cover-back.jpg'));
    const pictures = [
      { type: 'CoverFront', mimeType: 'image/png', description: 'front', data: front },
      { type: 'Artist', data: back },
    ];
    for (const name of ['id3v24-full.mp3', 'flac-metaflac-tags.flac', 'vorbis-oggenc-tags.ogg', 'wav-no-tags.wav', 'aiff-text-ffmpeg.aiff']) {
      const original = fixture(name);
      const written = await writeMetadataToBuffer(original, { pictures });
      assert.ok(Buffer.isBuffer(written), name);
      const read = await readMetadata(written);
      assert.deepEqual(read.pictures.map(({ type, description }) => [type, description]),
        [['CoverFront', 'front'], ['Artist', read.pictures[1].description]], name);
      assert.equal(read.pictures[0].mimeType, 'image/png', name);
      assert.deepEqual(read.pictures[0].data, front, name);
      assert.deepEqual(new Uint8Array(read.pictures[1].data), back, name);
      const bare = await readMetadata(written, { pictures: false });
      assert.deepEqual(bare.pictures.map((picture) => [picture.type, picture.data.length]), [['CoverFront', 0], ['Artist', 0]], name);
      const cleared = await readMetadata(await writeMetadataToBuffer(written, { pictures: [] }));
      assert.deepEqual(cleared.pictures, [], name);
      assert.deepEqual(original, fixture(name), 'the source Buffer is never changed');
    }
  });

  it('writes a file by path in place, and by file: URL', async () => {
    const file = copyOf('id3v24-full.mp3');
    const data = fixture('cover-front.png');
    await writeMetadata(pathToFileURL(file), { pictures: [{ type: 'CoverBack', data }] });
    const read = await readMetadata(file);
    assert.deepEqual(read.pictures.map((picture) => [picture.type, picture.data.length]), [['CoverBack', data.length]]);
    assert.equal(await writeMetadata(file, {}), undefined);
    assert.equal((await readMetadata(file)).pictures.length, 1);
  });

  it('creates the primary tag of a file that has none', async () => {
    const pictures = [{ type: 'CoverFront', data: fixture('cover-front.png') }];
    const cases = [['no-tags.mp3', 'id3v2'], ['wav-no-tags.wav', 'id3v2'], ['m4a-moov-last-no-tags.m4a', 'mp4'],
      ['adts-no-tags.aac', 'id3v2'], ['wavpack-no-tags.wv', 'ape'], ['id3v1-only.mp3', 'id3v2', 'id3v1']];
    for (const [name, format, other] of cases) {
      const read = await readMetadata(await writeMetadataToBuffer(fixture(name), { fields: { TITLE: ['new'] }, pictures }));
      assert.deepEqual(read.tags.map((tag) => [tag.format, tag.primary]), [[format, true], ...(other ? [[other, false]] : [])], name);
      assert.deepEqual(read.fields.TITLE, ['new'], name);
      assert.deepEqual(read.tags[0].fields, read.fields, name);
      // APEv2 has no picture place of its own.
      assert.equal(read.pictures.length, format === 'ape' ? 0 : 1, name);
      // The tags that are not primary stay as they were.
      if (other) assert.deepEqual(read.tags[1], (await readMetadata(fixture(name))).tags[0], name);
    }
  });
});
