// Prints the tags of a bundled sample file (or of the file named on the command line) as JSON.
import { dirname, join } from 'node:path';
import { createRequire } from 'node:module';
import { fileURLToPath } from 'node:url';

const root = join(dirname(fileURLToPath(import.meta.url)), '..');
const tagsmith = createRequire(import.meta.url)(join(root, 'index.js'));
const file = process.argv[2] ?? join(root, 'test', 'fixtures', 'id3v24-full.mp3');

const tags = await tagsmith.readTags(file);
const printable = JSON.stringify(
  tags,
  (key, value) =>
    value && value.type === 'Buffer' ? `<${value.data.length} bytes>` : value,
  2,
);
console.log(printable);
