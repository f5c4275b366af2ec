// Converting a tag record from JavaScript: writeTagsToBuffer converts its record before
// anything runs, so every conversion failure is thrown synchronously.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';

import { tagsmith } from './helpers/addon.mjs';
import { isCollected, track } from './helpers/gc.mjs';

const file = Buffer.from('not audio');
const data = Buffer.from([0xff, 0xd8, 0xff]);
const text = (shown) => `Failed to convert \`${shown}\` into a string (\`std::string\`)`;
const number = (type) => `Failed to convert JavaScript \`${type}\` into an unsigned 32-bit integer (\`uint32_t\`)`;
const notArray = 'Given napi value is not an array';
const noVariant = (name) => `value \`${name}\` does not match any variant of enum \`ApiAudioImageType\``;
const notEnum = 'Failed to convert napi value into enum `ApiAudioImageType`. ';

describe('record conversion failures', () => {
  const cases = [
    ['a number as title', { title: 1 }, 'StringExpected', `${text('1')} on ApiAudioTags.title`],
    ['null as title', { title: null }, 'StringExpected', `${text('null')} on ApiAudioTags.title`],
    ['an object as comment', { comment: { a: 1 } }, 'StringExpected', `${text('Object {"a":1}')} on ApiAudioTags.comment`],
    ['a function as genre', { genre() {} }, 'StringExpected', `${text('function genre')} on ApiAudioTags.genre`],
    ['true as album', { album: true }, 'StringExpected', `${text('true')} on ApiAudioTags.album`],
    ['null as year', { year: null }, 'NumberExpected', `${number('null')} on ApiAudioTags.year`],
    ['a numeric string as year', { year: '2024' }, 'NumberExpected', `${number('string')} on ApiAudioTags.year`],
    ['a bigint as year', { year: 2024n }, 'NumberExpected', `${number('bigint')} on ApiAudioTags.year`],
    ['null as artists', { artists: null }, 'InvalidArg', `${notArray} on ApiAudioTags.artists`],
    ['a string as artists', { artists: 'A' }, 'InvalidArg', `${notArray} on ApiAudioTags.artists`],
    ['an array-like object as albumArtists', { albumArtists: { length: 0 } }, 'InvalidArg', `${notArray} on ApiAudioTags.albumArtists`],
    ['a number in artists, without its index', { artists: ['A', 2] }, 'StringExpected', `${text('2')} on ApiAudioTags.artists`],
    ['a hole in albumArtists', { albumArtists: [, 'B'] }, 'StringExpected', `${text('undefined')} on ApiAudioTags.albumArtists`],
    ['a string as track number', { track: { no: '3' } }, 'NumberExpected', `${number('string')} on ApiPosition.no on ApiAudioTags.track`],
    ['a boolean as disc total', { disc: { no: 1, of: true } }, 'NumberExpected', `${number('boolean')} on ApiPosition.of on ApiAudioTags.disc`],
    ['an empty image', { image: {} }, 'InvalidArg', 'Missing field `data` on ApiAudioTags.image'],
    ['an image without picType', { allImages: [{ data }] }, 'InvalidArg', 'Missing field `picType` on ApiAudioTags.allImages'],
    ['a missing field ahead of a bad one', { image: { picType: 1 } }, 'InvalidArg', 'Missing field `data` on ApiAudioTags.image'],
    ['an unknown picType', { image: { data, picType: 'cover' } }, 'InvalidArg', `${noVariant('cover')} on ApiImage.picType on ApiAudioTags.image`],
    ['a picType in other letter case', { image: { data, picType: 'coverFront' } }, 'InvalidArg', `${noVariant('coverFront')} on ApiImage.picType on ApiAudioTags.image`],
    ['a number as picType', { image: { data, picType: 4 } }, 'StringExpected', `${notEnum}StringExpected, ${text('4')} on ApiImage.picType on ApiAudioTags.image`],
    ['null as picType', { allImages: [{ data, picType: null }] }, 'StringExpected', `${notEnum}StringExpected, ${text('null')} on ApiImage.picType on ApiAudioTags.allImages`],
    ['a string as data', { image: { data: 'bytes', picType: 'Other' } }, 'InvalidArg', 'Failed to create reference from Buffer on ApiImage.data on ApiAudioTags.image'],
    ['an object as data', { image: { data: {}, picType: 'Other' } }, 'InvalidArg', 'Failed to get Buffer pointer and length on ApiImage.data on ApiAudioTags.image'],
    ['a number as mimeType', { image: { data, picType: 'Other', mimeType: 3 } }, 'StringExpected', `${text('3')} on ApiImage.mimeType on ApiAudioTags.image`],
    ['a boolean as description in a list', { allImages: [{ data, picType: 'Band' }, { data, picType: 'Band', description: false }] }, 'StringExpected', `${text('false')} on ApiImage.description on ApiAudioTags.allImages`],
    ['an object as allImages', { allImages: {} }, 'InvalidArg', `${notArray} on ApiAudioTags.allImages`],
    ['two bad fields: the first in declaration order wins', { comment: 1, title: 2 }, 'StringExpected', `${text('2')} on ApiAudioTags.title`],
  ];
  for (const [name, tags, code, message] of cases) {
    it(name, () => {
      assert.throws(() => tagsmith.writeTagsToBuffer(file, tags), (error) => {
        assert.ok(error instanceof Error);
        assert.deepEqual({ code: error.code, message: error.message }, { code, message });
        return true;
      });
    });
  }

  // Reading a property of null or undefined makes JavaScript throw its own TypeError, and the
  // exception already pending is never replaced.
  for (const [name, tags] of [['null as the record', null], ['null as track', { track: null }], ['null as image', { image: null }]]) {
    it(name, () => {
      assert.throws(() => tagsmith.writeTagsToBuffer(file, tags), TypeError);
    });
  }
});

describe('records that convert', () => {
  const cases = [
    ['an empty object', {}],
    ['undefined fields', { title: undefined, image: undefined, allImages: undefined }],
    ['an empty artists list', { artists: [] }],
    ['an empty position', { track: {} }],
    ['a number as a position', { track: 5 }],
    ['a fractional and a negative number', { year: 2024.9, disc: { no: -1 } }],
    ['a picture with an exported picture type', { image: { data, picType: tagsmith.AudioImageType.CoverBack } }],
    ['a picture of zero bytes', { allImages: [{ data: Buffer.alloc(0), picType: 'Other', mimeType: 'image/png', description: '' }] }],
  ];
  for (const [name, tags] of cases) {
    it(`${name} gives a promise`, async () => {
      const promise = tagsmith.writeTagsToBuffer(file, tags);
      assert.ok(promise instanceof Promise);
      await assert.rejects(promise, { code: 'GenericFailure' });
    });
  }
});

describe('a thrown argument error leaves no reference behind', () => {
  const calls = [
    ['an invalid record after the file', (buffer) => tagsmith.writeTagsToBuffer(buffer, { title: 1 })],
    ['a picture whose type fails after its data', (buffer) => tagsmith.writeTagsToBuffer(file, { image: { data: buffer, picType: 'x' } })],
    ['an invalid picture after the file', (buffer) => tagsmith.writeCoverImageToBuffer(buffer, 'x')],
  ];
  for (const [name, call] of calls) {
    it(name, async () => {
      const token = (() => {
        const buffer = Buffer.alloc(64 * 1024);
        assert.throws(() => call(buffer));
        return track(buffer);
      })();
      assert.equal(await isCollected(token), true);
    });
  }
});
