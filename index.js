'use strict';

// The native addon is the whole module: its eleven exports are the package's exports.
module.exports = require('./build/tagsmith.node');
