// tagsmith/metadata's `audio` of every fixture against what ffprobe and TagLib read from it (the
// table make-audio-properties.sh wrote), by path and from the file's bytes.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, it } from 'node:test';

import { fixturesDir } from './helpers/files.mjs';
import { metadata } from './helpers/metadata.mjs';

const { readMetadata } = metadata;

const table = readFileSync(join(fixturesDir, 'audio-properties.tsv'), 'utf8')
  .split('\n')
  .filter((line) => line && !line.startsWith('#'))
  .map((line) => {
    const [file, seconds, , sampleRate, channels, bitrate, , codec, bits, lossless] = line.split('\t');
    return {
      file, seconds: Number(seconds), sampleRate: Number(sampleRate), channels: Number(channels),
      bitrate: Number(bitrate), codec, bits: Number(bits), lossless: lossless === '1',
    };
  });

// ffprobe's codec names and ours.
const codecNames = {
  mp3: 'MP3', mp2: 'MP2', aac: 'AAC', alac: 'ALAC', flac: 'FLAC', opus: 'Opus', vorbis: 'Vorbis',
  speex: 'Speex', pcm_u8: 'PCM', pcm_s16le: 'PCM', pcm_s16be: 'PCM', pcm_f32le: 'IEEE float',
  pcm_mulaw: 'mu-law', wavpack: 'WavPack', musepack8: 'Musepack',
};

describe('audio', () => {
  it('reads every fixture as ffprobe and TagLib read it, by path and from a Buffer alike', async () => {
    assert.ok(table.length >= 40);
    for (const want of table) {
      const path = join(fixturesDir, want.file);
      const { audio } = await readMetadata(path);
      const message = want.file;
      assert.ok(Math.abs(audio.duration - want.seconds) <= Math.min(want.seconds * 0.005, 0.05),
        `${message}: duration ${audio.duration}, want ${want.seconds}`);
      assert.equal(audio.sampleRate, want.sampleRate, message);
      assert.equal(audio.channels, want.channels, message);
      assert.ok(Math.abs(audio.bitrate - want.bitrate) <= Math.max(want.bitrate * 0.05, 1),
        `${message}: bit rate ${audio.bitrate}, want ${want.bitrate}`);
      assert.equal(audio.codec, codecNames[want.codec], message);
      assert.equal(audio.lossless, want.lossless, message);
      // Lossy codecs state no bits per sample, and the field is then absent.
      assert.equal(audio.bitsPerSample, want.bits === 0 ? undefined : want.bits, message);
      assert.deepEqual((await readMetadata(readFileSync(path))).audio, audio, message);
    }
  });
});
