#!/usr/bin/env python3
"""Writes the fuzzers' seed inputs: small hand-built tags and files, plus the tags cut out of the
real files in a fixtures directory. Standard library only.

usage: make_seeds.py OUT_DIR [FIXTURES_DIR]

OUT_DIR receives one folder per kind of input: id3v2/, id3v1/, ape/ (bare tags), files/ (whole
audio files of every type), pictures/ (leading bytes of pictures and other sniffable files), one
folder per container (mpeg/, flac/, ogg/, riff/, mp4/, monkeys/, musepack/, wavpack/) holding its
files and the bare structures its parsers take, and vorbis/ (comment bodies).
"""

import base64

import os
import struct
import sys
import zlib

PNG = bytes.fromhex("89504e470d0a1a0a0000000d49484452000000010000000108060000001f15c489"
                    "0000000d49444154789c63f8cfc0f01f00050001ff89993d1d0000000049454e44ae426082")
JPEG = bytes.fromhex("ffd8ffe000104a46494600010100000100010000ffd9")


def synchsafe(n):
    return bytes([(n >> 21) & 0x7F, (n >> 14) & 0x7F, (n >> 7) & 0x7F, n & 0x7F])


def utf16(text):
    return b"\xff\xfe" + text.encode("utf-16-le")


# ID3v2 frames: text and comment frames in each encoding, user text, pictures.

def text_body(text, encoding=3):
    if encoding == 0:
        return b"\x00" + text.encode("latin-1")
    if encoding == 1:
        return b"\x01" + utf16(text)
    if encoding == 2:
        return b"\x02" + text.encode("utf-16-be")
    return b"\x03" + text.encode("utf-8")


def terminator(encoding):
    return b"\x00\x00" if encoding in (1, 2) else b"\x00"


def encoded(text, encoding):
    return text_body(text, encoding)[1:]


def comm_body(lang, desc, text, encoding=3):
    return (bytes([encoding]) + lang + encoded(desc, encoding) + terminator(encoding) +
            encoded(text, encoding))


def txxx_body(desc, value, encoding=3):
    return bytes([encoding]) + encoded(desc, encoding) + terminator(encoding) + encoded(value, encoding)


def apic_body(mime, pic_type, desc, data, encoding=3):
    return (bytes([encoding]) + mime + b"\x00" + bytes([pic_type]) + encoded(desc, encoding) +
            terminator(encoding) + data)


def frame24(frame_id, body, flags=0):
    return frame_id + synchsafe(len(body)) + struct.pack(">H", flags) + body


def frame23(frame_id, body, flags=0):
    return frame_id + struct.pack(">IH", len(body), flags) + body


def frame22(frame_id, body):
    return frame_id + struct.pack(">I", len(body))[1:] + body


def id3v2_tag(major, frames, flags=0, padding=64, extended=b"", footer=False):
    body = extended + frames + bytes(padding)
    header = b"ID3" + bytes([major, 0, flags]) + synchsafe(len(body))
    tail = b"3DI" + bytes([major, 0, flags]) + synchsafe(len(body)) if footer else b""
    return header + body + tail


def unsynchronise(data):
    out = bytearray()
    for i, b in enumerate(data):
        out.append(b)
        if b == 0xFF and (i + 1 == len(data) or data[i + 1] >= 0xE0 or data[i + 1] == 0):
            out.append(0)
    return bytes(out)


