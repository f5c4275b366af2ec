// Saves of one path that run at the same time, in one process and from two: each takes effect,
// in one order or the other, and the audio is what it was.
import { before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import { existsSync, readFileSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { addonPath, tagsmith } from './helpers/addon.mjs';
import { containerFiles } from './helpers/containers.mjs';
import { fixture as load, scratchDirectory } from './helpers/files.mjs';

const files = containerFiles();

// One save changes the album; the other adds a long comment and a picture (APE tags store no
// picture, the comment grows those), so that it cannot be made in the room the file has.
const albumSave = { album: 'the album of the first save' };
const growingSave = {
  comment: 'the comment of the second save, long enough to grow every tag. '.repeat(40),
  image: { data: load('cover-front.png'), picType: 'CoverFront' },
};

const hasFfmpeg = spawnSync('ffmpeg', ['-version']).status === 0;
const decoded = (path) => {
  const run = spawnSync('ffmpeg', ['-v', 'error', '-i', path, '-map', '0:a', '-f', 'md5', '-'], { encoding: 'utf8' });
  assert.equal(run.status, 0, run.stderr);
  return run.stdout.trim();
};

// On a tmpfs where there is one: the syncs of a save cost nothing there, and what is tested is
// the order of the saves, not their durability.
const scratch = existsSync('/dev/shm') ? '/dev/shm' : tmpdir();
const work = scratchDirectory('save-concurrency', scratch);

// The file after both saves, in either order.
const outcomes = new Map();
before(async () => {
  for (const [name, bytes] of files) {
    const albumFirst = await tagsmith.writeTagsToBuffer(await tagsmith.writeTagsToBuffer(bytes, albumSave), growingSave);
    const growingFirst = await tagsmith.writeTagsToBuffer(await tagsmith.writeTagsToBuffer(bytes, growingSave), albumSave);
    outcomes.set(name, [albumFirst, growingFirst]);
  }
});

function checkBothTookEffect(name, path, round) {
  const saved = readFileSync(path);
  const [albumFirst, growingFirst] = outcomes.get(name);
  assert.ok(saved.equals(albumFirst) || saved.equals(growingFirst),
    `${name}, round ${round}: the file is neither save after the other`);
}

async function checkReadsBack(name, path) {
  const tags = await tagsmith.readTags(path);
  assert.equal(tags.album, albumSave.album, name);
  assert.equal(tags.comment, growingSave.comment, name);
}

describe('two saves of one path at once', () => {
  test('in one process: both take effect, every round, for every container', async () => {
    for (const [name, bytes] of files) {
      const path = join(work, `one-process-${name}`);
      for (let round = 0; round < 100; round++) {
        writeFileSync(path, bytes);
        const saves = [tagsmith.writeTags(path, albumSave), tagsmith.writeTags(path, growingSave)];
        if (round % 2) saves.reverse();
        await Promise.all(saves);
        checkBothTookEffect(name, path, round);
      }
      await checkReadsBack(name, path);
    }
  });

  test('from two processes: both take effect, every round, for every container', { timeout: 60000 }, async () => {
    // The child saves when told to, at the moment it is given, as the parent does.
    const child = spawn(process.execPath, ['-e', `
        const tagsmith = require(${JSON.stringify(addonPath)});
        const now = () => performance.timeOrigin + performance.now();
        const records = JSON.parse(${JSON.stringify(JSON.stringify({ albumSave, growingSave }))});
        const picture = records.growingSave.image.data;
        records.growingSave.image.data = Buffer.from(picture.data);
        process.on('message', ({ path, record, at }) => {
          while (now() < at);
          tagsmith.writeTags(path, records[record]).then(() => process.send('saved'), (e) => process.send(e.message));
        });`], { stdio: ['ignore', 'inherit', 'inherit', 'ipc'] });
    const replies = [];
    let waiting = null;
    child.on('message', (message) => { replies.push(message); waiting?.(); });
    const reply = async () => {
      while (replies.length === 0) await new Promise((resolve) => { waiting = resolve; });
      return replies.shift();
    };
    try {
      for (const [name, bytes] of files) {
        const path = join(work, `two-processes-${name}`);
        for (let round = 0; round < 30; round++) {
          writeFileSync(path, bytes);
          const at = performance.timeOrigin + performance.now() + 3;
          const [mine, theirs] = round % 2 ? [albumSave, 'growingSave'] : [growingSave, 'albumSave'];
          child.send({ path, record: theirs, at });
          while (performance.timeOrigin + performance.now() < at);
          await tagsmith.writeTags(path, mine);
          assert.equal(await reply(), 'saved');
          checkBothTookEffect(name, path, round);
        }
        await checkReadsBack(name, path);
      }
    } finally {
      child.kill();
    }
  });

  test('either order leaves the audio as ffmpeg decoded it before', { skip: !hasFfmpeg && 'ffmpeg is not installed' }, () => {
    for (const [name, bytes] of files) {
      if (name.endsWith('.ape')) continue;
      const path = join(work, `decoded-${name}`);
      writeFileSync(path, bytes);
      const audio = decoded(path);
      for (const outcome of outcomes.get(name)) {
        writeFileSync(path, outcome);
        assert.equal(decoded(path), audio, name);
      }
    }
  });
});
