// One use of every export on a real file, shared by the CommonJS and the ES module checks.
// `tagsmith` is the module as the caller imported it; the files live in `dir`.
import assert from 'node:assert/strict';
import { copyFileSync, readFileSync } from 'node:fs';
import { join } from 'node:path';

export const exportNames = [
  'AudioImageType', 'readTags', 'readTagsFromBuffer', 'writeTags', 'writeTagsToBuffer', 'clearTags',
  'clearTagsToBuffer', 'readCoverImageFromBuffer', 'writeCoverImageToBuffer',
  'readCoverImageFromFile', 'writeCoverImageToFile',
];

export async function useEveryExport(tagsmith, dir, label) {
  const song = join(dir, 'song.mp3');
  const copy = join(dir, `${label}.mp3`);
  copyFileSync(song, copy);
  const bytes = readFileSync(song);
  const png = readFileSync(join(dir, 'cover.png'));

  assert.equal(tagsmith.AudioImageType.CoverFront, 'CoverFront');
  const tags = await tagsmith.readTags(song);
  assert.equal(tags.album, 'The Album');
  assert.deepEqual(await tagsmith.readTagsFromBuffer(new Uint8Array(bytes)), tags);

  await tagsmith.writeTags(copy, { title: label, track: { no: 7 } });
  assert.equal((await tagsmith.readTags(copy)).title, label);
  const retagged = await tagsmith.writeTagsToBuffer(bytes, { album: label });
  assert.equal((await tagsmith.readTagsFromBuffer(retagged)).album, label);

  await tagsmith.clearTags(copy);
  assert.deepEqual(await tagsmith.readTags(copy), {});
  const bare = await tagsmith.clearTagsToBuffer(bytes);
  assert.equal(await tagsmith.readCoverImageFromBuffer(bare), null);

  assert.ok(Buffer.isBuffer(await tagsmith.readCoverImageFromBuffer(bytes)));
  const covered = await tagsmith.writeCoverImageToBuffer(bare, new Uint8Array(png));
  assert.ok((await tagsmith.readCoverImageFromBuffer(covered)).equals(png));
  assert.equal(await tagsmith.readCoverImageFromFile(copy), null);
  await tagsmith.writeCoverImageToFile(copy, png);
  assert.ok((await tagsmith.readCoverImageFromFile(copy)).equals(png));
}
