// MPEG files tagged by mutagen, eyeD3 and ffmpeg: the module must read them as those tools wrote
// them, and its saves must look right to mutagen and leave the audio alone.
import { tagsmith } from './helpers/addon.mjs';
import { interopSuite } from '../interop/suite.mjs';

interopSuite(tagsmith, 'MPEG files against mutagen and ffmpeg', [
  'no-tags.mp3',
  'id3v24-full.mp3',
  'id3v23-mutagen.mp3',
  'id3v24-vbr-xing.mp3',
  'id3v2-and-id3v1.mp3',
  'id3v1-only.mp3',
  'id3v2-and-ape.mp3',
  'id3v2-ape-id3v1.mp3',
  'ape-only.mp3',
  'id3v24-ffmpeg.mp3',
  'id3v23-eyed3.mp3',
  'id3v24-eyed3.mp3',
  'id3v24-layer2.mp2',
]);
