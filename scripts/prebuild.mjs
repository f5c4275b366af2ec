// Builds the addon from a clean scratch folder into prebuilds/<platform>-<arch>/tagsmith.node,
// where index.js looks first; a package packed afterwards installs without a compiler.
import { relative } from 'node:path';

import { buildAddonInto, main, prebuiltAddon, root } from './native-build.mjs';

await main(() => {
  buildAddonInto(prebuiltAddon);
  console.log(`tagsmith: wrote ${relative(root, prebuiltAddon)}`);
});
