// The types of metadata/index.mjs: the named exports of metadata/index.js, and its exports
// object as the default.
import * as metadata from './index.js';

export * from './index.js';
export default metadata;
