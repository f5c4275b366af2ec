#!/usr/bin/env node
// tagsmith: read, tag and clear the tags of whole music folders from the shell.
import { readFile, writeFile } from 'node:fs/promises';
import { createRequire } from 'node:module';
import { availableParallelism, cpus } from 'node:os';
import { parseArgs } from 'node:util';

import * as commands from './cli/commands.mjs';
import { Run } from './cli/run.mjs';
import { csvHeader } from './cli/render.mjs';
import { collectTargets } from './cli/targets.mjs';

const usage = `Usage: tagsmith <command> [options] <file|dir>...

Commands:
  show <file|dir>...              print the tags of each file
        --json                    one JSON object per line (pictures as their size)
        --csv                     one CSV row per file, after a header row
  set <fields> <file|dir>...      write the fields given, keep the others
        --title T  --artist A (repeatable)  --album A  --year YYYY
        --track N[/M]  --disc N[/M]  --genre G  --comment C  --album-artist A (repeatable)
        --dry-run                 print what would change, change nothing
  clear <file|dir>...             empty the tag of each file (--dry-run: list them)
  cover <file|dir>...             print the size and type of each front cover
  cover <file> --extract OUT      write the front cover to OUT ("-": standard output;
                                  --force replaces an existing OUT)
  cover <file|dir>... --set IMG   store IMG as the front cover

Options:
  -j, --jobs N    calls in flight (default: the number of CPUs this process may use)
  -h, --help      print this text
  --version       print the version

Directories are walked recursively; files are recognised by their content. In a walk, files
that hold no audio are skipped. Exit status: 0 when every file succeeded, 1 when some failed
or were not done, 2 for a usage error, 130 after Ctrl-C.
`;

const options = {
  jobs: { type: 'string', short: 'j' },
  help: { type: 'boolean', short: 'h' },
  version: { type: 'boolean' },
  json: { type: 'boolean' },
  csv: { type: 'boolean' },
  'dry-run': { type: 'boolean' },
  title: { type: 'string' },
  artist: { type: 'string', multiple: true },
  album: { type: 'string' },
  year: { type: 'string' },
  track: { type: 'string' },
  disc: { type: 'string' },
  genre: { type: 'string' },
  comment: { type: 'string' },
  'album-artist': { type: 'string', multiple: true },
  extract: { type: 'string' },
  set: { type: 'string' },
  force: { type: 'boolean' },
};

const kCommon = ['jobs', 'help', 'version'];
const kFieldOptions = ['title', 'artist', 'album', 'year', 'track', 'disc', 'genre', 'comment', 'album-artist'];
const kCommandOptions = {
  show: ['json', 'csv'],
  set: [...kFieldOptions, 'dry-run'],
  clear: ['dry-run'],
  cover: ['extract', 'set', 'force'],
};

class UsageError extends Error {}

const kMaxNumber = 4294967295;

function number(text, what) {
  if (!/^[0-9]+$/.test(text) || Number(text) > kMaxNumber) {
    throw new UsageError(`${what} must be a whole number from 0 to ${kMaxNumber}, not "${text}"`);
  }
  return Number(text);
}

// "N", "N/M" or "/M".
function position(text, option) {
  const match = /^([^/]*)(?:\/(.*))?$/.exec(text);
  const [, no, of] = match;
  if (no === '' && of === undefined) throw new UsageError(`--${option} needs N, N/M or /M`);
  const result = {};
  if (no !== '') result.no = number(no, `--${option}`);
  if (of !== undefined) result.of = number(of, `the total of --${option}`);
  return result;
}

// The record a set writes: only the fields given on the command line.
function patchOf(values) {
  const patch = {};
  if (values.title !== undefined) patch.title = values.title;
  if (values.artist) patch.artists = values.artist;
  if (values.album !== undefined) patch.album = values.album;
  if (values.year !== undefined) {
    // A year is read back from its first four digits, so one of fewer digits would be lost.
    if (!/^[1-9][0-9]{3}$/.test(values.year)) {
      throw new UsageError(`--year must be a four-digit year from 1000 to 9999, not "${values.year}"`);
    }
    patch.year = Number(values.year);
  }
  if (values.genre !== undefined) patch.genre = values.genre;
  if (values.track !== undefined) patch.track = position(values.track, 'track');
  if (values['album-artist']) patch.albumArtists = values['album-artist'];
  if (values.comment !== undefined) patch.comment = values.comment;
  if (values.disc !== undefined) patch.disc = position(values.disc, 'disc');
  if (Object.keys(patch).length === 0) throw new UsageError('set needs at least one field to write');
  return patch;
}

function defaultJobs() {
  return typeof availableParallelism === 'function' ? availableParallelism() : cpus().length || 1;
}

