// tagsmith/metadata against other readers of the same files: the audio figures against ffprobe
// and TagLib, the fields against TagLib's property map, and what a write stores against TagLib,
// mutagen and ffmpeg's decoding of the audio.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { copyFileSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, describe, it } from 'node:test';

import { metadata } from './helpers/metadata.mjs';
import { decodedAudio, fixturesDir } from '../interop/oracle.mjs';

const { readMetadata, writeMetadata } = metadata;
const python = '/usr/bin/python3';
// The system's tools run without the sanitizer runtime a test run may preload.
const { LD_PRELOAD: _preloaded, ...toolEnv } = process.env;
const run = (command, args) => spawnSync(command, args, { encoding: 'utf8', env: toolEnv, maxBuffer: 16 << 20 });
const missing = (() => {
  if (run(python, ['-c', 'import taglib, mutagen']).status !== 0) return 'pytaglib or mutagen is not installed (apt-get install python3-taglib python3-mutagen)';
  if (run('ffprobe', ['-version']).status !== 0) return 'ffprobe is not installed (apt-get install ffmpeg)';
  return false;
})();
const scratch = mkdtempSync(join(tmpdir(), 'tagsmith-metadata-interop-'));
after(() => rmSync(scratch, { recursive: true, force: true }));

// TagLib's property map and bit rate of each file (none for a file TagLib 1.13 does not open: raw
// AAC, MP2 by its extension), and mutagen's length.
const oracleScript = `
import json, sys, taglib, mutagen
out = []
for path in sys.argv[1:]:
    try:
        length = mutagen.File(path).info.length
    except Exception:
        length = None
    try:
        f = taglib.File(path)
    except OSError:
        out.append({'tags': None, 'bitrate': 0, 'length': length})
        continue
    out.append({'tags': f.tags, 'bitrate': f.bitrate, 'length': length})
    f.close()
print(json.dumps(out))
`;
// mutagen's easy view of the files: the keys of the vocabulary it has names for, lower case.
const mutagenScript = `
import json, sys, mutagen
keys = ['title', 'artist', 'album', 'albumartist', 'date', 'composer', 'lyricist', 'conductor', 'bpm',
        'isrc', 'copyright', 'mood', 'titlesort', 'artistsort', 'albumsort', 'catalognumber', 'barcode',
        'tracknumber', 'tracktotal', 'discnumber', 'disctotal', 'musicbrainz_albumid',
        'musicbrainz_artistid', 'acoustid_id', 'replaygain_track_gain', 'my custom field', 'customtwo']
out = []
for path in sys.argv[1:]:
    tags = mutagen.File(path, easy=True).tags
    found = {}
    for key in keys:
        try:
            values = tags[key]
        except (KeyError, ValueError, TypeError):
            continue
        if values:
            found[key] = [str(value) for value in values]
    out.append(found)
print(json.dumps(out))
`;
const mutagenEasy = (paths) => {
  const result = run(python, ['-c', mutagenScript, ...paths]);
  assert.equal(result.status, 0, result.stderr);
  return JSON.parse(result.stdout);
};

const oracle = (paths) => {
  const result = run(python, ['-c', oracleScript, ...paths]);
  assert.equal(result.status, 0, result.stderr);
  return JSON.parse(result.stdout);
};

function ffprobe(path) {
  const result = run('ffprobe', ['-v', 'error', '-select_streams', 'a:0', '-show_entries',
    'stream=sample_rate,channels,duration,bit_rate:format=duration', '-of', 'json', path]);
  assert.equal(result.status, 0, result.stderr);
  const { streams: [stream], format } = JSON.parse(result.stdout);
  return {
    duration: Number(stream.duration ?? format.duration), sampleRate: Number(stream.sample_rate),
    channels: stream.channels, bitrate: Number(stream.bit_rate) / 1000,
  };
}

const containers = [
  'id3v24-full.mp3', 'id3v24-vbr-xing.mp3', 'mpeg1-stereo-cbr-lame.mp3', 'mpeg1-stereo-vbr-lame.mp3', 'id3v24-layer2.mp2', 'adts-id3v2.aac',
  'flac-metaflac-tags.flac', 'm4a-faststart-ffmpeg.m4a', 'm4a-moov-last-mutagen.m4a', 'alac-kid3.m4a',
  'mp4-flac-ffmpeg.mp4', 'vorbis-oggenc-tags.ogg', 'opus-opusenc-tags.opus', 'speex-speexenc-tags.spx',
  'wav-info-id3-mutagen.wav', 'aiff-text-id3-mutagen.aiff', 'musepack-sv8-ape-mutagen.mpc',
  'wavpack-ape-mutagen.wv',
];

