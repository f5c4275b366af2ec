// The exports of the shipped module and the synchronous argument checks of every function.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { copyFileSync, existsSync, readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { join } from 'node:path';
import { describe, it } from 'node:test';
import { fileURLToPath } from 'node:url';

import { addonPath, tagsmith } from './helpers/addon.mjs';
import { fixturesDir as fixtures, scratchDirectory } from './helpers/files.mjs';

const require = createRequire(import.meta.url);
const scratch = scratchDirectory('boundary');

const functionNames = [
  'readTags', 'readTagsFromBuffer', 'writeTags', 'writeTagsToBuffer', 'clearTags',
  'clearTagsToBuffer', 'readCoverImageFromBuffer', 'writeCoverImageToBuffer',
  'readCoverImageFromFile', 'writeCoverImageToFile',
];
const imageTypes = [
  'Icon', 'OtherIcon', 'CoverFront', 'CoverBack', 'Leaflet', 'Media', 'LeadArtist', 'Artist',
  'Conductor', 'Band', 'Composer', 'Lyricist', 'RecordingLocation', 'DuringRecording',
  'DuringPerformance', 'ScreenCapture', 'BrightFish', 'Illustration', 'BandLogo',
  'PublisherLogo', 'Other',
];

describe('exports', () => {
  it('has AudioImageType and the ten functions, in order', () => {
    assert.deepEqual(Object.keys(tagsmith), ['AudioImageType', ...functionNames]);
    for (const name of functionNames) {
      assert.equal(typeof tagsmith[name], 'function');
      assert.equal(tagsmith[name].name, name);
    }
  });

  it('has AudioImageType as 21 string constants equal to their keys', () => {
    assert.deepEqual(Object.keys(tagsmith.AudioImageType), imageTypes);
    for (const [key, value] of Object.entries(tagsmith.AudioImageType)) assert.equal(value, key);
  });

  it('is what index.js exports: the prebuilt binary for this platform, else build/tagsmith.node', (t) => {
    const prebuilt = fileURLToPath(new URL(`../../prebuilds/${process.platform}-${process.arch}/tagsmith.node`, import.meta.url));
    const built = fileURLToPath(new URL('../../build/tagsmith.node', import.meta.url));
    const shipped = existsSync(prebuilt) ? prebuilt : built;
    if (!existsSync(shipped)) {
      t.skip('build/tagsmith.node is not built');
      return;
    }
    assert.equal(require('../../index.js'), require(shipped));
  });

  it('exports no native symbol but napi_register_module_v1', (t) => {
    const nm = spawnSync('nm', ['-D', '--defined-only', addonPath], { encoding: 'utf8' });
    if (nm.error?.code === 'ENOENT') {
      t.skip('nm is not installed');
      return;
    }
    assert.equal(nm.status, 0, nm.stderr);
    const symbols = nm.stdout.trim().split('\n').map((line) => line.trim().split(/\s+/).slice(1));
    assert.deepEqual(symbols, [['T', 'napi_register_module_v1']]);
  });
});

