#!/usr/bin/env node
// tagsmith: read, tag and clear the tags of whole music folders from the shell.
import { readFile, writeFile } from 'node:fs/promises';
import { createRequire } from 'node:module';
import { availableParallelism, cpus } from 'node:os';
import { basename, relative } from 'node:path';

import { closest, kCommands, parseCommandLine, UsageError } from './cli/args.mjs';
import * as commands from './cli/commands.mjs';
import { kOverview, pageOf } from './cli/help.mjs';
import { nameMatcher, nameRenderer } from './cli/pattern.mjs';
import { renamer } from './cli/rename.mjs';
import { Run } from './cli/run.mjs';
import { csvHeaderOf, isFileColumn, kDefaultColumns, printable } from './cli/render.mjs';
import { collectTargets } from './cli/targets.mjs';
import { fieldKey, fieldValue, position, ValueError, wholeNumber, year } from './cli/values.mjs';

function defaultJobs() {
  return typeof availableParallelism === 'function' ? availableParallelism() : cpus().length || 1;
}

// A value check of the command line is a usage error of the command.
function checked(command, check) {
  try {
    return check();
  } catch (error) {
    if (error instanceof ValueError) throw new UsageError(error.message, command);
    throw error;
  }
}

// The property-map keys each named field option sets.
const kNamedFields = {
  title: (v) => ({ TITLE: [v] }),
  artist: (v) => ({ ARTIST: v }),
  album: (v) => ({ ALBUM: [v] }),
  year: (v) => ({ DATE: [String(year(v, '--year'))] }),
  genre: (v) => ({ GENRE: [v] }),
  track: (v) => positionFields(position(v, '--track'), 'TRACKNUMBER', 'TRACKTOTAL'),
  'album-artist': (v) => ({ ALBUMARTIST: v }),
  comment: (v) => ({ COMMENT: [v] }),
  disc: (v) => positionFields(position(v, '--disc'), 'DISCNUMBER', 'DISCTOTAL'),
};

function positionFields({ no, of }, numberKey, totalKey) {
  const fields = {};
  if (no !== undefined) fields[numberKey] = [String(no)];
  if (of !== undefined) fields[totalKey] = [String(of)];
  return fields;
}

// The field change a set writes from its options: { KEY: [values] } for each key given, null
// for each key removed. A key may come from one option only.
function fieldChangeOf(values) {
  const change = {};
  const from = {};
  const give = (key, list, option) => {
    if (from[key] !== undefined && from[key] !== option) {
      throw new ValueError(`${key} is given by both ${from[key]} and ${option}`);
    }
    from[key] = option;
    change[key] = list === null ? null : [...(change[key] ?? []), ...list];
  };
  for (const [option, fieldsOf] of Object.entries(kNamedFields)) {
    if (values[option] === undefined || values[option].length === 0) continue;
    for (const [key, list] of Object.entries(fieldsOf(values[option]))) give(key, list, `--${option}`);
  }
  for (const assignment of values.field ?? []) {
    const eq = assignment.indexOf('=');
    if (eq < 0) throw new ValueError(`--field needs KEY=VALUE, not "${assignment}"`);
    const key = fieldKey(assignment.slice(0, eq), '--field');
    give(key, [fieldValue(key, assignment.slice(eq + 1), `--field ${key}`)], '--field');
  }
  for (const name of values.remove ?? []) give(fieldKey(name, '--remove'), null, '--remove');
  return change;
}

// What a set writes into each file: the fields its name gives, under those of the options.
function changeMaker(values) {
  const fields = fieldChangeOf(values);
  if (values['from-name'] === undefined) {
    if (Object.keys(fields).length === 0) throw new ValueError('set needs at least one field to write or remove, or --from-name');
    return () => fields;
  }
  const match = nameMatcher(values['from-name'], '--from-name');
  return (target) => {
    const name = target.named ? basename(target.path) : relative(target.base, target.path);
    return { ...match(name), ...fields };
  };
}

// How show prints each file: the CSV columns come from --fields (file columns such as
// "duration" in lower case, property-map keys in any case).
function viewOf(values) {
  const format = values.json ? 'json' : values.csv ? 'csv' : 'human';
  if (values.fields !== undefined && format !== 'csv') throw new ValueError('--fields applies to --csv only');
  const columns = values.fields === undefined
    ? kDefaultColumns
    : values.fields.split(',').map((name) => (isFileColumn(name) ? name : fieldKey(name, '--fields')));
  return { format, all: Boolean(values.all), columns };
}

