// The tagsmith command, run as a user runs it: on copies of the fixtures, its output parsed back.
import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import {
  copyFileSync, existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, statSync, symlinkSync, writeFileSync,
} from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

import { createRequire } from 'node:module';

import { tagsmith } from './helpers/addon.mjs';
import { monkeysFile } from './helpers/monkeys.mjs';
import { fixturesDir as fixtures, freshDirectory } from './helpers/files.mjs';

const root = fileURLToPath(new URL('../..', import.meta.url));
const bin = join(root, 'bin', 'tagsmith.mjs');

function cli(args, options = {}) {
  const result = spawnSync(process.execPath, [bin, ...args], { encoding: 'utf8', ...options });
  return { status: result.status, stdout: result.stdout, stderr: result.stderr };
}

const metadata = createRequire(import.meta.url)('tagsmith/metadata');

const jsonLines = (stdout) => stdout.split('\n').filter(Boolean).map((line) => JSON.parse(line));

// A fresh directory holding copies of the named fixtures, or files of the given bytes.
function folder(files) {
  const dir = freshDirectory();
  for (const [name, source] of Object.entries(files)) {
    if (Buffer.isBuffer(source)) {
      writeFileSync(join(dir, name), source);
    } else {
      copyFileSync(join(fixtures, source), join(dir, name));
    }
  }
  return dir;
}

// A JPEG as ffmpeg writes one: after the JFIF segment comes a comment (FF FE), whose marker
// reads like an MPEG frame sync. Made by ffmpeg when it is there, else built by hand.
function ffmpegJpeg() {
  const out = join(freshDirectory(), 'ffmpeg.jpg');
  const made = spawnSync('ffmpeg', ['-loglevel', 'error', '-f', 'lavfi', '-i', 'color=c=red:s=16x16', '-frames:v', '1', out]);
  const jpeg = made.status === 0 ? readFileSync(out) : readFileSync(join(fixtures, 'cover-back.jpg'));
  if (jpeg.indexOf(Buffer.from([0xff, 0xfe])) >= 0) return jpeg;
  const comment = Buffer.concat([Buffer.from([0xff, 0xfe, 0x00, 0x10]), Buffer.from('Lavc59.37.100\0')]);
  return Buffer.concat([jpeg.subarray(0, 2), comment, jpeg.subarray(2)]);
}

// What the container of each fixture is called, by its extension.
const kTypes = {
  mp3: 'MPEG', mp2: 'MPEG', aac: 'AAC', flac: 'FLAC', ogg: 'Ogg Vorbis', opus: 'Ogg Opus',
  spx: 'Ogg Speex', wav: 'WAV', aiff: 'AIFF', mpc: 'Musepack', wv: 'WavPack', m4a: 'MP4', m4b: 'MP4', mp4: 'MP4',
};
// Every file under the fixtures, relative to them, in the order the command walks them.
const walkFixtures = (dir = '') => readdirSync(join(fixtures, dir), { withFileTypes: true })
  .sort((a, b) => (a.name < b.name ? -1 : a.name > b.name ? 1 : 0))
  .flatMap((entry) => (entry.isDirectory() ? walkFixtures(join(dir, entry.name)) : [join(dir, entry.name)]));
const fixtureFiles = walkFixtures();
const audioFixtures = fixtureFiles.filter((name) => kTypes[name.split('.').pop()]);

