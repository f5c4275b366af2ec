/*
 * Feeds handmade byte strings to sniffMimeType and compares the MIME type it names, then checks
 * the table behind it entry by entry. The helpers bytes, text and concat build the input, and
 * sniffed turns the optional result into a string, with "(none)" for no match. Short signatures
 * are tested at their exact length and one byte below it, while ZIP and OLE samples carry just
 * enough structure for a look inside. The order of the table is part of the behaviour, since the
 * first entry that matches gives the answer.
 */
#include "operations/mime_sniffer.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/support/bytes.hpp"

namespace tagsmith {
namespace {

using namespace std::string_view_literals;
using Bytes = std::vector<uint8_t>;

// Takes ints so that hex values, characters and computed lengths can stand in one list. The cast
// keeps the low eight bits, so 300 would become 44; callers keep to 0 to 255.
Bytes bytes(std::initializer_list<int> values) {
  Bytes out;
  for (int v : values) out.push_back(static_cast<uint8_t>(v));
  return out;
}

// Copies the whole view, NUL bytes included. A literal with zeros inside therefore needs the sv
// suffix: "RIFF\1\0\0\0"sv gives 8 bytes, but without it the view would end at the first NUL,
// after 5.
Bytes text(std::string_view s) {
  return Bytes(s.begin(), s.end());
}

// The first argument is taken by value and grown, so shared constants passed in stay unchanged.
Bytes concat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The fallback is no MIME type, so a missing match can't be mistaken for a real answer, and a
// failed comparison prints readable text.
std::string sniffed(const Bytes& data) {
  return std::string(sniffMimeType(data).value_or("(none)"));
}

TEST(MimeSniffer, TheTableHoldsTheNinetySixTypesInOrder) {
  // Neither column is a unique key, so entries are compared by position. The epub pair stands at
  // places 13 and 65, and application/x-executable at 2 and 11. Specific document types come ahead
  // of their plain container: docx is 57th and zip 66th, so a new entry must be placed with care.
  const std::vector<std::pair<std::string_view, std::string_view>> expected = {
      {"application/wasm", "wasm"},
      {"application/x-executable", "elf"},
      {"application/vnd.microsoft.portable-executable", "exe"},
      {"application/vnd.microsoft.portable-executable", "dll"},
      {"application/java", "class"},
      {"application/x-llvm", "bc"},
      {"application/x-mach-binary", "mach"},
      {"application/vnd.android.dex", "dex"},
      {"application/vnd.android.dey", "dey"},
      {"application/x-x509-ca-cert", "der"},
      {"application/x-executable", "obj"},
      {"application/x-x509-ca-cert", "pem"},
      {"application/epub+zip", "epub"},
      {"application/x-mobipocket-ebook", "mobi"},
      {"image/jpeg", "jpg"},
      {"image/jp2", "jp2"},
      {"image/png", "png"},
      {"image/gif", "gif"},
      {"image/webp", "webp"},
      {"image/x-canon-cr2", "cr2"},
      {"image/tiff", "tif"},
      {"image/bmp", "bmp"},
      {"image/vnd.ms-photo", "jxr"},
      {"image/vnd.adobe.photoshop", "psd"},
      {"image/vnd.microsoft.icon", "ico"},
      {"image/heif", "heif"},
      {"image/avif", "avif"},
      {"image/jxl", "jxl"},
      {"image/openraster", "ora"},
      {"image/vnd.djvu", "djvu"},
      {"video/mp4", "mp4"},
      {"video/x-m4v", "m4v"},
      {"video/x-matroska", "mkv"},
      {"video/webm", "webm"},
      {"video/quicktime", "mov"},
      {"video/x-msvideo", "avi"},
      {"video/x-ms-wmv", "wmv"},
      {"video/mpeg", "mpg"},
      {"video/x-flv", "flv"},
      {"audio/midi", "midi"},
      {"audio/mpeg", "mp3"},
      {"audio/m4a", "m4a"},
      {"audio/opus", "opus"},
      {"audio/ogg", "ogg"},
      {"audio/x-flac", "flac"},
      {"audio/x-wav", "wav"},
      {"audio/amr", "amr"},
      {"audio/aac", "aac"},
      {"audio/x-aiff", "aiff"},
      {"audio/x-dsf", "dsf"},
      {"audio/x-ape", "ape"},
      {"application/font-woff", "woff"},
      {"application/font-woff", "woff2"},
      {"application/font-sfnt", "ttf"},
      {"application/font-sfnt", "otf"},
      {"application/msword", "doc"},
      {"application/vnd.openxmlformats-officedocument.wordprocessingml.document", "docx"},
      {"application/vnd.ms-excel", "xls"},
      {"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet", "xlsx"},
      {"application/vnd.ms-powerpoint", "ppt"},
      {"application/vnd.openxmlformats-officedocument.presentationml.presentation", "pptx"},
      {"application/vnd.oasis.opendocument.text", "odt"},
      {"application/vnd.oasis.opendocument.spreadsheet", "ods"},
      {"application/vnd.oasis.opendocument.presentation", "odp"},
      {"application/epub+zip", "epub"},
      {"application/zip", "zip"},
      {"application/x-tar", "tar"},
      {"application/x-par2", "par2"},
      {"application/vnd.rar", "rar"},
      {"application/gzip", "gz"},
      {"application/x-bzip2", "bz2"},
      {"application/vnd.bzip3", "bz3"},
      {"application/x-7z-compressed", "7z"},
      {"application/x-xz", "xz"},
      {"application/pdf", "pdf"},
      {"application/x-shockwave-flash", "swf"},
      {"application/rtf", "rtf"},
      {"application/octet-stream", "eot"},
      {"application/postscript", "ps"},
      {"application/vnd.sqlite3", "sqlite"},
      {"application/x-nintendo-nes-rom", "nes"},
      {"application/x-google-chrome-extension", "crx"},
      {"application/vnd.ms-cab-compressed", "cab"},
      {"application/vnd.debian.binary-package", "deb"},
      {"application/x-unix-archive", "ar"},
      {"application/x-compress", "Z"},
      {"application/x-lzip", "lz"},
      {"application/x-rpm", "rpm"},
      {"application/dicom", "dcm"},
      {"application/zstd", "zst"},
      {"application/x-lz4", "lz4"},
      {"application/x-ole-storage", "msi"},
      {"application/x-cpio", "cpio"},
      {"text/html", "html"},
      {"text/xml", "xml"},
      {"text/x-shellscript", "sh"},
  };
  const auto table = sniffTable();
  // Stops the test on a wrong size, because the loop runs to the table's size and would index past
  // the end of the expected list if the table were longer.
  ASSERT_EQ(table.size(), 96u);
  for (size_t i = 0; i < table.size(); ++i) {
    EXPECT_EQ(table[i].mime, expected[i].first) << "entry " << i + 1;
    EXPECT_EQ(table[i].extension, expected[i].second) << "entry " << i + 1;
  }
}

// One input with its answer. The label goes into the failure message, where the raw bytes would
// say little.
struct SniffCase {
  const char* what;
  Bytes data;
  const char* expected;
};

class ImageSignatures : public ::testing::TestWithParam<SniffCase> {};

TEST_P(ImageSignatures, NameTheFirstMatchingEntry) {
  EXPECT_EQ(sniffed(GetParam().data), GetParam().expected) << GetParam().what;
}

// Ten bytes is the shortest input taken as TIFF here. After the byte order mark and the number 42
// come a four-byte offset of 8 and an entry count of 16, which is the same content as in the
// big-endian twin below.
const Bytes kTiffLe = bytes({0x49, 0x49, 0x2A, 0x00, 8, 0, 0, 0, 0x10, 0x00});
const Bytes kTiffBe = bytes({0x4D, 0x4D, 0x00, 0x2A, 0, 0, 0, 8, 0x00, 0x10});
// Bytes 8 to 10 hold 'C', 'R' and 2, and all three are needed. Since TIFF refuses 'C' at byte 8,
// cutting this sample to ten bytes gives no match at all and not image/tiff.
const Bytes kCr2 = bytes({0x49, 0x49, 0x2A, 0x00, 0x10, 0, 0, 0, 0x43, 0x52, 0x02});
// A complete 12-byte signature box, whose first four bytes give its own length, plus one zero
// byte. The cases below show that this thirteenth byte must be there and must be zero.
const Bytes kJp2 =
    bytes({0x00, 0x00, 0x00, 0x0C, 0x6A, 0x50, 0x20, 0x20, 0x0D, 0x0A, 0x87, 0x0A, 0x00});

// Most cases come in pairs around a limit. WEBP is looked for at offset 8 exactly: in
// "whateverWEBP" it starts there and matches, while the space in "whatever WEBP" moves it to 9 and
// it doesn't. A TIFF is refused if byte 8 is 'C' or byte 9 is 'R', even when the other one
// differs.
INSTANTIATE_TEST_SUITE_P(
    Cases, ImageSignatures,
    ::testing::Values(
        SniffCase{"jpeg", bytes({0xFF, 0xD8, 0xFF, 0xE0}), "image/jpeg"},
        SniffCase{"jpeg, 3 bytes", bytes({0xFF, 0xD8, 0xFF}), "image/jpeg"},
        SniffCase{"jpeg, 2 bytes", bytes({0xFF, 0xD8}), "(none)"},
        SniffCase{"png", bytes({0x89, 0x50, 0x4E, 0x47}), "image/png"},
        SniffCase{"png, 3 bytes", bytes({0x89, 0x50, 0x4E}), "(none)"},
        SniffCase{"gif", text("GIF89a"), "image/gif"},
        SniffCase{"gif, 3 bytes", text("GIF"), "image/gif"},
        SniffCase{"gif, 2 bytes", text("GI"), "(none)"},
        SniffCase{"webp", concat(text("RIFF\1\0\0\0"sv), text("WEBP")), "image/webp"},
        SniffCase{"WEBP at offset 9", text("whatever WEBP"), "(none)"},
        SniffCase{"webp ignores bytes 0 to 7", text("whateverWEBP"), "image/webp"},
        SniffCase{"webp, 11 bytes", text("RIFF\1\0\0\0WEB"sv), "(none)"},
        SniffCase{"cr2", kCr2, "image/x-canon-cr2"},
        SniffCase{"cr2, big-endian", bytes({0x4D, 0x4D, 0x00, 0x2A, 0, 0, 0, 0, 0x43, 0x52, 0x02}),
                  "image/x-canon-cr2"},
        // 'C' 'R' without the version byte is neither a CR2 nor a TIFF.
        SniffCase{"cr2 with version 3",
                  bytes({0x49, 0x49, 0x2A, 0x00, 0, 0, 0, 0, 0x43, 0x52, 0x03}), "(none)"},
        SniffCase{"cr2, 10 bytes", bytes({0x49, 0x49, 0x2A, 0x00, 0, 0, 0, 0, 0x43, 0x52}),
                  "(none)"},
        SniffCase{"tiff, little-endian", kTiffLe, "image/tiff"},
        SniffCase{"tiff, big-endian", kTiffBe, "image/tiff"},
        SniffCase{"tiff, 9 bytes", Bytes(kTiffLe.begin(), kTiffLe.end() - 1), "(none)"},
        SniffCase{"tiff with byte 8 'C'", bytes({0x49, 0x49, 0x2A, 0x00, 0, 0, 0, 0, 0x43, 0x00}),
                  "(none)"},
        SniffCase{"tiff with byte 9 'R'", bytes({0x49, 0x49, 0x2A, 0x00, 0, 0, 0, 0, 0x00, 0x52}),
                  "(none)"},
        SniffCase{"bmp", text("BM"), "image/bmp"}, SniffCase{"bmp, 1 byte", text("B"), "(none)"},
        SniffCase{"jp2", kJp2, "image/jp2"},
        SniffCase{
            "jp2 with byte 12 set",
            bytes({0x00, 0x00, 0x00, 0x0C, 0x6A, 0x50, 0x20, 0x20, 0x0D, 0x0A, 0x87, 0x0A, 0x01}),
            "(none)"},
        SniffCase{"jp2, 12 bytes", Bytes(kJp2.begin(), kJp2.end() - 1), "(none)"},
        SniffCase{"empty", {}, "(none)"}, SniffCase{"unknown", text("nothing here"), "(none)"}));

// Uses the same case type as the suite above, in a suite of its own so that failures show that the
// choice between entries is at stake and not a picture signature.
class EarlierEntries : public ::testing::TestWithParam<SniffCase> {};

TEST_P(EarlierEntries, WinOverLaterPictureTypes) {
  EXPECT_EQ(sniffed(GetParam().data), GetParam().expected) << GetParam().what;
}

// In the ftyp samples the box length 0x14 is 20: length, "ftyp", main brand, version and one
// compatible brand, four bytes each. The mif1 sample with avif as its compatible brand must give
// image/avif although heif stands earlier in the table, so the heif entry has to turn it down. The
// COFF cases need a third byte after their two-byte mark.
INSTANTIATE_TEST_SUITE_P(
    Cases, EarlierEntries,
    ::testing::Values(
        SniffCase{"MZ", text("MZ"), "application/vnd.microsoft.portable-executable"},
        SniffCase{"M alone", text("M"), "(none)"},
        SniffCase{"DER", bytes({0x30, 0x82, 0x01}), "application/x-x509-ca-cert"},
        SniffCase{"DER, 2 bytes", bytes({0x30, 0x82}), "(none)"},
        SniffCase{"COFF 00 02", bytes({0x00, 0x02, 0x00}), "application/x-executable"},
        SniffCase{"COFF 4C 01", bytes({0x4C, 0x01, 0x00}), "application/x-executable"},
        SniffCase{"COFF 64 86", bytes({0x64, 0x86, 0x00}), "application/x-executable"},
        SniffCase{"COFF, 2 bytes", bytes({0x4C, 0x01}), "(none)"},
        SniffCase{"BC", text("BC"), "application/x-llvm"},
        SniffCase{"ELF", bytes({0x7F, 'E', 'L', 'F'}), "application/x-executable"},
        SniffCase{"icon after the images", bytes({0x00, 0x00, 0x01, 0x00}),
                  "image/vnd.microsoft.icon"},
        SniffCase{"avif brand", concat(bytes({0, 0, 0, 0x14}), text("ftypavif\0\0\0\0mif1"sv)),
                  "image/avif"},
        SniffCase{"heif with an avif compatible brand is avif",
                  concat(bytes({0, 0, 0, 0x14}), text("ftypmif1\0\0\0\0avif"sv)), "image/avif"},
        SniffCase{"heic", concat(bytes({0, 0, 0, 0x14}), text("ftypheic\0\0\0\0mif1"sv)),
                  "image/heif"},
        SniffCase{"m4a audio", concat(bytes({0, 0, 0, 0x14}), text("ftypM4A \0\0\0\0isom"sv)),
                  "audio/m4a"},
        SniffCase{"mp3 with ID3", text("ID3\4\0"sv), "audio/mpeg"},
        SniffCase{"html", text("  <html><body>"), "text/html"},
        SniffCase{"xml", text("<?xml version"), "text/xml"}));

// A ZIP whose first entry is stored under the folder an Office Open XML program uses.
Bytes zipWithFirstEntry(std::string_view name) {
  // A 30-byte local file header without compression. Both size fields hold 2, the length of "ok",
  // and the extra field is empty, so the name starts at offset 30 and the data follows it. Just
  // the low byte of the name length is filled in, so names must be shorter than 256 bytes.
  Bytes header = bytes({'P', 'K', 3, 4, 20, 0, 0, 0, 0,
                        0,   0,   0, 0, 0,  0, 0, 0, 0,
                        2,   0,   0, 0, 2,  0, 0, 0, static_cast<int>(name.size()),
                        0,   0,   0});
  return concat(concat(header, text(name)), text("ok"));
}

// An OLE compound file whose root directory entry (in sector 0, just after the 512-byte header)
// carries the class id.
Bytes oleWithRootClsid(const Bytes& clsid) {
  // Room for the header and one sector of 512 bytes each. The field for the first directory sector
  // stays zero, which points to sector 0 at offset 512.
  Bytes file(1024, 0);
  const Bytes magic = bytes({0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1});
  std::copy(magic.begin(), magic.end(), file.begin());
  file[0x1E] = 9;  // 512-byte sectors
  // The class id sits 0x50 bytes into the directory entry, so it lands at 512 + 80 = 592.
  std::copy(clsid.begin(), clsid.end(), file.begin() + 512 + 0x50);
  return file;
}

// Each group shares its leading magic bytes, so the answer must come from deeper in: the folder of
// the first ZIP entry or the class id of the OLE root. Where that detail matches no document type,
// the container's own type is the result. The two class ids differ in just their first two bytes,
// as the leading field is stored low byte first.
TEST(MimeSniffer, ContainerDocumentsAreToldApartByTheirContent) {
  const Bytes wordClsid = bytes({0x06, 0x09, 0x02, 0x00, 0, 0, 0, 0, 0xC0, 0, 0, 0, 0, 0, 0, 0x46});
  const Bytes excelClsid =
      bytes({0x20, 0x08, 0x02, 0x00, 0, 0, 0, 0, 0xC0, 0, 0, 0, 0, 0, 0, 0x46});
  EXPECT_EQ(sniffed(zipWithFirstEntry("word/document.xml")),
            "application/vnd.openxmlformats-officedocument.wordprocessingml.document");
  EXPECT_EQ(sniffed(zipWithFirstEntry("xl/workbook.xml")),
            "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet");
  EXPECT_EQ(sniffed(zipWithFirstEntry("other.txt")), "application/zip");
  EXPECT_EQ(sniffed(oleWithRootClsid(wordClsid)), "application/msword");
  EXPECT_EQ(sniffed(oleWithRootClsid(excelClsid)), "application/vnd.ms-excel");
  EXPECT_EQ(sniffed(oleWithRootClsid(Bytes(16, 0))), "application/x-ole-storage");
}

// The loop discards its results, so it can fail only by a crash or a report from a memory checker.
// It guards the reads that follow offsets and lengths found in the data, where a cut may leave a
// pointer leading past the end.
TEST(MimeSniffer, EveryTruncationOfStructuredSamplesIsSafe) {
  const Bytes wordClsid = bytes({0x06, 0x09, 0x02, 0x00, 0, 0, 0, 0, 0xC0, 0, 0, 0, 0, 0, 0, 0x46});
  // A minimal portable executable: the value at 0x3C leads to the "PE" mark at 0x80. The flags lie
  // 22 bytes further, 4 for the mark and 18 into the file header, and hold 0x2000 low byte first,
  // which marks a DLL.
  Bytes pe(0x100, 0);
  pe[0] = 'M', pe[1] = 'Z', pe[0x3C] = 0x80, pe[0x80] = 'P', pe[0x81] = 'E';
  pe[0x80 + 22] = 0x00, pe[0x80 + 23] = 0x20;
  // The heic sample claims a box of 4294967295 bytes but has 20, so the stated length can't be
  // used as a bound. The WebM sample must stay last, because the final check takes it with back().
  const std::vector<Bytes> samples = {
      zipWithFirstEntry("ppt/presentation.xml"),
      oleWithRootClsid(wordClsid),
      pe,
      concat(bytes({0xFF, 0xFF, 0xFF, 0xFF}), text("ftypheic\0\0\0\0mif1"sv)),
      kCr2,
      kJp2,
      concat(bytes({0x1A, 0x45, 0xDF, 0xA3}), text("....webm"))};
  // The upper bound is inclusive, so each sample is also tried whole, and length 0 covers empty
  // input.
  for (const Bytes& sample : samples) {
    for (size_t length = 0; length <= sample.size(); ++length) {
      (void)sniffMimeType(testing::cut(sample, length));
    }
  }
  // The exe and dll entries share this MIME type, so the check holds whichever of the two matches.
  EXPECT_EQ(sniffed(pe), "application/vnd.microsoft.portable-executable");
  // The mkv entry comes first in the table but must not claim this sample, which has "webm" at
  // offset 8.
  EXPECT_EQ(sniffed(samples.back()), "video/webm");
}

}  // namespace
}  // namespace tagsmith
