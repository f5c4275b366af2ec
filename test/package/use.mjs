// The package through import: named, namespace and default imports of every export.
import assert from 'node:assert/strict';
import { createRequire } from 'node:module';
import { fileURLToPath } from 'node:url';

import tagsmithDefault, * as namespace from 'tagsmith';
import {
  AudioImageType, readTags, readTagsFromBuffer, writeTags, writeTagsToBuffer, clearTags,
  clearTagsToBuffer, readCoverImageFromBuffer, writeCoverImageToBuffer, readCoverImageFromFile,
  writeCoverImageToFile,
} from 'tagsmith';

import { exportNames, useEveryExport } from './scenario.mjs';

const named = {
  AudioImageType, readTags, readTagsFromBuffer, writeTags, writeTagsToBuffer, clearTags,
  clearTagsToBuffer, readCoverImageFromBuffer, writeCoverImageToBuffer, readCoverImageFromFile,
  writeCoverImageToFile,
};
const required = createRequire(import.meta.url)('tagsmith');
assert.equal(tagsmithDefault, required, 'the default import is the CommonJS exports object');
assert.deepEqual(Object.keys(tagsmithDefault), exportNames);
assert.deepEqual(Object.keys(namespace).sort(), [...exportNames, 'default'].sort());
for (const name of exportNames) {
  assert.equal(named[name], required[name], name);
  assert.equal(namespace[name], required[name], name);
}

const dir = fileURLToPath(new URL('.', import.meta.url));
await useEveryExport(named, dir, 'named');
await useEveryExport(namespace, dir, 'namespace');
await useEveryExport(tagsmithDefault, dir, 'default');
console.log('ES module: every export works through named, namespace and default imports');
