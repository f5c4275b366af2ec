// Saves by path that never leave a broken file: a save refused for want of room leaves the file
// as it was, a killed save leaves the old file or the new one, extended attributes survive a
// rewrite, and paths that are not regular files are refused at once instead of blocking a worker.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import { copyFileSync, readdirSync, readFileSync, statSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { createServer } from 'node:net';
import { dirname, join } from 'node:path';

import { addonPath, tagsmith, testAddonPath } from './helpers/addon.mjs';
import {
  failure, fileWith, fixture as load, fixturesDir as fixtures, freshDirectory,
} from './helpers/files.mjs';

const frontPng = load('cover-front.png');

const osError = {
  ENXIO: 'No such device or address (os error 6)',
  EISDIR: 'Is a directory (os error 21)',
  EFBIG: 'File too large (os error 27)',
};
const sha = (bytes) => createHash('sha256').update(bytes).digest('hex');

// A picture far larger than any tag's room, so that every save of it must move the audio.
const largePicture = Buffer.concat([frontPng, Buffer.alloc(300 * 1024, 7)]);

// Runs one call in a child whose files may not grow beyond the given number of 512-byte blocks
// (the shell's ulimit); node ignores the signal a larger write raises, so writes fail with EFBIG.
// A Buffer argument goes to the child as a file, which it reads before the limit matters.
function settleWithFileLimit(blocks, call, ...args) {
  const passed = args.map((arg) => {
    if (!Buffer.isBuffer(arg)) return arg;
    const path = fileWith(arg, 'argument');
    return { file: path };
  });
  const script =
    'const args = JSON.parse(process.argv[1], (k, v) => (v && v.file ? require("fs").readFileSync(v.file) : v));' +
    `require(${JSON.stringify(addonPath)}).${call}(...args)` +
    '.then(() => console.log("{}"), (e) => console.log(JSON.stringify({ code: e.code, message: e.message })));';
  const child = spawnSync('/bin/sh', ['-c', `ulimit -f ${blocks}; exec "$0" "$@"`,
    process.execPath, '-e', script, JSON.stringify(passed)], { encoding: 'utf8' });
  assert.equal(child.status, 0, child.stderr);
  return JSON.parse(child.stdout);
}

describe('a save that cannot get the room it needs', () => {
  const growing = [
    ['no-tags.mp3', 'writeTags', { title: 'a long title '.repeat(200) }, 'Failed to write audio to buffer: '],
    ['id3v24-full.mp3', 'writeCoverImageToFile', largePicture, 'Failed to write file: '],
    ['flac-no-padding.flac', 'writeTags', { comment: 'grows '.repeat(100) }, 'Failed to write audio to buffer: '],
    ['vorbis-oggenc-tags.ogg', 'writeCoverImageToFile', largePicture, 'Failed to write file: '],
    ['wav-info-ffmpeg.wav', 'writeTags', { title: 'grows '.repeat(300) }, 'Failed to write audio to buffer: '],
    ['aiff-text-id3-mutagen.aiff', 'writeCoverImageToFile', largePicture, 'Failed to write file: '],
    ['wavpack-ape-mutagen.wv', 'writeTags', { album: 'grows '.repeat(300) }, 'Failed to write audio to buffer: '],
  ];
  for (const [name, call, argument, prefix] of growing) {
    test(`${call} on ${name} fails with the file byte for byte as it was`, () => {
      const before = load(name);
      const path = fileWith(before, name);
      // The file as it is fits the limit; the grown one does not.
      const blocks = Math.ceil(before.length / 512);
      assert.deepEqual(settleWithFileLimit(blocks, call, path, argument),
        { code: 'GenericFailure', message: `${prefix}${osError.EFBIG}` });
      assert.deepEqual(readFileSync(path), before);
      assert.deepEqual(readdirSync(dirname(path)), [name]);
    });
  }
});

// Starts the call in a child and kills it with SIGKILL the given time after the call began.
function killedDuring(call, args, delayMs) {
  const script = `const t = require(${JSON.stringify(addonPath)});` +
    `const args = ${JSON.stringify(args)};` +
    `process.stdout.write("go\\n"); t.${call}(...args).then(() => process.stdout.write("done\\n"));`;
  return new Promise((resolve) => {
    const child = spawn(process.execPath, ['-e', script], { stdio: ['ignore', 'pipe', 'inherit'] });
    let output = '';
    child.stdout.on('data', (chunk) => {
      if (!output.includes('go') && (output += chunk).includes('go')) {
        setTimeout(() => child.kill('SIGKILL'), delayMs);
      } else {
        output += chunk;
      }
    });
    child.on('exit', () => resolve(output.includes('done')));
  });
}

describe('a save killed part way', () => {
  // About 60 MB of MPEG frames behind a full ID3v2 tag.
  const head = load('id3v24-full.mp3');
  const frames = load('no-tags.mp3');
  const original = Buffer.concat([head, ...Array(Math.ceil(60e6 / frames.length)).fill(frames)]);
  const record = { title: 'A title too long for the room the tag has. '.repeat(60) };

  for (const [call, expectedOf] of [
    ['writeTags', () => tagsmith.writeTagsToBuffer(original, record)],
    ['clearTags', () => tagsmith.clearTagsToBuffer(original)],
  ]) {
    test(`${call} leaves the old file or the new one, and the next save leaves no temporary file`, { timeout: 120000 }, async () => {
      const dir = freshDirectory();
      const path = join(dir, 'large.mp3');
      const outcomes = { old: sha(original), new: sha(await expectedOf()) };
      const args = call === 'writeTags' ? [path, record] : [path];
      for (const delayMs of [0, 10, 25, 45, 70, 100, 150]) {
        writeFileSync(path, original);
        const finished = await killedDuring(call, args, delayMs);
        const now = sha(readFileSync(path));
        const which = Object.keys(outcomes).find((key) => outcomes[key] === now);
        assert.ok(which, `after a kill ${delayMs} ms in, the file is neither the old one nor the new one`);
        if (finished) assert.equal(which, 'new');
        // The next save of the file clears whatever the killed one left beside it. Where new
        // files are named from the start (no unnamed temporary files), a kill before the first
        // byte leaves an empty one that a save takes for another's just created, and leaves for
        // a minute.
        await tagsmith.writeTags(path, { title: `after ${delayMs}` });
        const left = readdirSync(dir).filter((name) => name === 'large.mp3' || statSync(join(dir, name)).size > 0);
        assert.deepEqual(left, ['large.mp3']);
      }
    });
  }
});

