// The package's types for require() under tsc --strict --module nodenext.
import tagsmith = require('tagsmith');

const tags: Promise<tagsmith.ApiAudioTags> = tagsmith.readTags('song.mp3');
tags.then((record) => {
  if (record.album !== 'The Album') throw new Error(`unexpected album ${record.album}`);
  console.log('TypeScript (require): the record types hold');
}).catch((error: unknown) => {
  console.error(error);
  process.exitCode = 1;
});
