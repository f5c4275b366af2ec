'use strict';

// tagsmith/metadata: every field of every tag and the audio properties, over the same addon,
// worker pool and save commit as require('tagsmith').
const { metadataApi } = require('./api.js');

module.exports = metadataApi(require('../index.js'));