describe('tagsmith show', () => {
  test('lists every fixture with its type; the files that are no audio are skipped', () => {
    const { status, stdout, stderr } = cli(['show', fixtures]);
    assert.equal(status, 0, stderr);
    for (const name of audioFixtures) {
      assert.ok(stdout.includes(`${join(fixtures, name)}  (${kTypes[name.split('.').pop()]}, `), name);
    }
    const skipped = fixtureFiles.length - audioFixtures.length;
    assert.match(stderr, new RegExp(`${audioFixtures.length} read, 0 failed, ${skipped} skipped \\(not audio\\)`));
  });

  test('--json gives one parseable object per file: path, type, audio, fields, pictures by size', async () => {
    const { status, stdout } = cli(['show', '--json', fixtures]);
    assert.equal(status, 0);
    const lines = jsonLines(stdout);
    assert.deepEqual(lines.map((l) => l.path), audioFixtures.map((name) => join(fixtures, name)));
    const asJson = (value) => JSON.parse(JSON.stringify(value));
    for (const line of lines) {
      const { type, audio, fields, pictures } = await metadata.readMetadata(line.path);
      const summary = pictures.map(({ data, ...rest }) => ({ ...rest, size: data.length }));
      assert.deepEqual(line, asJson({ path: line.path, type, audio, fields, pictures: summary }), line.path);
      assert.ok(audio.duration > 0, line.path);
    }
    assert.equal(cli(['show', '--json', '-j', '1', fixtures]).stdout, stdout, 'the order does not depend on -j');
  });

  test('--all shows every field and the other tags; with --json, every tag of the file', async () => {
    const dir = folder({ 'a.mp3': 'id3v2-and-id3v1.mp3' });
    const file = join(dir, 'a.mp3');
    assert.equal(cli(['set', '--field', 'composer=Comp', '--field', 'TAGSMITH_NOTE=one', '--field', 'TAGSMITH_NOTE=two', file]).status, 0);
    const { status, stdout } = cli(['show', '--all', file]);
    assert.equal(status, 0);
    assert.match(stdout, /^ {2}COMPOSER +Comp$/m);
    assert.match(stdout, /^ {2}TAGSMITH_NOTE +one; two$/m);
    assert.match(stdout, /^ {2}\[id3v1\]$/m);
    const [line] = jsonLines(cli(['show', '--all', '--json', file]).stdout);
    const { tags } = await metadata.readMetadata(file);
    assert.deepEqual(line.tags, JSON.parse(JSON.stringify(tags)));
    assert.equal(line.tags[0].primary, true);
    assert.ok(line.tags.length >= 2);
  });

  test('--csv quotes commas, quotes and line breaks', () => {
    const dir = folder({ 'a.mp3': 'no-tags.mp3' });
    const title = 'One, "two"\nthree';
    assert.equal(cli(['set', '--title', title, '--artist', 'A', '--artist', 'B', '--track', '2/9', dir]).status, 0);
    const { status, stdout } = cli(['show', '--csv', '--fields', 'path,type,title,artist,Album,TRACKNUMBER,tracktotal', dir]);
    assert.equal(status, 0);
    assert.equal(stdout, [
      'path,type,TITLE,ARTIST,ALBUM,TRACKNUMBER,TRACKTOTAL',
      `${join(dir, 'a.mp3')},mp3,"One, ""two""\nthree",A; B,,2,9`,
      '',
    ].join('\r\n'));
    const [header, row] = cli(['show', '--csv', dir]).stdout.split('\r\n');
    assert.equal(header, 'path,type,duration,bitrate,samplerate,channels,TITLE,ARTIST,ALBUM,DATE,GENRE,TRACKNUMBER,TRACKTOTAL,ALBUMARTIST,COMMENT,DISCNUMBER,DISCTOTAL,pictures');
    assert.match(row, /^[^,]+,mp3,[0-9]+\.[0-9]{3},[0-9]+,[0-9]+,[12],/);
  });

  test('text from a tag cannot drive the terminal', () => {
    const dir = folder({ 'a.mp3': 'no-tags.mp3' });
    assert.equal(cli(['set', '--title', 'evil\x1b]0;owned\x07\u202e', dir]).status, 0);
    const { stdout } = cli(['show', dir]);
    assert.ok(!/[\x1b\x07\u202e]/.test(stdout));
    assert.match(stdout, /title {9}evil\\x1b\]0;owned\\x07\\u202e/);
  });
});

