// Runs every test: the C++ tests through CTest, then the JavaScript tests through node --test.
import { spawnSync } from 'node:child_process';
import { existsSync, readdirSync } from 'node:fs';
import { availableParallelism } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const root = join(dirname(fileURLToPath(import.meta.url)), '..');
const build = join(root, 'build');

function run(cmd, args) {
  const result = spawnSync(cmd, args, { cwd: root, stdio: 'inherit' });
  if (result.status !== 0) process.exit(result.status ?? 1);
}

if (!existsSync(join(build, 'tagsmith.node'))) {
  console.error('The addon is not built: run `npm install` first.');
  process.exit(1);
}
if (existsSync(join(build, 'CTestTestfile.cmake'))) {
  run('ctest', ['--test-dir', build, '--output-on-failure', '--parallel', String(availableParallelism())]);
} else {
  console.log('C++ tests skipped: GoogleTest was not found when the project was configured.');
}

const jsDir = join(root, 'test', 'js');
const files = readdirSync(jsDir).filter((f) => f.endsWith('.test.mjs')).sort().map((f) => join(jsDir, f));
run(process.execPath, ['--test', ...files]);
