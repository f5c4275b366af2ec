// What a file is, as far as the command needs to know: the label of its container for the
// listings, and whether a file the module could not read holds no audio at all (skipped in a
// directory walk) or is an audio file the module cannot read (a failure). The module reports no
// file type, and it rejects a file of no known type and a damaged one with the same "Failed to
// read audio file", so the label comes from the leading bytes, looked at as the module's
// detection looks at them. It never decides what the module reads: every file is handed to the
// module whatever this says. This is the one module to change once the engine's own type can
// be asked for.
import { closeSync, fstatSync, openSync, readSync } from 'node:fs';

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

// Kilobits per second by bitrate index, per layer; index 0 (the free format) and 15 have none.
const kMpeg1Bitrates = [
  [0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448],
  [0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384],
  [0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320],
];
const kMpeg2Bitrates = [
  [0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256],
  [0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160],
  [0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160],
];
const kMpegSampleRates = { 3: [44100, 48000, 32000], 2: [22050, 24000, 16000], 0: [11025, 12000, 8000] };

const isSync = (b, i) => i + 1 < b.length && b[i] === 0xff && b[i + 1] >= 0xe0;
const isAdtsPair = (second) => (second & 0x16) === 0x10;

// The header at i as { kind, length, stream }, or null when it is no valid header. `stream`
// is what the frames of one stream share.
function frameAt(b, i) {
  if (!isSync(b, i) || i + 7 > b.length) return null;
  if (isAdtsPair(b[i + 1])) {
    if ((b[i + 1] & 0xf6) !== 0xf0) return null;
    const mpeg4 = (b[i + 1] & 0x08) === 0;
    const rate = (b[i + 2] >> 2) & 0x0f;
    const length = ((b[i + 3] & 3) << 11) | (b[i + 4] << 3) | (b[i + 5] >> 5);
    const headerSize = b[i + 1] & 1 ? 7 : 9;
    if (rate >= 13 || (!mpeg4 && b[i + 2] >> 6 === 3) || length < headerSize) return null;
    return { kind: 'AAC', length, stream: `${rate}` };
  }
  const version = (b[i + 1] >> 3) & 3;
  const layerBits = (b[i + 1] >> 1) & 3;
  const bitrateIndex = b[i + 2] >> 4;
  const rateIndex = (b[i + 2] >> 2) & 3;
  if (version === 1 || layerBits === 0 || bitrateIndex === 0 || bitrateIndex === 15 || rateIndex === 3) return null;
  const layer = 4 - layerBits;
  const kbps = (version === 3 ? kMpeg1Bitrates : kMpeg2Bitrates)[layer - 1][bitrateIndex];
  const sampleRate = kMpegSampleRates[version][rateIndex];
  const padding = (b[i + 2] >> 1) & 1;
  const samples = layer === 1 ? 384 : layer === 2 || version === 3 ? 1152 : 576;
  const length = layer === 1
    ? (Math.floor((12 * kbps * 1000) / sampleRate) + padding) * 4
    : Math.floor(((samples / 8) * kbps * 1000) / sampleRate) + padding;
  return { kind: 'MPEG', length, stream: `${version} ${layer} ${sampleRate}` };
}

// Where the audio of the file ends: before an ID3v1 tag, or at the end of the file.
function audioEndOf(fd, fileLength) {
  if (fileLength >= 128 && readAt(fd, fileLength - 128, 3).toString('latin1') === 'TAG') return fileLength - 128;
  return fileLength;
}

// The frame search that detection makes: a sync right where it starts decides at once; one
// found after skipped bytes counts only when the next frame of the same stream follows where
// its length says, or the frame ends the audio. So a JPEG whose comment marker (FF FE) looks
// like a frame sync is not taken for MPEG audio.
function searchFrames(fd, offset, bytes) {
  if (isSync(bytes, 0)) return isAdtsPair(bytes[1]) ? 'AAC' : 'MPEG';
  const end = Math.min(bytes.length, kSyncSearch);
  let fileLength;
  for (let i = 1; i < end; i += 1) {
    const frame = frameAt(bytes, i);
    if (!frame) continue;
    fileLength ??= fstatSync(fd).size;
    const next = offset + i + frame.length;
    if (next > fileLength) continue;
    const following = frameAt(readAt(fd, next, 9), 0);
    if ((following && following.kind === frame.kind && following.stream === frame.stream)
        || next === audioEndOf(fd, fileLength)) {
      return frame.kind;
    }
  }
  return null;
}

// The label the first bytes give, as detection decides it: a few containers by their magic, the
// others by a frame search.
function labelOf(fd, offset, bytes) {
  for (const { label, test } of kSignatures) if (test(bytes)) return label;
  return searchFrames(fd, offset, bytes);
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
    return labelOf(fd, offset, bytes);
  } catch {
    return null;
  } finally {
    if (fd >= 0) closeSync(fd);
  }
}

// Whether a file the module rejected with `message` holds no audio: the module could not read
// it and its bytes name no container. Any other failure (a file that cannot be opened, an I/O
// error while the type was being detected, a damaged audio file) is a failure of the file.
export function holdsNoAudio(path, message) {
  return message === 'Failed to read audio file' && containerOf(path) === null;
}