describe('skipping and failing', () => {
  test('in a walk, files that are no audio are skipped; named alone they fail', () => {
    const dir = folder({
      'song.mp3': 'id3v2-and-id3v1.mp3', 'notes.txt': Buffer.from('just text\n'), 'cover.jpg': 'cover-back.jpg',
      'empty': Buffer.alloc(0), 'album.cue': Buffer.from('FILE "song.mp3" MP3\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n'),
      'ffmpeg.jpg': ffmpegJpeg(),
    });
    const walked = cli(['show', '--json', dir]);
    assert.equal(walked.status, 0, walked.stderr);
    assert.deepEqual(jsonLines(walked.stdout).map((l) => l.path), [join(dir, 'song.mp3')]);
    assert.match(walked.stderr, /1 read, 0 failed, 5 skipped \(not audio\)/);

    for (const name of ['notes.txt', 'cover.jpg', 'album.cue', 'ffmpeg.jpg']) {
      const alone = cli(['show', join(dir, name)]);
      assert.equal(alone.status, 1, name);
      assert.ok(alone.stderr.includes(`tagsmith: ${join(dir, name)}: No format could be determined from the provided file\n`), alone.stderr);
    }
    const missing = cli(['show', join(dir, 'missing.mp3'), join(dir, 'song.mp3')]);
    assert.equal(missing.status, 1);
    assert.ok(missing.stderr.includes(`tagsmith: ${join(dir, 'missing.mp3')}: ENOENT: no such file or directory\n`), missing.stderr);
    assert.equal(jsonLines(cli(['show', '--json', join(dir, 'song.mp3')]).stdout).length, 1);
  });

  test('a walk follows links once and reports names it cannot pass on', () => {
    const dir = folder({ 'a.mp3': 'no-tags.mp3' });
    symlinkSync(dir, join(dir, 'loop'));
    symlinkSync(join(dir, 'a.mp3'), join(dir, 'link.mp3'));
    symlinkSync(join(dir, 'gone.mp3'), join(dir, 'dangling.mp3'));
    writeFileSync(Buffer.concat([Buffer.from(`${dir}/`), Buffer.from([0x66, 0xff, 0x2e, 0x6d, 0x70, 0x33])]), 'x');
    const { status, stdout, stderr } = cli(['show', '--json', dir]);
    assert.equal(status, 1);
    assert.deepEqual(jsonLines(stdout).map((l) => l.path), [join(dir, 'a.mp3'), join(dir, 'link.mp3')]);
    assert.match(stderr, /: the file name is not valid UTF-8\n/);
    assert.match(stderr, /2 read, 1 failed/);
  });

  test('a damaged audio file in a walk fails, and set leaves it as it was', () => {
    const damaged = Buffer.concat([Buffer.from('fLaC'), Buffer.alloc(64, 0xff)]);
    const dir = folder({ 'bad.flac': damaged, 'good.mp3': 'no-tags.mp3' });
    const shown = cli(['show', dir]);
    assert.equal(shown.status, 1);
    assert.ok(shown.stderr.includes(`tagsmith: ${join(dir, 'bad.flac')}: Flac: `), shown.stderr);
    const set = cli(['set', '--title', 'T', dir]);
    assert.equal(set.status, 1);
    assert.match(set.stderr, /1 changed, 0 unchanged, 1 failed/);
    assert.deepEqual(readFileSync(join(dir, 'bad.flac')), damaged);
  });

  test('usage errors exit with 2 and change nothing', () => {
    const dir = folder({ 'a.mp3': 'id3v2-and-id3v1.mp3' });
    const file = join(dir, 'a.mp3');
    const bytes = readFileSync(file);
    const cases = [
      [[]], [['bogus', file]], [['show']], [['show', '--nope', file]], [['show', '--json', '--csv', file]],
      [['show', '--title', 'x', file]], [['set', file]], [['set', '--year', '0', file]],
      [['set', '--year', '2024-01', file]], [['set', '--track', '3/x', file]], [['set', '--disc', '', file]],
      [['set', '--track', '4294967296', file]], [['-j', '0', 'show', file]], [['-j', 'many', 'show', file]],
      [['cover', '--extract', 'out', '--set', 'img', file]], [['cover', '--extract', 'out', file, file]],
      [['cover', '--extract', join(dir, 'out'), dir]],
      [['cover', '--set', join(dir, 'missing.png'), file]], [['clear', '--force', file]],
    ];
    for (const [args] of cases) {
      const { status, stdout, stderr } = cli(args);
      assert.equal(status, 2, args.join(' '));
      assert.equal(stdout, '');
      assert.match(stderr, /^tagsmith: .+\nRun "tagsmith help( [a-z]+)?" for /, args.join(' '));
    }
    assert.deepEqual(readFileSync(file), bytes);
    assert.equal(cli(['--help']).status, 0);
  });
});

// Every field the set command writes, and what showing the file must give back.
const fieldArgs = [
  '--title', 'Grüße, ☃', '--artist', 'Alpha', '--artist', 'Beta', '--album', 'Set Album',
  '--year', '2004', '--track', '3/12', '--disc', '1/2', '--genre', 'Chamber Pop',
  '--comment', 'set comment', '--album-artist', 'Band One', '--album-artist', 'Band Two',
];
const fieldValues = {
  TITLE: ['Grüße, ☃'], ARTIST: ['Alpha', 'Beta'], ALBUM: ['Set Album'], DATE: ['2004'], GENRE: ['Chamber Pop'],
  TRACKNUMBER: ['3'], TRACKTOTAL: ['12'], ALBUMARTIST: ['Band One', 'Band Two'], COMMENT: ['set comment'],
  DISCNUMBER: ['1'], DISCTOTAL: ['2'],
};
// A key of the property map no named option sets, and a custom key.
const extraArgs = ['--field', 'COMPOSER=Set Composer', '--field', 'tagsmith_note=a custom value'];
const extraValues = { COMPOSER: ['Set Composer'], TAGSMITH_NOTE: ['a custom value'] };
const containers = {
  'a.mp3': 'no-tags.mp3', 'b.mp3': 'id3v23-mutagen.mp3', 'c.aac': 'adts-no-tags.aac',
  'd.flac': 'flac-metaflac-tags.flac', 'e.ogg': 'vorbis-oggenc-tags.ogg', 'f.opus': 'opus-opusenc-tags.opus',
  'g.spx': 'speex-speexenc-tags.spx', 'h.wav': 'wav-no-tags.wav', 'i.aiff': 'aiff-text-ffmpeg.aiff',
  'j.mpc': 'musepack-sv8-ape-mutagen.mpc', 'k.wv': 'wavpack-no-tags.wv', 'l.ape': monkeysFile(),
  'm.m4a': 'm4a-faststart-ffmpeg.m4a',
};

