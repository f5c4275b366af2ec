// rename: every file's new name is made from its tags first; only when all are known, and no two
// files would take one name, are the files moved, so that a collision moves neither of them.
import { lstat, mkdir, rename as move } from 'node:fs/promises';
import { dirname, extname, join, resolve } from 'node:path';

import { failure, metadata } from './commands.mjs';
import { printable } from './render.mjs';

// Whether `to` names a file other than `from`. On a file system that folds case, a new name
// that differs in case alone names the file itself, which may be moved.
async function taken(to, from) {
  let existing;
  try {
    existing = await lstat(to);
  } catch (error) {
    if (error.code === 'ENOENT') return false;
    throw error;
  }
  const self = await lstat(from);
  return existing.dev !== self.dev || existing.ino !== self.ino;
}

// Runs `work` over the items with at most `jobs` in flight, until `stopped()` says so.
async function eachLimited(items, jobs, stopped, work) {
  let next = 0;
  const lane = async () => {
    while (!stopped() && next < items.length) {
      const item = items[next];
      next += 1;
      await work(item);
    }
  };
  await Promise.all(Array.from({ length: Math.min(jobs, items.length) }, lane));
}

// The outcome a target's move would have, found before anything moves: { status, from, to } for
// a file to move, or the outcome that stands for it (failed, skipped, unchanged).
async function destinationOf(target, render) {
  let to;
  try {
    const { fields } = await metadata.readMetadata(target.path, { pictures: false });
    to = join(target.base, render(fields, extname(target.path).slice(1)));
  } catch (error) {
    return failure(target, error);
  }
  if (resolve(to) === resolve(target.path)) return { status: 'unchanged' };
  try {
    if (await taken(to, target.path)) return { status: 'failed', error: `${to} already exists; not moved` };
  } catch (error) {
    return { status: 'failed', error: `cannot move to ${to}: ${error.message}` };
  }
  return { status: 'changed', from: target.path, to };
}

// The per-file work of a rename run, once `prepare` has planned every move.
export function renamer(render, dryRun) {
  const planned = new Map();
  return {
    async prepare(targets, jobs, stopped) {
      await eachLimited(targets.filter((t) => !t.problem), jobs, stopped, async (target) => {
        planned.set(target, await destinationOf(target, render));
      });
      const claims = new Map();
      for (const target of targets) {
        const outcome = planned.get(target);
        if (outcome?.status !== 'changed') continue;
        const key = resolve(outcome.to);
        if (!claims.has(key)) claims.set(key, []);
        claims.get(key).push(target);
      }
      // Each of them names one other; a name that hundreds of files would take must not make
      // hundreds of lines of hundreds of names.
      for (const [, claimants] of claims) {
        if (claimants.length < 2) continue;
        for (const target of claimants) {
          const other = claimants.find((t) => t !== target);
          const more = claimants.length > 2 ? ` and ${claimants.length - 2} more` : '';
          planned.set(target, { status: 'failed', error: `${planned.get(target).to} would also be the new name of ${other.path}${more}; not moved` });
        }
      }
    },
    work: async (target) => {
      const outcome = planned.get(target);
      if (outcome === undefined) return { status: 'failed', error: 'not planned' };
      if (outcome.status !== 'changed') return outcome;
      const line = `${printable(outcome.from)} -> ${printable(outcome.to)}\n`;
      if (dryRun) return { status: 'changed', out: line };
      try {
        await mkdir(dirname(outcome.to), { recursive: true });
        // Checked again just before the move: rename(2) would replace a file that appeared since.
        if (await taken(outcome.to, outcome.from)) return { status: 'failed', error: `${outcome.to} already exists; not moved` };
        await move(outcome.from, outcome.to);
      } catch (error) {
        if (error.code === 'EXDEV') {
          return { status: 'failed', error: `${outcome.to} is on another file system; not moved (files are not copied)` };
        }
        return { status: 'failed', error: `cannot move to ${outcome.to}: ${error.message}` };
      }
      return { status: 'changed', out: line };
    },
  };
}