describe('audio figures', { skip: missing }, () => {
  it('give ffprobe\'s duration (within 0.5% or 50 ms), sample rate and channels, and TagLib\'s bit rate (within 5%)', async () => {
    const paths = containers.map((name) => join(fixturesDir, name));
    const taglib = oracle(paths);
    for (const [index, path] of paths.entries()) {
      const { audio } = await readMetadata(path);
      const probed = ffprobe(path);
      const name = containers[index];
      // ffprobe gives no duration for Musepack SV8; mutagen's holds there.
      const duration = probed.duration || taglib[index].length;
      assert.ok(Math.abs(audio.duration - duration) <= Math.max(0.005 * duration, 0.05),
        `${name}: duration ${audio.duration}, expected ${duration}`);
      assert.equal(audio.sampleRate, probed.sampleRate, name);
      assert.equal(audio.channels, probed.channels, name);
      // TagLib gives the average an ALAC sample entry states (128 for this 50 kbit/s stream), and
      // none for FLAC in MP4: there ffprobe's figure holds.
      const stated = name.startsWith('alac') ? 0 : taglib[index].bitrate;
      const bitrate = stated || probed.bitrate;
      if (!bitrate) continue;
      assert.ok(Math.abs(audio.bitrate - bitrate) <= Math.max(0.05 * bitrate, 1),
        `${name}: bit rate ${audio.bitrate}, expected ${bitrate}`);
    }
  });
});

// The oracle table of test/fixtures/metadata (make-metadata-fixtures.sh): each tag of each file
// as TagLib 1.13 reads it, track and disc split, and mutagen where TagLib leaves a key out.
function oracleFields() {
  const formats = { Ape: 'ape', Id3v1: 'id3v1', Id3v2: 'id3v2', Mp4Ilst: 'mp4', VorbisComments: 'vorbis', RiffInfo: 'riff-info', AiffText: 'aiff-text' };
  const unescape = (cell) => cell.replace(/\\(.)/g, (_, c) => (c === 't' ? '\t' : c === 'n' ? '\n' : c));
  const files = {};
  for (const line of readFileSync(join(fixturesDir, 'metadata', 'expected-fields.tsv'), 'utf8').split('\n')) {
    if (!line || line.startsWith('#')) continue;
    const [file, format, key, ...values] = line.split('\t').map(unescape);
    ((files[file] ??= {})[formats[format]] ??= {})[key] = values;
  }
  return files;
}

describe('fields of files made by other taggers', () => {
  it('are every tag\'s map as TagLib and mutagen read it, the primary tag first and as fields', async () => {
    const expected = oracleFields();
    assert.ok(Object.keys(expected).length >= 18);
    for (const [file, tags] of Object.entries(expected)) {
      const read = await readMetadata(join(fixturesDir, 'metadata', file));
      const found = Object.fromEntries(read.tags.filter((tag) => Object.keys(tag.fields).length > 0)
        .map((tag) => [tag.format, { ...tag.fields }]));
      assert.deepEqual(found, tags, file);
      const primary = read.tags.find((tag) => tag.primary);
      assert.deepEqual(read.fields, primary?.fields ?? {}, file);
      assert.equal(read.tags.indexOf(primary), primary ? 0 : -1, file);
    }
  });
});

// Track and disc as one vocabulary: TagLib's "3/12" is TRACKNUMBER 3 and TRACKTOTAL 12.
function splitPairs(tags) {
  const split = { ...tags };
  for (const [number, total] of [['TRACKNUMBER', 'TRACKTOTAL'], ['DISCNUMBER', 'DISCTOTAL']]) {
    const [value] = split[number] ?? [];
    if (value === undefined || !value.includes('/')) continue;
    const [no, of] = value.split('/');
    split[number] = [no];
    if (of) split[total] = [of];
  }
  return split;
}

