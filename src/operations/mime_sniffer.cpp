/*
 * Guesses a MIME type by running an ordered table of tests over the data and taking the first that
 * matches. The tests are captureless lambdas built from a few bounds-checked matchers for raw
 * bytes, text, "ftyp" brands, ZIP entries and OLE class ids. Order is part of the result: a narrow
 * test has to stand above a wider one that accepts the same bytes. Data too short for a test
 * simply does not match, and no state is kept between calls.
 */
#include "operations/mime_sniffer.hpp"

#include <array>
#include <initializer_list>

#include "engine/base/endian.hpp"

namespace tagsmith {
namespace {

using Bytes = std::span<const uint8_t>;

constexpr bool atLeast(Bytes d, size_t count) {
  return d.size() >= count;
}

// The offset is checked before it is subtracted, so the unsigned difference cannot wrap and no sum
// can overflow. With 10 bytes, offset 8 and a magic of 4, only 2 bytes are left and the answer is
// false.
constexpr bool bytesAt(Bytes d, size_t offset, std::initializer_list<uint8_t> magic) {
  if (offset > d.size() || d.size() - offset < magic.size()) return false;
  size_t i = offset;
  for (uint8_t b : magic) {
    if (d[i++] != b) return false;
  }
  return true;
}

// The same bounds rule as bytesAt. The cast matters where char is signed: a character of 0x80 or
// more would turn negative and never equal its byte.
constexpr bool textAt(Bytes d, size_t offset, std::string_view magic) {
  if (offset > d.size() || d.size() - offset < magic.size()) return false;
  for (size_t i = 0; i < magic.size(); ++i) {
    if (d[offset + i] != static_cast<uint8_t>(magic[i])) return false;
  }
  return true;
}

// Takes any range of texts, such as the kMp4Brands array. A braced list cannot deduce Texts, hence
// the overload below.
template <class Texts>
constexpr bool anyTextAt(Bytes d, size_t offset, const Texts& magics) {
  for (std::string_view magic : magics) {
    if (textAt(d, offset, magic)) return true;
  }
  return false;
}

// The template argument is spelled out on purpose: a plain call would pick this non-template
// overload again and recurse without end.
constexpr bool anyTextAt(Bytes d, size_t offset, std::initializer_list<std::string_view> magics) {
  return anyTextAt<std::initializer_list<std::string_view>>(d, offset, magics);
}

// Callers check that offset + 2 (or 4) bytes exist.
constexpr uint16_t le16(Bytes d, size_t offset) {
  return loadLe16(d.subspan(offset).first<2>());
}
constexpr uint32_t le32(Bytes d, size_t offset) {
  return loadLe32(d.subspan(offset).first<4>());
}
constexpr uint32_t be32(Bytes d, size_t offset) {
  return loadBe32(d.subspan(offset).first<4>());
}

// The bound `to` limits where a match may start, not where it ends, so a needle found just before
// it may run past it.
constexpr bool containsText(Bytes d, size_t from, size_t to, std::string_view needle) {
  for (size_t i = from; i < to && i < d.size(); ++i) {
    if (textAt(d, i, needle)) return true;
  }
  return false;
}

// ISO base media files name their kind by brands in the leading "ftyp" box: the major brand at
// offset 8, compatible brands from offset 16 to the end of the box.
template <class Texts>
constexpr bool ftypMajor(Bytes d, const Texts& brands) {
  // Twelve bytes hold the box size, the type and the major brand. Compatible brands are ignored
  // here, so a file whose major brand is "M4V " does not match the MP4 entry even if it also lists
  // "isom".
  return atLeast(d, 12) && textAt(d, 4, "ftyp") && anyTextAt(d, 8, brands);
}

// Lets callers pass a braced list; as with anyTextAt, the explicit argument keeps it from calling
// itself.
constexpr bool ftypMajor(Bytes d, std::initializer_list<std::string_view> brands) {
  return ftypMajor<std::initializer_list<std::string_view>>(d, brands);
}

constexpr bool ftypAnyBrand(Bytes d, std::initializer_list<std::string_view> brands) {
  if (!atLeast(d, 12) || !textAt(d, 4, "ftyp")) return false;
  if (anyTextAt(d, 8, brands)) return true;
  // The box size comes from the data, so it is capped at the bytes at hand. A size of 32 tests
  // offsets 16, 20, 24 and 28; with only 26 bytes present, just 16 and 20. A size below 20 leaves
  // only the major brand to decide.
  const uint64_t boxEnd = be32(d, 0) < d.size() ? be32(d, 0) : d.size();
  // Starts at 16 because the four bytes at 12 are the minor version, not a brand.
  for (uint64_t offset = 16; offset + 4 <= boxEnd; offset += 4) {
    if (anyTextAt(d, static_cast<size_t>(offset), brands)) return true;
  }
  return false;
}

constexpr bool isAvif(Bytes d) {
  return ftypAnyBrand(d, {"avif", "avis"});
}

// ZIP-based documents that store their MIME type as the first, uncompressed entry "mimetype".
constexpr bool zipMimetype(Bytes d, std::string_view mime) {
  // A local file header is 30 bytes and the name "mimetype" takes 8, so the content starts at 38
  // provided the entry has no extra field. Only the start of the content is compared, so a longer
  // type beginning with `mime` matches too.
  return bytesAt(d, 0, {'P', 'K', 3, 4}) && textAt(d, 30, "mimetype") && textAt(d, 38, mime);
}

// Office Open XML files are told apart by the folder their first parts are stored in; the local
// file headers are walked as long as their sizes precede the data.
constexpr bool zipHasEntryPrefix(Bytes d, std::string_view prefix) {
  constexpr size_t kLocalHeaderSize = 30;
  // Bounds the work on archives with very many entries; a prefix that first appears after the 64th
  // entry is not found.
  constexpr int kEntriesExamined = 64;
  uint64_t pos = 0;
  for (int entry = 0; entry < kEntriesExamined; ++entry) {
    // The first half guards the subtraction: sizes read from the data can carry pos far beyond the
    // end, and the unsigned difference would wrap.
    if (pos > d.size() || d.size() - pos < kLocalHeaderSize) return false;
    const auto at = static_cast<size_t>(pos);
    if (!bytesAt(d, at, {'P', 'K', 3, 4})) return false;
    const uint16_t flags = le16(d, at + 6);
    const uint32_t compressedSize = le32(d, at + 18);
    const uint16_t nameLength = le16(d, at + 26);
    const uint16_t extraLength = le16(d, at + 28);
    // The length test keeps the match inside the name; otherwise a short name could run on into
    // the extra field or the data and match by accident.
    if (nameLength >= prefix.size() && textAt(d, at + kLocalHeaderSize, prefix)) return true;
    // Bit 3 means the sizes follow the data, so the next header cannot be located from this one.
    // It is tested after the name, so that this entry still counts.
    if ((flags & 0x08) != 0) return false;
    // The sum is kept in 64 bits so that a large compressed size cannot wrap. A first entry with a
    // name of 19 bytes, no extra field and 400 bytes of data puts the next header at 30 + 19 + 400
    // = 449.
    pos += uint64_t(kLocalHeaderSize) + nameLength + extraLength + compressedSize;
  }
  return false;
}

// The signature is common to OLE compound files of every kind. It guards oleRootClsid and also
// serves as the table's catch-all for OLE files whose class id is not listed.
constexpr bool isOle(Bytes d) {
  return bytesAt(d, 0, {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1});
}

// The class id of an OLE compound file's root directory entry tells which program wrote it.
constexpr bool oleRootClsid(Bytes d, std::initializer_list<uint8_t> clsid) {
  // 0x34 is the end of the last header field read here, four bytes at 0x30.
  if (!isOle(d) || !atLeast(d, 0x34)) return false;
  const uint16_t sectorShift = le16(d, 0x1E);
  // Accepts sectors of 512 or 4096 bytes only, which also keeps the shift below within the width
  // of its type.
  if (sectorShift != 9 && sectorShift != 12) return false;
  // The field at 0x30 is the first directory sector, and sector 0 follows the header, hence the +
  // 1. With a shift of 9 and sector 1 the entry is at 2 << 9 = 1024, and its class id at 1024 +
  // 0x50 = 1104. Widening first keeps sector 0xFFFFFFFF from wrapping to 0.
  const uint64_t rootEntry = (uint64_t(le32(d, 0x30)) + 1) << sectorShift;
  return rootEntry <= d.size() && bytesAt(d, static_cast<size_t>(rootEntry) + 0x50, clsid);
}

// A PE image's COFF characteristics say whether it is a DLL.
constexpr bool isPeDll(Bytes d) {
  // The offset of the PE header is the four bytes at 0x3C, so 0x40 bytes must exist before it is
  // read.
  if (!textAt(d, 0, "MZ") || !atLeast(d, 0x40)) return false;
  const uint64_t peOffset = le32(d, 0x3C);
  // 24 is the 4-byte signature plus the 20-byte COFF header, whose last two bytes, at 22, are the
  // characteristics. The sum is in 64 bits, so a huge offset fails the test instead of wrapping.
  if (peOffset + 24 > d.size()) return false;
  const auto pe = static_cast<size_t>(peOffset);
  return bytesAt(d, pe, {'P', 'E', 0, 0}) && (le16(d, pe + 22) & 0x2000) != 0;
}

// The two byte orders of TIFF: "II" for little-endian and "MM" for big-endian, each followed by 42
// in that order.
constexpr bool isTiffHeader(Bytes d) {
  return bytesAt(d, 0, {0x49, 0x49, 0x2A, 0x00}) || bytesAt(d, 0, {0x4D, 0x4D, 0x00, 0x2A});
}

// CR2 is a TIFF with its own mark right after the 8-byte header: "CR" and the number 2. The length
// test comes first because the bytes are indexed directly.
constexpr bool isCr2(Bytes d) {
  return atLeast(d, 11) && isTiffHeader(d) && d[8] == 0x43 && d[9] == 0x52 && d[10] == 0x02;
}

// The EBML elements are not parsed: the document type is looked for as plain text starting
// anywhere from byte 4 to 63. A header that places it later does not match.
constexpr bool isEbmlWithDocType(Bytes d, std::string_view docType) {
  return bytesAt(d, 0, {0x1A, 0x45, 0xDF, 0xA3}) && containsText(d, 4, 64, docType);
}

constexpr bool isHtmlSpace(uint8_t b) {
  return b == 0x09 || b == 0x0A || b == 0x0C || b == 0x0D || b == 0x20;
}

// Yields d.size() when everything is white space, which the callers' length checks then treat as
// nothing left to match.
constexpr size_t skipHtmlSpace(Bytes d) {
  size_t pos = 0;
  while (pos < d.size() && isHtmlSpace(d[pos])) ++pos;
  return pos;
}

// Leaves everything but a to z alone, so '<' and '!' compare as they are, and the openings it is
// compared with must be written in capitals.
constexpr uint8_t asciiUpper(uint8_t b) {
  return b >= 'a' && b <= 'z' ? b - 32 : b;
}

// The markup openings a browser takes for HTML: the tag (in any case) followed by a space or '>'.
constexpr bool isHtml(Bytes d) {
  constexpr std::array<std::string_view, 17> kOpenings = {
      "<!DOCTYPE HTML", "<HTML", "<HEAD",  "<SCRIPT", "<IFRAME", "<H1",   "<DIV", "<FONT",
      "<TABLE",         "<A",    "<STYLE", "<TITLE",  "<B",      "<BODY", "<BR",  "<P",
      "<!--",
  };
  const size_t start = skipHtmlSpace(d);
  for (std::string_view opening : kOpenings) {
    // Uses <= because one more byte, the one that ends the opening, has to exist. "<p" alone is
    // skipped, while "<p>" has the third byte and matches.
    if (d.size() - start <= opening.size()) continue;
    bool same = true;
    for (size_t i = 0; i < opening.size() && same; ++i) {
      same = asciiUpper(d[start + i]) == static_cast<uint8_t>(opening[i]);
    }
    const uint8_t next = d[start + opening.size()];
    // Without this check "<P" would also accept "<pre>" or plain text that merely starts alike;
    // there the next byte is 'r', so that opening is refused.
    if (same && (next == 0x20 || next == 0x3E)) return true;
  }
  return false;
}

// Brands are exactly four bytes, padded with spaces. Dropping the space in "F4V " would make it
// match any fourth byte.
constexpr auto kMp4Brands = std::to_array<std::string_view>({
    "avc1", "dash", "iso2", "iso3", "iso4", "iso5", "iso6", "isom", "mmp4", "mp41",
    "mp42", "mp4v", "mp71", "MSNV", "NDAS", "NDSC", "NSDC", "NSDH", "NDSM", "NDSP",
    "NDSS", "NDXC", "NDXH", "NDXM", "NDXP", "NDXS", "F4V ", "F4P ",
});

// The first match wins, so a new entry belongs above any wider one that accepts the same data.
// That is why Opus stands before Ogg, the office documents before plain ZIP, the OLE programs
// before the general OLE entry, and the Debian package before the "!<arch>" archive.
constexpr auto kTable = std::to_array<SniffEntry>({
    {"application/wasm", "wasm",
     [](Bytes d) { return bytesAt(d, 0, {0x00, 0x61, 0x73, 0x6D, 0x01, 0x00, 0x00, 0x00}); }},
    {"application/x-executable", "elf", [](Bytes d) { return bytesAt(d, 0, {0x7F, 'E', 'L', 'F'}); }},
    {"application/vnd.microsoft.portable-executable", "exe",
     [](Bytes d) { return atLeast(d, 2) && textAt(d, 0, "MZ"); }},
    {"application/vnd.microsoft.portable-executable", "dll", [](Bytes d) { return isPeDll(d); }},
    {"application/java", "class", [](Bytes d) { return bytesAt(d, 0, {0xCA, 0xFE, 0xBA, 0xBE}); }},
    {"application/x-llvm", "bc", [](Bytes d) { return atLeast(d, 2) && textAt(d, 0, "BC"); }},
    {"application/x-mach-binary", "mach",
     [](Bytes d) {
       // The 32-bit and 64-bit magics, each in both byte orders.
       return bytesAt(d, 0, {0xFE, 0xED, 0xFA, 0xCE}) || bytesAt(d, 0, {0xFE, 0xED, 0xFA, 0xCF}) ||
              bytesAt(d, 0, {0xCE, 0xFA, 0xED, 0xFE}) || bytesAt(d, 0, {0xCF, 0xFA, 0xED, 0xFE});
     }},
    {"application/vnd.android.dex", "dex",
     [](Bytes d) { return atLeast(d, 36) && textAt(d, 0, "dex\n") && d[7] == 0x00; }},
    {"application/vnd.android.dey", "dey",
     [](Bytes d) { return atLeast(d, 8) && textAt(d, 0, "dey\n") && d[7] == 0x00; }},
    {"application/x-x509-ca-cert", "der",
     [](Bytes d) { return atLeast(d, 3) && bytesAt(d, 0, {0x30, 0x82}); }},
    {"application/x-executable", "obj",
     [](Bytes d) {
       // Two bytes are compared but three are required, so data that consists of nothing but the
       // magic does not match.
       return atLeast(d, 3) && (bytesAt(d, 0, {0x00, 0x02}) || bytesAt(d, 0, {0x4C, 0x01}) ||
                                bytesAt(d, 0, {0x64, 0x86}));
     }},
    {"application/x-x509-ca-cert", "pem", [](Bytes d) { return textAt(d, 0, "-----BEGIN "); }},
    {"application/epub+zip", "epub", [](Bytes d) { return zipMimetype(d, "application/epub+zip"); }},
    {"application/x-mobipocket-ebook", "mobi", [](Bytes d) { return textAt(d, 60, "BOOKMOBI"); }},
    {"image/jpeg", "jpg", [](Bytes d) { return bytesAt(d, 0, {0xFF, 0xD8, 0xFF}); }},
    {"image/jp2", "jp2",
     [](Bytes d) {
       // JPEG XL's container, further down, starts with the same four bytes, a box length of 12;
       // the box type that follows tells the two apart.
       return bytesAt(d, 0, {0x00, 0x00, 0x00, 0x0C, 0x6A, 0x50, 0x20, 0x20, 0x0D, 0x0A, 0x87, 0x0A,
                             0x00});
     }},
    {"image/png", "png", [](Bytes d) { return bytesAt(d, 0, {0x89, 0x50, 0x4E, 0x47}); }},
    {"image/gif", "gif", [](Bytes d) { return bytesAt(d, 0, {0x47, 0x49, 0x46}); }},
    {"image/webp", "webp", [](Bytes d) { return atLeast(d, 12) && textAt(d, 8, "WEBP"); }},
    {"image/x-canon-cr2", "cr2", [](Bytes d) { return isCr2(d); }},
    {"image/tiff", "tif",
     [](Bytes d) {
       // Ten bytes are required because offsets 8 and 9 are indexed directly; isCr2 checks its own
       // length.
       return atLeast(d, 10) && isTiffHeader(d) && d[8] != 0x43 && d[9] != 0x52 && !isCr2(d);
     }},
    {"image/bmp", "bmp", [](Bytes d) { return atLeast(d, 2) && textAt(d, 0, "BM"); }},
    {"image/vnd.ms-photo", "jxr", [](Bytes d) { return bytesAt(d, 0, {0x49, 0x49, 0xBC}); }},
    {"image/vnd.adobe.photoshop", "psd", [](Bytes d) { return textAt(d, 0, "8BPS"); }},
    {"image/vnd.microsoft.icon", "ico", [](Bytes d) { return bytesAt(d, 0, {0x00, 0x00, 0x01, 0x00}); }},
    {"image/heif", "heif",
     [](Bytes d) {
       // AVIF files may list "mif1" among their brands as well. This entry is tried before the
       // AVIF one, so without the exclusion they would be reported as HEIF.
       return !isAvif(d) && ftypAnyBrand(d, {"heic", "heix", "hevc", "hevx", "heim", "heis", "hevm",
                                             "hevs", "mif1", "msf1"});
     }},
    {"image/avif", "avif", [](Bytes d) { return isAvif(d); }},
    {"image/jxl", "jxl",
     [](Bytes d) {
       // Either a bare codestream, known by two bytes, or the container with its 12-byte signature
       // box.
       return bytesAt(d, 0, {0xFF, 0x0A}) ||
              bytesAt(d, 0, {0x00, 0x00, 0x00, 0x0C, 'J', 'X', 'L', ' ', 0x0D, 0x0A, 0x87, 0x0A});
     }},
    {"image/openraster", "ora", [](Bytes d) { return zipMimetype(d, "image/openraster"); }},
    {"image/vnd.djvu", "djvu",
     [](Bytes d) { return textAt(d, 0, "AT&TFORM") && atLeast(d, 16) && textAt(d, 12, "DJV"); }},
    {"video/mp4", "mp4", [](Bytes d) { return ftypMajor(d, kMp4Brands); }},
    {"video/x-m4v", "m4v", [](Bytes d) { return ftypMajor(d, {"M4V ", "M4VH", "M4VP"}); }},
    {"video/x-matroska", "mkv", [](Bytes d) { return isEbmlWithDocType(d, "matroska"); }},
    {"video/webm", "webm", [](Bytes d) { return isEbmlWithDocType(d, "webm"); }},
    {"video/quicktime", "mov",
     [](Bytes d) {
       // QuickTime files may lack an "ftyp" box, so the type of the first box, at offset 4 after
       // its size, is accepted too.
       return ftypMajor(d, {"qt  "}) ||
              (atLeast(d, 8) && anyTextAt(d, 4, {"moov", "mdat", "free", "wide", "pnot", "skip"}));
     }},
    {"video/x-msvideo", "avi",
     [](Bytes d) { return atLeast(d, 12) && textAt(d, 0, "RIFF") && textAt(d, 8, "AVI "); }},
    {"video/x-ms-wmv", "wmv",
     [](Bytes d) {
       // This is the id of the ASF container's header object; it says nothing about which streams
       // the file holds.
       return bytesAt(d, 0, {0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11, 0xA6, 0xD9, 0x00, 0xAA,
                             0x00, 0x62, 0xCE, 0x6C});
     }},
    {"video/mpeg", "mpg",
     [](Bytes d) { return bytesAt(d, 0, {0x00, 0x00, 0x01}) && atLeast(d, 4) && (d[3] & 0xF0) == 0xB0; }},
    {"video/x-flv", "flv", [](Bytes d) { return bytesAt(d, 0, {'F', 'L', 'V', 0x01}); }},
    {"audio/midi", "midi", [](Bytes d) { return textAt(d, 0, "MThd"); }},
    {"audio/mpeg", "mp3",
     [](Bytes d) {
       // Matches a leading ID3 tag or the first two bytes of a bare frame. With a tag in front,
       // the audio after it is not looked at.
       return textAt(d, 0, "ID3") || bytesAt(d, 0, {0xFF, 0xFB}) || bytesAt(d, 0, {0xFF, 0xF3}) ||
              bytesAt(d, 0, {0xFF, 0xF2});
     }},
    {"audio/m4a", "m4a", [](Bytes d) { return textAt(d, 4, "ftypM4A"); }},
    {"audio/opus", "opus",
     [](Bytes d) { return atLeast(d, 36) && textAt(d, 0, "OggS") && textAt(d, 28, "OpusHead"); }},
    {"audio/ogg", "ogg", [](Bytes d) { return textAt(d, 0, "OggS"); }},
    {"audio/x-flac", "flac", [](Bytes d) { return textAt(d, 0, "fLaC"); }},
    {"audio/x-wav", "wav",
     [](Bytes d) { return atLeast(d, 12) && textAt(d, 0, "RIFF") && textAt(d, 8, "WAVE"); }},
    {"audio/amr", "amr", [](Bytes d) { return textAt(d, 0, "#!AMR"); }},
    {"audio/aac", "aac",
     [](Bytes d) { return bytesAt(d, 0, {0xFF, 0xF1}) || bytesAt(d, 0, {0xFF, 0xF9}); }},
    {"audio/x-aiff", "aiff",
     [](Bytes d) { return atLeast(d, 12) && textAt(d, 0, "FORM") && anyTextAt(d, 8, {"AIFF", "AIFC"}); }},
    {"audio/x-dsf", "dsf", [](Bytes d) { return textAt(d, 0, "DSD "); }},
    {"audio/x-ape", "ape", [](Bytes d) { return textAt(d, 0, "MAC "); }},
    {"application/font-woff", "woff",
     [](Bytes d) {
       // The four bytes after the signature give the flavour of the wrapped font, TrueType or
       // "OTTO", and any other flavour is refused.
       return textAt(d, 0, "wOFF") && (bytesAt(d, 4, {0x00, 0x01, 0x00, 0x00}) || textAt(d, 4, "OTTO"));
     }},
    {"application/font-woff", "woff2",
     [](Bytes d) {
       return textAt(d, 0, "wOF2") && (bytesAt(d, 4, {0x00, 0x01, 0x00, 0x00}) || textAt(d, 4, "OTTO"));
     }},
    {"application/font-sfnt", "ttf", [](Bytes d) { return bytesAt(d, 0, {0x00, 0x01, 0x00, 0x00, 0x00}); }},
    {"application/font-sfnt", "otf", [](Bytes d) { return bytesAt(d, 0, {'O', 'T', 'T', 'O', 0x00}); }},
    {"application/msword", "doc",
     [](Bytes d) {
       return oleRootClsid(d, {0x06, 0x09, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0xC0, 0x00, 0x00, 0x00,
                               0x00, 0x00, 0x00, 0x46});
     }},
    {"application/vnd.openxmlformats-officedocument.wordprocessingml.document", "docx",
     [](Bytes d) { return zipHasEntryPrefix(d, "word/"); }},
    {"application/vnd.ms-excel", "xls",
     [](Bytes d) {
       // Two class ids count as Excel; they differ only in their first byte, 0x20 or 0x10.
       return oleRootClsid(d, {0x20, 0x08, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0xC0, 0x00, 0x00, 0x00,
                               0x00, 0x00, 0x00, 0x46}) ||
              oleRootClsid(d, {0x10, 0x08, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0xC0, 0x00, 0x00, 0x00,
                               0x00, 0x00, 0x00, 0x46});
     }},
    {"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet", "xlsx",
     [](Bytes d) { return zipHasEntryPrefix(d, "xl/"); }},
    {"application/vnd.ms-powerpoint", "ppt",
     [](Bytes d) {
       return oleRootClsid(d, {0x10, 0x8D, 0x81, 0x64, 0x9B, 0x4F, 0xCF, 0x11, 0x86, 0xEA, 0x00, 0xAA,
                               0x00, 0xB9, 0x29, 0xE8});
     }},
    {"application/vnd.openxmlformats-officedocument.presentationml.presentation", "pptx",
     [](Bytes d) { return zipHasEntryPrefix(d, "ppt/"); }},
    {"application/vnd.oasis.opendocument.text", "odt",
     [](Bytes d) { return zipMimetype(d, "application/vnd.oasis.opendocument.text"); }},
    {"application/vnd.oasis.opendocument.spreadsheet", "ods",
     [](Bytes d) { return zipMimetype(d, "application/vnd.oasis.opendocument.spreadsheet"); }},
    {"application/vnd.oasis.opendocument.presentation", "odp",
     [](Bytes d) { return zipMimetype(d, "application/vnd.oasis.opendocument.presentation"); }},
    {"application/epub+zip", "epub", [](Bytes d) { return zipMimetype(d, "application/epub+zip"); }},
    {"application/zip", "zip",
     [](Bytes d) {
       // Besides a local file header, an archive may open with the end record, as an empty one
       // does, or with the marker of a split archive. The ZIP-based documents have had their turn
       // above.
       return bytesAt(d, 0, {'P', 'K', 3, 4}) || bytesAt(d, 0, {'P', 'K', 5, 6}) ||
              bytesAt(d, 0, {'P', 'K', 7, 8});
     }},
    {"application/x-tar", "tar", [](Bytes d) { return textAt(d, 257, "ustar"); }},
    {"application/x-par2", "par2", [](Bytes d) { return bytesAt(d, 0, {'P', 'A', 'R', '2', 0, 'P', 'K', 'T'}); }},
    {"application/vnd.rar", "rar",
     [](Bytes d) {
       // The two forms of the signature part at the seventh byte: 0x00 ends the one, 0x01 0x00 the
       // other.
       return bytesAt(d, 0, {'R', 'a', 'r', '!', 0x1A, 0x07, 0x00}) ||
              bytesAt(d, 0, {'R', 'a', 'r', '!', 0x1A, 0x07, 0x01, 0x00});
     }},
    {"application/gzip", "gz", [](Bytes d) { return bytesAt(d, 0, {0x1F, 0x8B, 0x08}); }},
    {"application/x-bzip2", "bz2", [](Bytes d) { return textAt(d, 0, "BZh"); }},
    {"application/vnd.bzip3", "bz3", [](Bytes d) { return textAt(d, 0, "BZ3v1"); }},
    {"application/x-7z-compressed", "7z",
     [](Bytes d) { return bytesAt(d, 0, {0x37, 0x7A, 0xBC, 0xAF, 0x27, 0x1C}); }},
    {"application/x-xz", "xz", [](Bytes d) { return bytesAt(d, 0, {0xFD, 0x37, 0x7A, 0x58, 0x5A, 0x00}); }},
    {"application/pdf", "pdf", [](Bytes d) { return textAt(d, 0, "%PDF"); }},
    {"application/x-shockwave-flash", "swf",
     [](Bytes d) { return anyTextAt(d, 0, {"FWS", "CWS", "ZWS"}); }},
    {"application/rtf", "rtf", [](Bytes d) { return textAt(d, 0, "{\\rtf"); }},
    {"application/octet-stream", "eot",
     [](Bytes d) {
       // The magic is only two bytes and sits at offset 34, so one of three version values at
       // offset 8 is required as well; alone it would match much unrelated data.
       return atLeast(d, 36) && bytesAt(d, 34, {0x4C, 0x50}) &&
              (bytesAt(d, 8, {0x00, 0x00, 0x01, 0x00}) || bytesAt(d, 8, {0x01, 0x00, 0x02, 0x00}) ||
               bytesAt(d, 8, {0x02, 0x00, 0x02, 0x00}));
     }},
    {"application/postscript", "ps", [](Bytes d) { return textAt(d, 0, "%!"); }},
    {"application/vnd.sqlite3", "sqlite",
     [](Bytes d) {
       // Given as bytes because the sixteenth is a zero: a string_view made from a literal stops
       // at the first zero and would leave it uncompared.
       return bytesAt(d, 0, {'S', 'Q', 'L', 'i', 't', 'e', ' ', 'f', 'o', 'r', 'm', 'a', 't', ' ', '3', 0});
     }},
    {"application/x-nintendo-nes-rom", "nes", [](Bytes d) { return bytesAt(d, 0, {'N', 'E', 'S', 0x1A}); }},
    {"application/x-google-chrome-extension", "crx", [](Bytes d) { return textAt(d, 0, "Cr24"); }},
    {"application/vnd.ms-cab-compressed", "cab", [](Bytes d) { return anyTextAt(d, 0, {"MSCF", "ISc("}); }},
    {"application/vnd.debian.binary-package", "deb",
     [](Bytes d) { return textAt(d, 0, "!<arch>\ndebian-binary"); }},
    {"application/x-unix-archive", "ar", [](Bytes d) { return textAt(d, 0, "!<arch>"); }},
    {"application/x-compress", "Z",
     [](Bytes d) { return bytesAt(d, 0, {0x1F, 0xA0}) || bytesAt(d, 0, {0x1F, 0x9D}); }},
    {"application/x-lzip", "lz", [](Bytes d) { return textAt(d, 0, "LZIP"); }},
    {"application/x-rpm", "rpm", [](Bytes d) { return bytesAt(d, 0, {0xED, 0xAB, 0xEE, 0xDB}); }},
    {"application/dicom", "dcm", [](Bytes d) { return textAt(d, 128, "DICM"); }},
    {"application/zstd", "zst", [](Bytes d) { return bytesAt(d, 0, {0x28, 0xB5, 0x2F, 0xFD}); }},
    {"application/x-lz4", "lz4", [](Bytes d) { return bytesAt(d, 0, {0x04, 0x22, 0x4D, 0x18}); }},
    {"application/x-ole-storage", "msi", [](Bytes d) { return isOle(d); }},
    {"application/x-cpio", "cpio",
     [](Bytes d) {
       // The text headers spell their magic in octal digits. The binary one stores 070707 as a
       // number, 0x71C7, and so appears as C7 71 or 71 C7 depending on the byte order.
       return anyTextAt(d, 0, {"070707", "070701", "070702"}) || bytesAt(d, 0, {0xC7, 0x71}) ||
              bytesAt(d, 0, {0x71, 0xC7});
     }},
    {"text/html", "html", [](Bytes d) { return isHtml(d); }},
    {"text/xml", "xml", [](Bytes d) { return textAt(d, skipHtmlSpace(d), "<?xml"); }},
    {"text/x-shellscript", "sh", [](Bytes d) { return textAt(d, 0, "#!"); }},
});

// Adding or removing an entry stops the build until this count is changed too, so none can slip in
// or vanish unnoticed.
static_assert(kTable.size() == 96);

}  // namespace

// The span refers to a constant with static storage, so it stays valid for the whole run, and its
// order is the order of testing.
std::span<const SniffEntry> sniffTable() {
  return kTable;
}

// The returned view refers to the table's text, not to `data`, so it outlives the buffer. Empty
// data passes no test and gives nullopt.
std::optional<std::string_view> sniffMimeType(std::span<const uint8_t> data) {
  for (const SniffEntry& entry : kTable) {
    if (entry.matches(data)) return entry.mime;
  }
  return std::nullopt;
}

}  // namespace tagsmith