describe('an Ogg save that renumbers the audio pages, killed part way', () => {
  // About 6 MB: the fixture's two header pages, then its one audio page over and over.
  const fixture = load('vorbis-oggenc-tags.ogg');
  const audioPage = fixture.subarray(3485);
  const original = Buffer.concat([fixture.subarray(0, 3485), ...Array(5400).fill(audioPage)]);
  // A comment that needs more header pages, so that every later page gets a new number.
  const record = { comment: 'c'.repeat(70000) };

  test('leaves the old file or the new one, however soon the kill comes', { timeout: 120000 }, async () => {
    const dir = freshDirectory();
    const path = join(dir, 'large.ogg');
    const outcomes = { old: sha(original), new: sha(await tagsmith.writeTagsToBuffer(original, record)) };
    for (let delayMs = 0; delayMs <= 45; delayMs += 5) {
      writeFileSync(path, original);
      const finished = await killedDuring('writeTags', [path, record], delayMs);
      const now = sha(readFileSync(path));
      const which = Object.keys(outcomes).find((key) => outcomes[key] === now);
      assert.ok(which, `after a kill ${delayMs} ms in, the file is neither the old one nor the new one`);
      if (finished) assert.equal(which, 'new');
    }
    // Such a save replaces the file rather than rewriting it over itself.
    writeFileSync(path, original);
    const before = statSync(path).ino;
    await tagsmith.writeTags(path, record);
    assert.notEqual(statSync(path).ino, before);
    assert.equal(sha(readFileSync(path)), outcomes.new);
  });
});

describe('extended attributes', () => {
  const probe = createRequire(import.meta.url)(testAddonPath);
  for (const [name, save] of [
    ['writeCoverImageToFile', (path) => tagsmith.writeCoverImageToFile(path, largePicture)],
    ['writeTags', (path) => tagsmith.writeTags(path, { title: 'x'.repeat(3000) })],
  ]) {
    test(`${name} keeps them through a rewrite of the whole file`, async (t) => {
      const path = join(freshDirectory(), 'song.mp3');
      copyFileSync(join(fixtures, 'id3v24-full.mp3'), path);
      try {
        await probe.setXattr(path, 'user.tagsmith', 'kept');
      } catch (error) {
        if (error.message !== 'Operation not supported') throw error;
        t.skip('the file system takes no user attributes');
        return;
      }
      const inode = statSync(path).ino;
      await save(path);
      assert.notEqual(statSync(path).ino, inode, 'the file was replaced');
      assert.deepEqual(await probe.getXattr(path, 'user.tagsmith'), Buffer.from('kept'));
    });
  }
});

describe('paths that are not regular files', () => {
  const calls = (path) => [
    ['readTags', () => tagsmith.readTags(path), 'open'],
    ['writeTags', () => tagsmith.writeTags(path, { title: 'x' }), 'open'],
    ['clearTags', () => tagsmith.clearTags(path), 'open'],
    ['readCoverImageFromFile', () => tagsmith.readCoverImageFromFile(path), 'read'],
    ['writeCoverImageToFile', () => tagsmith.writeCoverImageToFile(path, frontPng), 'read'],
  ];

  test('are refused at once, more of them than there are workers, while other calls go on', { timeout: 20000 }, async () => {
    const dir = freshDirectory();
    const fifo = join(dir, 'fifo');
    assert.equal(spawnSync('mkfifo', [fifo]).status, 0);
    const socketPath = join(dir, 'socket');
    const server = createServer();
    await new Promise((resolve) => server.listen(socketPath, resolve));
    const song = fileWith(load('id3v24-full.mp3'), 'song.mp3');
    try {
      const refusals = [];
      for (let round = 0; round < 4; round++) {
        for (const path of [fifo, socketPath, '/dev/zero']) {
          for (const [name, call, verb] of calls(path)) {
            refusals.push(assert.rejects(call(), failure(`Failed to ${verb} file: ${osError.ENXIO}`), `${name} ${path}`));
          }
        }
      }
      const directoryTexts = {
        readTags: 'Failed to guess file type',
        writeTags: `Failed to open file: ${osError.EISDIR}`,
        clearTags: `Failed to open file: ${osError.EISDIR}`,
        readCoverImageFromFile: `Failed to read file: ${osError.EISDIR}`,
        writeCoverImageToFile: `Failed to read file: ${osError.EISDIR}`,
      };
      for (const [name, call] of calls(dir)) {
        refusals.push(assert.rejects(call(), failure(directoryTexts[name]), `${name} on a directory`));
      }
      const served = tagsmith.readTags(song);
      await Promise.all(refusals);
      assert.equal(typeof (await served).title, 'string');
    } finally {
      server.close();
    }
  });
});