def id3v2_seeds():
    v24 = b"".join([
        frame24(b"TIT2", text_body("Title")),
        frame24(b"TPE1", text_body("Artist A\x00Artist B")),
        frame24(b"TALB", text_body("Album", 1)),
        frame24(b"TPE2", text_body("Album Artist", 2)),
        frame24(b"TDRC", text_body("2021-04-05")),
        frame24(b"TCON", text_body("(13)Pop")),
        frame24(b"TRCK", text_body("3/12")),
        frame24(b"TPOS", text_body("1/2")),
        frame24(b"COMM", comm_body(b"eng", "desc", "a comment")),
        frame24(b"TXXX", txxx_body("ARTISTS", "Artist A, Artist B")),
        frame24(b"APIC", apic_body(b"image/png", 3, "front", PNG)),
        frame24(b"APIC", apic_body(b"image/jpeg", 4, "back", JPEG, 1)),
        frame24(b"PRIV", b"owner\x00\x01\x02\x03"),
    ])
    compressed = zlib.compress(b"\x03Compressed title")
    v24_flags = b"".join([
        frame24(b"TIT2", synchsafe(17) + compressed, 0x0009),
        frame24(b"TPE1", synchsafe(7) + unsynchronise(b"\x03\xff\xe0\xffxyz"), 0x0003),
        frame24(b"TALB", b"\x01" + text_body("grouped"), 0x0040),
    ])
    ext24 = synchsafe(6) + b"\x01\x00"
    v23 = b"".join([
        frame23(b"TIT2", text_body("Title", 1)),
        frame23(b"TPE1", text_body("Artist/Other", 0)),
        frame23(b"TYER", text_body("1999", 0)),
        frame23(b"TDAT", text_body("0504", 0)),
        frame23(b"TCON", text_body("(17)", 0)),
        frame23(b"TRCK", text_body("7", 0)),
        frame23(b"COMM", comm_body(b"XXX", "", "comment", 1)),
        frame23(b"APIC", apic_body(b"image/png", 3, "", PNG, 0)),
    ])
    v23_compressed = frame23(b"TALB", struct.pack(">I", 7) + zlib.compress(b"\x00zipped"), 0x0080)
    ext23 = struct.pack(">IHI", 6, 0, 0)
    v22 = b"".join([
        frame22(b"TT2", text_body("Title", 0)),
        frame22(b"TP1", text_body("Artist", 1)),
        frame22(b"TYE", text_body("1987", 0)),
        frame22(b"COM", comm_body(b"eng", "", "old comment", 0)),
        frame22(b"PIC", b"\x00PNG\x03\x00" + PNG),
    ])
    chap = frame24(b"CHAP", b"ch1\x00" + struct.pack(">IIII", 0, 1000, 0xFFFFFFFF, 0xFFFFFFFF) +
                   frame24(b"TIT2", text_body("Chapter")))
    ctoc = frame24(b"CTOC", b"toc\x00\x03\x01ch1\x00" + frame24(b"TIT2", text_body("Contents")))
    return {
        "v24-full": id3v2_tag(4, v24),
        "v24-frame-flags": id3v2_tag(4, v24_flags, padding=0),
        "v24-extended-footer": id3v2_tag(4, v24[:200], flags=0x50, extended=ext24, padding=0,
                                         footer=True),
        "v24-unsynchronised": id3v2_tag(4, unsynchronise(frame24(b"TIT2", text_body("\xff\xfe"))),
                                        flags=0x80),
        "v24-chapters": id3v2_tag(4, chap + ctoc),
        "v23-full": id3v2_tag(3, v23 + v23_compressed),
        "v23-extended": id3v2_tag(3, v23, flags=0x40, extended=ext23),
        "v23-unsynchronised": id3v2_tag(3, unsynchronise(v23), flags=0x80),
        "v22": id3v2_tag(2, v22),
        "empty": id3v2_tag(4, b"", padding=0),
        "padding-only": id3v2_tag(4, b"", padding=1024),
    }


# ID3v1 trailers.

def field(text, size):
    return text.encode("latin-1")[:size].ljust(size, b"\x00")


def id3v1_tag(title, artist, album, year, comment, track, genre):
    if track is None:
        comment_field = field(comment, 30)
    else:
        comment_field = field(comment, 28) + b"\x00" + bytes([track])
    return (b"TAG" + field(title, 30) + field(artist, 30) + field(album, 30) + field(year, 4) +
            comment_field + bytes([genre]))


def id3v1_seeds():
    utf8 = b"TAG" + "Tïtle".encode("utf-8").ljust(30, b" ") + bytes(90) + b"\x00\xff"
    return {
        "v11": id3v1_tag("Title", "Artist", "Album", "2001", "comment", 5, 17),
        "v10": id3v1_tag("Title", "Artist", "Album", "1999", "a thirty byte long comment.....", None, 255),
        "latin1": id3v1_tag("Caf\xe9", "\xc6sop", "", "", "", 0, 0),
        "utf8": utf8[:128],
        "blank": b"TAG" + bytes(125),
    }


