// The package around the addon: the loader, the ES module face and the build script's reports
// of missing tools and libraries.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { chmodSync, copyFileSync, mkdirSync, symlinkSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { join } from 'node:path';
import { describe, it } from 'node:test';
import { fileURLToPath } from 'node:url';

import { BuildError, checkBuildTools, configure, findOnPath, nodeApiHeaders } from '../../scripts/native-build.mjs';
import { addonPath } from './helpers/addon.mjs';
import { freshDirectory as folder } from './helpers/files.mjs';

const require = createRequire(import.meta.url);
const root = fileURLToPath(new URL('../../', import.meta.url));

describe('index.js', () => {
  // A package folder holding index.js and the given binaries.
  function packageWith(binaries) {
    const dir = folder();
    copyFileSync(join(root, 'index.js'), join(dir, 'index.js'));
    for (const [place, source] of Object.entries(binaries)) {
      mkdirSync(join(dir, place, '..'), { recursive: true });
      if (source === 'garbage') writeFileSync(join(dir, place), 'not a shared object');
      else copyFileSync(source, join(dir, place));
    }
    return dir;
  }
  const prebuilt = `prebuilds/${process.platform}-${process.arch}/tagsmith.node`;
  const load = (dir) => spawnSync(process.execPath, ['-e', `
    const exports = require(${JSON.stringify(join(dir, 'index.js'))});
    const loaded = Object.keys(require.cache).find((file) => file.endsWith('.node'));
    console.log(JSON.stringify({ keys: Object.keys(exports).length, loaded }));`], { encoding: 'utf8' });

  it('prefers the prebuilt binary, and falls back to the local build when it does not load', () => {
    const cases = [
      [{ [prebuilt]: addonPath, 'build/tagsmith.node': addonPath }, prebuilt],
      [{ [prebuilt]: 'garbage', 'build/tagsmith.node': addonPath }, 'build/tagsmith.node'],
      [{ 'build/tagsmith.node': addonPath }, 'build/tagsmith.node'],
    ];
    for (const [binaries, expected] of cases) {
      const dir = packageWith(binaries);
      const result = load(dir);
      assert.equal(result.status, 0, result.stderr);
      assert.deepEqual(JSON.parse(result.stdout), { keys: 11, loaded: join(dir, expected) });
    }
  });

  it('says what is missing and the command that builds it', () => {
    const cases = [
      [{}, /neither a prebuilt binary for .* nor a built one \(build\/tagsmith\.node\) exists/],
      [{ [prebuilt]: 'garbage' }, /no native addon of tagsmith loads here \(.*tagsmith\.node: .*\)/],
    ];
    for (const [binaries, reason] of cases) {
      const dir = packageWith(binaries);
      assert.throws(() => require(join(dir, 'index.js')), (error) => {
        assert.equal(error.code, 'MODULE_NOT_FOUND');
        assert.match(error.message, reason);
        assert.match(error.message, /\. Build it with: npm rebuild tagsmith$/);
        return true;
      });
    }
  });
});

describe('the package name', () => {
  it('gives require() the addon and import the same exports by name and as default', async () => {
    const required = require('tagsmith');
    assert.equal(required, require('../../index.js'));
    const imported = await import('tagsmith');
    assert.equal(imported.default, required);
    const named = Object.keys(imported).filter((key) => key !== 'default');
    assert.deepEqual(named.sort(), Object.keys(required).sort());
    for (const name of named) assert.equal(imported[name], required[name], name);
  });
});

