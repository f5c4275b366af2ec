// What the build scripts share: the tool checks, one CMake configure and one CMake build. A
// missing tool or library ends the script with one line naming the package that provides it.
import { spawnSync } from 'node:child_process';
import { accessSync, constants, copyFileSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { createRequire } from 'node:module';
import os from 'node:os';
import { delimiter, dirname, isAbsolute, join } from 'node:path';
import { fileURLToPath } from 'node:url';

export const root = join(dirname(fileURLToPath(import.meta.url)), '..');
// The two places index.js loads the addon from, in its order.
export const prebuiltAddon = join(root, 'prebuilds', `${process.platform}-${process.arch}`, 'tagsmith.node');
export const localAddon = join(root, 'build', 'tagsmith.node');

// A failure the user can act on; its message is the whole report.
export class BuildError extends Error {}

export async function main(body) {
  try {
    await body();
  } catch (error) {
    if (!(error instanceof BuildError)) throw error;
    console.error(error.message);
    process.exitCode = 1;
  }
}

// os.availableParallelism (Node 18.14) counts the CPUs this process may run on; older Node.js
// only knows every CPU of the machine.
export function parallelism() {
  return typeof os.availableParallelism === 'function' ? os.availableParallelism() : os.cpus().length;
}

export function findOnPath(name, env = process.env) {
  if (isAbsolute(name)) return isExecutable(name) ? name : null;
  for (const dir of (env.PATH ?? '').split(delimiter)) {
    if (!dir) continue;
    const candidate = join(dir, name);
    if (isExecutable(candidate)) return candidate;
  }
  return null;
}

function isExecutable(file) {
  try {
    accessSync(file, constants.X_OK);
    return true;
  } catch {
    return false;
  }
}

const kMinimumCmake = [3, 20];

// Returns the extra configure arguments the tools found call for (the generator).
export function checkBuildTools(buildDir, env = process.env) {
  const cmake = spawnSync('cmake', ['--version'], { encoding: 'utf8', env });
  if (cmake.error) {
    throw new BuildError('tagsmith: cmake is not installed (3.20 or later is needed): install it (Debian/Ubuntu: apt-get install cmake)');
  }
  const version = /cmake version (\d+)\.(\d+)/.exec(cmake.stdout);
  if (version && (Number(version[1]) < kMinimumCmake[0] ||
                  (Number(version[1]) === kMinimumCmake[0] && Number(version[2]) < kMinimumCmake[1]))) {
    throw new BuildError(`tagsmith: cmake ${version[1]}.${version[2]} is too old, 3.20 or later is needed: install a newer one (Debian/Ubuntu: apt-get install cmake)`);
  }

  const configured = existsSync(join(buildDir, 'CMakeCache.txt'));
  const generator = [];
  if (!configured && !env.CMAKE_GENERATOR) {
    if (!findOnPath('make', env)) {
      if (!findOnPath('ninja', env)) {
        throw new BuildError('tagsmith: neither make nor ninja is installed: install one (Debian/Ubuntu: apt-get install make)');
      }
      generator.push('-G', 'Ninja');
    }
  }

  if (!configured) {
    const named = env.CXX ? env.CXX.trim().split(/\s+/)[0] : null;
    const candidates = named ? [named] : ['c++', 'g++', 'clang++'];
    if (!candidates.some((name) => findOnPath(name, env))) {
      throw new BuildError(named
        ? `tagsmith: the C++ compiler named by CXX (${named}) is not installed: install it, or unset CXX (Debian/Ubuntu: apt-get install g++)`
        : 'tagsmith: no C++ compiler is installed: install one that builds C++20 (Debian/Ubuntu: apt-get install g++)');
    }
  }
  return generator;
}

export function nodeApiHeaders() {
  try {
    return createRequire(import.meta.url)('node-api-headers').include_dir;
  } catch {
    throw new BuildError('tagsmith: the npm package node-api-headers is missing: run npm install in the tagsmith folder');
  }
}

// Configures `buildDir` from the sources in `root`. CMake's log is shown only when the configure
// fails for a reason the project did not name itself.
export function configure(buildDir, args, env = process.env) {
  const generator = checkBuildTools(buildDir, env);
  const result = spawnSync('cmake', ['-S', root, '-B', buildDir, ...generator, ...args], {
    encoding: 'utf8',
    env,
    maxBuffer: 64 * 1024 * 1024,
  });
  if (result.status === 0) {
    if (result.stderr.trim()) process.stderr.write(result.stderr);
    return;
  }
  const reasonFile = join(buildDir, 'tagsmith-configure-error.txt');
  if (existsSync(reasonFile)) throw new BuildError(readFileSync(reasonFile, 'utf8').trim());
  process.stderr.write(result.stdout ?? '');
  process.stderr.write(result.stderr ?? '');
  throw new BuildError('tagsmith: cmake could not configure the build (its output is above)');
}

// CMAKE_BUILD_PARALLEL_LEVEL, when set, chooses the number of compile jobs.
export function build(buildDir, targets = [], env = process.env) {
  const jobs = env.CMAKE_BUILD_PARALLEL_LEVEL ? [] : ['--parallel', String(parallelism())];
  const target = targets.length ? ['--target', ...targets] : [];
  const result = spawnSync('cmake', ['--build', buildDir, ...jobs, ...target], { stdio: 'inherit', env });
  if (result.status !== 0) throw new BuildError('tagsmith: the build failed (the compiler output is above)');
}

export const releaseArgs = () => [
  '-DCMAKE_BUILD_TYPE=Release',
  `-DNODE_API_HEADERS_DIR=${nodeApiHeaders()}`,
  '-DTAGSMITH_TESTS=OFF',
];

// Builds the engine and the addon in a scratch folder and copies the addon to `destination`;
// nothing else of the build is left. `extraArgs` go to the configure (a cross toolchain file).
export function buildAddonInto(destination, extraArgs = [], env = process.env) {
  const work = mkdtempSync(join(os.tmpdir(), 'tagsmith-build-'));
  try {
    configure(work, [...releaseArgs(), ...extraArgs], env);
    build(work, ['tagsmith'], env);
    mkdirSync(dirname(destination), { recursive: true });
    copyFileSync(join(work, 'tagsmith.node'), destination);
  } finally {
    rmSync(work, { recursive: true, force: true });
  }
}
