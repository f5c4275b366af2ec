// The ES module face of the package: the addon's exports as named exports, in its export order,
// and the exports object itself as the default export.
import tagsmith from './index.js';

export const {
  AudioImageType,
  readTags,
  readTagsFromBuffer,
  writeTags,
  writeTagsToBuffer,
  clearTags,
  clearTagsToBuffer,
  readCoverImageFromBuffer,
  writeCoverImageToBuffer,
  readCoverImageFromFile,
  writeCoverImageToFile,
} = tagsmith;

export default tagsmith;
