// The types of index.mjs: the named exports of index.js, and its exports object as the default.
import * as tagsmith from './index.js';

export * from './index.js';
export default tagsmith;
