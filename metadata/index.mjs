// The ES module face of tagsmith/metadata: its functions as named exports, and its exports
// object as the default export.
import metadata from './index.js';

export const { readMetadata, writeMetadata, writeMetadataToBuffer } = metadata;

export default metadata;
