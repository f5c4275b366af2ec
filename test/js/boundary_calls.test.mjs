// The call bridge, driven through the test addon (build/tagsmith_test.node): result kinds,
// operation errors and faults, Buffer references, worker threads and process lifetime.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { createRequire } from 'node:module';
import { describe, it } from 'node:test';
import { Worker } from 'node:worker_threads';

import { addonPath, testAddonPath } from './helpers/addon.mjs';
import { isCollected, track } from './helpers/gc.mjs';

const require = createRequire(import.meta.url);
const probe = require(testAddonPath);

describe('result kinds', () => {
  it('turns each kind of value into its JavaScript value', async () => {
    assert.equal(await probe.sleep('0'), undefined);
    const bytes = await probe.copyBytes(Buffer.from('hello'), '0');
    assert.ok(Buffer.isBuffer(bytes));
    assert.deepEqual([...bytes], [...Buffer.from('hello')]);
    assert.deepEqual([...(await probe.copyBytesIfAny(Buffer.from([1, 2])))], [1, 2]);
  });

  it('gives an empty Buffer for zero bytes and null for an absent optional', async () => {
    const empty = await probe.copyBytes(Buffer.alloc(0), '0');
    assert.ok(Buffer.isBuffer(empty));
    assert.equal(empty.length, 0);
    assert.equal(await probe.copyBytesIfAny(Buffer.alloc(0)), null);
  });

  it('returns a new Buffer, never the argument, and leaves the argument unchanged', async () => {
    const input = Buffer.from([9, 8, 7]);
    const output = await probe.copyBytes(input, '0');
    assert.notEqual(output, input);
    output[0] = 0;
    assert.deepEqual([...input], [9, 8, 7]);
  });

  it('reads a Buffer that is a view into a larger ArrayBuffer at its own offset', async () => {
    const backing = Buffer.from([0, 1, 2, 3, 4, 5, 6, 7]);
    assert.deepEqual([...(await probe.copyBytes(backing.subarray(2, 5), '0'))], [2, 3, 4]);
  });
});

describe('tag record values', () => {
  it('creates the properties of a record in declaration order, without absent fields', async () => {
    const picture = Buffer.from([0x89, 0x50]);
    const record = await probe.echoTags({
      allImages: [{ description: 'back', picType: 'CoverBack', data: picture }],
      image: { mimeType: 'image/png', picType: 'CoverFront', data: picture },
      disc: { of: 2, no: 1 },
      comment: 'c',
      albumArtists: ['A'],
      track: { no: 3 },
      genre: 'Rock',
      year: 1999,
      album: 'B',
      artists: ['X', 'Y'],
      title: 'T',
      unknownField: 'ignored',
    });
    assert.deepEqual(Object.keys(record), [
      'title', 'artists', 'album', 'year', 'genre', 'track',
      'albumArtists', 'comment', 'disc', 'image', 'allImages',
    ]);
    assert.deepEqual(Object.keys(record.disc), ['no', 'of']);
    assert.deepEqual(Object.keys(record.image), ['data', 'picType', 'mimeType']);
    assert.deepEqual(Object.keys(record.allImages[0]), ['data', 'picType', 'description']);
    assert.deepEqual(record.track, { no: 3 });
    assert.deepEqual([...record.image.data], [...picture]);
    // One input Buffer in two places still gives two distinct Buffers.
    assert.notEqual(record.image.data, record.allImages[0].data);
    assert.notEqual(record.image.data, picture);
  });

  const conversions = [
    { name: 'an empty object has every field absent', tags: {}, want: {} },
    { name: 'undefined is absent', tags: { title: undefined, track: undefined }, want: {} },
    { name: 'an empty list stays a present, empty list', tags: { artists: [] }, want: { artists: [] } },
    { name: 'a position with only a total', tags: { track: { of: 12 } }, want: { track: { of: 12 } } },
    { name: 'an empty position is present', tags: { disc: {} }, want: { disc: {} } },
    { name: 'a number as a position reads as an empty one', tags: { track: 5 }, want: { track: {} } },
    { name: 'a fraction is dropped', tags: { year: 2024.9 }, want: { year: 2024 } },
    { name: 'a negative number wraps to 32 bits', tags: { year: -1 }, want: { year: 4294967295 } },
    { name: 'a number beyond 32 bits keeps its low bits', tags: { year: 2 ** 32 + 5 }, want: { year: 5 } },
    { name: 'non-ASCII text round-trips', tags: { title: 'Grüße 🎵', artists: ['Ä', ''] }, want: { title: 'Grüße 🎵', artists: ['Ä', ''] } },
    { name: 'an embedded NUL is kept', tags: { comment: 'a\0b' }, want: { comment: 'a\0b' } },
    { name: 'a number as the record has no fields', tags: 5, want: {} },
  ];
  for (const { name, tags, want } of conversions) {
    it(name, async () => {
      assert.deepEqual(await probe.echoTags(tags), want);
    });
  }

  it('accepts every picture type by its exported name', async () => {
    const data = Buffer.from([1]);
    const allImages = Object.values(probe.AudioImageType).map((picType) => ({ data, picType }));
    const record = await probe.echoTags({ allImages });
    assert.deepEqual(record.allImages.map((image) => image.picType), Object.keys(probe.AudioImageType));
  });
});

