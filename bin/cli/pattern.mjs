// Name patterns such as '{artist}/{album}/{track} - {title}': matched against a file's path to
// fill a record (set --from-name). "{{" and "}}" stand for literal braces.
import { position, ValueError, year } from './values.mjs';

// What each placeholder names in the record. `number` fields may be zero-padded ({track:02}).
// `match` is what the placeholder matches in a name (text within one folder name unless said
// otherwise).
const kPlaceholders = {
  title: { get: (r) => r.title, set: (p, v) => { p.title = v; } },
  artist: { get: (r) => listText(r.artists), set: (p, v) => { p.artists = [v]; } },
  album: { get: (r) => r.album, set: (p, v) => { p.album = v; } },
  albumartist: {
    get: (r) => listText(r.albumArtists) ?? listText(r.artists),
    set: (p, v) => { p.albumArtists = [v]; },
  },
  genre: { get: (r) => r.genre, set: (p, v) => { p.genre = v; } },
  comment: { get: (r) => r.comment, set: (p, v) => { p.comment = v; } },
  year: { number: true, match: '[0-9]+', get: (r) => r.year, set: (p, v, l) => { p.year = year(v, l); } },
  track: { number: true, match: '[0-9]+', get: (r) => r.track?.no, set: (p, v, l) => { p.track = position(v, l); } },
  disc: { number: true, match: '[0-9]+', get: (r) => r.disc?.no, set: (p, v, l) => { p.disc = position(v, l); } },
  ext: { match: '[^./]+', get: () => undefined, set: () => {} },
};

for (const placeholder of Object.values(kPlaceholders)) placeholder.match ??= '[^/]+?';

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

// A matcher of relative paths against the pattern: it gives the record patch the path names,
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
    const patch = {};
    for (const name of groups) kPlaceholders[name].set(patch, match.groups[name], `{${name}} "${match.groups[name]}" from the name`);
    return patch;
  };
}
