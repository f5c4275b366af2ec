'use strict';

// The functions of tagsmith/metadata over an addon of the package: they check their arguments
// here, synchronously, and hand them to the native functions the addon keeps under
// Symbol.for('tagsmith.metadata'), which run on the addon's worker pool.
const { fileURLToPath } = require('node:url');
const { inspect } = require('node:util');

const kNative = Symbol.for('tagsmith.metadata');

// The picture types of AudioImageType, in its order.
const imageTypes = new Set([
  'Icon', 'OtherIcon', 'CoverFront', 'CoverBack', 'Leaflet', 'Media', 'LeadArtist', 'Artist',
  'Conductor', 'Band', 'Composer', 'Lyricist', 'RecordingLocation', 'DuringRecording',
  'DuringPerformance', 'ScreenCapture', 'BrightFish', 'Illustration', 'BandLogo',
  'PublisherLogo', 'Other',
]);

function received(value) {
  if (value === null) return 'null';
  if (value === undefined) return 'undefined';
  if (typeof value === 'function') return `function ${value.name || '<anonymous>'}`;
  if (typeof value === 'object') {
    const name = value.constructor?.name;
    return name ? `an instance of ${name}` : inspect(value, { depth: -1 });
  }
  let shown = inspect(value, { colors: false });
  if (shown.length > 28) shown = `${shown.slice(0, 25)}...`;
  return `type ${typeof value} (${shown})`;
}

function invalidType(name, expected, value) {
  const error = new TypeError(`The "${name}" argument must be ${expected}. Received ${received(value)}`);
  error.code = 'ERR_INVALID_ARG_TYPE';
  return error;
}

function invalidValue(name, reason, value) {
  const error = new TypeError(`The argument '${name}' ${reason}. Received ${inspect(value)}`);
  error.code = 'ERR_INVALID_ARG_VALUE';
  return error;
}

const isPlainObject = (value) => typeof value === 'object' && value !== null && !Array.isArray(value);

function pathOf(path, name) {
  if (path instanceof URL) return fileURLToPath(path);
  if (typeof path !== 'string') {
    throw invalidType(name, 'of type string or an instance of URL', path);
  }
  if (path.includes('\u0000')) {
    throw invalidValue(name, 'must be a string or URL without null bytes', path);
  }
  return path;
}

function wantsPictureData(options) {
  if (options === undefined) return true;
  if (!isPlainObject(options)) throw invalidType('options', 'of type object', options);
  const { pictures } = options;
  if (pictures === undefined) return true;
  if (typeof pictures !== 'boolean') throw invalidType('options.pictures', 'of type boolean', pictures);
  return pictures;
}

// A key of the property map, as every tag format can hold it: printable ASCII without "=".
const validKey = /^[\x20-\x3c\x3e-\x7e]+$/;

// A copy of the fields that has nothing but their own keys; null and [] both remove a key.
function checkedFields(fields) {
  if (!isPlainObject(fields)) throw invalidType('change.fields', 'of type object', fields);
  const checked = Object.create(null);
  for (const key of Object.keys(fields)) {
    if (!validKey.test(key)) {
      throw invalidValue('change.fields', 'must have keys of printable ASCII characters other than "=", and no empty key', key);
    }
    const values = fields[key];
    const name = `change.fields.${key}`;
    if (values === null) {
      checked[key] = null;
      continue;
    }
    if (!Array.isArray(values)) throw invalidType(name, 'an array of strings or null', values);
    const texts = new Array(values.length);
    for (let index = 0; index < values.length; index += 1) {
      if (typeof values[index] !== 'string') {
        throw invalidType(`${name}[${index}]`, 'of type string', values[index]);
      }
      texts[index] = values[index];
    }
    checked[key] = texts;
  }
  return checked;
}

function checkedPictures(pictures) {
  if (!Array.isArray(pictures)) throw invalidType('change.pictures', 'an array', pictures);
  return pictures.map((picture, index) => {
    const name = `change.pictures[${index}]`;
    if (!isPlainObject(picture)) throw invalidType(name, 'of type object', picture);
    const { type, mimeType, description, data } = picture;
    if (typeof type !== 'string') throw invalidType(`${name}.type`, 'of type string', type);
    if (!imageTypes.has(type)) throw invalidValue(`${name}.type`, 'must be a member of AudioImageType', type);
    if (mimeType !== undefined && typeof mimeType !== 'string') {
      throw invalidType(`${name}.mimeType`, 'of type string', mimeType);
    }
    if (description !== undefined && typeof description !== 'string') {
      throw invalidType(`${name}.description`, 'of type string', description);
    }
    if (!(data instanceof Uint8Array)) {
      throw invalidType(`${name}.data`, 'an instance of Buffer or Uint8Array', data);
    }
    return { type, mimeType, description, data };
  });
}

// The change as the native functions take it, made of checked copies, so that what they read is
// what was checked.
function checkedChange(change) {
  if (!isPlainObject(change)) throw invalidType('change', 'of type object', change);
  const { fields, pictures } = change;
  return {
    fields: fields === undefined ? undefined : checkedFields(fields),
    pictures: pictures === undefined ? undefined : checkedPictures(pictures),
  };
}

// The Metadata object: the native side gives the primary tag's fields once, as its entry in tags.
const withFields = ({ type, audio, pictures, tags }) => ({
  type, audio, fields: tags.length > 0 && tags[0].primary ? tags[0].fields : {}, pictures, tags,
});

function metadataApi(addon) {
  const native = addon[kNative];
  if (!native) throw new Error('this tagsmith addon has no metadata functions');

  function readMetadata(source, options) {
    const pictures = wantsPictureData(options);
    if (source instanceof Uint8Array) return native.readMetadataFromBuffer(source, pictures).then(withFields);
    if (typeof source !== 'string' && !(source instanceof URL)) {
      throw invalidType('source', 'of type string or an instance of URL, Buffer or Uint8Array', source);
    }
    return native.readMetadata(pathOf(source, 'path'), pictures).then(withFields);
  }

  function writeMetadata(path, change) {
    const file = pathOf(path, 'path');
    return native.writeMetadata(file, checkedChange(change));
  }

  function writeMetadataToBuffer(source, change) {
    if (!(source instanceof Uint8Array)) {
      throw invalidType('source', 'an instance of Buffer or Uint8Array', source);
    }
    return native.writeMetadataToBuffer(source, checkedChange(change));
  }

  return { readMetadata, writeMetadata, writeMetadataToBuffer };
}

module.exports = { metadataApi };