describe('errors and faults', () => {
  const cases = [
    { call: () => probe.failWith('Failed to read audio file'), message: 'Failed to read audio file' },
    { call: () => probe.throwStd('escaped std::runtime_error'), message: 'escaped std::runtime_error' },
    { call: () => probe.throwOther('ignored'), message: 'Panic in async function' },
  ];
  for (const { call, message } of cases) {
    it(`rejects with GenericFailure "${message}" and does not throw`, async () => {
      const promise = call();
      assert.ok(promise instanceof Promise);
      await assert.rejects(promise, (error) => {
        assert.ok(error instanceof Error);
        assert.equal(error.code, 'GenericFailure');
        assert.equal(error.message, message);
        return true;
      });
    });
  }

  it('rejects only the faulting calls and stays usable', async () => {
    const calls = [];
    for (let i = 0; i < 50; i += 1) {
      calls.push(i % 5 === 0 ? probe.throwOther('') : probe.copyBytes(Buffer.from([i]), '0'));
    }
    const settled = await Promise.allSettled(calls);
    settled.forEach((result, i) => {
      if (i % 5 === 0) {
        assert.equal(result.status, 'rejected');
        assert.equal(result.reason.message, 'Panic in async function');
      } else {
        assert.equal(result.status, 'fulfilled');
        assert.deepEqual([...result.value], [i]);
      }
    });
    assert.equal(await probe.sleep('0'), undefined);
  });
});

describe('Buffer references', () => {
  // The Buffer is made inside so that nothing on this side keeps it alive.
  const withBuffer = (use, size = 64 * 1024) => {
    const buffer = Buffer.alloc(size, 7);
    return { token: track(buffer), pending: use(buffer) };
  };

  it('holds the Buffer while the call runs and releases it once the call settled', async () => {
    const { token, pending } = withBuffer((buffer) => probe.copyBytes(buffer, '1500'));
    assert.equal(await isCollected(token, 3), false);
    assert.equal((await pending).length, 64 * 1024);
    assert.equal(await isCollected(token), true);
  });

  it('releases the picture Buffers of a record', async () => {
    const { token, pending } = withBuffer((data) =>
      probe.echoTags({ image: { data, picType: 'Other' }, allImages: [{ data, picType: 'Band' }] }),
    );
    await pending;
    assert.equal(await isCollected(token), true);
  });

  it('releases what a failed conversion had already taken', async () => {
    const { token } = withBuffer((data) =>
      assert.throws(() => probe.echoTags({ allImages: [{ data, picType: 'Other' }, { data }] }), {
        code: 'InvalidArg',
        message: 'Missing field `picType` on ApiAudioTags.allImages',
      }),
    );
    assert.equal(await isCollected(token), true);
  });

  it('completes many concurrent calls on one Buffer, each with its own reference', async () => {
    const { token, pending } = withBuffer((buffer) =>
      Promise.all(Array.from({ length: 200 }, () => probe.copyBytes(buffer, '0'))),
    );
    const results = await pending;
    assert.equal(results.length, 200);
    for (const result of results) assert.ok(result.equals(Buffer.alloc(64 * 1024, 7)));
    assert.equal(await isCollected(token), true);
  });
});
