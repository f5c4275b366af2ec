// How records are printed: for people, as JSON lines, and as CSV.

// Tag texts come from the files: control characters and bidirectional overrides in them must
// not reach a terminal, where they could move the cursor, retitle the window or hide text.
const kUnsafe = /[\u0000-\u001f\u007f-\u009f\u200e\u200f\u2028\u2029\u202a-\u202e\u2066-\u2069]/gu;

export function printable(text) {
  return String(text).replace(kUnsafe, (c) => {
    const code = c.codePointAt(0);
    return code <= 0xff ? `\\x${code.toString(16).padStart(2, '0')}` : `\\u${code.toString(16).padStart(4, '0')}`;
  });
}

// A picture as the listings show it: its bytes replaced by their number.
function pictureSummary(image) {
  const { data, ...rest } = image;
  return { ...rest, size: data.length };
}

// The record with every picture's bytes replaced by their size.
export function withoutPictureBytes(record) {
  const out = { ...record };
  if (out.image) out.image = pictureSummary(out.image);
  if (out.allImages) out.allImages = out.allImages.map(pictureSummary);
  return out;
}

export function jsonLine(path, type, record) {
  return `${JSON.stringify({ path, type, tags: withoutPictureBytes(record) })}\n`;
}

export function positionText(position) {
  if (!position) return undefined;
  if (position.no !== undefined && position.of !== undefined) return `${position.no}/${position.of}`;
  return position.no !== undefined ? `${position.no}` : `?/${position.of}`;
}

function pictureText(image) {
  const parts = [image.picType, image.mimeType ?? 'no MIME type', `${image.data.length} bytes`];
  if (image.description !== undefined) parts.push(JSON.stringify(image.description));
  return parts.join(' ');
}

// The record's fields in order, as label and text, leaving out what is absent or empty.
const kHumanFields = [
  ['title', (r) => r.title],
  ['artists', (r) => (r.artists?.length ? r.artists.join('; ') : undefined)],
  ['album', (r) => r.album],
  ['year', (r) => r.year],
  ['genre', (r) => r.genre],
  ['track', (r) => positionText(r.track)],
  ['album artists', (r) => (r.albumArtists?.length ? r.albumArtists.join('; ') : undefined)],
  ['comment', (r) => r.comment],
  ['disc', (r) => positionText(r.disc)],
  ['pictures', (r) => r.allImages?.map(pictureText).join('; ')],
];

export function humanRecord(path, type, record) {
  const lines = [`${printable(path)}  (${type ?? 'unknown type'})`];
  for (const [label, value] of kHumanFields) {
    const text = value(record);
    if (text !== undefined) lines.push(`  ${label.padEnd(14)}${printable(text)}`);
  }
  if (lines.length === 1) lines.push('  (no tags)');
  return `${lines.join('\n')}\n\n`;
}

const kCsvColumns = [
  ['path', (p) => p.path],
  ['type', (p) => p.type ?? ''],
  ['title', (p) => p.record.title],
  ['artists', (p) => p.record.artists?.join('; ')],
  ['album', (p) => p.record.album],
  ['year', (p) => p.record.year],
  ['genre', (p) => p.record.genre],
  ['track', (p) => p.record.track?.no],
  ['track_total', (p) => p.record.track?.of],
  ['disc', (p) => p.record.disc?.no],
  ['disc_total', (p) => p.record.disc?.of],
  ['album_artists', (p) => p.record.albumArtists?.join('; ')],
  ['comment', (p) => p.record.comment],
  ['pictures', (p) => p.record.allImages?.map((i) => `${i.picType} ${i.mimeType ?? ''} ${i.data.length}`).join('; ')],
];

// RFC 4180: a field holding a comma, a quote or a line break is quoted, its quotes doubled.
function csvField(value) {
  const text = value === undefined ? '' : String(value);
  return /[",\r\n]/.test(text) ? `"${text.replaceAll('"', '""')}"` : text;
}

export const csvHeader = `${kCsvColumns.map(([name]) => name).join(',')}\r\n`;

export function csvRow(path, type, record) {
  return `${kCsvColumns.map(([, value]) => csvField(value({ path, type, record }))).join(',')}\r\n`;
}
