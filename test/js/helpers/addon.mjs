// Loads the module under test. Tests run against ./build (what `npm install` built) unless
// TAGSMITH_TEST_BUILD names another CMake build directory.
import { createRequire } from 'node:module';
import { join } from 'node:path';

const require = createRequire(import.meta.url);
const buildDir = process.env.TAGSMITH_TEST_BUILD;

export const tagsmith = buildDir ? require(join(buildDir, 'tagsmith.node')) : require('../../../index.js');
export const testAddonPath = join(buildDir ?? join(import.meta.dirname ?? new URL('.', import.meta.url).pathname, '../../../build'), 'tagsmith_test.node');
export const addonPath = buildDir ? join(buildDir, 'tagsmith.node') : require.resolve('../../../build/tagsmith.node');
