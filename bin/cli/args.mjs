// The command line: which command, its options and its operands. The parser is the command's
// own, so that every usage error is told in its words and names the option as it was typed.

export class UsageError extends Error {
  // `command` is the command the error is about, when one is known: its help is suggested.
  constructor(message, command) {
    super(message);
    this.command = command;
  }
}

export const kCommands = ['show', 'set', 'clear', 'cover', 'rename', 'help'];

// Every option: its type, its one-letter form, and whether it may be given more than once.
export const kOptions = {
  jobs: { type: 'string', short: 'j' },
  help: { type: 'boolean', short: 'h' },
  version: { type: 'boolean' },
  json: { type: 'boolean' },
  csv: { type: 'boolean' },
  all: { type: 'boolean' },
  fields: { type: 'string' },
  field: { type: 'string', multiple: true },
  remove: { type: 'string', multiple: true },
  'dry-run': { type: 'boolean' },
  'from-name': { type: 'string' },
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
export const kFieldOptions = ['title', 'artist', 'album', 'year', 'track', 'disc', 'genre', 'comment', 'album-artist'];
export const kCommandOptions = {
  show: ['json', 'csv', 'all', 'fields'],
  set: [...kFieldOptions, 'field', 'remove', 'from-name', 'dry-run'],
  clear: ['dry-run'],
  cover: ['extract', 'set', 'force'],
  rename: ['dry-run'],
  help: [],
};

const kShort = Object.fromEntries(Object.entries(kOptions).filter(([, o]) => o.short).map(([n, o]) => [o.short, n]));

// Edit distance with swapped neighbours counted as one edit, for "did you mean" hints.
function distance(a, b) {
  const d = Array.from({ length: a.length + 1 }, (_, i) => [i, ...Array(b.length).fill(0)]);
  for (let j = 1; j <= b.length; j += 1) d[0][j] = j;
  for (let i = 1; i <= a.length; i += 1) {
    for (let j = 1; j <= b.length; j += 1) {
      d[i][j] = Math.min(d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (a[i - 1] === b[j - 1] ? 0 : 1));
      if (i > 1 && j > 1 && a[i - 1] === b[j - 2] && a[i - 2] === b[j - 1]) d[i][j] = Math.min(d[i][j], d[i - 2][j - 2] + 1);
    }
  }
  return d[a.length][b.length];
}

// The candidate nearest to `word`, when it is near enough to be what was meant.
export function closest(word, candidates) {
  let best;
  let bestDistance = Infinity;
  for (const candidate of candidates) {
    const d = distance(word, candidate);
    if (d < bestDistance) [best, bestDistance] = [candidate, d];
  }
  return bestDistance <= Math.max(1, Math.floor(best?.length / 3)) ? best : undefined;
}

// Splits argv into options and positionals. Options may stand before or after the command; a
// value is taken from "--name=value" or from the next argument, whatever it holds; "--" ends
// the options.
function tokenize(argv) {
  const values = {};
  const positionals = [];
  const typed = [];  // [name, as typed], for the messages of later checks
  const give = (name, typedAs, value) => {
    const option = kOptions[name];
    typed.push([name, typedAs]);
    if (option.multiple) (values[name] ??= []).push(value);
    else values[name] = value;
  };
  for (let i = 0; i < argv.length; i += 1) {
    const arg = argv[i];
    if (arg === '--') {
      positionals.push(...argv.slice(i + 1));
      break;
    }
    let name;
    let typedAs;
    let inline;
    if (arg.startsWith('--')) {
      const eq = arg.indexOf('=');
      typedAs = eq < 0 ? arg : arg.slice(0, eq);
      inline = eq < 0 ? undefined : arg.slice(eq + 1);
      name = typedAs.slice(2);
      if (!Object.hasOwn(kOptions, name)) {
        const near = closest(name, Object.keys(kOptions));
        throw new UsageError(`unknown option ${typedAs}${near ? ` (did you mean --${near}?)` : ''}`);
      }
    } else if (arg.startsWith('-') && arg.length > 1) {
      typedAs = arg.slice(0, 2);
      name = kShort[arg[1]];
      if (name === undefined) throw new UsageError(`unknown option ${typedAs}`);
      if (arg.length > 2) inline = arg.slice(2);
    } else {
      positionals.push(arg);
      continue;
    }
    if (kOptions[name].type === 'boolean') {
      if (inline !== undefined) throw new UsageError(`${typedAs} takes no value`);
      give(name, typedAs, true);
    } else if (inline !== undefined) {
      give(name, typedAs, inline);
    } else if (i + 1 < argv.length) {
      i += 1;
      give(name, typedAs, argv[i]);
    } else {
      throw new UsageError(`${typedAs} needs a value`);
    }
  }
  return { values, positionals, typed };
}

// { command, paths, values, typed }. `command` is undefined when none was given (only --help
// or --version make sense then).
export function parseCommandLine(argv) {
  let tokens;
  try {
    tokens = tokenize(argv);
  } catch (error) {
    error.command ??= argv.find((arg) => kCommands.includes(arg) && arg !== 'help');
    throw error;
  }
  const { values, positionals, typed } = tokens;
  const [command, ...paths] = positionals;
  if (command !== undefined && !kCommandOptions[command]) {
    const near = closest(command, kCommands);
    throw new UsageError(`unknown command "${command}"${near ? ` (did you mean "${near}"?)` : ''}`);
  }
  if (command !== undefined) {
    const allowed = kCommandOptions[command];
    for (const [name, typedAs] of typed) {
      if (!allowed.includes(name) && !kCommon.includes(name)) {
        throw new UsageError(`${typedAs} does not apply to ${command}`, command);
      }
    }
  }
  return { command, paths, values };
}