function parse(argv) {
  let parsed;
  try {
    parsed = parseArgs({ args: argv, options, allowPositionals: true, strict: true });
  } catch (error) {
    throw new UsageError(error.message);
  }
  const { values, positionals } = parsed;
  if (values.help || values.version) return { values };
  const [command, ...paths] = positionals;
  if (command === undefined) throw new UsageError('no command given');
  const allowed = kCommandOptions[command];
  if (!allowed) throw new UsageError(`unknown command "${command}"`);
  for (const name of Object.keys(values)) {
    if (!allowed.includes(name) && !kCommon.includes(name)) {
      throw new UsageError(`--${name} does not apply to ${command}`);
    }
  }
  if (paths.length === 0) throw new UsageError(`${command} needs at least one file or directory`);
  if (values.json && values.csv) throw new UsageError('--json and --csv exclude each other');
  if (values.extract !== undefined && values.set !== undefined) {
    throw new UsageError('--extract and --set exclude each other');
  }
  if (values.extract !== undefined && paths.length !== 1) {
    throw new UsageError('--extract takes the cover of exactly one file');
  }
  if (values.force && values.extract === undefined) throw new UsageError('--force applies to --extract only');
  const jobs = values.jobs === undefined ? defaultJobs() : number(values.jobs, '--jobs');
  if (jobs < 1) throw new UsageError('--jobs must be at least 1');
  return { command, paths, values, jobs };
}

function saveTo(out, force) {
  return async (bytes) => {
    if (out === '-') {
      await new Promise((resolve, reject) => process.stdout.write(bytes, (e) => (e ? reject(e) : resolve())));
      return;
    }
    try {
      await writeFile(out, bytes, { flag: force ? 'w' : 'wx' });
    } catch (error) {
      throw new Error(error.code === 'EEXIST'
        ? `${out} already exists (--force replaces it)`
        : `cannot write ${out}: ${error.message}`);
    }
  };
}

// The per-file work of the command, and the outcome counts its summary names.
async function plan({ command, values }) {
  const dryRun = Boolean(values['dry-run']);
  const changed = dryRun ? 'would change' : 'changed';
  switch (command) {
    case 'show': {
      const format = values.json ? 'json' : values.csv ? 'csv' : 'human';
      return { work: commands.show(format), header: format === 'csv' ? csvHeader : '', labels: [['ok', 'read']] };
    }
    case 'set':
      return { work: commands.set(patchOf(values), dryRun), labels: [['changed', changed], ['unchanged', 'unchanged']] };
    case 'clear':
      return {
        work: commands.clear(dryRun),
        labels: [['changed', dryRun ? 'would be cleared' : 'cleared'], ['unchanged', 'already empty']],
      };
    default:
      if (values.extract !== undefined) {
        return { work: commands.extractCover(saveTo(values.extract, values.force)), labels: [['ok', 'extracted']] };
      }
      if (values.set !== undefined) {
        let bytes;
        try {
          bytes = await readFile(values.set);
        } catch (error) {
          throw new UsageError(`cannot read the picture ${values.set}: ${error.message}`);
        }
        return { work: commands.setCover(bytes), labels: [['changed', 'changed'], ['unchanged', 'unchanged']] };
      }
      return { work: commands.describeCover(), labels: [['ok', 'read']] };
  }
}

async function main(argv) {
  let request;
  let job;
  let targets;
  try {
    request = parse(argv);
    if (request.values.help) {
      process.stdout.write(usage);
      return 0;
    }
    if (request.values.version) {
      process.stdout.write(`${createRequire(import.meta.url)('../package.json').version}\n`);
      return 0;
    }
    job = await plan(request);
    targets = await collectTargets(request.paths);
    if (request.values.extract !== undefined && (targets.length !== 1 || targets[0].named === false)) {
      throw new UsageError('--extract takes the cover of one file, not of a directory');
    }
  } catch (error) {
    if (!(error instanceof UsageError)) throw error;
    process.stderr.write(`tagsmith: ${error.message}\nRun "tagsmith --help" for the commands and options.\n`);
    return 2;
  }

  const run = new Run({ stdout: process.stdout, stderr: process.stderr, jobs: request.jobs });
  let interrupted = false;
  // Ctrl-C lets the calls in flight finish, so that no file is left half saved; a second one
  // ends the process at once.
  process.on('SIGINT', () => {
    if (interrupted) process.exit(130);
    interrupted = true;
    run.stop('interrupted');
  });
  process.stdout.on('error', (error) => {
    if (error.code !== 'EPIPE') throw error;
    run.stdoutClosed = true;
    run.stop('output closed');
  });

  run.write(process.stdout, job.header);
  await run.run(targets, job.work);
  run.summary(job.labels);
  if (interrupted) return 130;
  return run.counts.failed > 0 || run.counts.notDone > 0 ? 1 : 0;
}

process.exitCode = await main(process.argv.slice(2));