// Every key of the vocabulary that each format has a place for, and two custom keys.
const vocabulary = {
  TITLE: ['A title'], ARTIST: ['First', 'Second'], ALBUM: ['An album'], ALBUMARTIST: ['The band'],
  DATE: ['2021-03-04'], GENRE: ['Jazz'], COMPOSER: ['A composer'], LYRICIST: ['A lyricist'],
  CONDUCTOR: ['A conductor'], LYRICS: ['Some words'], BPM: ['120'], GROUPING: ['A group'],
  SUBTITLE: ['A subtitle'], COPYRIGHT: ['2021 Someone'], ISRC: ['USRC17607839'], LABEL: ['A label'],
  CATALOGNUMBER: ['CAT-1'], BARCODE: ['0123456789012'], MOOD: ['calm'], TITLESORT: ['title, A'],
  ARTISTSORT: ['First, The'], ALBUMSORT: ['album, An'], ALBUMARTISTSORT: ['band, The'],
  COMPOSERSORT: ['composer, A'], TRACKNUMBER: ['3'], TRACKTOTAL: ['12'], DISCNUMBER: ['1'],
  DISCTOTAL: ['2'], REPLAYGAIN_TRACK_GAIN: ['-6.20 dB'], REPLAYGAIN_TRACK_PEAK: ['0.988'],
  MUSICBRAINZ_ALBUMID: ['9e8a6f6a-0000-4000-8000-000000000001'],
  MUSICBRAINZ_ARTISTID: ['9e8a6f6a-0000-4000-8000-000000000002'],
  ACOUSTID_ID: ['9e8a6f6a-0000-4000-8000-000000000003'],
  'MY CUSTOM FIELD': ['custom one'], CUSTOMTWO: ['custom two'],
};
// Keys TagLib 1.13 cannot read back from a format, though the file holds them where mutagen
// and Picard put them.
const taglibLeavesOut = {
  mp4: ['ACOUSTID_ID', 'REPLAYGAIN_TRACK_GAIN', 'REPLAYGAIN_TRACK_PEAK', 'MY CUSTOM FIELD', 'CUSTOMTWO', 'TRACKTOTAL', 'DISCTOTAL'],
  ape: ['TRACKTOTAL', 'DISCTOTAL'],
};

describe('a write of every key', { skip: missing }, () => {
  const written = ['id3v24-full.mp3', 'no-tags.mp3', 'adts-id3v2.aac', 'flac-metaflac-tags.flac', 'm4a-faststart-ffmpeg.m4a',
    'vorbis-oggenc-tags.ogg', 'opus-opusenc-tags.opus', 'wav-no-tags.wav', 'aiff-text-id3-mutagen.aiff', 'wavpack-ape-mutagen.wv'];
  it('reads back the same in tagsmith and TagLib, and leaves the audio as ffmpeg decodes it', async () => {
    const paths = written.map((name, index) => {
      const path = join(scratch, `${index}-${name}`);
      copyFileSync(join(fixturesDir, name), path);
      return path;
    });
    for (const path of paths) await writeMetadata(path, { fields: vocabulary });
    const taglib = oracle(paths);
    for (const [index, path] of paths.entries()) {
      const name = written[index];
      const read = await readMetadata(path);
      for (const [key, values] of Object.entries(vocabulary)) assert.deepEqual(read.fields[key], values, `${name} ${key}`);
      const format = read.tags[0].format;
      if (taglib[index].tags === null) continue;
      const theirs = splitPairs(taglib[index].tags);
      for (const [key, values] of Object.entries(vocabulary)) {
        if (taglibLeavesOut[format]?.includes(key)) continue;
        assert.deepEqual(theirs[key], values, `${name} ${key} as TagLib reads it`);
      }
      assert.equal(decodedAudio(readFileSync(path)), decodedAudio(readFileSync(join(fixturesDir, name))), `${name} audio`);
    }
  });

  it('reads back the same in mutagen, MusicBrainz and AcoustID ids under the names Picard uses', async () => {
    const names = ['id3v24-full.mp3', 'flac-metaflac-tags.flac', 'm4a-faststart-ffmpeg.m4a', 'vorbis-oggenc-tags.ogg',
      'opus-opusenc-tags.opus', 'wavpack-ape-mutagen.wv'];
    const paths = names.map((name, index) => {
      const path = join(scratch, `easy-${index}-${name}`);
      copyFileSync(join(fixturesDir, name), path);
      return path;
    });
    for (const path of paths) await writeMetadata(path, { fields: vocabulary });
    const easy = mutagenEasy(paths);
    // ID3v2, MP4 and APEv2 keep the number and the total of a track or disc in one place.
    const joined = { tracknumber: '3/12', discnumber: '1/2' };
    for (const [index, found] of easy.entries()) {
      const name = names[index];
      for (const key of ['title', 'artist', 'album', 'musicbrainz_albumid', 'musicbrainz_artistid']) {
        assert.ok(key in found, `${name}: mutagen finds no ${key}`);
      }
      for (const [key, values] of Object.entries(found)) {
        const expected = values.length === 1 && joined[key] === values[0] ? [joined[key]] : vocabulary[key.toUpperCase()];
        assert.deepEqual(values, expected, `${name} ${key} as mutagen reads it`);
      }
    }
  });
});
