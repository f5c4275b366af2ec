// A label for the container a file holds, from its leading bytes. The module reports no file
// type, so the command names one itself for its listings and to tell a file that is no audio
// at all (skipped in a directory walk) from an audio file the module cannot read (a failure).
// It never decides what the module reads: every file is handed to the module whatever this says.
import { closeSync, openSync, readSync } from 'node:fs';

const kWindow = 4096;
// Leading ID3v2 tags are skipped, a few deep (some taggers stack them).
const kMaxLeadingTags = 4;
// MPEG and ADTS frames may follow a little junk, as the module's own search allows.
const kSyncSearch = 1024;

const ascii = (bytes, offset, text) =>
  bytes.length >= offset + text.length && bytes.toString('latin1', offset, offset + text.length) === text;

// Magic values at fixed offsets, tried in order on the bytes after any leading ID3v2 tags.
const kSignatures = [
  { label: "Monkey's Audio", test: (b) => ascii(b, 0, 'MAC ') },
  { label: 'FLAC', test: (b) => ascii(b, 0, 'fLaC') },
  { label: 'Musepack', test: (b) => ascii(b, 0, 'MPCK') || ascii(b, 0, 'MP+') },
  { label: 'WavPack', test: (b) => ascii(b, 0, 'wvpk') },
  { label: 'WAV', test: (b) => ascii(b, 0, 'RIFF') && ascii(b, 8, 'WAVE') },
  { label: 'AIFF', test: (b) => ascii(b, 0, 'FORM') && (ascii(b, 8, 'AIFF') || ascii(b, 8, 'AIFC')) },
  { label: 'MP4', test: (b) => ascii(b, 4, 'ftyp') },
  { label: 'Ogg Vorbis', test: (b) => ascii(b, 0, 'OggS') && ascii(b, 29, 'vorbis') },
  { label: 'Ogg Opus', test: (b) => ascii(b, 0, 'OggS') && ascii(b, 28, 'OpusHead') },
  { label: 'Ogg Speex', test: (b) => ascii(b, 0, 'OggS') && ascii(b, 28, 'Speex   ') },
  { label: 'Ogg', test: (b) => ascii(b, 0, 'OggS') },
];

// A frame header that can start MPEG audio or an ADTS frame: the sync bits and no reserved
// values, so that a JPEG's FF E0 marker or stray 0xFF bytes do not pass for audio.
function frameLabel(b, i) {
  if (i + 3 >= b.length || b[i] !== 0xff || (b[i + 1] & 0xe0) !== 0xe0) return null;
  const layer = (b[i + 1] >> 1) & 3;
  if (layer === 0) {
    const adts = (b[i + 1] & 0xf6) === 0xf0 && ((b[i + 2] >> 2) & 0x0f) < 13;
    return adts ? 'AAC' : null;
  }
  const version = (b[i + 1] >> 3) & 3;
  const bitrate = b[i + 2] >> 4;
  const sampleRate = (b[i + 2] >> 2) & 3;
  return version !== 1 && bitrate !== 15 && sampleRate !== 3 ? 'MPEG' : null;
}

function labelOf(bytes) {
  for (const { label, test } of kSignatures) if (test(bytes)) return label;
  const end = Math.min(bytes.length, kSyncSearch);
  for (let i = 0; i < end; i += 1) {
    const label = frameLabel(bytes, i);
    if (label) return label;
  }
  return null;
}

function readAt(fd, position, length) {
  const buffer = Buffer.alloc(length);
  return buffer.subarray(0, readSync(fd, buffer, 0, length, position));
}

// The container's label ("MPEG", "FLAC", "Ogg Opus" ...), or null when the leading bytes name
// none. Errors opening or reading the file give null as well: the module reports those. The
// reads are small and synchronous: through the shared I/O pool three calls a file would take
// longer than the module's whole read.
export function containerOf(path) {
  let fd = -1;
  try {
    fd = openSync(path, 'r');
    let offset = 0;
    let bytes = readAt(fd, 0, kWindow);
    for (let n = 0; n < kMaxLeadingTags && ascii(bytes, 0, 'ID3') && bytes.length >= 10; n += 1) {
      const size = ((bytes[6] & 0x7f) << 21) | ((bytes[7] & 0x7f) << 14) | ((bytes[8] & 0x7f) << 7) | (bytes[9] & 0x7f);
      const footer = bytes[5] & 0x10 ? 10 : 0;
      offset += 10 + size + footer;
      bytes = readAt(fd, offset, kWindow);
    }
    return labelOf(bytes);
  } catch {
    return null;
  } finally {
    if (fd >= 0) closeSync(fd);
  }
}
