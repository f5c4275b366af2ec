// The files a command works on: the files named on the command line, and every regular file
// under the directories named there, walked recursively in name order.
import { readdir, realpath, stat } from 'node:fs/promises';
import { dirname, join, resolve } from 'node:path';

// A target is { path, named, base }: `named` files were given by the user, and every failure on
// them counts; files found by a walk that hold no audio are skipped instead. `base` is the
// directory named on the command line that the file was found under, or the named file's own
// directory: patterns name paths relative to it. A walk problem (a directory that cannot be
// listed, a name that is not UTF-8) is { path, problem }.
export async function collectTargets(operands) {
  const targets = [];
  const seen = new Set();
  const visitedDirs = new Set();
  const add = (target) => {
    const key = resolve(target.path);
    if (seen.has(key)) return;
    seen.add(key);
    targets.push(target);
  };

  async function walk(dir, base) {
    const real = await realpath(dir).catch(() => dir);
    if (visitedDirs.has(real)) return;
    visitedDirs.add(real);
    let entries;
    try {
      entries = await readdir(dir, { withFileTypes: true, encoding: 'buffer' });
    } catch (error) {
      add({ path: dir, problem: `cannot list the directory: ${error.message}` });
      return;
    }
    const named = entries.map((entry) => ({ entry, name: entry.name.toString('utf8') }));
    named.sort((a, b) => (a.name < b.name ? -1 : a.name > b.name ? 1 : 0));
    for (const { entry, name } of named) {
      const path = join(dir, name);
      // The module takes its paths as UTF-8 text; a name that is not UTF-8 cannot reach it.
      if (!Buffer.from(name, 'utf8').equals(entry.name)) {
        add({ path, problem: 'the file name is not valid UTF-8' });
        continue;
      }
      let kind = entry;
      if (entry.isSymbolicLink()) {
        try {
          kind = await stat(path);
        } catch {
          continue;  // a dangling link names no file
        }
      }
      if (kind.isDirectory()) await walk(path, base);
      // FIFOs, sockets and devices are never opened: reading one may block or never end.
      else if (kind.isFile()) add({ path, named: false, base });
    }
  }

  for (const operand of operands) {
    let info = null;
    try {
      info = await stat(operand);
    } catch {
      // Missing or unreadable: the module reports why when it opens the path.
    }
    if (info?.isDirectory()) await walk(operand, operand);
    else if (info && !info.isFile()) add({ path: operand, problem: 'not a regular file' });
    else add({ path: operand, named: true, base: dirname(operand) });
  }
  return targets;
}
