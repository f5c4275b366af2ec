#!/usr/bin/python3
"""Prints, as JSON, the tags of an audio file as mutagen sees them.

Usage: mutagen_dump.py [--v24] FILE

The interop tests compare these dumps before and after the module saves a file, so the output
keeps everything a save could lose or damage: every ID3v2 frame with its fields (binary data as a
SHA-256 and a length), the APEv2 items, the ID3v1 fields, and a hash of the bytes between the
leading and the trailing tags (the audio frames, which a tag save must not touch).

ID3v2 frames are listed in file order exactly as stored, duplicates included. With --v24 they are
listed as mutagen presents a tag after upgrading it to v2.4 instead (TYER becomes TDRC, v2.3
sub-frames of CHAP/CTOC are upgraded, frames with one key are merged), which is the form a v2.3
tag should take after being rewritten as v2.4.

Needs Debian's python3 with mutagen (/usr/bin/python3).
"""

import enum
import hashlib
import json
import struct
import sys

from mutagen.apev2 import APENoHeaderError, APEv2, BINARY, EXTERNAL, TEXT
from mutagen.id3 import ID3, ID3NoHeaderError
from mutagen.id3._id3v1 import ParseID3v1
from mutagen.id3._specs import ID3TimeStamp
from mutagen.id3._tags import ID3Header, ID3Tags, read_frames


def blob(data):
    return {"sha256": hashlib.sha256(data).hexdigest(), "length": len(data)}


def value(v):
    if isinstance(v, (bytes, bytearray)):
        return blob(bytes(v))
    if isinstance(v, ID3Tags):
        return [frame_dict(f) for f in v.values()]
    if isinstance(v, ID3TimeStamp):
        return v.text
    if isinstance(v, enum.Enum):
        return int(v.value)
    if isinstance(v, bool) or v is None:
        return v
    if isinstance(v, int):
        return int(v)
    if isinstance(v, float):
        return v
    if isinstance(v, str):
        return v
    if isinstance(v, (list, tuple)):
        return [value(x) for x in v]
    return repr(v)


def frame_dict(frame):
    out = {"id": frame.FrameID, "key": frame.HashKey}
    fields = {}
    for field in list(frame._framespec) + list(frame._optionalspec):
        if not hasattr(frame, field.name):
            continue
        v = getattr(frame, field.name)
        if field.name == "encoding":
            out["encoding"] = int(v)
        elif v is not None:
            fields[field.name] = value(v)
    out["fields"] = fields
    if frame.FrameID == "TCON":
        out["genres"] = list(frame.genres)
    return out


def synchsafe(b):
    return (b[0] << 21) | (b[1] << 14) | (b[2] << 7) | b[3]


def leading_id3v2_size(data):
    if len(data) < 10 or data[:3] != b"ID3":
        return 0
    footer = 10 if data[5] & 0x10 else 0
    return 10 + synchsafe(data[6:10]) + footer


def trailing_sizes(data):
    """The sizes of a trailing ID3v1 tag and an APEv2 tag just before it (or at the end)."""
    end = len(data)
    v1 = 128 if end >= 128 and data[end - 128:end - 125] == b"TAG" else 0
    end -= v1
    ape = 0
    if end >= 32 and data[end - 32:end - 24] == b"APETAGEX":
        size, _count, flags = struct.unpack("<III", data[end - 20:end - 8])
        ape = size + (32 if flags & 0x80000000 else 0)
    return v1, ape


def dump_id3v2(path, data, v24):
    if leading_id3v2_size(data) == 0:
        return None
    if v24:
        tag = ID3(path, translate=True, load_v1=False)
        frames = [frame_dict(f) for f in tag.values()]
        unknown = [blob(f) for f in tag.unknown_frames]
        header = tag._header
        padding = tag._padding
    else:
        with open(path, "rb") as f:
            try:
                header = ID3Header(f)
            except ID3NoHeaderError:
                return None
            body = f.read(header.size - 10)
        parsed, unknown_raw, rest = read_frames(header, body, header.known_frames)
        frames = [frame_dict(f) for f in parsed]
        unknown = [blob(f) for f in unknown_raw]
        padding = len(rest)
    return {
        "version": list(header.version),
        "flags": header._flags,
        "size": header.size,
        "padding": padding,
        "padding_is_zero": data[header.size - padding:header.size] == bytes(padding),
        "frames": frames,
        "unknown_frames": unknown,
    }


def dump_id3v1(data):
    if len(data) < 128 or data[-128:-125] != b"TAG":
        return None
    frames = ParseID3v1(data[-128:]) or {}
    return {k: str(v) for k, v in sorted(frames.items())}


APE_KINDS = {TEXT: "text", BINARY: "binary", EXTERNAL: "external"}


def dump_ape(path):
    try:
        tag = APEv2(path)
    except APENoHeaderError:
        return None
    items = []
    for key in tag.keys():
        item = tag[key]
        entry = {"key": key, "kind": APE_KINDS.get(item.kind, item.kind)}
        if item.kind == BINARY:
            entry["value"] = blob(bytes(item.value))
        else:
            entry["value"] = list(item)
        items.append(entry)
    return {"items": items}


def main(argv):
    v24 = "--v24" in argv
    paths = [a for a in argv if a != "--v24"]
    if len(paths) != 1:
        sys.exit(__doc__)
    path = paths[0]
    with open(path, "rb") as f:
        data = f.read()
    leading = leading_id3v2_size(data)
    v1, ape = trailing_sizes(data)
    audio = data[leading:max(leading, len(data) - v1 - ape)]
    print(json.dumps({
        "file_size": len(data),
        "id3v2": dump_id3v2(path, data, v24),
        "id3v1": dump_id3v1(data),
        "ape": dump_ape(path),
        "layout": {"id3v2": leading, "ape": ape, "id3v1": v1, "audio": blob(audio)},
    }, ensure_ascii=False, indent=1))


if __name__ == "__main__":
    main(sys.argv[1:])
