// Name patterns such as '{albumartist}/{album}/{disc}-{track:02} {title}.{ext}': rendered from a
// file's fields to name it (rename), and matched against a file's path to make a field change
// (set --from-name). "{{" and "}}" stand for literal braces.
import { ValueError, wholeNumber, year } from './values.mjs';

// What a placeholder matches in a name: text within one folder name, digits, an extension.
const kText = '[^/]+?';
const kDigits = '[0-9]+';
const kExtension = '[^./]+';

// What each placeholder names among a file's fields, and what it matches in a name. `number`
// fields may be zero-padded ({track:02}). `missing` is what a rename writes for an absent field.
// `set` puts a value matched in a name into a field change.
const first = (key) => (f) => f[key]?.[0];
const put = (key) => (c, v) => { c[key] = [v]; };
const kPlaceholders = {
  title: { match: kText, get: first('TITLE'), set: put('TITLE'), missing: 'Unknown Title' },
  artist: { match: kText, get: (f) => listText(f.ARTISTS) ?? listText(f.ARTIST), set: put('ARTIST'), missing: 'Unknown Artist' },
  album: { match: kText, get: first('ALBUM'), set: put('ALBUM'), missing: 'Unknown Album' },
  albumartist: {
    match: kText,
    get: (f) => listText(f.ALBUMARTIST) ?? listText(f.ARTISTS) ?? listText(f.ARTIST),
    set: put('ALBUMARTIST'),
    missing: 'Unknown Artist',
  },
  year: {
    number: true,
    match: kDigits,
    get: (f) => /^[0-9]{4}/.exec(f.DATE?.[0] ?? '')?.[0],
    set: (c, v, l) => { c.DATE = [String(year(v, l))]; },
    missing: '',
  },
  track: { number: true, match: kDigits, get: first('TRACKNUMBER'), set: (c, v, l) => { c.TRACKNUMBER = [String(wholeNumber(v, l))]; }, missing: '' },
  disc: { number: true, match: kDigits, get: first('DISCNUMBER'), set: (c, v, l) => { c.DISCNUMBER = [String(wholeNumber(v, l))]; }, missing: '' },
  genre: { match: kText, get: first('GENRE'), set: put('GENRE'), missing: 'Unknown Genre' },
  comment: { match: kText, get: first('COMMENT'), set: put('COMMENT'), missing: '' },
  ext: { match: kExtension, get: () => undefined, set: () => {}, missing: '' },
};

export const kPlaceholderNames = Object.keys(kPlaceholders);

function listText(list) {
  return list?.length ? list.join(', ') : undefined;
}

// The pattern as a list of parts: { text } for literal text, { name, width } for a placeholder.
export function parsePattern(pattern, option) {
  const parts = [];
  let text = '';
  for (let i = 0; i < pattern.length; i += 1) {
    const c = pattern[i];
    if ((c === '{' || c === '}') && pattern[i + 1] === c) {
      text += c;
      i += 1;
    } else if (c === '{') {
      const end = pattern.indexOf('}', i);
      if (end < 0) throw new ValueError(`${option}: "{" at ${i + 1} is never closed (write "{{" for a brace)`);
      const [, name, width] = /^([^:]*)(?::(.*))?$/.exec(pattern.slice(i + 1, end));
      const placeholder = kPlaceholders[name];
      if (!placeholder) {
        throw new ValueError(`${option}: unknown placeholder {${name}}; the placeholders are ${kPlaceholderNames.map((n) => `{${n}}`).join(' ')}`);
      }
      if (width !== undefined && !(placeholder.number && /^0[1-9]$/.test(width))) {
        throw new ValueError(`${option}: {${name}:${width}}: only {track}, {disc} and {year} take a width, as in {track:02}`);
      }
      if (text) parts.push({ text });
      text = '';
      parts.push({ name, width: width === undefined ? 0 : Number(width.slice(1)) });
      i = end;
    } else if (c === '}') {
      throw new ValueError(`${option}: "}" at ${i + 1} closes nothing (write "}}" for a brace)`);
    } else {
      text += c;
    }
  }
  if (text) parts.push({ text });
  if (!parts.some((p) => p.name && p.name !== 'ext')) throw new ValueError(`${option}: the pattern holds no field placeholder`);
  // A pattern names a path below the folder the file was found in, never one outside it.
  for (const component of pattern.split('/')) {
    if (component === '' || component === '.' || component === '..') {
      throw new ValueError(`${option} "${pattern}" must name a relative path, without empty, "." or ".." parts`);
    }
  }
  return parts;
}

const escapeRegExp = (text) => text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');

// A matcher of relative paths against the pattern: it gives the field change the path names,
// or throws a ValueError saying why the path does not fit. Without {ext}, the path's extension
// is left out before matching; a placeholder stands for text within one folder name.
export function nameMatcher(pattern, option) {
  const parts = parsePattern(pattern, option);
  const hasExt = parts.some((p) => p.name === 'ext');
  const groups = [];
  let source = '^';
  for (const part of parts) {
    if (part.text !== undefined) {
      source += escapeRegExp(part.text);
    } else if (groups.includes(part.name)) {
      source += `\\k<${part.name}>`;
    } else {
      groups.push(part.name);
      source += `(?<${part.name}>${kPlaceholders[part.name].match})`;
    }
  }
  const regexp = new RegExp(`${source}$`, 'u');
  return (relativePath) => {
    const subject = hasExt ? relativePath : relativePath.replace(/\.[^./]*$/, '');
    const match = regexp.exec(subject);
    if (!match) throw new ValueError(`the name does not match ${option} "${pattern}"`);
    const change = {};
    for (const name of groups) kPlaceholders[name].set(change, match.groups[name], `{${name}} "${match.groups[name]}" from the name`);
    return change;
  };
}

// Characters that a file system refuses or that would split a name, and C0/C1 controls.
const kRefused = /[/\\:*?"<>|\u0000-\u001f\u007f-\u009f]/gu;

// A renderer of fields into relative paths. Every field value is made safe as part of a file
// name; absent fields render as their `missing` text ("Unknown Artist"), absent numbers and
// comments as nothing.
export function nameRenderer(pattern, option) {
  const parts = parsePattern(pattern, option);
  return (fields, ext) => {
    let text = '';
    for (const part of parts) {
      if (part.text !== undefined) {
        text += part.text;
        continue;
      }
      const placeholder = kPlaceholders[part.name];
      let value = part.name === 'ext' ? ext : placeholder.get(fields);
      if (value === undefined || value === '') value = placeholder.missing;
      else if (placeholder.number) value = String(value).padStart(part.width, '0');
      text += String(value).replace(kRefused, '_');
    }
    // Trailing dots and spaces are dropped by some file systems and refused by others; a name
    // of dots alone would step out of its folder.
    return text.split('/').map((name) => {
      const kept = name.replace(/[. ]+$/u, (tail) => '_'.repeat(tail.length));
      return kept === '' ? '_' : kept;
    }).join('/');
  };
}
