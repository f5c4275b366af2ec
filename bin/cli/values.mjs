// The checks every value goes through before it reaches a file, whether it was typed as an
// option or read from a file's name. A failed check throws a ValueError naming the value by the
// label it is given ("--track", "{track} from the name").

export class ValueError extends Error {}

const kMaxNumber = 4294967295;

// A whole number from `min` to 4294967295 (what a position holds).
export function wholeNumber(text, label, min = 1) {
  if (!/^[0-9]+$/.test(text)) throw new ValueError(`${label} must be a whole number, not "${text}"`);
  const value = Number(text);
  if (value < min) throw new ValueError(`${label} must be at least ${min}, not ${text}`);
  if (value > kMaxNumber) throw new ValueError(`${label} must be at most ${kMaxNumber}, not ${text}`);
  return value;
}

// "N", "N/M" or "/M": a track or disc position. Numbering starts at 1, and a total smaller than
// the number given with it cannot be meant.
export function position(text, label) {
  const match = /^([^/]*)(?:\/(.*))?$/.exec(text);
  const [, no, of] = match;
  if (no === '' && of === undefined) throw new ValueError(`${label} needs N, N/M or /M, not "${text}"`);
  const result = {};
  if (no !== '') result.no = wholeNumber(no, label);
  if (of !== undefined) result.of = wholeNumber(of, `the total of ${label}`);
  if (result.no !== undefined && result.of !== undefined && result.of < result.no) {
    throw new ValueError(`${label} ${text}: the total ${result.of} is smaller than the number ${result.no}`);
  }
  return result;
}

// A year from 1 to 9999.
export function year(text, label) {
  if (!/^[0-9]+$/.test(text) || Number(text) < 1 || Number(text) > 9999) {
    throw new ValueError(`${label} must be a year from 1 to 9999, not "${text}"`);
  }
  return Number(text);
}

// A property-map key as the module takes it: printable ASCII without "=", never empty. Keys are
// taken in any case and written in upper case, as the property map names them.
export function fieldKey(text, label) {
  if (text === '') throw new ValueError(`${label} needs a key`);
  if (!/^[\x20-\x3c\x3e-\x7e]+$/.test(text)) {
    throw new ValueError(`${label} "${text}": a key is printable ASCII without "="`);
  }
  return text.toUpperCase();
}

// The keys whose values are whole numbers from 1.
const kNumberKeys = new Set(['TRACKNUMBER', 'TRACKTOTAL', 'DISCNUMBER', 'DISCTOTAL']);

// A value of `--field KEY=VALUE`: numbers where the key holds a number, a year where it holds a
// date that is a year alone.
export function fieldValue(key, text, label) {
  if (kNumberKeys.has(key)) return String(wholeNumber(text, label));
  if (key === 'DATE' && /^[0-9]+$/.test(text)) return String(year(text, label));
  return text;
}
