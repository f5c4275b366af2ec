// tagsmith/metadata over the addon under test (see addon.mjs).
import { createRequire } from 'node:module';

import { tagsmith } from './addon.mjs';

const { metadataApi } = createRequire(import.meta.url)('../../../metadata/api.js');

export const metadata = metadataApi(tagsmith);
