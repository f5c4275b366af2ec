// Raw ADTS AAC untagged, behind an ID3v2 tag, and with an ID3v1 trailer too, against mutagen and
// ffmpeg.
import { tagsmith } from './helpers/addon.mjs';
import { interopSuite } from '../interop/suite.mjs';

interopSuite(tagsmith, 'ADTS AAC files against mutagen and ffmpeg', [
  'adts-no-tags.aac',
  'adts-id3v2.aac',
  'adts-id3v2-id3v1.aac',
]);