# APE tags (v2 with header and footer, v1 with a footer only).

def ape_item(key, value, item_type=0, read_only=False):
    flags = (item_type << 1) | (1 if read_only else 0)
    return struct.pack("<II", len(value), flags) + key + b"\x00" + value


def ape_tag(items, version=2000, header=True):
    body = b"".join(items)
    size = len(body) + 32
    footer_flags = 0x80000000 if header else 0
    footer = b"APETAGEX" + struct.pack("<IIII", version, size, len(items), footer_flags) + bytes(8)
    head = b""
    if header:
        head = b"APETAGEX" + struct.pack("<IIII", version, size, len(items), 0xA0000000) + bytes(8)
    return head + body + footer


def ape_seeds():
    items = [
        ape_item(b"Title", "Tïtle".encode("utf-8")),
        ape_item(b"Artist", b"Artist A\x00Artist B"),
        ape_item(b"Album", b"Album", read_only=True),
        ape_item(b"Year", b"2004"),
        ape_item(b"Track", b"3/12"),
        ape_item(b"Disc", b"1/2"),
        ape_item(b"Genre", b"Jazz"),
        ape_item(b"Cover Art (Front)", b"front.png\x00" + PNG, 1),
        ape_item(b"Related", b"http://example.com/", 2),
    ]
    return {
        "v2-full": ape_tag(items),
        "v1-footer-only": ape_tag(items[:4], version=1000, header=False),
        "track-edge": ape_tag([ape_item(b"Track", b"/7"), ape_item(b"Disc", b"x/")]),
        "empty": ape_tag([]),
    }


# Audio files: MPEG and ADTS frames with the tags around them, and one small file per other type.

def mpeg_frames(count, xing=False):
    frame = bytearray(417)
    frame[0:4] = b"\xff\xfb\x90\x00"  # MPEG-1 layer III, 128 kbit/s, 44.1 kHz, stereo
    frames = []
    for i in range(count):
        f = bytearray(frame)
        if xing and i == 0:
            f[36:36 + 16] = b"Xing" + struct.pack(">III", 3, count, count * 417)
        frames.append(bytes(f))
    return b"".join(frames)


def adts_frames(count):
    payload = bytes(32)
    length = 7 + len(payload)
    header = bytes([
        0xFF, 0xF1,
        (1 << 6) | (4 << 2) | 0,  # AAC LC, 44.1 kHz
        (2 << 6) | ((length >> 11) & 0x3),  # two channels
        (length >> 3) & 0xFF,
        ((length & 0x7) << 5) | 0x1F,
        0xFC,
    ])
    return (header + payload) * count


def ogg_crc(data):
    crc = 0
    for b in data:
        crc ^= b << 24
        for _ in range(8):
            crc = ((crc << 1) ^ 0x04C11DB7) if crc & 0x80000000 else crc << 1
            crc &= 0xFFFFFFFF
    return crc


