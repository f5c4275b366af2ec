// One file of every container type (MP4 in both layouts), as [name, bytes]: the fixtures, and
// the Monkey's Audio stand-in, which holds no real audio.
import { fixture } from './files.mjs';
import { monkeysFile } from './monkeys.mjs';

export const containerFiles = () => [
  'id3v24-full.mp3',
  'adts-id3v2.aac',
  'flac-metaflac-tags.flac',
  'm4a-faststart-ffmpeg.m4a',
  'm4a-moov-last-mutagen.m4a',
  'vorbis-oggenc-tags.ogg',
  'opus-opusenc-tags.opus',
  'speex-speexenc-tags.spx',
  'wav-info-id3-mutagen.wav',
  'aiff-text-id3-mutagen.aiff',
  'monkeys.ape',
  'musepack-sv8-ape-mutagen.mpc',
  'wavpack-ape-mutagen.wv',
].map((name) => [name, name === 'monkeys.ape' ? monkeysFile() : fixture(name)]);