describe('tagsmith set and clear', () => {
  test('set then show round-trips every field, a vocabulary key and a custom key on every format', () => {
    const dir = folder(containers);
    const set = cli(['set', ...fieldArgs, ...extraArgs, dir]);
    assert.equal(set.status, 0, set.stderr);
    assert.match(set.stderr, /13 changed, 0 unchanged, 0 failed/);
    const lines = jsonLines(cli(['show', '--all', '--json', dir]).stdout);
    assert.equal(lines.length, 13);
    for (const { path, fields, tags } of lines) {
      for (const [key, values] of Object.entries({ ...fieldValues, ...extraValues })) assert.deepEqual(fields[key], values, `${path} ${key}`);
      assert.deepEqual(tags[0].fields, fields, path);
    }
    const again = cli(['set', ...fieldArgs, ...extraArgs, dir]);
    assert.match(again.stderr, /0 changed, 13 unchanged, 0 failed/);
  });

  test('--dry-run prints each change and writes nothing', () => {
    const dir = folder({ 'a.mp3': 'id3v2-and-id3v1.mp3' });
    const file = join(dir, 'a.mp3');
    const bytes = readFileSync(file);
    const { status, stdout, stderr } = cli(['set', '--dry-run', '--title', 'New', '--album', 'Small Album', '--track', '/9', '--artist', 'X', dir]);
    assert.equal(status, 0);
    assert.equal(stdout, `${file}\n  TITLE: "Both title" -> "New"\n  ARTIST: "Small Artist" -> "X"\n  TRACKTOTAL: (none) -> "9"\n`);
    assert.match(stderr, /1 would change, 0 unchanged, 0 failed/);
    assert.deepEqual(readFileSync(file), bytes);
  });

  test('clear empties the tag; a second clear finds nothing to do', async () => {
    const dir = folder({ 'a.mp3': 'id3v2-and-id3v1.mp3', 'b.flac': 'flac-metaflac-tags.flac', 'c.ogg': 'vorbis-oggenc-tags.ogg' });
    const dry = cli(['clear', '--dry-run', dir]);
    assert.equal(dry.stdout, ['a.mp3', 'b.flac', 'c.ogg'].map((n) => `${join(dir, n)}\n`).join(''));
    const first = cli(['clear', dir]);
    assert.equal(first.status, 0, first.stderr);
    assert.match(first.stderr, /3 cleared, 0 already empty, 0 failed/);
    for (const { path, fields, pictures } of jsonLines(cli(['show', '--json', dir]).stdout)) {
      assert.deepEqual([fields, pictures], [{}, []], path);
    }
    assert.match(cli(['clear', dir]).stderr, /0 cleared, 3 already empty, 0 failed/);
  });
});

describe('help', () => {
  const pages = ['show', 'set', 'clear', 'cover', 'rename', 'help'];

  test('each command has a page, reached as help COMMAND, COMMAND --help and --help COMMAND', () => {
    for (const command of pages) {
      const page = cli(['help', command]);
      assert.equal(page.status, 0, command);
      assert.equal(page.stderr, '');
      assert.ok(page.stdout.startsWith(`NAME\n    tagsmith ${command} - `), command);
      for (const heading of ['SYNOPSIS', 'DESCRIPTION', 'EXIT STATUS']) assert.match(page.stdout, new RegExp(`^${heading}$`, 'm'), command);
      assert.equal(cli([command, '--help']).stdout, page.stdout, command);
      assert.equal(cli(['--help', command]).stdout, page.stdout, command);
      if (command !== 'help') assert.equal(cli([command, '-h', 'some-file']).stdout, page.stdout, command);
    }
    const overview = cli(['help']);
    assert.equal(overview.status, 0);
    assert.equal(cli(['--help']).stdout, overview.stdout);
    for (const command of pages) assert.match(overview.stdout, new RegExp(`^  ${command} `, 'm'));
  });

  test('a page names every option its command takes', () => {
    const options = {
      show: ['--all', '--json', '--csv', '--fields'],
      set: ['--title', '--artist', '--album', '--album-artist', '--year', '--track', '--disc', '--genre', '--comment', '--field', '--remove', '--from-name', '--dry-run'],
      clear: ['--dry-run'],
      cover: ['--extract', '--force', '--set'],
      rename: ['--dry-run'],
    };
    for (const [command, names] of Object.entries(options)) {
      const { stdout } = cli(['help', command]);
      for (const name of [...names, '--jobs']) assert.match(stdout, new RegExp(`^ {4}(-j, )?${name}\\b`, 'm'), `${command} ${name}`);
      assert.match(stdout, /^EXAMPLES$/m, command);
    }
  });
});

