// Builds the addon from a clean scratch folder into prebuilds/<platform>-<arch>/tagsmith.node,
// where index.js looks first; a package packed afterwards installs without a compiler.
//   npm run prebuild                              this machine's platform (linux-x64 on x64)
//   npm run prebuild -- --target linux-arm64      cross-compiled with Debian's cross compiler
//   npm run prebuild -- --target win32-x64        cross-compiled with Debian's MinGW-w64
import { join, relative } from 'node:path';

import { BuildError, buildAddonInto, findOnPath, main, root } from './native-build.mjs';

// The targets a prebuilt binary is made for. A target other than this machine's is built with
// its toolchain file and Debian's cross compiler; its zlib is Debian's package for that
// architecture, installed beside the machine's own (for Windows, libz-mingw-w64-dev, linked in).
const targets = {
  'linux-x64': { platform: 'linux', arch: 'x64', compiler: 'x86_64-linux-gnu-g++', package: 'g++-x86-64-linux-gnu' },
  'linux-arm64': { platform: 'linux', arch: 'arm64', compiler: 'aarch64-linux-gnu-g++', package: 'g++-aarch64-linux-gnu' },
  // The -posix thread model, for std::thread.
  'win32-x64': { platform: 'win32', arch: 'x64', compiler: 'x86_64-w64-mingw32-g++-posix', package: 'g++-mingw-w64-x86-64' },
};

function chosenTarget(args) {
  let name = `${process.platform}-${process.arch}`;
  for (let i = 0; i < args.length; i++) {
    if (args[i] === '--target' && i + 1 < args.length) name = args[++i];
    else if (args[i].startsWith('--target=')) name = args[i].slice('--target='.length);
    else throw new BuildError(`tagsmith: unknown argument ${args[i]} (usage: npm run prebuild -- [--target ${Object.keys(targets).join('|')}])`);
  }
  if (!Object.hasOwn(targets, name)) {
    throw new BuildError(`tagsmith: no prebuilt binary is made for ${name}: the targets are ${Object.keys(targets).join(', ')}`);
  }
  return name;
}

await main(() => {
  const name = chosenTarget(process.argv.slice(2));
  const target = targets[name];
  const native = process.platform === target.platform && process.arch === target.arch;
  const extraArgs = [];
  if (!native) {
    if (!findOnPath(target.compiler)) {
      throw new BuildError(`tagsmith: the cross compiler for ${name} (${target.compiler}) is not installed: install it (Debian/Ubuntu: apt-get install ${target.package})`);
    }
    extraArgs.push(`-DCMAKE_TOOLCHAIN_FILE=${join(root, 'cmake', `${name}.cmake`)}`);
  }
  const destination = join(root, 'prebuilds', name, 'tagsmith.node');
  // The machine's CXX is not the target's compiler.
  const env = native ? process.env : { ...process.env, CXX: target.compiler };
  buildAddonInto(destination, extraArgs, env);
  console.log(`tagsmith: wrote ${relative(root, destination)}`);
});
