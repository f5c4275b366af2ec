// What writeMetadata stores, read back by other programs: every key of the vocabulary and custom
// keys written into a file of each container, then read with TagLib (pytaglib) and mutagen
// (test/oracle/written_fields.py), and the audio decoded by ffmpeg before and after.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { copyFileSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, describe, it } from 'node:test';
import { fileURLToPath } from 'node:url';

import { metadata } from './helpers/metadata.mjs';

const { readMetadata, writeMetadata } = metadata;
const root = fileURLToPath(new URL('../../', import.meta.url));
const fixtures = join(root, 'test', 'fixtures');
const oracle = join(root, 'test', 'oracle', 'written_fields.py');
const scratch = mkdtempSync(join(tmpdir(), 'tagsmith-metadata-oracle-'));
// The system's tools run without the sanitizer runtime a test run may preload.
const { LD_PRELOAD: _preloaded, ...toolEnv } = process.env;
after(() => rmSync(scratch, { recursive: true, force: true }));

const kVocabulary = [
  'TITLE', 'ARTIST', 'ARTISTS', 'ALBUM', 'ALBUMARTIST', 'SUBTITLE', 'TRACKNUMBER', 'TRACKTOTAL',
  'DISCNUMBER', 'DISCTOTAL', 'DATE', 'ORIGINALDATE', 'RELEASEDATE', 'GENRE', 'COMMENT', 'LYRICS',
  'TITLESORT', 'ALBUMSORT', 'ARTISTSORT', 'ALBUMARTISTSORT', 'COMPOSERSORT', 'COMPOSER',
  'LYRICIST', 'CONDUCTOR', 'REMIXER', 'ARRANGER', 'ENGINEER', 'PRODUCER', 'DJMIXER', 'MIXER',
  'PERFORMER', 'WORK', 'GROUPING', 'MOVEMENTNAME', 'MOVEMENTNUMBER', 'MOVEMENTCOUNT',
  'SHOWWORKMOVEMENT', 'COMPILATION', 'BPM', 'ISRC', 'ASIN', 'BARCODE', 'CATALOGNUMBER', 'LABEL',
  'MEDIA', 'MOOD', 'COPYRIGHT', 'ENCODEDBY', 'ENCODING', 'ENCODINGTIME', 'LANGUAGE', 'SCRIPT',
  'LICENSE', 'INITIALKEY', 'DISCSUBTITLE', 'RELEASECOUNTRY', 'RELEASESTATUS', 'RELEASETYPE',
  'MUSICBRAINZ_TRACKID', 'MUSICBRAINZ_ALBUMID', 'MUSICBRAINZ_ARTISTID', 'MUSICBRAINZ_ALBUMARTISTID',
  'MUSICBRAINZ_RELEASEGROUPID', 'MUSICBRAINZ_RELEASETRACKID', 'MUSICBRAINZ_WORKID', 'ACOUSTID_ID',
  'ACOUSTID_FINGERPRINT', 'MUSICIP_PUID', 'REPLAYGAIN_TRACK_GAIN', 'REPLAYGAIN_TRACK_PEAK',
  'REPLAYGAIN_ALBUM_GAIN', 'REPLAYGAIN_ALBUM_PEAK', 'ORIGINALALBUM', 'ORIGINALARTIST',
  'ORIGINALLYRICIST', 'ORIGINALFILENAME', 'OWNER', 'TAGGINGDATE', 'PRODUCEDNOTICE', 'RADIOSTATION',
  'RADIOSTATIONOWNER', 'PLAYLISTDELAY', 'LENGTH', 'FILETYPE', 'ARTISTWEBPAGE',
  'AUDIOSOURCEWEBPAGE', 'COPYRIGHTURL', 'FILEWEBPAGE', 'PAYMENTWEBPAGE', 'PUBLISHERWEBPAGE',
  'RADIOSTATIONWEBPAGE', 'URL', 'PODCAST', 'PODCASTCATEGORY', 'PODCASTDESC', 'PODCASTID',
  'PODCASTURL', 'TVSHOW', 'TVNETWORK', 'TVEPISODEID', 'TVSEASON', 'TVEPISODE', 'SHOWSORT',
  'GAPLESSPLAYBACK',
];
const kNumbers = {
  TRACKNUMBER: '3', TRACKTOTAL: '12', DISCNUMBER: '1', DISCTOTAL: '2', BPM: '120', COMPILATION: '1',
  MOVEMENTNUMBER: '2', MOVEMENTCOUNT: '5', SHOWWORKMOVEMENT: '1', TVSEASON: '2', TVEPISODE: '5',
  GAPLESSPLAYBACK: '1', PODCAST: '1', PLAYLISTDELAY: '10', LENGTH: '200',
};

function everyKey() {
  const fields = {};
  for (const key of kVocabulary) {
    if (kNumbers[key]) fields[key] = [kNumbers[key]];
    else if (/(WEBPAGE|URL)$/.test(key)) fields[key] = [`https://example.com/${key.toLowerCase()}`];
    else fields[key] = [`Value of ${key}`];
  }
  Object.assign(fields, {
    DATE: ['2020-05-06'], ORIGINALDATE: ['1999'], GENRE: ['Jazz'], LYRICS: ['La la la\nla la'],
    ARTIST: ['First Artist', 'Second Artist'], ARTISTS: ['First Artist', 'Second Artist'],
    'My Custom Key': ['custom one'], SECOND_CUSTOM: ['custom two', 'and three'],
  });
  return fields;
}

const audioDigest = (file) => {
  const result = spawnSync('ffmpeg', ['-nostdin', '-loglevel', 'error', '-i', file, '-map', '0:a',
    '-f', 'md5', '-'], { encoding: 'utf8', env: toolEnv });
  assert.equal(result.status, 0, result.stderr);
  return result.stdout.trim();
};

// A file of each container whose primary tag writeMetadata edits, tagged and untagged.
const kContainers = [
  'metadata/id3v24-kid3.mp3', 'no-tags.mp3', 'metadata/adts-mutagen.aac', 'metadata/wav-id3-and-info.wav',
  'wav-no-tags.wav', 'metadata/aiff-id3-mutagen.aiff', 'metadata/flac-metaflac.flac',
  'metadata/vorbis-vorbiscomment.ogg', 'metadata/opus-mutagen.opus', 'metadata/speex-mutagen.spx',
  'metadata/m4a-ffmpeg.m4a', 'm4a-moov-last-no-tags.m4a', 'metadata/wavpack-ape-mutagen.wv',
  'metadata/musepack-ape-mutagen.mpc',
];

describe('writeMetadata read back by TagLib and mutagen', () => {
  let copies = 0;
  for (const name of kContainers) {
    it(`every key of the vocabulary and two custom keys in ${name}`, async () => {
      const file = join(scratch, `${copies++}-${name.replace('/', '-')}`);
      copyFileSync(join(fixtures, name), file);
      const before = await readMetadata(file);
      const audio = audioDigest(file);
      const change = everyKey();

      await writeMetadata(file, { fields: change });
      const { fields } = await readMetadata(file);
      const want = { ...before.fields };
      for (const [key, values] of Object.entries(change)) want[key.toUpperCase()] = values;
      assert.deepEqual(fields, want);

      const fieldsFile = `${file}.json`;
      writeFileSync(fieldsFile, JSON.stringify(fields));
      const read = spawnSync('/usr/bin/python3', [oracle, file, fieldsFile], { encoding: 'utf8', env: toolEnv });
      assert.equal(read.status, 0, `${read.stdout}${read.stderr}`);
      assert.equal(audioDigest(file), audio, 'ffmpeg decodes the same audio');
    });
  }
});
