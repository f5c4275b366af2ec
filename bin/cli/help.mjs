// The help texts: an overview of the commands, and a manual page for each.

const kExitStatus = `EXIT STATUS
    0    every file succeeded (files skipped as not audio included)
    1    some file failed, or was not done after Ctrl-C or a closed output
    2    a usage error: nothing was read or changed
    130  stopped by Ctrl-C (the saves in flight were finished first)`;

const kCommon = `COMMON OPTIONS
    -j, --jobs N    files worked on at once (default: the CPUs this process may use)
    -h, --help      print this page`;

const kOperands = `    Each FILE is worked on whatever it is called; each DIR is walked recursively in name
    order, and a file in it that holds no audio (a cover, a cue sheet, a text) is skipped.
    Output comes in the order of the files. A summary line on standard error ends every run.`;

const kPages = {
  show: `NAME
    tagsmith show - print what audio files hold: type, audio, tags

SYNOPSIS
    tagsmith show [--all] [--json | --csv [--fields COLUMNS]] [-j N] FILE|DIR...

DESCRIPTION
    Prints the type of each file, its audio (duration as m:ss, bit rate, sample rate,
    channels) and the main fields of its primary tag: title, artist, album, date, genre,
    track, album artist, comment, disc and pictures. Fields are named as in the property
    map: TITLE, ARTIST, ALBUM, DATE, TRACKNUMBER, TRACKTOTAL, COMPOSER, LYRICS, BPM,
    REPLAYGAIN_TRACK_GAIN, MUSICBRAINZ_TRACKID, ... and custom fields under their own name.

${kOperands}

OPTIONS
    --all     every field of the primary tag, then the other tags the file carries
              (an ID3v1 tag beside ID3v2, RIFF INFO, an APE tag, ...)
    --json    one JSON object per line: {"path", "type", "audio", "fields", "pictures"},
              pictures as their size; with --all also "tags", every tag of the file
    --csv     a header row, then one row per file (RFC 4180 quoting)
    --fields COLUMNS
              the CSV columns, comma-separated: property-map keys (any case) and
              path, type, duration, bitrate, samplerate, channels, pictures

${kCommon}

EXAMPLES
    tagsmith show ~/Music/blue-train
    tagsmith show --all song.flac
    tagsmith show --json ~/Music > tags.jsonl
    tagsmith show --csv --fields path,duration,artist,title,isrc ~/Music > tags.csv

${kExitStatus}
`,
  set: `NAME
    tagsmith set - write tag fields, keep the others

SYNOPSIS
    tagsmith set [FIELD OPTIONS] [--from-name PATTERN] [--dry-run] [-j N] FILE|DIR...

DESCRIPTION
    Writes the fields given into the primary tag of each file and leaves the others as they
    are. A file that already holds them is left alone (counted as unchanged). A file
    is read before it is changed, and every value is checked before any file is touched.

${kOperands}

FIELD OPTIONS
    --title T           the title (TITLE)
    --artist A          an artist (ARTIST; repeat for several)
    --album A           the album (ALBUM)
    --album-artist A    an album artist (ALBUMARTIST; repeat for several)
    --year YYYY         the year, 1 to 9999 (DATE)
    --track N[/M]       the track number and total (TRACKNUMBER, TRACKTOTAL), or /M
    --disc N[/M]        the disc number and total (DISCNUMBER, DISCTOTAL), or /M
    --genre G           the genre (GENRE)
    --comment C         the comment (COMMENT)
    --field KEY=VALUE   any field of the property map (COMPOSER=..., BPM=120,
                        REPLAYGAIN_TRACK_GAIN=..., MUSICBRAINZ_ARTISTID=...), or a custom
                        field of your own name; repeat a KEY for several values. Keys are
                        printable ASCII without "=", taken in any case, written in upper case
    --remove KEY        remove every value of KEY
    Numbers start at 1, and a total may not be smaller than its number. A key may be set
    by one option only.

OPTIONS
    --from-name PATTERN
        set fields from the path of each file: relative to the DIR it was found under, or
        the file name of a FILE. Placeholders: {title} {artist} {album} {albumartist}
        {year} {track} {disc} {genre} {comment}, and {ext} for the extension. Without
        {ext}, the extension is left out before matching. A placeholder matches text within
        one folder name; {year}, {track} and {disc} match digits. A file whose path does
        not match fails, and is left alone. Field options given beside it win.
    --dry-run
        print each change as "KEY: old -> new" and write nothing

${kCommon}

EXAMPLES
    tagsmith set --artist "John Coltrane" --album "Blue Train" --year 1957 ~/Music/blue-train
    tagsmith set --track 3/5 --disc 1/1 "03 Locomotion.flac"
    tagsmith set --field COMPOSER="John Coltrane" --field "MOOD=calm" --remove LYRICS song.mp3
    tagsmith set --dry-run --from-name '{artist}/{album}/{track} - {title}' ~/Music

${kExitStatus}
`,
  clear: `NAME
    tagsmith clear - empty the primary tag of audio files

SYNOPSIS
    tagsmith clear [--dry-run] [-j N] FILE|DIR...

DESCRIPTION
    Empties the primary tag of each file; a file with nothing to clear is left alone.

${kOperands}

OPTIONS
    --dry-run    list the files a clear would empty, change nothing

${kCommon}

EXAMPLES
    tagsmith clear --dry-run ~/Music/podcasts
    tagsmith clear song.mp3

${kExitStatus}
`,
  cover: `NAME
    tagsmith cover - show, extract or store front covers

SYNOPSIS
    tagsmith cover [-j N] FILE|DIR...
    tagsmith cover FILE --extract OUT [--force]
    tagsmith cover --set IMAGE [-j N] FILE|DIR...

DESCRIPTION
    Without options, prints the MIME type and size of each file's front cover.

${kOperands}

OPTIONS
    --extract OUT    write the front cover of one FILE to OUT ("-": standard output)
    --force          let --extract replace an existing OUT
    --set IMAGE      store the picture IMAGE as the front cover of each file

${kCommon}

EXAMPLES
    tagsmith cover song.mp3
    tagsmith cover song.mp3 --extract cover.jpg
    tagsmith cover --set cover.jpg ~/Music/blue-train

${kExitStatus}
`,
  rename: `NAME
    tagsmith rename - move audio files to names made from their tags

SYNOPSIS
    tagsmith rename [--dry-run] [-j N] PATTERN FILE|DIR...

DESCRIPTION
    Moves each file to the path PATTERN makes from its tags, relative to the DIR it was
    found under, or to the FILE's own directory. Folders are made as needed; folders the
    moves leave empty stay.

${kOperands}

    Placeholders: {title} {artist} {album} {albumartist} {year} {track} {disc} {genre}
    {comment}, and {ext} for the file's extension. {track:02} pads a number with zeros to
    two digits, {track:03} to three ({disc} and {year} too). {albumartist} falls back to
    the artists. Several
    artists are joined with ", ". A missing title, artist, album or genre is written as
    "Unknown Title", "Unknown Artist", "Unknown Album" or "Unknown Genre"; a missing number
    or comment as nothing. In field values, / \\ : * ? " < > | and control characters
    become "_", and so do trailing dots and spaces of every name. "{{" and "}}" are braces.

    A file is never moved over an existing file, nor onto a name another file of the same
    run would take: such files are reported as failures before anything is moved, and stay
    where they are. A file already at its name is counted as unchanged. A move to another
    file system is refused (the file is not copied).

OPTIONS
    --dry-run    print "old -> new" for each file, move nothing

${kCommon}

EXAMPLES
    tagsmith rename --dry-run '{albumartist}/{album}/{disc}-{track:02} {title}.{ext}' ~/Music
    tagsmith rename '{track:02} {title}.{ext}' ~/Music/blue-train

${kExitStatus}
`,
  help: `NAME
    tagsmith help - print help

SYNOPSIS
    tagsmith help [COMMAND]
    tagsmith COMMAND --help

DESCRIPTION
    Prints the overview of the commands, or the manual page of COMMAND.

${kExitStatus}
`,
};

export const kOverview = `Usage: tagsmith COMMAND [OPTIONS] FILE|DIR...

Read, write and clear the tags of audio files and whole music folders.

Commands:
  show      print the type, audio and tags of each file (--all, --json, --csv)
  set       write the fields given, keep the others (--title, ... --field, --from-name)
  clear     empty the tag of each file
  cover     print, extract (--extract) or store (--set) the front cover
  rename    move files to names made from their tags
  help      print this text, or "tagsmith help COMMAND" for a command's page

Options:
  -j, --jobs N    files worked on at once (default: the CPUs this process may use)
  -h, --help      print this text (after a command: the command's page)
  --version       print the version

Directories are walked recursively; files are recognised by their content. In a walk, files
that hold no audio are skipped. Exit status: 0 when every file succeeded, 1 when some failed
or were not done, 2 for a usage error, 130 after Ctrl-C.
`;

// The page of a command, or undefined for a name that is no command.
export function pageOf(command) {
  return Object.hasOwn(kPages, command) ? kPages[command] : undefined;
}
