// What each command does to one file. Every step is a call of the module; a file is read
// before it is changed, and a file that cannot be read is never changed.
import { createRequire } from 'node:module';
import { isDeepStrictEqual } from 'node:util';

import { containerOf, holdsNoAudio } from './container.mjs';
import { csvRow, humanRecord, jsonLine, positionText, printable } from './render.mjs';

const require = createRequire(import.meta.url);
export const tagsmith = require('../../index.js');

// An outcome is { status, out?, error? }: status is "ok", "changed", "unchanged", "failed" or
// "skipped"; `out` is what goes to standard output, `error` the message of a failure.
const ok = (out) => ({ status: 'ok', out });

// A file found by a walk that holds no audio (a cover, a cue sheet, a text) is skipped. A named
// file, or one that is audio, fails with the module's message.
export async function failure(target, error) {
  const message = error instanceof Error ? error.message : String(error);
  if (!target.named && holdsNoAudio(target.path, message)) {
    return { status: 'skipped' };
  }
  return { status: 'failed', error: message };
}

async function guarded(target, work) {
  try {
    return await work();
  } catch (error) {
    return failure(target, error);
  }
}

const kShowFormats = {
  human: humanRecord,
  json: jsonLine,
  csv: csvRow,
};

export function show(format) {
  const render = kShowFormats[format];
  return (target) => guarded(target, async () => {
    const record = await tagsmith.readTags(target.path);
    return ok(render(target.path, containerOf(target.path), record));
  });
}

const listText = (list) => (list?.length ? list.map((s) => JSON.stringify(s)).join(', ') : '(none)');
const valueText = (value) => (value === undefined ? '(none)' : JSON.stringify(value));

// The record fields a patch sets, with how each is compared and shown.
const kPatchFields = [
  ['title', valueText],
  ['artists', listText],
  ['album', valueText],
  ['year', valueText],
  ['genre', valueText],
  ['track', (p) => positionText(p) ?? '(none)'],
  ['albumArtists', listText],
  ['comment', valueText],
  ['disc', (p) => positionText(p) ?? '(none)'],
];

// The fields whose value in the record would differ after the patch, as [field, from, to].
export function changesOf(record, patch) {
  const changes = [];
  for (const [field, text] of kPatchFields) {
    if (patch[field] === undefined) continue;
    const before = record[field];
    const after = field === 'track' || field === 'disc' ? { ...before, ...patch[field] } : patch[field];
    if (!isDeepStrictEqual(before, after)) changes.push([field, text(before), text(after)]);
  }
  return changes;
}

function changesText(path, changes) {
  const lines = [printable(path)];
  for (const [field, from, to] of changes) lines.push(`  ${field}: ${printable(from)} -> ${printable(to)}`);
  return `${lines.join('\n')}\n`;
}

// `patchOf(target)` gives the record to write into the file; it may throw, after the file was
// read, to fail that file alone.
export function set(patchOf, dryRun) {
  return (target) => guarded(target, async () => {
    const record = await tagsmith.readTags(target.path);
    const patch = patchOf(target);
    const changes = changesOf(record, patch);
    if (changes.length === 0) return { status: 'unchanged' };
    if (!dryRun) await tagsmith.writeTags(target.path, patch);
    return { status: 'changed', out: dryRun ? changesText(target.path, changes) : undefined };
  });
}

// A record without a single stored value: what a file without a primary tag, or with an empty
// one, reads as.
function isEmptyRecord(record) {
  return Object.entries(record).every(([, value]) => Array.isArray(value) && value.length === 0);
}

export function clear(dryRun) {
  return (target) => guarded(target, async () => {
    if (isEmptyRecord(await tagsmith.readTags(target.path))) return { status: 'unchanged' };
    if (!dryRun) await tagsmith.clearTags(target.path);
    return { status: 'changed', out: dryRun ? `${printable(target.path)}\n` : undefined };
  });
}

export function describeCover() {
  return (target) => guarded(target, async () => {
    const { image } = await tagsmith.readTags(target.path);
    const text = image
      ? `${image.mimeType ?? 'no MIME type'}, ${image.data.length} bytes`
      : 'no front cover';
    return ok(`${printable(target.path)}: ${text}\n`);
  });
}

// `save` takes the cover's bytes; it reports a failure by throwing.
export function extractCover(save) {
  return (target) => guarded(target, async () => {
    const cover = await tagsmith.readCoverImageFromFile(target.path);
    if (cover === null) return { status: 'failed', error: 'the file has no front cover' };
    await save(cover);
    return { status: 'ok' };
  });
}

export function setCover(bytes) {
  return (target) => guarded(target, async () => {
    const { image } = await tagsmith.readTags(target.path);
    if (image && image.data.equals(bytes)) return { status: 'unchanged' };
    await tagsmith.writeCoverImageToFile(target.path, bytes);
    return { status: 'changed' };
  });
}
