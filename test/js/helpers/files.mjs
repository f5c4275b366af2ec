// The fixtures, scratch directories and the shapes of the module's rejections, shared by the
// tests.
import { after } from 'node:test';
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

export const fixturesDir = join(dirname(fileURLToPath(import.meta.url)), '..', '..', 'fixtures');
export const fixture = (name) => readFileSync(join(fixturesDir, name));

// A directory of the test file's own under `parent`, removed after the file's tests (or, called
// in a suite, after the suite's); named after what the file tests.
export function scratchDirectory(label, parent = tmpdir()) {
  const dir = mkdtempSync(join(parent, `tagsmith-${label}-`));
  after(() => rmSync(dir, { recursive: true, force: true }));
  return dir;
}

// Every test file runs in a process of its own: its fresh directories live under one directory,
// made on first use and removed as the process exits, wherever the first call was made.
let freshRoot = null;
let freshCount = 0;

// A new empty directory each call, so that no two tests share a path.
export function freshDirectory() {
  if (freshRoot === null) {
    const root = mkdtempSync(join(tmpdir(), 'tagsmith-test-'));
    process.once('exit', () => rmSync(root, { recursive: true, force: true }));
    freshRoot = root;
  }
  const dir = join(freshRoot, `d${freshCount++}`);
  mkdirSync(dir);
  return dir;
}

// A file of `bytes` named `name` in a fresh directory.
export function fileWith(bytes, name = 'built.mp3') {
  const path = join(freshDirectory(), name);
  writeFileSync(path, bytes);
  return path;
}

// A copy of a fixture (or of other bytes under its name) in a fresh directory.
export const copyOf = (name, bytes = fixture(name)) => fileWith(bytes, name);

// How the module's rejections look: an Error with its code and message, and, as a child process
// reports one, its code and message alone.
export const failure = (message, code = 'GenericFailure') => ({ name: 'Error', code, message });
export const failureOf = (message, code = 'GenericFailure') => ({ code, message });