function parse(argv) {
  const { command, paths, values } = parseCommandLine(argv);
  if (values.version) return { command: 'version', values };
  // "tagsmith --help", "tagsmith help", "tagsmith help set", "tagsmith set --help"
  if (command === undefined || command === 'help' || values.help) {
    if (command === undefined && !values.help) throw new UsageError('no command given');
    let topic = command;
    if (command === undefined) topic = paths[0];
    if (command === 'help') topic = paths[0] ?? (values.help ? 'help' : undefined);
    if (topic !== undefined && pageOf(topic) === undefined) {
      const near = closest(topic, kCommands);
      throw new UsageError(`no help for "${topic}": it is no command${near ? ` (did you mean "${near}"?)` : ''}`);
    }
    return { command: 'help', topic, values };
  }
  let pattern;
  if (command === 'rename') {
    pattern = paths.shift();
    if (pattern === undefined) throw new UsageError('rename needs a PATTERN, then files or directories', command);
  }
  if (paths.length === 0) throw new UsageError(`${command} needs at least one file or directory`, command);
  if (values.json && values.csv) throw new UsageError('--json and --csv exclude each other', command);
  if (values.extract !== undefined && values.set !== undefined) {
    throw new UsageError('--extract and --set exclude each other', command);
  }
  if (values.extract !== undefined && paths.length !== 1) {
    throw new UsageError('--extract takes the cover of exactly one file', command);
  }
  if (values.force && values.extract === undefined) throw new UsageError('--force applies to --extract only', command);
  const jobs = values.jobs === undefined ? defaultJobs() : checked(command, () => wholeNumber(values.jobs, '--jobs'));
  const request = { command, paths, values, jobs };
  if (command === 'set') request.changeOf = checked(command, () => changeMaker(values));
  if (command === 'show') request.view = checked(command, () => viewOf(values));
  if (command === 'rename') request.render = checked(command, () => nameRenderer(pattern, 'the rename pattern'));
  return request;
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
async function plan(request) {
  const { command, values } = request;
  const dryRun = Boolean(values['dry-run']);
  const changed = dryRun ? 'would change' : 'changed';
  switch (command) {
    case 'show': {
      const { view } = request;
      return { work: commands.show(view), header: view.format === 'csv' ? csvHeaderOf(view.columns) : '', labels: [['ok', 'read']] };
    }
    case 'set':
      return { work: commands.set(request.changeOf, dryRun), labels: [['changed', changed], ['unchanged', 'unchanged']] };
    case 'rename': {
      const { prepare, work } = renamer(request.render, dryRun);
      return { prepare, work, labels: [['changed', dryRun ? 'would move' : 'moved'], ['unchanged', 'already named so']] };
    }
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
          throw new UsageError(`cannot read the picture ${values.set}: ${error.message}`, command);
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
    if (request.command === 'help') {
      process.stdout.write(request.topic === undefined ? kOverview : pageOf(request.topic));
      return 0;
    }
    if (request.command === 'version') {
      process.stdout.write(`${createRequire(import.meta.url)('../package.json').version}\n`);
      return 0;
    }
    job = await plan(request);
    targets = await collectTargets(request.paths);
    if (request.values.extract !== undefined && (targets.length !== 1 || targets[0].named === false)) {
      throw new UsageError('--extract takes the cover of one file, not of a directory', 'cover');
    }
  } catch (error) {
    if (!(error instanceof UsageError)) throw error;
    const hint = error.command ? `Run "tagsmith help ${error.command}" for its options.` : 'Run "tagsmith help" for the commands.';
    process.stderr.write(`tagsmith: ${printable(error.message)}\n${hint}\n`);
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

  if (job.prepare) await job.prepare(targets, request.jobs, () => run.stopping);
  run.write(process.stdout, job.header);
  await run.run(targets, job.work);
  run.summary(job.labels);
  if (interrupted) return 130;
  return run.counts.failed > 0 || run.counts.notDone > 0 ? 1 : 0;
}

process.exitCode = await main(process.argv.slice(2));
