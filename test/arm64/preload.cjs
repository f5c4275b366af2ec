'use strict';
// Loaded into Node.js for ARM64 running under qemu on another machine (test/arm64/node.sh). The
// machine cannot start an ARM64 executable by itself, so the executable this Node.js names as
// its own is the script that starts it through qemu: node --test's test files, fork() and every
// spawn of process.execPath (through a shell, taskset or script(1) too) then run emulated, and
// every other program runs natively as it would on ARM64.
if (process.arch === 'arm64' && process.env.TAGSMITH_ARM64_NODE_SHIM) {
  process.execPath = process.env.TAGSMITH_ARM64_NODE_SHIM;
}