def ogg_page(packets, seq, header_type=0, granule=0, serial=0x1234):
    lacing = bytearray()
    for p in packets:
        lacing += b"\xff" * (len(p) // 255) + bytes([len(p) % 255])
    page = (b"OggS\x00" + bytes([header_type]) + struct.pack("<qII", granule, serial, seq) +
            b"\x00\x00\x00\x00" + bytes([len(lacing)]) + bytes(lacing) + b"".join(packets))
    crc = ogg_crc(page)
    return page[:22] + struct.pack("<I", crc) + page[26:]


def vorbis_comment(fields, vendor=b"tagsmith seeds"):
    out = struct.pack("<I", len(vendor)) + vendor + struct.pack("<I", len(fields))
    for f in fields:
        out += struct.pack("<I", len(f)) + f
    return out


def flac_picture_block(pic_type, mime, desc, data):
    return (struct.pack(">I", pic_type) + struct.pack(">I", len(mime)) + mime +
            struct.pack(">I", len(desc)) + desc + struct.pack(">IIIII", 1, 1, 32, 0, len(data)) + data)


def flac_block(block_type, body, last=False):
    return bytes([(0x80 if last else 0) | block_type]) + struct.pack(">I", len(body))[1:] + body


COMMENTS = [b"TITLE=Title", b"ARTIST=Artist A", b"ARTIST=Artist B", b"ALBUM=Album",
            b"DATE=2020", b"TRACKNUMBER=3", b"TRACKTOTAL=12", b"DISCNUMBER=1/2"]


def flac_file():
    streaminfo = struct.pack(">HH", 4096, 4096) + bytes(6) + bytes([0x0A, 0xC4, 0x40, 0xF0]) + \
        struct.pack(">I", 44100) + bytes(16)
    picture = flac_picture_block(3, b"image/png", b"front", PNG)
    frame = b"\xff\xf8\x69\x08\x00\x00" + bytes(16)
    return (b"fLaC" + flac_block(0, streaminfo) + flac_block(4, vorbis_comment(COMMENTS)) +
            flac_block(6, picture) + flac_block(1, bytes(64), last=True) + frame)


def ogg_pages(first, second, extra=(), serial=0x1234):
    return [ogg_page([first], 0, header_type=2, serial=serial),
            ogg_page([second, *extra], 1, serial=serial),
            ogg_page([bytes(20)], 2, header_type=4, granule=4800, serial=serial)]


def ogg_file(first, second, extra=()):
    return b"".join(ogg_pages(first, second, extra))


def vorbis_headers(fields=COMMENTS):
    ident = b"\x01vorbis" + struct.pack("<IBIiiiB", 0, 2, 44100, 0, 128000, 0, 0xB8) + b"\x01"
    comment = b"\x03vorbis" + vorbis_comment(fields) + b"\x01"
    setup = b"\x05vorbis" + bytes(16)
    return ident, comment, setup


def speex_head():
    return (b"Speex   " + b"1.2".ljust(20, b"\x00") +
            struct.pack("<13i", 1, 80, 16000, 1, 4, 1, -1, 320, 0, 1, 0, 0, 0))


def muxed_ogg():
    """Vorbis and Speex streams page by page, both first pages in front, as muxers write them."""
    ident, comment, setup = vorbis_headers()
    vorbis = ogg_pages(ident, comment, [setup], serial=0x1234)
    speex = ogg_pages(speex_head(), vorbis_comment(COMMENTS), serial=0x5678)
    return b"".join(page for pair in zip(vorbis, speex) for page in pair)


def ogg_long_comment():
    """A comment packet spanning two pages, and audio sharing the last header page."""
    ident, comment, setup = vorbis_headers(COMMENTS + [b"COMMENT=" + b"c" * 70000])
    head, rest = comment[:255 * 255], comment[255 * 255:]
    first = ogg_page([ident], 0, header_type=2)
    lacing_page = (b"OggS\x00\x00" + struct.pack("<qII", -1, 0x1234, 1) + bytes(4) + b"\xff" +
                   b"\xff" * 255 + head)
    crc = ogg_crc(lacing_page)
    second = lacing_page[:22] + struct.pack("<I", crc) + lacing_page[26:]
    third = ogg_page([rest, setup, bytes(30)], 2, header_type=1, granule=100)
    return first + second + third + ogg_page([bytes(20)], 3, header_type=4, granule=4800)


def vorbis_file():
    ident, comment, setup = vorbis_headers()
    return ogg_file(ident, comment, [setup])


def opus_file():
    head = b"OpusHead" + struct.pack("<BBHIhB", 1, 2, 312, 48000, 0, 0)
    tags = b"OpusTags" + vorbis_comment(COMMENTS)
    return ogg_file(head, tags)


def speex_file():
    return ogg_file(speex_head(), vorbis_comment(COMMENTS))


def riff_chunk(chunk_id, body, little=True):
    size = struct.pack("<I" if little else ">I", len(body))
    return chunk_id + size + body + (b"\x00" if len(body) % 2 else b"")


def wav_file(tag):
    fmt = struct.pack("<HHIIHH", 1, 1, 8000, 16000, 2, 16)
    info = b"INFO" + riff_chunk(b"INAM", b"Title\x00") + riff_chunk(b"IART", b"Artist\x00")
    body = (b"WAVE" + riff_chunk(b"fmt ", fmt) + riff_chunk(b"data", bytes(32)) +
            riff_chunk(b"LIST", info) + riff_chunk(b"ID3 ", tag))
    return b"RIFF" + struct.pack("<I", len(body)) + body


def aiff_file(tag, form=b"AIFF"):
    rate = b"\x40\x0b\xfa" + bytes(7)  # 8000 Hz as an 80-bit extended float
    comm = struct.pack(">hIh", 1, 16, 16) + rate
    if form == b"AIFC":
        comm += b"NONE\x0eno compression\x00"
    chunks = [riff_chunk(b"COMM", comm, False), riff_chunk(b"SSND", bytes(8) + bytes(32), False),
              riff_chunk(b"NAME", b"Title", False), riff_chunk(b"ID3 ", tag, False)]
    if form == b"AIFC":
        chunks.insert(0, riff_chunk(b"FVER", struct.pack(">I", 0xA2805140), False))
    body = form + b"".join(chunks)
    return b"FORM" + struct.pack(">I", len(body)) + body


def atom(name, body):
    return struct.pack(">I", len(body) + 8) + name + body


def mp4_file():
    mvhd = atom(b"mvhd", bytes(4) + struct.pack(">IIII", 0, 0, 1000, 1000) +
                struct.pack(">IH", 0x00010000, 0x0100) + bytes(10) + bytes(36) + bytes(24) +
                struct.pack(">I", 2))

    def data_atom(kind, payload):
        return atom(b"data", struct.pack(">II", kind, 0) + payload)

    ilst = atom(b"ilst", b"".join([
        atom(b"\xa9nam", data_atom(1, b"Title")),
        atom(b"\xa9ART", data_atom(1, b"Artist")),
        atom(b"\xa9day", data_atom(1, b"2019")),
        atom(b"trkn", data_atom(0, struct.pack(">HHHH", 0, 3, 12, 0))),
        atom(b"disk", data_atom(0, struct.pack(">HHH", 0, 1, 2))),
        atom(b"covr", data_atom(14, PNG)),
        atom(b"----", atom(b"mean", bytes(4) + b"com.apple.iTunes") + atom(b"name", bytes(4) + b"X") +
             data_atom(1, b"free form")),
    ]))
    hdlr = atom(b"hdlr", bytes(8) + b"mdirappl" + bytes(9))
    meta = atom(b"meta", bytes(4) + hdlr + ilst)
    moov = atom(b"moov", mvhd + atom(b"udta", meta))
    return atom(b"ftyp", b"M4A \x00\x00\x02\x00isomM4A ") + moov + atom(b"free", bytes(64)) + \
        atom(b"mdat", bytes(32))


def monkeys_file(ape):
    descriptor = b"MAC " + struct.pack("<HH", 3990, 0) + struct.pack("<IIIIIII", 52, 24, 4, 0, 16, 0, 0)
    descriptor += bytes(16)
    header = struct.pack("<HHIIIHHI", 2000, 0, 73728, 10, 1, 16, 2, 44100)
    return descriptor + header + struct.pack("<I", 80) + bytes(16) + ape


def musepack_sv8(ape):
    sh = b"\x00\x00\x00\x00" + bytes([8, 0x82, 0x00, 0x00]) + bytes([0x06, 0x11])
    packets = b"SH" + bytes([len(sh) + 3]) + sh + b"RG" + bytes([3 + 9]) + bytes(9) + b"SE\x03"
    return b"MPCK" + packets + ape


def musepack_sv7(ape):
    return b"MP+\x07" + struct.pack("<I", 10) + bytes(20) + bytes(64) + ape


def wavpack_file(ape):
    flags = 1 | (9 << 23)
    block = b"wvpk" + struct.pack("<IHBBIIIII", 24 + 16, 0x410, 0, 0, 4410, 0, 4410, flags, 0) + bytes(16)
    return block + ape


def file_seeds():
    tags = id3v2_seeds()
    apes = ape_seeds()
    v1 = id3v1_seeds()["v11"]
    small_v24 = id3v2_tag(4, frame24(b"TIT2", text_body("Title")) + frame24(b"TPE1", text_body("Artist")))
    return {
        "mpeg-id3v24.mp3": tags["v24-full"] + mpeg_frames(4),
        "mpeg-id3v23-ape-id3v1.mp3": tags["v23-full"] + mpeg_frames(3) + apes["v2-full"] + v1,
        "mpeg-xing.mp3": small_v24 + mpeg_frames(5, xing=True),
        "mpeg-id3v1-only.mp3": mpeg_frames(3) + v1,
        "mpeg-junk-before-frames.mp3": b"\x00junk" * 40 + mpeg_frames(3),
        "mpeg-footer-tag.mp3": tags["v24-extended-footer"] + mpeg_frames(3),
        "mpeg-no-tags.mp3": mpeg_frames(3),
        "mpeg-stacked-id3v2-ape.mp3": small_v24 + tags["v23-full"] + apes["v2-full"] + mpeg_frames(3),
        "adts-id3v2.aac": tags["v24-full"] + adts_frames(6),
        "adts-id3v1.aac": adts_frames(4) + v1,
        "flac.flac": flac_file(),
        "flac-id3v2.flac": small_v24 + flac_file(),
        "vorbis.ogg": vorbis_file(),
        "opus.opus": opus_file(),
        "speex.spx": speex_file(),
        "vorbis-muxed-speex.ogg": muxed_ogg(),
        "vorbis-long-comment.ogg": ogg_long_comment(),
        "wav.wav": wav_file(small_v24),
        "aiff.aiff": aiff_file(small_v24),
        "aifc.aifc": aiff_file(small_v24, b"AIFC"),
        "mp4.m4a": mp4_file(),
        "mp4-trailing-id3v1.m4a": mp4_file() + v1,
        "mp4-trailing-junk.m4a": mp4_file() + b"junk!!!",
        "monkeys.ape": monkeys_file(apes["v2-full"] + v1),
        "musepack-sv8.mpc": musepack_sv8(apes["v2-full"]),
        "musepack-sv7.mpc": musepack_sv7(apes["v1-footer-only"]),
        "wavpack.wv": wavpack_file(apes["v2-full"]),
    }


def picture_seeds():
    return {
        "png": PNG,
        "jpeg": JPEG,
        "gif": b"GIF89a\x01\x00\x01\x00\x00\x00\x00;",
        "webp": b"RIFF\x1a\x00\x00\x00WEBPVP8 ",
        "tiff-le": b"II*\x00\x08\x00\x00\x00\x00\x00\x00\x00",
        "tiff-be": b"MM\x00*\x00\x00\x00\x08\x00\x00",
        "cr2": b"II*\x00\x10\x00\x00\x00CR\x02\x00",
        "bmp": b"BM\x3a\x00\x00\x00",
        "jp2": b"\x00\x00\x00\x0cjP  \r\n\x87\n\x00\x00\x00\x14ftypjp2 ",
        "exe": b"MZ\x90\x00",
        "der": b"\x30\x82\x01\x0a",
        "obj": b"\x4c\x01\x00",
        "llvm": b"BC\xc0\xde",
        "ico": b"\x00\x00\x01\x00\x01\x00",
        "heif": b"\x00\x00\x00\x18ftypheic\x00\x00\x00\x00",
        "zip": b"PK\x03\x04\x14\x00",
        "html": b"<!DOCTYPE html><html>",
        "utf8-mime": "IMAGE/JPG".encode() + "Ä".encode("utf-8"),
    }


# Which container folder a file belongs to, by its name's extension.
CONTAINERS = {
    ".mp3": "mpeg", ".mp2": "mpeg", ".aac": "mpeg", ".flac": "flac", ".ogg": "ogg", ".opus": "ogg",
    ".spx": "ogg", ".wav": "riff", ".aiff": "riff", ".aifc": "riff", ".m4a": "mp4", ".mp4": "mp4",
    ".ape": "monkeys", ".mpc": "musepack", ".wv": "wavpack",
}


def container_of(name):
    return CONTAINERS.get(os.path.splitext(name)[1].lower())


def structure_seeds():
    """The bare structures the container parsers take besides whole files."""
    picture = flac_picture_block(3, b"image/png", b"front", PNG)
    block_picture = b"METADATA_BLOCK_PICTURE=" + base64.b64encode(picture)
    info = b"INFO" + riff_chunk(b"INAM", b"Title\x00") + riff_chunk(b"IART", b"Artist\x00") + \
        riff_chunk(b"ICRD", b"2001\x00") + riff_chunk(b"ITRK", b"3/12\x00")
    return {
        "flac": {"picture-block": picture,
                 "picture-block-jpeg": flac_picture_block(4, b"image/jpeg", b"", JPEG)},
        "riff": {"info-list": info, "comt": struct.pack(">HIhH", 1, 0, 0, 4) + b"note"},
        "vorbis": {"comments": vorbis_comment(COMMENTS),
                   "comments-picture": vorbis_comment(COMMENTS + [block_picture]),
                   "coverart": vorbis_comment([b"COVERART=" + base64.b64encode(PNG)]),
                   "empty": vorbis_comment([], vendor=b"")},
        "mpeg": {"mpeg-after-junk": b"JUNK" + bytes(28) + mpeg_frames(2),
                 "adts-after-junk": b"\x00" * 7 + adts_frames(3)},
    }


def leading_id3v2(data):
    if len(data) < 10 or data[:3] != b"ID3":
        return None
    size = 10 + ((data[6] & 0x7F) << 21 | (data[7] & 0x7F) << 14 | (data[8] & 0x7F) << 7 | (data[9] & 0x7F))
    if data[3] == 4 and data[5] & 0x10:
        size += 10
    return data[:size]


def trailing_ape(data):
    end = len(data) - 128 if data[-128:-125] == b"TAG" else len(data)
    footer = data[end - 32:end]
    if len(footer) < 32 or footer[:8] != b"APETAGEX":
        return None
    size, _, flags = struct.unpack("<III", footer[12:24])
    start = end - size - (32 if flags & 0x80000000 else 0)
    return data[max(start, 0):end]


def write_all(out_dir, kind, seeds):
    folder = os.path.join(out_dir, kind)
    os.makedirs(folder, exist_ok=True)
    for name, data in seeds.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)