describe('usage errors in the command\'s words', () => {
  test('each is one line and a hint, exits 2 and leaves the file as it was', () => {
    const dir = folder({ 'a.mp3': 'id3v2-and-id3v1.mp3' });
    const file = join(dir, 'a.mp3');
    const bytes = readFileSync(file);
    const cases = [
      [['show', '--jsn', file], 'unknown option --jsn (did you mean --json?)', 'help show'],
      [['show', '-x', file], 'unknown option -x', 'help show'],
      [['set', file, '--title'], '--title needs a value', 'help set'],
      [['show', '-j'], '-j needs a value', 'help show'],
      [['show', '--json=yes', file], '--json takes no value', 'help show'],
      [['shwo', file], 'unknown command "shwo" (did you mean "show"?)', 'help'],
      [['help', 'renam'], 'no help for "renam": it is no command (did you mean "rename"?)', 'help'],
      [['-j', '0', 'show', file], '--jobs must be at least 1, not 0', 'help show'],
      [['show', '--jobs=x', file], '--jobs must be a whole number, not "x"', 'help show'],
      [['set', '--track', '0', file], '--track must be at least 1, not 0', 'help set'],
      [['set', '--track', '0/12', file], '--track must be at least 1, not 0', 'help set'],
      [['set', '--disc', '/0', file], 'the total of --disc must be at least 1, not 0', 'help set'],
      [['set', '--track', '13/12', file], '--track 13/12: the total 12 is smaller than the number 13', 'help set'],
      [['set', '--year', '0', file], '--year must be a year from 1 to 9999, not "0"', 'help set'],
      [['set', '--year', '10000', file], '--year must be a year from 1 to 9999, not "10000"', 'help set'],
      [['set', '--field', '=x', file], '--field needs a key', 'help set'],
      [['set', '--field', 'TITLE', file], '--field needs KEY=VALUE, not "TITLE"', 'help set'],
      [['set', '--field', 'T\u00e9=x', file], '--field "T\u00e9": a key is printable ASCII without "="', 'help set'],
      [['set', '--remove', '', file], '--remove needs a key', 'help set'],
      [['set', '--title', 'x', '--field', 'title=y', file], 'TITLE is given by both --title and --field', 'help set'],
      [['set', '--field', 'TRACKNUMBER=0', file], '--field TRACKNUMBER must be at least 1, not 0', 'help set'],
      [['set', '--field', 'DATE=10000', file], '--field DATE must be a year from 1 to 9999, not "10000"', 'help set'],
      [['show', '--fields', 'title', file], '--fields applies to --csv only', 'help show'],
      [['set', '--from-name', '{track} - {name}', file], '--from-name: unknown placeholder {name}; the placeholders are {title} {artist} {album} {albumartist} {year} {track} {disc} {genre} {comment} {ext}', 'help set'],
      [['set', '--from-name', '{title', file], '--from-name: "{" at 1 is never closed (write "{{" for a brace)', 'help set'],
      [['rename', '{title:2}', file], 'the rename pattern: {title:2}: only {track}, {disc} and {year} take a width, as in {track:02}', 'help rename'],
      [['rename', '../{title}.{ext}', file], 'the rename pattern "../{title}.{ext}" must name a relative path, without empty, "." or ".." parts', 'help rename'],
      [['rename', '/music/{title}', file], 'the rename pattern "/music/{title}" must name a relative path, without empty, "." or ".." parts', 'help rename'],
      [['rename', 'fixed.{ext}', file], 'the rename pattern: the pattern holds no field placeholder', 'help rename'],
      [['rename', '{title}'], 'rename needs at least one file or directory', 'help rename'],
      [['rename'], 'rename needs a PATTERN, then files or directories', 'help rename'],
    ];
    for (const [args, message, help] of cases) {
      const { status, stdout, stderr } = cli(args);
      assert.equal(status, 2, args.join(' '));
      assert.equal(stdout, '');
      assert.equal(stderr, `tagsmith: ${message}\nRun "tagsmith ${help}" for ${help === 'help' ? 'the commands' : 'its options'}.\n`, args.join(' '));
    }
    assert.deepEqual(readFileSync(file), bytes);
  });

  test('the edges of the accepted values are written and read back', () => {
    const dir = folder({ 'a.flac': 'flac-no-padding.flac' });
    const cases = [
      [['--year', '1'], { DATE: ['1'] }], [['--year', '9999'], { DATE: ['9999'] }],
      [['--track', '12/12', '--disc', '1'], { TRACKNUMBER: ['12'], TRACKTOTAL: ['12'], DISCNUMBER: ['1'] }],
      [['--track', '/7'], { TRACKNUMBER: ['12'], TRACKTOTAL: ['7'] }],
      [['--remove', 'tracktotal'], { TRACKNUMBER: ['12'], TRACKTOTAL: undefined }],
    ];
    for (const [args, want] of cases) {
      assert.equal(cli(['set', ...args, dir]).status, 0, args.join(' '));
      const [{ fields }] = jsonLines(cli(['show', '--json', dir]).stdout);
      for (const [key, value] of Object.entries(want)) assert.deepEqual(fields[key], value, args.join(' '));
    }
  });
});

