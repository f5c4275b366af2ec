'use strict';

// The native addon is the whole module: its eleven exports are the package's exports. It is
// loaded from the prebuilt binary for this platform when the package has one that loads here,
// else from the binary the install script built.
const { existsSync } = require('node:fs');
const { join } = require('node:path');

const platform = `${process.platform}-${process.arch}`;
const candidates = [
  join(__dirname, 'prebuilds', platform, 'tagsmith.node'),
  join(__dirname, 'build', 'tagsmith.node'),
];

function load() {
  const unloadable = [];
  for (const file of candidates) {
    if (!existsSync(file)) continue;
    try {
      return require(file);
    } catch (error) {
      // Only a binary the system cannot load gives way to the next; an error the module itself
      // raised while registering its exports is the module's answer.
      if (error?.code !== 'ERR_DLOPEN_FAILED') throw error;
      unloadable.push(`${file}: ${String(error.message).split(/\r?\n/)[0]}`);
    }
  }
  const found = unloadable.length
    ? `no native addon of tagsmith loads here (${unloadable.join('; ')})`
    : `tagsmith has no native addon: neither a prebuilt binary for ${platform} (prebuilds/${platform}/tagsmith.node) nor a built one (build/tagsmith.node) exists, so its install script was skipped or failed`;
  const error = new Error(`${found}. Build it with: npm rebuild tagsmith`);
  error.code = 'MODULE_NOT_FOUND';
  throw error;
}

module.exports = load();
