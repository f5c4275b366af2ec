// The package's types under tsc --strict --module nodenext, then run: every export through
// named, namespace and default imports.
import assert from 'node:assert/strict';
import { copyFileSync, readFileSync } from 'node:fs';

import tagsmith, * as namespace from 'tagsmith';
import {
  AudioImageType, readTags, readTagsFromBuffer, writeTags, writeTagsToBuffer, clearTags,
  clearTagsToBuffer, readCoverImageFromBuffer, writeCoverImageToBuffer, readCoverImageFromFile,
  writeCoverImageToFile,
} from 'tagsmith';
import type { ApiAudioTags, ApiImage, ApiPosition, Bytes } from 'tagsmith';

// Run from the project folder, which holds the sample files.
const song = 'song.mp3';
const copy = 'typescript.mp3';
copyFileSync(song, copy);
const bytes: Buffer = readFileSync(song);
const png: Uint8Array = new Uint8Array(readFileSync('cover.png'));

const front: AudioImageType = AudioImageType.CoverFront;
const tags: ApiAudioTags = await readTags(song);
const title: string | undefined = tags.title;
const track: ApiPosition | undefined = tags.track;
const cover: ApiImage | undefined = tags.image;
const coverBytes: Buffer | undefined = cover?.data;
assert.equal(title, 'Ünïcødé title ☃');
assert.equal(track?.no, 3);
assert.equal(cover?.picType, front);
assert.ok(coverBytes && coverBytes.length > 0);

const fromBytes: ApiAudioTags = await namespace.readTagsFromBuffer(new Uint8Array(bytes));
assert.deepEqual(fromBytes, tags);
const picture: ApiImage<Bytes> = { data: png, picType: 'CoverBack', mimeType: undefined };
const written: void = await writeTags(copy, { ...tags, title: 'typed', allImages: [picture] });
assert.equal(written, undefined);
const retagged: Buffer = await writeTagsToBuffer(bytes, { year: 2024, disc: { no: 1, of: 2 } });
assert.equal((await tagsmith.readTagsFromBuffer(retagged)).year, 2024);
await clearTags(copy);
const bare: Buffer = await clearTagsToBuffer(bytes);
const none: Buffer | null = await readCoverImageFromBuffer(bare);
assert.equal(none, null);
const covered: Buffer = await writeCoverImageToBuffer(bare, png);
assert.ok((await tagsmith.readCoverImageFromBuffer(covered))?.equals(png));
await writeCoverImageToFile(copy, png);
const fromFile: Buffer | null = await readCoverImageFromFile(copy);
assert.ok(fromFile?.equals(png));

// What the types refuse.
// @ts-expect-error a path is a string
void (() => readTags(bytes));
// @ts-expect-error a picture type is one of AudioImageType's names
void (() => writeTagsToBuffer(bytes, { image: { data: png, picType: 'Front' } }));
// @ts-expect-error absent is undefined, never null
void (() => writeTags(copy, { title: null }));
// @ts-expect-error the members are constants
void (() => (AudioImageType.CoverFront = 'Other'));

console.log('TypeScript: every export works through named, namespace and default imports');