// A fresh directory holding the tree of files given by their relative paths.
function library(tree) {
  const dir = join(freshDirectory(), 'library');
  for (const [name, source] of Object.entries(tree)) {
    const path = join(dir, name);
    mkdirSync(dirname(path), { recursive: true });
    if (Buffer.isBuffer(source)) writeFileSync(path, source);
    else copyFileSync(join(fixtures, source), path);
  }
  return dir;
}

// Every file under dir, by its path relative to dir, in name order.
const filesUnder = (dir) => readdirSync(dir, { recursive: true })
  .filter((name) => statSync(join(dir, name)).isFile()).sort();

describe('tagsmith set --from-name', () => {
  const pattern = '{artist}/{album}/{track} - {title}';

  test('fields come from the path below the folder: dry run first, then for real', () => {
    const dir = library({
      'Artist One/Album A/01 - First Song.mp3': 'no-tags.mp3',
      'Artist One/Album A/02 - Second - Part Two.flac': 'flac-no-padding.flac',
      'Artist One/Album A/cover.jpg': ffmpegJpeg(),
      'Artist Two/Album B/7 - Seventh.ogg': 'vorbis-oggenc-tags.ogg',
      'Artist Two/stray.mp3': 'no-tags.mp3',
      'Artist Two/Album B/00 - Intro.mp3': 'no-tags.mp3',
    });
    const before = Object.fromEntries(filesUnder(dir).map((name) => [name, readFileSync(join(dir, name))]));
    const dry = cli(['set', '--dry-run', '--from-name', pattern, dir]);
    assert.equal(dry.status, 1);
    assert.ok(dry.stdout.startsWith(`${join(dir, 'Artist One/Album A/01 - First Song.mp3')}\n  ARTIST: (none) -> "Artist One"\n  ALBUM: (none) -> "Album A"\n  TRACKNUMBER: (none) -> "1"\n  TITLE: (none) -> "First Song"\n`), dry.stdout);
    assert.ok(dry.stderr.includes(`tagsmith: ${join(dir, 'Artist Two/stray.mp3')}: the name does not match --from-name "${pattern}"\n`), dry.stderr);
    assert.ok(dry.stderr.includes(`tagsmith: ${join(dir, 'Artist Two/Album B/00 - Intro.mp3')}: {track} "00" from the name must be at least 1, not 00\n`), dry.stderr);
    assert.match(dry.stderr, /3 would change, 0 unchanged, 2 failed, 1 skipped \(not audio\)/);
    for (const [name, bytes] of Object.entries(before)) assert.deepEqual(readFileSync(join(dir, name)), bytes, name);

    const real = cli(['set', '--from-name', pattern, '--genre', 'Jazz', dir]);
    assert.equal(real.status, 1);
    assert.match(real.stderr, /3 changed, 0 unchanged, 2 failed, 1 skipped/);
    const shown = Object.fromEntries(jsonLines(cli(['show', '--json', dir]).stdout).map((l) => [l.path.slice(dir.length + 1), l.fields]));
    const pick = ({ TITLE, ARTIST, ALBUM, TRACKNUMBER, GENRE }) => [TITLE, ARTIST, ALBUM, TRACKNUMBER, GENRE].map((v) => v?.join('; '));
    assert.deepEqual(pick(shown['Artist One/Album A/01 - First Song.mp3']), ['First Song', 'Artist One', 'Album A', '1', 'Jazz']);
    assert.deepEqual(pick(shown['Artist One/Album A/02 - Second - Part Two.flac']), ['Second - Part Two', 'Artist One', 'Album A', '2', 'Jazz']);
    assert.deepEqual(pick(shown['Artist Two/Album B/7 - Seventh.ogg']), ['Seventh', 'Artist Two', 'Album B', '7', 'Jazz']);
    assert.deepEqual(readFileSync(join(dir, 'Artist Two/stray.mp3')), before['Artist Two/stray.mp3']);
    assert.match(cli(['set', '--from-name', pattern, join(dir, 'Artist One')]).stderr, /0 changed, 0 unchanged, 2 failed/, 'the path is taken below the folder named');
  });

  test('a named file is matched by its file name; {ext} matches the extension', () => {
    const dir = library({ 'Disc 2/2-05 Name. With Dots.mp3': 'no-tags.mp3' });
    const file = join(dir, 'Disc 2/2-05 Name. With Dots.mp3');
    assert.equal(cli(['set', '--from-name', '{disc}-{track} {title}', file]).status, 0);
    assert.equal(cli(['set', '--from-name', '{track}x{title}.{ext}', file]).status, 1);
    assert.equal(cli(['set', '--from-name', '{disc}-{track} {comment}.{ext}', file]).status, 0);
    const [{ fields }] = jsonLines(cli(['show', '--json', file]).stdout);
    assert.deepEqual([fields.TITLE, fields.DISCNUMBER, fields.TRACKNUMBER, fields.COMMENT], [['Name. With Dots'], ['2'], ['5'], ['Name. With Dots']]);
  });
});

