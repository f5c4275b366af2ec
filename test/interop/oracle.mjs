// Outside views of an audio file for the interop tests: mutagen's dump of its tags
// (mutagen_dump.py), ffmpeg's decoded audio, and the tag record other taggers' frames should give.
import { spawnSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

export { fixture, fixturesDir } from '../js/helpers/files.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const dumpScript = join(here, 'mutagen_dump.py');
// Debian's python carries mutagen; a python3 earlier on PATH may not.
const python = '/usr/bin/python3';

function runs(cmd, args) {
  const r = spawnSync(cmd, args, { stdio: 'ignore' });
  return r.status === 0;
}

// Why the interop tests cannot run here, or false when they can.
export const oracleMissing = (() => {
  if (!runs(python, ['-c', 'import mutagen'])) return `${python} has no mutagen (apt-get install python3-mutagen)`;
  if (!runs('ffmpeg', ['-version'])) return 'ffmpeg is not installed';
  return false;
})();

export const sha256 = (bytes) => createHash('sha256').update(bytes).digest('hex');
export const blob = (bytes) => ({ sha256: sha256(bytes), length: bytes.length });

// A scratch directory that is removed when `fn` ends.
export function withScratch(fn) {
  const dir = mkdtempSync(join(tmpdir(), 'tagsmith-interop-'));
  const done = () => rmSync(dir, { recursive: true, force: true });
  try {
    const result = fn(dir);
    if (result && typeof result.then === 'function') return result.finally(done);
    done();
    return result;
  } catch (err) {
    done();
    throw err;
  }
}

function onDisk(bytes, fn) {
  return withScratch((dir) => {
    const path = join(dir, 'file');
    writeFileSync(path, bytes);
    return fn(path);
  });
}

function check(r, what) {
  if (r.error) throw r.error;
  if (r.status !== 0) throw new Error(`${what} failed (${r.status}): ${r.stderr}`);
  return r.stdout;
}

// mutagen's view of the file's tags. `v24` lists ID3v2 frames as mutagen upgrades them to v2.4.
export function mutagenDump(bytes, { v24 = false } = {}) {
  return onDisk(bytes, (path) => {
    const args = [dumpScript, ...(v24 ? ['--v24'] : []), path];
    return JSON.parse(check(spawnSync(python, args, { encoding: 'utf8' }), 'mutagen_dump.py'));
  });
}

// SHA-256 of the audio as ffmpeg decodes it (16-bit PCM).
export function decodedAudio(bytes) {
  return onDisk(bytes, (path) => {
    const args = ['-nostdin', '-v', 'error', '-i', path, '-map', '0:a', '-f', 's16le', '-'];
    const pcm = check(spawnSync('ffmpeg', args, { maxBuffer: 64 << 20 }), 'ffmpeg');
    if (pcm.length === 0) throw new Error('ffmpeg decoded no audio');
    return sha256(pcm);
  });
}

function withoutEncoding(frame) {
  const { encoding: _encoding, genres, ...rest } = frame;
  const fields = { ...rest.fields };
  if (Array.isArray(fields.sub_frames)) fields.sub_frames = fields.sub_frames.map(withoutEncoding);
  // A genre reference such as "(17)" is rewritten as the genre's name, so genres compare by name.
  if (genres) fields.text = genres;
  return { ...rest, fields };
}

// The frames of a dump in a form that survives a faithful rewrite: no text encodings, genres
// by name, sorted so that frame order does not matter.
export function comparableFrames(dump) {
  const frames = dump.id3v2?.frames ?? [];
  return frames.map(withoutEncoding).sort((a, b) => {
    const x = JSON.stringify(a);
    const y = JSON.stringify(b);
    return x < y ? -1 : x > y ? 1 : 0;
  });
}

export const comparableFrame = withoutEncoding;

// APE keys are unique and their order carries no meaning.
export function comparableApe(dump) {
  if (!dump.ape) return null;
  return [...dump.ape.items].sort((a, b) => (a.key.toLowerCase() < b.key.toLowerCase() ? -1 : 1));
}

const imageTypes = [
  'Other', 'Icon', 'OtherIcon', 'CoverFront', 'CoverBack', 'Leaflet', 'Media', 'LeadArtist',
  'Artist', 'Conductor', 'Band', 'Composer', 'Lyricist', 'RecordingLocation', 'DuringRecording',
  'DuringPerformance', 'ScreenCapture', 'BrightFish', 'Illustration', 'BandLogo', 'PublisherLogo',
];
const knownMimes = ['image/png', 'image/jpeg', 'image/tiff', 'image/bmp', 'image/gif'];

function mimeOf(text) {
  const lower = text.toLowerCase();
  if (lower === 'image/jpg') return 'image/jpeg';
  return knownMimes.includes(lower) ? lower : text;
}

function numberOf(text) {
  if (text === undefined || !/^\+?[0-9]+$/.test(text)) return undefined;
  const n = Number(text.replace('+', ''));
  return n <= 0xffffffff ? n : undefined;
}

function position(frame) {
  if (!frame) return undefined;
  const [no, of] = frame.fields.text[0].split('/').map((s) => s.trim());
  const pos = {};
  if (numberOf(no) !== undefined) pos.no = numberOf(no);
  if (numberOf(of) !== undefined) pos.of = numberOf(of);
  return Object.keys(pos).length ? pos : undefined;
}

const splitList = (values) => values.flatMap((v) => v.split(',').map((s) => s.trim()));

// The tag record that reading this ID3v2 tag must give, worked out from mutagen's view of the
// frames (a --v24 dump) by the module's mapping rules. Pictures are described by hash, as
// comparableRecord() describes the module's.
export function recordFromDump(dump) {
  if (!dump.id3v2) return {};
  const frames = dump.id3v2.frames;
  const all = (id) => frames.filter((f) => f.id === id);
  const first = (id) => all(id)[0]?.fields.text?.[0];
  const record = {};
  const set = (key, value) => {
    if (value !== undefined) record[key] = value;
  };
  set('title', first('TIT2'));
  const artists = all('TXXX').filter((f) => f.fields.desc.toUpperCase() === 'ARTISTS');
  // Without a TXXX ARTISTS frame the performers come from TPE1, one per value, never split.
  set('artists', artists.length
    ? splitList(artists.flatMap((f) => f.fields.text))
    : all('TPE1').flatMap((f) => f.fields.text).map((s) => s.trim()));
  set('album', first('TALB'));
  const year = /^\s*([0-9]{4})/.exec(first('TDRC') ?? '');
  set('year', year ? Number(year[1]) : undefined);
  set('genre', all('TCON')[0]?.genres[0]);
  set('track', position(all('TRCK')[0]));
  set('albumArtists', splitList(all('TPE2').flatMap((f) => f.fields.text)));
  // Described comments belong to other programs; the first plain one is the comment.
  const comments = all('COMM');
  set('comment', (comments.find((f) => f.fields.desc === '') ?? comments[0])?.fields.text?.[0]);
  set('disc', position(all('TPOS')[0]));
  const pictures = all('APIC').map((f) => {
    const image = { data: f.fields.data, picType: imageTypes[f.fields.type] ?? 'Other' };
    if (f.fields.mime !== undefined) image.mimeType = mimeOf(f.fields.mime);
    if (f.fields.desc) image.description = f.fields.desc;
    return image;
  });
  const ordered = [
    ...pictures.filter((p) => p.picType === 'CoverFront'),
    ...pictures.filter((p) => p.picType !== 'CoverFront'),
  ];
  if (ordered.length) {
    if (ordered[0].picType === 'CoverFront') record.image = ordered[0];
    record.allImages = ordered;
  }
  return record;
}

function comparableImage(image) {
  const { data, description, ...rest } = image;
  // Whether an empty picture description reads as '' or as no description is the codec's
  // choice; both mean the same here.
  return { data: blob(data), ...rest, ...(description ? { description } : {}) };
}

// A record read by the module with its pictures described by hash.
export function comparableRecord(record) {
  const out = { ...record };
  if (out.image) out.image = comparableImage(out.image);
  if (out.allImages) out.allImages = out.allImages.map(comparableImage);
  return out;
}