describe('the build script', () => {
  // A PATH holding only the named tools, linked from the real ones.
  function pathWith(tools) {
    const dir = folder();
    for (const tool of tools) symlinkSync(findOnPath(tool), join(dir, tool));
    return dir;
  }
  const expectOneLine = (fn, pattern) => assert.throws(fn, (error) => {
    assert.ok(error instanceof BuildError);
    assert.match(error.message, pattern);
    assert.doesNotMatch(error.message, /\n/);
    return true;
  });

  it('names the package of a missing build tool', () => {
    const cases = [
      [[], {}, /^tagsmith: cmake is not installed .*apt-get install cmake\)$/],
      [['cmake'], {}, /^tagsmith: neither make nor ninja is installed: .*apt-get install make\)$/],
      [['cmake', 'make'], {}, /^tagsmith: no C\+\+ compiler is installed: .*apt-get install g\+\+\)$/],
      [['cmake', 'make', 'g++'], { CXX: 'clang++-99' }, /^tagsmith: the C\+\+ compiler named by CXX \(clang\+\+-99\) is not installed/],
    ];
    for (const [tools, env, pattern] of cases) {
      expectOneLine(() => checkBuildTools(folder(), { ...env, PATH: pathWith(tools) }), pattern);
    }
    const old = folder();
    writeFileSync(join(old, 'cmake'), '#!/bin/sh\necho "cmake version 3.16.3"\n');
    chmodSync(join(old, 'cmake'), 0o755);
    expectOneLine(() => checkBuildTools(folder(), { PATH: old }), /^tagsmith: cmake 3\.16 is too old, 3\.20 or later is needed: /);
  });

  it('builds with ninja where make is missing', (t) => {
    if (!findOnPath('ninja')) {
      t.skip('ninja is not installed');
      return;
    }
    assert.deepEqual(checkBuildTools(folder(), { PATH: pathWith(['cmake', 'ninja', 'g++']) }), ['-G', 'Ninja']);
  });

  it('reports a script failure in one line and no stack', () => {
    const result = spawnSync(process.execPath, [join(root, 'scripts', 'build.mjs')], {
      encoding: 'utf8',
      env: { PATH: pathWith([]) },
    });
    assert.equal(result.status, 1);
    assert.equal(result.stdout, '');
    assert.match(result.stderr, /^tagsmith: cmake is not installed [^\n]*\n$/);
  });

  it('makes prebuilt binaries for the known targets only, and names a missing cross compiler', () => {
    const [other, compiler, pkg] = process.arch === 'arm64'
      ? ['linux-x64', 'x86_64-linux-gnu-g++', 'g++-x86-64-linux-gnu']
      : ['linux-arm64', 'aarch64-linux-gnu-g++', 'g++-aarch64-linux-gnu'];
    const cases = [
      [['--target', 'darwin-arm64'], /^tagsmith: no prebuilt binary is made for darwin-arm64: the targets are linux-x64, linux-arm64, win32-x64$/],
      [['--arch=arm64'], /^tagsmith: unknown argument --arch=arm64 \(usage: /],
      [[`--target=${other}`], new RegExp(`^tagsmith: the cross compiler for ${other} \\(${compiler.replaceAll('+', '\\+')}\\) is not installed: install it \\(Debian/Ubuntu: apt-get install ${pkg.replaceAll('+', '\\+')}\\)$`)],
    ];
    for (const [args, pattern] of cases) {
      const result = spawnSync(process.execPath, [join(root, 'scripts', 'prebuild.mjs'), ...args], {
        encoding: 'utf8',
        env: { PATH: pathWith(['cmake', 'make', 'g++']) },
      });
      assert.equal(result.status, 1, result.stderr);
      assert.match(result.stderr.trimEnd(), pattern);
      assert.doesNotMatch(result.stderr.trimEnd(), /\n/);
    }
  });

  it('names the package of a missing library or a compiler without C++20', () => {
    const compiler = join(folder(), 'c++17');
    writeFileSync(compiler, `#!/bin/sh\nexec ${findOnPath('g++') ?? findOnPath('c++')} "$@" -std=c++17\n`);
    chmodSync(compiler, 0o755);
    const headers = `-DNODE_API_HEADERS_DIR=${nodeApiHeaders()}`;
    const cases = [
      [['-DCMAKE_DISABLE_FIND_PACKAGE_ZLIB=ON', headers], {}, /^tagsmith: the zlib headers and library are missing: .*apt-get install zlib1g-dev\)$/],
      [['-DTAGSMITH_TESTS=ON', '-DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON', headers], {}, /^tagsmith: GoogleTest is missing .*apt-get install libgtest-dev\)/],
      [['-DTAGSMITH_TESTS=OFF', '-DNODE_API_HEADERS_DIR=/nowhere'], {}, /^tagsmith: NODE_API_HEADERS_DIR must name/],
      [[headers], { CXX: compiler }, /^tagsmith: the C\+\+ compiler \(GNU [\d.]+\) cannot build C\+\+20 .*apt-get install g\+\+\)$/],
    ];
    for (const [args, env, pattern] of cases) {
      expectOneLine(() => configure(folder(), args, { ...process.env, ...env }), pattern);
    }
  });
});
