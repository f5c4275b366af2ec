// The install script. An installed package uses its prebuilt binary when that loads here, and
// otherwise builds the engine and the addon in Release, keeping only build/tagsmith.node. A git
// clone builds into build/ and keeps it for incremental builds; `npm test` adds the tests.
import { existsSync } from 'node:fs';
import { createRequire } from 'node:module';
import { join, relative } from 'node:path';

import {
  build, buildAddonInto, configure, localAddon, main, prebuiltAddon, releaseArgs, root,
} from './native-build.mjs';

function prebuiltLoads() {
  if (!existsSync(prebuiltAddon)) return false;
  try {
    createRequire(import.meta.url)(prebuiltAddon);
    return true;
  } catch (error) {
    const reason = String(error?.message).split(/\r?\n/)[0];
    console.error(`tagsmith: ${relative(root, prebuiltAddon)} does not load here (${reason}); building from source`);
    return false;
  }
}

await main(() => {
  if (existsSync(join(root, '.git'))) {
    const dir = join(root, 'build');
    configure(dir, releaseArgs());
    build(dir);
  } else if (prebuiltLoads()) {
    console.log(`tagsmith: using the prebuilt binary ${relative(root, prebuiltAddon)}`);
  } else {
    buildAddonInto(localAddon);
  }
});