describe('tagsmith rename', () => {
  const pattern = '{albumartist}/{album}/{disc}-{track:02} {title}.{ext}';

  // A library whose files carry the given tags, written through the module.
  async function taggedLibrary(tree) {
    const dir = library(Object.fromEntries(Object.entries(tree).map(([name, [source]]) => [name, source])));
    for (const [name, [, record]] of Object.entries(tree)) if (record) await tagsmith.writeTags(join(dir, name), record);
    return dir;
  }

  test('moves files to names from their tags: dry run first, then for real; collisions move nothing', async () => {
    const one = { albumArtists: ['Band'], album: 'LP: One?', disc: { no: 1 }, title: 'A/B "c"' };
    const dir = await taggedLibrary({
      'in/a.mp3': ['no-tags.mp3', { ...one, track: { no: 3 } }],
      'in/b.flac': ['flac-no-padding.flac', { artists: ['Solo', 'Guest'], album: 'Single.', track: { no: 1, of: 2 }, title: 'Tail  ' }],
      'in/w.ogg': ['vorbis-oggenc-tags.ogg', { ...one, track: { no: 9 }, title: 'Same' }],
      'in/x.ogg': ['vorbis-oggenc-tags.ogg', { ...one, track: { no: 9 }, title: 'Same' }],
      'in/y.ogg': ['vorbis-oggenc-tags.ogg', { ...one, track: { no: 9 }, title: 'Same' }],
      'in/z.mp3': ['no-tags.mp3', { title: 'Taken', track: { no: 1 } }],
      'Unknown Artist/Unknown Album/-01 Taken.mp3': [Buffer.from('in the way')],
      'in/cover.jpg': [ffmpegJpeg()],
      'in/blank.wv': ['wavpack-no-tags.wv'],
    });
    const before = filesUnder(dir);
    const dry = cli(['rename', '--dry-run', pattern, dir]);
    assert.equal(dry.status, 1);
    const moves = [
      ['in/a.mp3', 'Band/LP_ One_/1-03 A_B _c_.mp3'],
      ['in/b.flac', 'Solo, Guest/Single_/-01 Tail  .flac'],
      ['in/blank.wv', 'Unknown Artist/Unknown Album/- Unknown Title.wv'],
    ];
    assert.equal(dry.stdout, moves.map(([from, to]) => `${join(dir, from)} -> ${join(dir, to)}\n`).join(''));
    for (const [name, other] of [['in/w.ogg', 'in/x.ogg'], ['in/x.ogg', 'in/w.ogg'], ['in/y.ogg', 'in/w.ogg']]) {
      assert.ok(dry.stderr.includes(`tagsmith: ${join(dir, name)}: ${join(dir, 'Band/LP_ One_/1-09 Same.ogg')} would also be the new name of ${join(dir, other)} and 1 more; not moved\n`), dry.stderr);
    }
    assert.ok(dry.stderr.includes(`tagsmith: ${join(dir, 'in/z.mp3')}: ${join(dir, 'Unknown Artist/Unknown Album/-01 Taken.mp3')} already exists; not moved\n`), dry.stderr);
    assert.match(dry.stderr, /3 would move, 0 already named so, 4 failed, 2 skipped \(not audio\)/);
    assert.deepEqual(filesUnder(dir), before);

    const real = cli(['rename', pattern, dir]);
    assert.equal(real.status, 1);
    assert.equal(real.stdout, dry.stdout);
    assert.match(real.stderr, /3 moved, 0 already named so, 4 failed, 2 skipped/);
    const moved = new Set(moves.map(([from]) => from));
    assert.deepEqual(filesUnder(dir), [...before.filter((name) => !moved.has(name)), ...moves.map(([, to]) => to)].sort());
    assert.equal(readFileSync(join(dir, 'Unknown Artist/Unknown Album/-01 Taken.mp3'), 'utf8'), 'in the way');
    assert.equal((await tagsmith.readTags(join(dir, moves[0][1]))).title, 'A/B "c"');

    assert.match(cli(['rename', pattern, dir]).stderr, /0 moved, 3 already named so, 4 failed, 2 skipped/);
    const named = cli(['rename', '{track:03} {title}.{ext}', join(dir, moves[0][1])]);
    assert.equal(named.status, 0, named.stderr);
    assert.equal(named.stdout, `${join(dir, moves[0][1])} -> ${join(dir, 'Band/LP_ One_/003 A_B _c_.mp3')}\n`, 'a named file is renamed in its own folder');
  });
});

