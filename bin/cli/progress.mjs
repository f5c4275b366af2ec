// The progress line on the terminal: files done, files per second and errors so far. It is
// drawn on standard error only when that is a terminal; on a pipe or a file nothing is drawn.
const kRedrawMs = 100;

export class Progress {
  constructor(stream, total) {
    this.stream = stream;
    this.total = total;
    this.done = 0;
    this.errors = 0;
    this.started = performance.now();
    this.enabled = Boolean(stream.isTTY);
    this.shown = false;
    this.timer = null;
  }

  start() {
    if (!this.enabled) return;
    this.draw();
    this.timer = setInterval(() => this.draw(), kRedrawMs);
    this.timer.unref();
  }

  record(failed) {
    this.done += 1;
    if (failed) this.errors += 1;
  }

  rate() {
    const seconds = (performance.now() - this.started) / 1000;
    return seconds > 0 ? this.done / seconds : 0;
  }

  line() {
    const width = Math.max(10, Math.min(40, (this.stream.columns || 80) - 50));
    const filled = this.total ? Math.round((width * this.done) / this.total) : width;
    const bar = '#'.repeat(filled) + '-'.repeat(width - filled);
    const errors = `${this.errors} error${this.errors === 1 ? '' : 's'}`;
    return `[${bar}] ${this.done}/${this.total} files  ${this.rate().toFixed(0)} files/s  ${errors}`;
  }

  draw() {
    if (!this.enabled) return;
    this.stream.write(`\r\x1b[K${this.line()}`);
    this.shown = true;
  }

  // Takes the line off the screen before other output is written to the same terminal.
  clear() {
    if (!this.shown) return;
    this.stream.write('\r\x1b[K');
    this.shown = false;
  }

  stop() {
    if (this.timer) clearInterval(this.timer);
    this.timer = null;
    if (this.enabled) {
      this.draw();
      this.clear();
    }
  }
}
