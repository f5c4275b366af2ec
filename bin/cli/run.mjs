// Runs one command over its targets with a bounded number of calls in flight, prints every
// outcome in target order, and counts them.
import { printable } from './render.mjs';
import { Progress } from './progress.mjs';

export class Run {
  constructor({ stdout, stderr, jobs }) {
    this.stdout = stdout;
    this.stderr = stderr;
    this.jobs = jobs;
    this.stopping = false;
    this.stopReason = undefined;
    this.counts = { ok: 0, changed: 0, unchanged: 0, failed: 0, skipped: 0, notDone: 0 };
    this.started = performance.now();
    this.progress = null;
  }

  // Stops taking new files; calls in flight still finish, so no save is cut short. `reason`
  // is what the summary says of the files left.
  stop(reason) {
    this.stopping = true;
    this.stopReason ??= reason;
  }

  write(stream, text) {
    if (!text) return;
    // The progress line shares the terminal with whatever is written to it.
    if (this.progress && (stream === this.stderr || stream.isTTY)) this.progress.clear();
    if (stream === this.stdout && this.stdoutClosed) return;
    stream.write(text);
  }

  async run(targets, work) {
    this.progress = new Progress(this.stderr, targets.length);
    this.progress.start();
    const outcomes = new Array(targets.length);
    let printed = 0;
    const flush = () => {
      let out = '';
      let err = '';
      for (; printed < targets.length && outcomes[printed]; printed += 1) {
        const outcome = outcomes[printed];
        out += outcome.out ?? '';
        if (outcome.status === 'failed') err += `tagsmith: ${printable(targets[printed].path)}: ${printable(outcome.error)}\n`;
        outcomes[printed] = true;  // printed; drop the text
      }
      this.write(this.stdout, out);
      this.write(this.stderr, err);
    };

    let next = 0;
    const lane = async () => {
      while (!this.stopping && next < targets.length) {
        const index = next;
        next += 1;
        const target = targets[index];
        const outcome = target.problem ? { status: 'failed', error: target.problem } : await work(target);
        this.counts[outcome.status] += 1;
        this.progress.record(outcome.status === 'failed');
        outcomes[index] = outcome;
        flush();
      }
    };
    await Promise.all(Array.from({ length: Math.min(this.jobs, targets.length) }, lane));
    this.counts.notDone = targets.length - next;
    this.progress.stop();
  }

  seconds() {
    return (performance.now() - this.started) / 1000;
  }

  // The last line: how many files, how long, and what became of them. `labels` names the
  // outcome counts of the command ("read", "changed", "would change" ...).
  summary(labels) {
    const c = this.counts;
    const total = c.ok + c.changed + c.unchanged + c.failed + c.skipped;
    const seconds = this.seconds();
    const parts = [];
    for (const [key, label] of labels) parts.push(`${c[key]} ${label}`);
    parts.push(`${c.failed} failed`);
    if (c.skipped) parts.push(`${c.skipped} skipped (not audio)`);
    if (c.notDone) parts.push(`${c.notDone} not done (${this.stopReason})`);
    const rate = seconds > 0 ? ` (${(total / seconds).toFixed(0)} files/s)` : '';
    const files = `${total} file${total === 1 ? '' : 's'}`;
    this.write(this.stderr, `tagsmith: ${files} in ${seconds.toFixed(2)} s${rate}: ${parts.join(', ')}\n`);
  }
}
