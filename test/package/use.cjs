// The package through require().
const assert = require('node:assert/strict');

const tagsmith = require('tagsmith');

(async () => {
  const { exportNames, useEveryExport } = await import('./scenario.mjs');
  assert.deepEqual(Object.keys(tagsmith), exportNames);
  await useEveryExport(tagsmith, __dirname, 'commonjs');
  console.log('CommonJS: every export works');
})().catch((error) => {
  console.error(error);
  process.exitCode = 1;
});
