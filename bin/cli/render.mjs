// How what a file holds is printed: for people, as JSON lines, and as CSV. `read` is what
// `readMetadata` gives: { type, audio, fields, pictures, tags }.
import { kTypeLabels } from './library.mjs';

// Tag texts come from the files: control characters and bidirectional overrides in them must
// not reach a terminal, where they could move the cursor, retitle the window or hide text.
const kUnsafe = /[\u0000-\u001f\u007f-\u009f\u200e\u200f\u2028\u2029\u202a-\u202e\u2066-\u2069]/gu;

export function printable(text) {
  return String(text).replace(kUnsafe, (c) => {
    const code = c.codePointAt(0);
    return code <= 0xff ? `\\x${code.toString(16).padStart(2, '0')}` : `\\u${code.toString(16).padStart(4, '0')}`;
  });
}

// "3:07", or "1:02:03" from an hour on.
export function durationText(seconds) {
  const whole = Math.round(seconds);
  const [h, m, s] = [Math.floor(whole / 3600), Math.floor(whole / 60) % 60, whole % 60];
  const ss = String(s).padStart(2, '0');
  return h > 0 ? `${h}:${String(m).padStart(2, '0')}:${ss}` : `${m}:${ss}`;
}

export function audioText(audio) {
  const parts = [durationText(audio.duration), `${audio.bitrate} kb/s`, `${audio.sampleRate} Hz`];
  parts.push(audio.channels === 1 ? '1 channel' : `${audio.channels} channels`);
  if (audio.bitsPerSample) parts.push(`${audio.bitsPerSample} bits`);
  if (audio.codec) parts.push(audio.codec);
  return parts.join(', ');
}

// A picture as the listings show it: its bytes replaced by their number.
function pictureSummary({ data, ...rest }) {
  return { ...rest, size: data.length };
}

export function jsonLine(path, read, view) {
  const out = { path, type: read.type, audio: read.audio, fields: read.fields, pictures: read.pictures.map(pictureSummary) };
  if (view.all) out.tags = read.tags;
  return `${JSON.stringify(out)}\n`;
}

// "3/12", "3", or "?/12" from a number key and a total key.
function positionOf(fields, numberKey, totalKey) {
  const [no] = fields[numberKey] ?? [];
  const [of] = fields[totalKey] ?? [];
  if (no !== undefined && of !== undefined) return `${no}/${of}`;
  return no ?? (of === undefined ? undefined : `?/${of}`);
}

const joined = (values) => (values?.length ? values.join('; ') : undefined);

function pictureText(picture) {
  const parts = [picture.type, picture.mimeType ?? 'no MIME type', `${picture.data.length} bytes`];
  if (picture.description) parts.push(JSON.stringify(picture.description));
  return parts.join(' ');
}

// The fields the short view shows, as label and text, leaving out what is absent.
const kHumanFields = [
  ['title', (f) => joined(f.TITLE)],
  ['artist', (f) => joined(f.ARTIST)],
  ['album', (f) => joined(f.ALBUM)],
  ['date', (f) => joined(f.DATE)],
  ['genre', (f) => joined(f.GENRE)],
  ['track', (f) => positionOf(f, 'TRACKNUMBER', 'TRACKTOTAL')],
  ['album artist', (f) => joined(f.ALBUMARTIST)],
  ['comment', (f) => joined(f.COMMENT)],
  ['disc', (f) => positionOf(f, 'DISCNUMBER', 'DISCTOTAL')],
];

const line = (label, text, width = 14) => `  ${label.padEnd(width - 1)} ${printable(text)}`;

function fieldLines(fields, indent = '') {
  const keys = Object.keys(fields).sort();
  const width = Math.max(14, ...keys.map((k) => k.length + 2));
  return keys.map((key) => indent + line(key, fields[key].join('; '), width));
}

export function humanView(path, read, view) {
  const label = kTypeLabels[read.type] ?? read.type;
  const lines = [`${printable(path)}  (${label}, ${audioText(read.audio)})`];
  if (view.all) {
    lines.push(...fieldLines(read.fields));
  } else {
    for (const [name, value] of kHumanFields) {
      const text = value(read.fields);
      if (text !== undefined) lines.push(line(name, text));
    }
  }
  if (read.pictures.length) lines.push(line('pictures', read.pictures.map(pictureText).join('; ')));
  if (lines.length === 1) lines.push('  (no tags)');
  if (view.all) {
    for (const tag of read.tags) {
      if (tag.primary) continue;
      lines.push(`  [${tag.format}]`, ...fieldLines(tag.fields, '  '));
    }
  }
  return `${lines.join('\n')}\n\n`;
}

// Columns beside the property-map keys: what `--fields` may also name.
const kFileColumns = {
  path: (p) => p.path,
  type: (p) => p.read.type,
  duration: (p) => p.read.audio.duration.toFixed(3),
  bitrate: (p) => p.read.audio.bitrate,
  samplerate: (p) => p.read.audio.sampleRate,
  channels: (p) => p.read.audio.channels,
  pictures: (p) => p.read.pictures.map((i) => `${i.type} ${i.mimeType ?? ''} ${i.data.length}`).join('; '),
};

export const kDefaultColumns = [
  'path', 'type', 'duration', 'bitrate', 'samplerate', 'channels', 'TITLE', 'ARTIST', 'ALBUM', 'DATE', 'GENRE',
  'TRACKNUMBER', 'TRACKTOTAL', 'ALBUMARTIST', 'COMMENT', 'DISCNUMBER', 'DISCTOTAL', 'pictures',
];

// RFC 4180: a field holding a comma, a quote or a line break is quoted, its quotes doubled.
function csvField(value) {
  const text = value === undefined ? '' : String(value);
  return /[",\r\n]/.test(text) ? `"${text.replaceAll('"', '""')}"` : text;
}

export const csvHeaderOf = (columns) => `${columns.map(csvField).join(',')}\r\n`;

function cell(column, path, read) {
  const file = kFileColumns[column];
  if (file) return file({ path, read });
  return joined(read.fields[column]);
}

export function csvRow(path, read, view) {
  return `${view.columns.map((column) => csvField(cell(column, path, read))).join(',')}\r\n`;
}

export const isFileColumn = (name) => Object.hasOwn(kFileColumns, name);