describe('argument errors are thrown before any promise exists', () => {
  const buffer = Buffer.from('not audio');
  const stringError = (text) => ({
    code: 'StringExpected',
    message: `Failed to convert \`${text}\` into a string (\`std::string\`)`,
  });
  const noReference = { code: 'InvalidArg', message: 'Failed to create reference from Buffer' };
  const notABuffer = { code: 'InvalidArg', message: 'Failed to get Buffer pointer and length' };
  function named() {}
  const circular = {};
  circular.self = circular;
  const cases = [
    ['readTags', [], stringError('undefined')],
    ['readTags', [42], stringError('42')],
    ['readTags', [1.5e300], stringError('1.5e+300')],
    ['readTags', [false], stringError('false')],
    ['readTags', [null], stringError('null')],
    ['readTags', [{ a: [1, 'b'] }], stringError('Object {"a":[1,"b"]}')],
    // JSON.stringify throws on it; its TypeError must not replace the conversion error.
    ['readTags', [circular], stringError('Object')],
    ['readTags', [named], stringError('function named')],
    ['readTags', [Symbol('s')], stringError('symbol')],
    ['readTags', [10n], stringError('bigint')],
    ['readTagsFromBuffer', [], noReference],
    ['readTagsFromBuffer', ['a.mp3'], noReference],
    ['readTagsFromBuffer', [{}], notABuffer],
    ['writeTags', [], stringError('undefined')],
    ['writeTags', [7, {}], stringError('7')],
    ['writeTags', ['a.mp3', { title: 1 }], { code: 'StringExpected', message: /on ApiAudioTags\.title$/ }],
    ['writeTagsToBuffer', ['a.mp3', {}], noReference],
    ['writeTagsToBuffer', [buffer, { year: 'x' }], { code: 'NumberExpected', message: /on ApiAudioTags\.year$/ }],
    ['clearTags', [], stringError('undefined')],
    ['clearTagsToBuffer', [1], noReference],
    ['readCoverImageFromBuffer', [[1, 2]], notABuffer],
    ['writeCoverImageToBuffer', [buffer], noReference],
    ['writeCoverImageToBuffer', [{}, buffer], notABuffer],
    ['readCoverImageFromFile', [Buffer.from([1, 2])], stringError('Object {"type":"Buffer","data":[1,2]}')],
    ['writeCoverImageToFile', ['a.jpg'], noReference],
    ['writeCoverImageToFile', [undefined, buffer], stringError('undefined')],
  ];
  for (const [name, args, expected] of cases) {
    it(`${name}(${args.map((a) => typeof a).join(', ')}) throws ${expected.code}`, () => {
      assert.throws(() => tagsmith[name](...args), (error) => {
        assert.ok(error instanceof Error);
        assert.equal(error.code, expected.code);
        if (expected.message instanceof RegExp) assert.match(error.message, expected.message);
        else assert.equal(error.message, expected.message);
        return true;
      });
    });
  }

  it('cuts the JSON text of a large object in the message', () => {
    assert.throws(() => tagsmith.readTags(Buffer.alloc(100_000)), (error) => {
      assert.equal(error.code, 'StringExpected');
      assert.ok(error.message.length < 1200, `message of ${error.message.length} characters`);
      assert.match(error.message, /^Failed to convert `Object \{"type":"Buffer","data":\[0,0,.*\.\.\.` into a string/);
      return true;
    });
  });

  it('describes a large typed array from its first elements, not by walking all of it', () => {
    const walked = [];
    class Probe extends Uint8Array {
      toJSON() {
        walked.push(this.length);
        return [this.length];
      }
    }
    assert.throws(() => tagsmith.clearTags(new Probe(64 * 1024 * 1024)), {
      code: 'StringExpected',
      message: 'Failed to convert `Object [1024]` into a string (`std::string`)',
    });
    assert.deepEqual(walked, [1024]);
  });

  it('lets an exception thrown while reading the record through unchanged', () => {
    const thrown = new RangeError('from a getter');
    const tags = {
      get title() {
        throw thrown;
      },
    };
    assert.throws(() => tagsmith.writeTagsToBuffer(buffer, tags), (error) => error === thrown);
  });
});

describe('calls with acceptable arguments return promises', () => {
  const missing = join(scratch, 'no-such-dir', 'a.mp3');
  const notAudio = Buffer.from('not audio');

  it('rejects operation errors with GenericFailure, extra arguments ignored', async () => {
    const calls = [
      ['readTags', [missing, 1, 2]],
      ['readTagsFromBuffer', [notAudio, 'extra']],
      ['writeTags', [missing, {}, null]],
      ['writeTagsToBuffer', [notAudio, {}, 3]],
      ['clearTags', [missing, {}]],
      ['clearTagsToBuffer', [notAudio, notAudio]],
      ['readCoverImageFromBuffer', [notAudio, undefined]],
      ['writeCoverImageToBuffer', [notAudio, notAudio, 'x']],
      ['readCoverImageFromFile', [missing, 5]],
      ['writeCoverImageToFile', [missing, notAudio, {}]],
    ];
    for (const [name, args] of calls) {
      const promise = tagsmith[name](...args);
      assert.ok(promise instanceof Promise, name);
      await assert.rejects(promise, { code: 'GenericFailure' }, name);
    }
    await assert.rejects(tagsmith.readTags(missing), { message: /^Failed to open file: / });
  });

  it('settles each function with its kind of value', async () => {
    const tagged = readFileSync(join(fixtures, 'id3v24-full.mp3'));
    const untagged = readFileSync(join(fixtures, 'no-tags.mp3'));
    const cover = readFileSync(join(fixtures, 'cover-front.png'));
    const file = join(scratch, 'copy.mp3');
    copyFileSync(join(fixtures, 'no-tags.mp3'), file);

    assert.equal(typeof (await tagsmith.readTags(file)), 'object');
    assert.equal(typeof (await tagsmith.readTagsFromBuffer(tagged)).title, 'string');
    assert.equal(await tagsmith.writeTags(file, { title: 'T' }), undefined);
    assert.ok(Buffer.isBuffer(await tagsmith.writeTagsToBuffer(untagged, { title: 'T' })));
    assert.equal(await tagsmith.clearTags(file), undefined);
    assert.ok(Buffer.isBuffer(await tagsmith.clearTagsToBuffer(tagged)));
    assert.equal(await tagsmith.readCoverImageFromBuffer(untagged), null);
    assert.ok(Buffer.isBuffer(await tagsmith.readCoverImageFromBuffer(tagged)));
    const withCover = await tagsmith.writeCoverImageToBuffer(untagged, cover);
    assert.ok(Buffer.isBuffer(withCover));
    assert.equal(await tagsmith.readCoverImageFromFile(file), null);
    assert.equal(await tagsmith.writeCoverImageToFile(file, cover), undefined);
    assert.ok((await tagsmith.readCoverImageFromFile(file)).equals(cover));
    assert.ok(readFileSync(join(fixtures, 'no-tags.mp3')).equals(untagged), 'input Buffer unchanged');
  });
});
