// The record tables that convert objects both ways, through a record of every kind of field in
// the test addon (echoSample gives back what it was given, as a new object).
import assert from 'node:assert/strict';
import { createRequire } from 'node:module';
import { describe, it } from 'node:test';

import { testAddonPath } from './helpers/addon.mjs';

const require = createRequire(import.meta.url);
const probe = require(testAddonPath);

const held = { name: 'h' };

describe('a record of every kind of field', () => {
  const full = {
    name: 'n',
    text: 'Grüße',
    number: 7,
    real: 215.25,
    flag: false,
    shade: 'Dark',
    bytes: Buffer.from([1, 2, 3]),
    inner: { name: 'i', count: 0 },
    held: { name: 'h', count: 4 },
    inners: [{ name: 'a' }, { name: 'b', count: 2 }],
    nested: [[], ['x', 'y'], ['z']],
    fields: { TITLE: ['t'], ARTISTS: ['a', 'b'], EMPTY: [] },
    changes: { GONE: null, KEPT: ['k'] },
    elements: [
      { fields: {}, data: Buffer.from([9]), real: -1.5 },
      { inner: { name: 'e', count: 1 }, fields: { A: ['1'] }, data: Buffer.alloc(0), real: 0 },
    ],
  };
  const cases = [
    ['every field present', full, full],
    ['only the required fields', { name: '', held }, { name: '', held }],
    ['empty collections stay', { name: 'n', held, inners: [], nested: [], fields: {}, elements: [] },
      { name: 'n', held, inners: [], nested: [], fields: {}, elements: [] }],
    ['a fraction and a negative number as a double', { name: 'n', real: -0.125, held }, { name: 'n', real: -0.125, held }],
    ['true as a boolean', { name: 'n', flag: true, held }, { name: 'n', flag: true, held }],
  ];
  for (const [name, given, want] of cases) {
    it(`gives back ${name}, fields in the table's order`, async () => {
      const got = await probe.echoSample(given);
      assert.deepEqual(got, want);
      assert.equal(JSON.stringify(got), JSON.stringify(want));
    });
  }

  it('makes a new Buffer for every byte sequence', async () => {
    const got = await probe.echoSample(full);
    assert.ok(Buffer.isBuffer(got.bytes) && Buffer.isBuffer(got.elements[0].data));
    assert.notEqual(got.bytes.buffer, full.bytes.buffer);
    assert.notEqual(got.elements[0].data.buffer, got.bytes.buffer);
  });

  it('sets "__proto__" as an own key of an entries object, the prototype untouched', async () => {
    const fields = JSON.parse('{"__proto__": ["p"], "constructor": ["c"]}');
    const got = await probe.echoSample({ name: 'n', held, fields });
    assert.equal(Object.getPrototypeOf(got.fields), Object.prototype);
    assert.deepEqual(Object.getOwnPropertyDescriptor(got.fields, '__proto__'),
      { value: ['p'], writable: true, enumerable: true, configurable: true });
    assert.deepEqual(got.fields.constructor, ['c']);
  });

  it('reads only own enumerable string keys of an entries object, numbers as strings', async () => {
    const fields = Object.create({ INHERITED: ['i'] });
    fields[2] = ['two'];
    fields.OWN = ['o'];
    Object.defineProperty(fields, 'HIDDEN', { value: ['h'], enumerable: false });
    fields[Symbol('s')] = ['s'];
    const got = await probe.echoSample({ name: 'n', held, fields });
    assert.deepEqual(Object.entries(got.fields), [['2', ['two']], ['OWN', ['o']]]);
  });

  it('goes through an array past the argument limit, in order', async () => {
    const inners = Array.from({ length: 700 }, (_, i) => ({ name: `n${i}`, count: i }));
    const fields = Object.fromEntries(Array.from({ length: 300 }, (_, i) => [`K${i}`, [`${i}`, 'x']]));
    const given = { name: 'n', held, inners, fields, changes: { A: null } };
    assert.deepEqual(await probe.echoSample(given), given);
  });

  it('converts a tag record after a record of another type in the same environment', async () => {
    await probe.echoSample({ name: 'n', held });
    const tags = { title: 't', track: { no: 1, of: 2 }, image: { data: Buffer.from([1]), picType: 'Band' } };
    assert.deepEqual(await probe.echoTags(tags), tags);
  });
});

describe('conversion failures of the kinds the tag record does not use', () => {
  const cases = [
    ['a missing required field', { held }, 'InvalidArg', 'Missing field `name`'],
    ['a missing required record', { name: 'n' }, 'InvalidArg', 'Missing field `held`'],
    ['a number as a boolean', { name: 'n', held, flag: 1 }, 'BooleanExpected',
      'Failed to convert JavaScript `number` into a boolean (`bool`) on Sample.flag'],
    ['a string as a double', { name: 'n', held, real: '1' }, 'NumberExpected',
      'Failed to convert JavaScript `string` into a number (`double`) on Sample.real'],
    ['an unknown enum name', { name: 'n', held, shade: 'Grey' }, 'InvalidArg',
      'value `Grey` does not match any variant of enum `Shade` on Sample.shade'],
    ['a string as entries', { name: 'n', held, fields: 'A' }, 'ObjectExpected',
      'Given napi value is not an object on Sample.fields'],
    ['null as entries', { name: 'n', held, fields: null }, 'ObjectExpected',
      'Given napi value is not an object on Sample.fields'],
    ['null as a value of entries that cannot be null', { name: 'n', held, fields: { A: null } }, 'InvalidArg',
      'Given napi value is not an array on Sample.fields'],
    ['a number in a value of entries', { name: 'n', held, changes: { A: [1] } }, 'StringExpected',
      'Failed to convert `1` into a string (`std::string`) on Sample.changes'],
    ['a list element that is not a list', { name: 'n', held, nested: [['a'], 'b'] }, 'InvalidArg',
      'Given napi value is not an array on Sample.nested'],
    ['a bad field of a record in a list element', { name: 'n', held, elements: [{ fields: {}, data: Buffer.alloc(1), real: 'x' }] },
      'NumberExpected', 'Failed to convert JavaScript `string` into a number (`double`) on Element.real on Sample.elements'],
    ['a missing field of a held record', { name: 'n', held: {} }, 'InvalidArg', 'Missing field `name` on Sample.held'],
  ];
  for (const [name, given, code, message] of cases) {
    it(name, () => {
      assert.throws(() => probe.echoSample(given), { code, message });
    });
  }
});
