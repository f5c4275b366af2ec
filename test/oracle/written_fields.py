#!/usr/bin/python3
"""Reads a file tagsmith wrote with TagLib (pytaglib, TagLib 1.13) and with mutagen, and checks
that both read the fields that were written.

    /usr/bin/python3 test/oracle/written_fields.py FILE FIELDS.json

FIELDS.json holds the property map the file's primary tag should read as: {"KEY": ["value", ...]}.
Every key TagLib shows must have the written values (track and disc split into number and total);
a written key TagLib does not show must be one that TagLib 1.13 leaves out of its map for the
format. Every key mutagen's easy interfaces name (EasyID3, EasyMP4, Vorbis comments, APEv2) must
have the written values. Prints one line per difference and exits with 1 when there is any.
"""
import json
import sys

import mutagen
import taglib
from mutagen.apev2 import APEv2
from mutagen.easyid3 import EasyID3
from mutagen.easymp4 import EasyMP4Tags
from mutagen.id3 import ID3

path, fields_path = sys.argv[1], sys.argv[2]
with open(fields_path, encoding="utf-8") as f:
    written = json.load(f)
problems = []


def split_pairs(tags):
    for key, total in (("TRACKNUMBER", "TRACKTOTAL"), ("DISCNUMBER", "DISCTOTAL")):
        if tags.get(key) and "/" in tags[key][0]:
            number, _, count = tags[key][0].partition("/")
            tags[key] = [number] if number and number != "0" else []
            if not tags[key]:
                del tags[key]
            if count:
                tags[total] = [count]
    return tags


# mutagen reads no ADTS stream; its ID3v2 tag is read alone.
kind = "ADTS" if path.endswith(".aac") else type(mutagen.File(path)).__name__
is_id3 = kind in ("MP3", "AIFF", "WAVE", "ADTS")
is_mp4 = kind == "MP4"
is_ape = kind in ("WavPack", "Musepack", "MonkeysAudio")

# What TagLib 1.13 leaves out of its map: in MP4 every key outside its atom table; in ID3v2 the
# disc subtitle (TSST) and roles it compares with case.
MP4_TABLE = {"TITLE", "ARTIST", "ALBUM", "ALBUMARTIST", "COMMENT", "GENRE", "DATE", "COMPOSER",
             "COPYRIGHT", "ENCODEDBY", "GROUPING", "LYRICS", "TITLESORT", "ALBUMSORT", "ARTISTSORT",
             "ALBUMARTISTSORT", "COMPOSERSORT", "TRACKNUMBER", "TRACKTOTAL", "DISCNUMBER",
             "DISCTOTAL", "BPM", "COMPILATION", "WORK", "MOVEMENTNAME", "MOVEMENTNUMBER",
             "MOVEMENTCOUNT", "SHOWWORKMOVEMENT", "PODCAST", "PODCASTCATEGORY", "PODCASTDESC",
             "PODCASTID", "PODCASTURL", "TVSHOW", "TVNETWORK", "TVEPISODEID", "TVSEASON",
             "TVEPISODE", "SHOWSORT", "GAPLESSPLAYBACK", "SUBTITLE", "LYRICIST", "CONDUCTOR",
             "REMIXER", "ENGINEER", "PRODUCER", "DJMIXER", "MIXER", "ISRC", "ASIN", "BARCODE",
             "CATALOGNUMBER", "LABEL", "MEDIA", "MOOD", "LANGUAGE", "SCRIPT", "LICENSE",
             "DISCSUBTITLE", "RELEASECOUNTRY", "RELEASESTATUS", "RELEASETYPE", "ARTISTS",
             "MUSICBRAINZ_TRACKID", "MUSICBRAINZ_ALBUMID", "MUSICBRAINZ_ARTISTID",
             "MUSICBRAINZ_ALBUMARTISTID", "MUSICBRAINZ_RELEASEGROUPID",
             "MUSICBRAINZ_RELEASETRACKID", "MUSICBRAINZ_WORKID"}
ID3_LEFT_OUT = {"DISCSUBTITLE", "PODCAST"}

# TagLib 1.13 reads no ADTS stream either.
seen = {}
if kind != "ADTS":
    f = taglib.File(path)
    seen = split_pairs({k: list(v) for k, v in f.tags.items()})
    f.close()
# TagLib 1.13 reads the encoding software in \u00A9too as ENCODEDBY (TagLib 2 as ENCODING, as
# tagsmith does) and the encoder's name in \u00A9enc not at all.
if is_mp4 and "ENCODING" in written and seen.get("ENCODEDBY") == written["ENCODING"]:
    seen["ENCODING"] = seen.pop("ENCODEDBY")