describe('tagsmith rename across file systems', () => {
  const other = '/dev/shm';
  const apart = existsSync(other) && statSync(other).dev !== statSync(tmpdir()).dev;

  test('a move onto another file system fails and copies nothing', { skip: !apart && `${other} is not a file system of its own` }, async () => {
    const dir = folder({ 'a.mp3': 'no-tags.mp3' });
    const away = mkdtempSync(join(other, 'tagsmith-cli-'));
    try {
      symlinkSync(away, join(dir, 'Away'));
      await tagsmith.writeTags(join(dir, 'a.mp3'), { album: 'Away', title: 'T' });
      const { status, stderr } = cli(['rename', '{album}/{title}.{ext}', join(dir, 'a.mp3')]);
      assert.equal(status, 1);
      assert.ok(stderr.includes(`${join(dir, 'Away/T.mp3')} is on another file system; not moved (files are not copied)`), stderr);
      assert.deepEqual(readdirSync(away), []);
      assert.deepEqual(readdirSync(dir).sort(), ['Away', 'a.mp3']);
    } finally {
      rmSync(away, { recursive: true, force: true });
    }
  });
});

describe('tagsmith cover', () => {
  test('--set stores a front cover that --extract gives back', () => {
    const png = readFileSync(join(fixtures, 'cover-front.png'));
    const dir = folder({ 'a.mp3': 'no-tags.mp3', 'b.flac': 'flac-no-padding.flac', 'c.m4a': 'm4a-faststart-ffmpeg.m4a', 'cover.png': 'cover-front.png' });
    const set = cli(['cover', '--set', join(dir, 'cover.png'), dir]);
    assert.equal(set.status, 0, set.stderr);
    assert.match(set.stderr, /3 changed, 0 unchanged, 0 failed, 1 skipped/);
    for (const name of ['a.mp3', 'c.m4a']) {
      assert.equal(cli(['cover', join(dir, name)]).stdout, `${join(dir, name)}: image/png, ${png.length} bytes\n`);
    }

    const out = join(dir, 'out.png');
    assert.equal(cli(['cover', join(dir, 'b.flac'), '--extract', out]).status, 0);
    assert.deepEqual(readFileSync(out), png);
    const exists = cli(['cover', join(dir, 'a.mp3'), '--extract', out]);
    assert.equal(exists.status, 1);
    assert.match(exists.stderr, /already exists/);
    assert.equal(cli(['cover', join(dir, 'a.mp3'), '--extract', out, '--force']).status, 0);
    const piped = spawnSync(process.execPath, [bin, 'cover', join(dir, 'a.mp3'), '--extract', '-']);
    assert.deepEqual(piped.stdout, png);
  });

  test('--extract of a file without a front cover fails', () => {
    const dir = folder({ 'a.mp3': 'no-tags.mp3' });
    const { status, stderr } = cli(['cover', join(dir, 'a.mp3'), '--extract', join(dir, 'out.jpg')]);
    assert.equal(status, 1);
    assert.match(stderr, /a\.mp3: the file has no front cover/);
    assert.deepEqual(readdirSync(dir), ['a.mp3']);
  });
});

const hasScript = spawnSync('script', ['--version']).status === 0;

describe('progress', () => {
  const command = (dir) => `'${process.execPath}' '${bin}' show --json '${dir}'`;

  test('a progress bar is drawn on a terminal', { skip: !hasScript && 'script(1) is not installed' }, () => {
    const dir = folder(containers);
    // script(1) runs the command on a pseudo-terminal and copies what it wrote.
    const run = spawnSync('script', ['-qefc', command(dir), '/dev/null'], { encoding: 'utf8', stdio: ['ignore', 'pipe', 'pipe'] });
    assert.equal(run.status, 0);
    assert.match(run.stdout, /\r\x1b\[K\[#+\] 13\/13 files {2}\d+ files\/s {2}0 errors/);
    assert.match(run.stdout, /tagsmith: 13 files in/);
  });

  test('nothing but the summary reaches a pipe', () => {
    const dir = folder(containers);
    const { status, stderr } = cli(['show', '--json', dir]);
    assert.equal(status, 0);
    assert.match(stderr, /^tagsmith: 13 files in [0-9.]+ s \(\d+ files\/s\): 13 read, 0 failed\n$/);
  });
});
