// The module the command is a client of: `tagsmith/metadata` for what a file holds and for
// field edits, and the eleven-export module for clearing and covers.
import { createRequire } from 'node:module';

const require = createRequire(import.meta.url);
export const tagsmith = require('../../index.js');
export const metadata = require('tagsmith/metadata');

// What a rejection of a file the engine does not recognise carries: that file holds no audio.
export const kNotAudio = 'ERR_TAGSMITH_UNKNOWN_FORMAT';

// The names the listings give each type of `readMetadata`.
export const kTypeLabels = {
  mp3: 'MPEG',
  aac: 'AAC',
  flac: 'FLAC',
  mp4: 'MP4',
  vorbis: 'Ogg Vorbis',
  opus: 'Ogg Opus',
  speex: 'Ogg Speex',
  wav: 'WAV',
  aiff: 'AIFF',
  ape: "Monkey's Audio",
  mpc: 'Musepack',
  wavpack: 'WavPack',
};
