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

// A year from 1 to 9999. The module reads a year back from the first four digits of the stored
// text and stores the number as it is, so a year before 1000 would be written and then read back
// as no year at all: it is refused rather than lost.
export function year(text, label) {
  if (!/^[0-9]+$/.test(text) || Number(text) < 1 || Number(text) > 9999) {
    throw new ValueError(`${label} must be a year from 1 to 9999, not "${text}"`);
  }
  const value = Number(text);
  if (value < 1000) {
    throw new ValueError(`${label} ${text} cannot be stored: years are read back from four digits, so only years from 1000 to 9999 are kept`);
  }
  return value;
}
