// Builds what the tests need into build/ (the engine, the addon, the test addon and the C++
// tests, so GoogleTest must be installed), then runs the C++ tests through CTest and the
// JavaScript tests through node --test. Both suites always run, whichever fails: the command
// fails at the end, naming each suite that failed.
import { spawnSync } from 'node:child_process';
import { existsSync, readdirSync } from 'node:fs';
import { join, relative } from 'node:path';

import {
  BuildError, build, configure, main, nodeApiHeaders, parallelism, prebuiltAddon, root,
} from './native-build.mjs';

// The suite's failure, or null when it passed.
function run(label, cmd, args) {
  const result = spawnSync(cmd, args, { cwd: root, stdio: 'inherit' });
  if (result.error) return `${label} could not run (${cmd}: ${result.error.message})`;
  if (result.status !== 0) return `${label} failed`;
  return null;
}

await main(() => {
  if (existsSync(prebuiltAddon)) {
    throw new BuildError(`tagsmith: index.js would load ${relative(root, prebuiltAddon)} (made by npm run prebuild, for packing) instead of the build under test: delete prebuilds/ first`);
  }
  const dir = join(root, 'build');
  configure(dir, ['-DCMAKE_BUILD_TYPE=Release', `-DNODE_API_HEADERS_DIR=${nodeApiHeaders()}`, '-DTAGSMITH_TESTS=ON']);
  build(dir);

  const ctestJobs = process.env.CTEST_PARALLEL_LEVEL ? [] : ['--parallel', String(parallelism())];
  const cpp = run('the C++ tests', 'ctest', ['--test-dir', dir, '--output-on-failure', ...ctestJobs]);

  const jsDir = join(root, 'test', 'js');
  const files = readdirSync(jsDir).filter((f) => f.endsWith('.test.mjs')).sort().map((f) => join(jsDir, f));
  const js = run('the JavaScript tests', process.execPath, ['--test', ...files]);

  const failures = [cpp, js].filter(Boolean);
  if (failures.length) throw new BuildError(`tagsmith: ${failures.join('; ')}`);
});