def main():
    if len(sys.argv) not in (2, 3):
        sys.exit(__doc__)
    out_dir = sys.argv[1]
    write_all(out_dir, "id3v2", id3v2_seeds())
    write_all(out_dir, "id3v1", id3v1_seeds())
    write_all(out_dir, "ape", ape_seeds())
    files = file_seeds()
    write_all(out_dir, "files", files)
    write_all(out_dir, "pictures", picture_seeds())
    for kind, seeds in structure_seeds().items():
        write_all(out_dir, kind, seeds)
    for name, data in files.items():
        write_all(out_dir, container_of(name), {name: data})
    if len(sys.argv) == 3 and os.path.isdir(sys.argv[2]):
        cut = {"id3v2": {}, "id3v1": {}, "ape": {}, "files": {}, "pictures": {}}
        for name in sorted(os.listdir(sys.argv[2])):
            path = os.path.join(sys.argv[2], name)
            if not os.path.isfile(path) or name.endswith((".sh", ".md", ".py", ".json", ".txt")):
                continue
            with open(path, "rb") as f:
                data = f.read()
            if not data:
                continue
            key = "fixture-" + name
            cut["files"][key] = data
            if (kind := container_of(name)) is not None:
                cut.setdefault(kind, {})[key] = data
            cut["pictures"][key] = data[:64]
            if (tag := leading_id3v2(data)) is not None:
                cut["id3v2"][key] = tag
            if len(data) >= 128 and data[-128:-125] == b"TAG":
                cut["id3v1"][key] = data[-128:]
            if (tag := trailing_ape(data)) is not None:
                cut["ape"][key] = tag
        for kind, seeds in cut.items():
            write_all(out_dir, kind, seeds)


if __name__ == "__main__":
    main()
