'use strict';
// Loaded into Node.js for ARM64 running under qemu on another machine (test/arm64/node.sh). The
// machine cannot start an ARM64 executable by itself, so a child process of this Node.js's own
// executable (node --test's test files, fork(), spawn(process.execPath)) is started through
// qemu; every other program runs natively as it would on ARM64.
const childProcess = require('node:child_process');
const { syncBuiltinESMExports } = require('node:module');

const qemu = process.env.TAGSMITH_QEMU;
if (qemu && process.arch === 'arm64') {
  const own = (file) => file === process.execPath;

  const { spawn } = childProcess.ChildProcess.prototype;
  childProcess.ChildProcess.prototype.spawn = function spawnThroughQemu(options) {
    if (options && own(options.file)) {
      options = { ...options, file: qemu, args: [qemu, process.execPath, ...options.args.slice(1)] };
    }
    return spawn.call(this, options);
  };

  // The synchronous calls do not go through ChildProcess.
  for (const name of ['spawnSync', 'execFileSync']) {
    const original = childProcess[name];
    childProcess[name] = function throughQemu(file, ...rest) {
      if (!own(file)) return original.call(this, file, ...rest);
      const args = Array.isArray(rest[0]) ? rest.shift() : [];
      return original.call(this, qemu, [process.execPath, ...args], ...rest);
    };
  }
  syncBuiltinESMExports();
}