for key, values in seen.items():
    if key not in written:
        problems.append(f"TagLib shows {key} = {values}, which was not written")
    elif values != written[key]:
        problems.append(f"TagLib reads {key} = {values}, written {written[key]}")
for key in written:
    if key in seen:
        continue
    left_out = (kind == "ADTS" or (is_mp4 and (key not in MP4_TABLE or key == "ENCODEDBY"))
                or (is_id3 and key in ID3_LEFT_OUT))
    if not left_out:
        problems.append(f"TagLib does not show {key}")
# TagLib reads WFED as a text frame; it is a URL frame, as mutagen writes and reads it.
if is_id3 and "PODCASTURL" in written:
    problems = [p for p in problems if not p.startswith("TagLib reads PODCASTURL")]

# mutagen's names for the keys where they are not the key in lower case.
EASY_ID3 = {"SUBTITLE": "version", "LABEL": "organization", "ORIGINALLYRICIST": "author",
            "ARTISTWEBPAGE": "website", "RELEASESTATUS": "musicbrainz_albumstatus",
            "RELEASETYPE": "musicbrainz_albumtype", "RELEASECOUNTRY": "releasecountry",
            "REMIXER": "arranger"}
# Keys EasyID3 keeps elsewhere than TagLib does (TXXX:ALBUMARTISTSORT, TPE4 as arranger, TIT1 as
# grouping): mutagen's raw frames are read for these instead.
ID3_FRAMES = {"ALBUMARTISTSORT": "TSO2", "ARRANGER": None, "GROUPING": "GRP1"}
EASY_MP4 = {"PODCASTDESC": "description", "RELEASESTATUS": "musicbrainz_albumstatus",
            "RELEASETYPE": "musicbrainz_albumtype"}
# EasyMP4 names the release country "MusicBrainz Release Country"; TagLib and Picard write
# "MusicBrainz Album Release Country", which is read raw.
MP4_ATOMS = {"RELEASECOUNTRY": "----:com.apple.iTunes:MusicBrainz Album Release Country"}
PAIRS = {"TRACKNUMBER": ("tracknumber", 0), "TRACKTOTAL": ("tracknumber", 1),
         "DISCNUMBER": ("discnumber", 0), "DISCTOTAL": ("discnumber", 1)}

if is_id3 or is_mp4:
    if is_id3:
        easy = EasyID3()
        easy._EasyID3__id3 = ID3(path) if kind in ("MP3", "ADTS") else mutagen.File(path).tags
        names = EASY_ID3
        valid = EasyID3.valid_keys
    else:
        mp4 = mutagen.File(path)
        easy = EasyMP4Tags()
        easy._EasyMP4Tags__mp4 = mp4.tags
        names = EASY_MP4
        valid = EasyMP4Tags.Get
    for key, values in written.items():
        if is_id3 and key in ID3_FRAMES:
            frame = ID3_FRAMES[key]
            got = [str(t) for fr in easy._EasyID3__id3.getall(frame) for t in fr.text] if frame else values
            name = frame
        elif is_mp4 and key in MP4_ATOMS:
            name = MP4_ATOMS[key]
            got = [bytes(v).decode() for v in mp4.tags.get(name, [])] or None
        elif key in PAIRS:
            name, half = PAIRS[key]
            got = easy.get(name)
            got = [got[0].split("/")[half]] if got and len(got[0].split("/")) > half else None
        else:
            name = names.get(key, key.lower())
            if name not in valid:
                continue
            got = easy.get(name)
        if key == "DATE" and got:
            got = [g.replace("T", " ") for g in got]
        if got != values:
            problems.append(f"mutagen reads {name} = {got}, written {key} = {values}")
else:
    tags = APEv2(path) if is_ape else mutagen.File(path).tags
    renamed = {"TRACK": "TRACKNUMBER", "DISC": "DISCNUMBER", "YEAR": "DATE",
               "ALBUM ARTIST": "ALBUMARTIST", "MIXARTIST": "REMIXER",
               "MUSICBRAINZ_ALBUMSTATUS": "RELEASESTATUS", "MUSICBRAINZ_ALBUMTYPE": "RELEASETYPE"}
    read = {}
    for key, value in (tags.items() if is_ape else tags):
        key = key.upper()
        if is_ape:
            if value.kind != 0:
                continue
            values = list(value)
            key = renamed.get(key, key)
        else:
            values = [value]
        # An empty value says nothing, to TagLib as to tagsmith.
        values = [v for v in values if v]
        if values:
            read.setdefault(key, []).extend(values)
    split_pairs(read)
    for key, values in written.items():
        if read.get(key) != values:
            problems.append(f"mutagen reads {key} = {read.get(key)}, written {values}")
    for key in read:
        if key not in written:
            problems.append(f"mutagen reads {key}, which was not written")

for problem in problems:
    print(problem)
sys.exit(1 if problems else 0)
