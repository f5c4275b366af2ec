// What each command does to one file. Every step is a call of the module; a file is read
// before it is changed, and a file that cannot be read is never changed.
import { isDeepStrictEqual } from 'node:util';

import { kNotAudio, metadata, tagsmith } from './library.mjs';
import { csvRow, humanView, jsonLine, printable } from './render.mjs';

export { metadata };

// An outcome is { status, out?, error? }: status is "ok", "changed", "unchanged", "failed" or
// "skipped"; `out` is what goes to standard output, `error` the message of a failure.
const ok = (out) => ({ status: 'ok', out });

// A file found by a walk that the engine does not recognise (a cover, a cue sheet, a text) is
// skipped. A named file, or one that is audio, fails with the module's message.
export function failure(target, error) {
  if (!target.named && error?.code === kNotAudio) return { status: 'skipped' };
  return { status: 'failed', error: messageOf(error) };
}

// The message without the path a system error repeats at its end: the listings name the file.
function messageOf(error) {
  if (!(error instanceof Error)) return String(error);
  const suffix = error.path === undefined ? '' : `, '${error.path}'`;
  return suffix && error.message.endsWith(suffix) ? error.message.slice(0, -suffix.length) : error.message;
}

async function guarded(target, work) {
  try {
    return await work();
  } catch (error) {
    return failure(target, error);
  }
}

const kShowFormats = {
  human: humanView,
  json: jsonLine,
  csv: csvRow,
};

// `view` is { format, all, columns }: how each file is printed.
export function show(view) {
  const render = kShowFormats[view.format];
  return (target) => guarded(target, async () => {
    const read = await metadata.readMetadata(target.path);
    return ok(render(target.path, read, view));
  });
}

const listText = (list) => (list?.length ? list.map((s) => JSON.stringify(s)).join(', ') : '(none)');

// The keys whose values would differ after the change, as [key, from, to].
export function changesOf(fields, change) {
  const changes = [];
  for (const [key, values] of Object.entries(change)) {
    const before = fields[key] ?? [];
    const after = values ?? [];
    if (!isDeepStrictEqual(before, after)) changes.push([key, listText(before), listText(after)]);
  }
  return changes;
}

function changesText(path, changes) {
  const lines = [printable(path)];
  for (const [key, from, to] of changes) lines.push(`  ${key}: ${printable(from)} -> ${printable(to)}`);
  return `${lines.join('\n')}\n`;
}

// `changeOf(target)` gives the field change to write into the file ({ KEY: [values] | null });
// it may throw, after the file was read, to fail that file alone.
export function set(changeOf, dryRun) {
  return (target) => guarded(target, async () => {
    const { fields } = await metadata.readMetadata(target.path, { pictures: false });
    const change = changeOf(target);
    const changes = changesOf(fields, change);
    if (changes.length === 0) return { status: 'unchanged' };
    if (!dryRun) await metadata.writeMetadata(target.path, { fields: change });
    return { status: 'changed', out: dryRun ? changesText(target.path, changes) : undefined };
  });
}

export function clear(dryRun) {
  return (target) => guarded(target, async () => {
    const { fields, pictures } = await metadata.readMetadata(target.path, { pictures: false });
    if (Object.keys(fields).length === 0 && pictures.length === 0) return { status: 'unchanged' };
    if (!dryRun) await tagsmith.clearTags(target.path);
    return { status: 'changed', out: dryRun ? `${printable(target.path)}\n` : undefined };
  });
}

const frontCoverOf = (pictures) => pictures.find((p) => p.type === tagsmith.AudioImageType.CoverFront);

export function describeCover() {
  return (target) => guarded(target, async () => {
    const cover = frontCoverOf((await metadata.readMetadata(target.path)).pictures);
    const text = cover ? `${cover.mimeType ?? 'no MIME type'}, ${cover.data.length} bytes` : 'no front cover';
    return ok(`${printable(target.path)}: ${text}\n`);
  });
}

// `save` takes the cover's bytes; it reports a failure by throwing.
export function extractCover(save) {
  return (target) => guarded(target, async () => {
    const cover = frontCoverOf((await metadata.readMetadata(target.path)).pictures);
    if (cover === undefined) return { status: 'failed', error: 'the file has no front cover' };
    await save(cover.data);
    return { status: 'ok' };
  });
}

export function setCover(bytes) {
  return (target) => guarded(target, async () => {
    const cover = frontCoverOf((await metadata.readMetadata(target.path)).pictures);
    if (cover && cover.data.equals(bytes)) return { status: 'unchanged' };
    await tagsmith.writeCoverImageToFile(target.path, bytes);
    return { status: 'changed' };
  });
}
