/*
 * Runs readRecord, writeRecord and clearPrimaryTag over one input held in memory and holds their
 * results against each other. The record read from the input and then a fixed full record go
 * through writeThenRead, which writes, reads the result back and hands both records to
 * checkReadsBack. The format detected in the written bytes decides which fields are compared, so a
 * field the tag has no place for is not held against the write. Each operation starts from the
 * original input, so no step sees what an earlier one wrote.
 */
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engine/file_type.hpp"
#include "engine/io/stream.hpp"
#include "engine/model/item_keys.hpp"
#include "fuzz_check.hpp"
#include "leading_tag_detection.hpp"
#include "operations/operations.hpp"

using namespace tagsmith;

namespace {

const std::vector<uint8_t> kPng = {
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48,
    0x44, 0x52, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00,
    0x00, 0x1f, 0x15, 0xc4, 0x89, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x44, 0x41, 0x54, 0x78,
    0x9c, 0x63, 0xf8, 0xcf, 0xc0, 0xf0, 0x1f, 0x00, 0x05, 0x00, 0x01, 0xff, 0x89, 0x99,
    0x3d, 0x1d, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82,
};

// The values are chosen so that no comparison in checkReadsBack is skipped on their account: the
// genre passes genreReadsAsWritten, the year is at least 1000 and no artist name holds a comma.
// Only image is set, not allImages, so the single cover branches are the ones taken.
ApiAudioTags fullRecord() {
  ApiAudioTags record;
  record.title = "Fuzzed title";
  record.artists = std::vector<std::string>{"Artist A", "Artist B"};
  record.album = "Fuzzed album";
  record.year = 2024;
  record.genre = "Jazz";
  record.track = ApiPosition{3, 12};
  record.albumArtists = std::vector<std::string>{"Album Artist"};
  record.comment = "Fuzzed comment";
  record.disc = ApiPosition{1, 2};
  record.image = ApiImage{kPng, ApiAudioImageType::CoverFront, std::nullopt, std::nullopt};
  return record;
}

// Detection runs on a private copy of the bytes. A failed detection and an unknown type both give
// nullopt.
std::optional<TagFormat> primaryFormatOf(std::span<const uint8_t> bytes) {
  MemoryStream stream(std::vector<uint8_t>(bytes.begin(), bytes.end()));
  auto type = detectFileType(stream);
  if (!type || !type->has_value()) return std::nullopt;
  return primaryTagFormat(**type);
}

// A genre text the ID3v2 genre rules would read differently ("(13)", "13", "RX").
bool genreReadsAsWritten(const std::string& genre) {
  if (genre == "RX" || genre == "CR" || genre.find('\0') != std::string::npos) return false;
  for (char c : genre) {
    // One such character anywhere leaves the whole text uncompared: "Jazz" is checked, "80s Pop"
    // is not.
    if (c == '(' || (c >= '0' && c <= '9') || c == '+') return false;
  }
  return true;
}

// Each half is compared only when it was written: 3 without a total requires 3 back and accepts
// any total. The presence check has to come first because the lines after it dereference back.
void checkPosition(const std::optional<ApiPosition>& written,
                   const std::optional<ApiPosition>& back, const char* what) {
  if (!written) return;
  fuzz::check(back.has_value(), what);
  if (written->no) fuzz::check(back->no == written->no, what);
  if (written->of) fuzz::check(back->of == written->of, what);
}

// An empty text counts as not written, so whatever comes back for it is accepted.
void checkText(const std::optional<std::string>& written, const std::optional<std::string>& back,
               const char* what) {
  if (written && !written->empty()) fuzz::check(back == written, what, back.value_or("<absent>"));
}

// What a write stored reads back: every present non-empty field, where the tag has a place for it.
void checkReadsBack(const ApiAudioTags& written, const ApiAudioTags& back, TagFormat format) {
  // True when the format has a storage key for the item; without one the field's comparison is
  // skipped.
  auto stored = [format](ItemId id) { return storageKeyOf(id, format).has_value(); };
  if (stored(ItemId::Title)) checkText(written.title, back.title, "the title reads back");
  if (stored(ItemId::Album)) checkText(written.album, back.album, "the album reads back");
  if (stored(ItemId::Comment)) checkText(written.comment, back.comment, "the comment reads back");
  if (stored(ItemId::Genre) && written.genre && genreReadsAsWritten(*written.genre)) {
    checkText(written.genre, back.genre, "the genre reads back");
  }
  // A year below 1000 is written without leading zeros and so is not read as a year.
  if (stored(ItemId::Year) && written.year && *written.year >= 1000) {
    fuzz::check(back.year == written.year, "the year reads back");
  }
  if (stored(ItemId::TrackNumber)) checkPosition(written.track, back.track, "the track reads back");
  if (stored(ItemId::DiscNumber)) checkPosition(written.disc, back.disc, "the disc reads back");
  // A list is stored as its names joined with ", " and read back split at every comma, so a name
  // that holds a comma comes back as several.
  auto listReadsAsWritten = [](const std::optional<std::vector<std::string>>& list) {
    // An absent or empty list is not compared either. {"Artist A", "Artist B"} is compared; a list
    // holding "Smith, John" is not, since it would come back as two names.
    return list && !list->empty() && std::none_of(list->begin(), list->end(), [](const auto& name) {
             return name.find(',') != std::string::npos;
           });
  };
  if (stored(ItemId::Artists) && listReadsAsWritten(written.artists)) {
    fuzz::check(back.artists == written.artists, "the artists read back");
  }
  if (stored(ItemId::AlbumArtist) && listReadsAsWritten(written.albumArtists)) {
    fuzz::check(back.albumArtists == written.albumArtists, "the album artists read back");
  }
  if (format == TagFormat::Mp4Ilst) {
    // MP4 keeps no picture type or description: every picture reads back as a front cover.
    auto dataOf = [](const std::vector<ApiImage>& images) {
      std::vector<std::vector<uint8_t>> out;
      for (const ApiImage& image : images) out.push_back(image.data);
      return out;
    };
    auto pictures = dataOf(back.allImages.value_or(std::vector<ApiImage>{}));
    // allImages takes precedence: when it is present, image is not looked at. The full list must
    // match in number, order and data.
    if (written.allImages) {
      fuzz::check(pictures == dataOf(*written.allImages), "the pictures read back");
    } else if (written.image) {
      fuzz::check(!pictures.empty() && pictures.front() == written.image->data,
                  "the cover reads back first");
    }
  } else if (format != TagFormat::Ape) {
    // Outside MP4 the pictures are compared as whole ApiImage values, while a lone cover is
    // compared by its data only. APE is left out of the picture checks.
    if (written.allImages) {
      fuzz::check(back.allImages.value_or(std::vector<ApiImage>{}) == *written.allImages,
                  "the pictures read back");
    } else if (written.image) {
      fuzz::check(back.image && back.image->data == written.image->data, "the cover reads back");
    }
  }
}

// A write may fail as long as it gives a reason, and then nothing more is checked. Once it
// succeeds, the result must read, be recognised and hold the record.
std::optional<ApiAudioTags> writeThenRead(std::span<const uint8_t> bytes,
                                          const ApiAudioTags& record) {
  auto written = writeRecord(BytesSource{bytes}, record);
  if (!written) {
    fuzz::check(!written.error().empty(), "a failed write says why");
    return std::nullopt;
  }
  fuzz::check(written->has_value(), "a write to bytes gives bytes");
  auto back = readRecord(BytesSource{**written});
  fuzz::check(back.ok(), "a written file reads back", back.ok() ? "" : back.error());
  // Taken from the written bytes, not from the input, because the comparison concerns the tag now
  // in the result.
  auto format = primaryFormatOf(**written);
  fuzz::check(format.has_value(), "a written file is still recognised");
  checkReadsBack(record, *back, *format);
  return std::move(*back);
}

}  // namespace

// The record operations on a byte source: read; write back what was read; write a full record;
// clear. Whatever a write stores must read back, and a cleared file reads as holding nothing.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::span<const uint8_t> bytes(data, size);
  if (fuzz::typeRestsOnLeadingTag(bytes)) return 0;
  auto record = readRecord(BytesSource{bytes});
  if (!record) {
    fuzz::check(!record.error().empty(), "a failed read says why");
    return 0;
  }
  (void)writeThenRead(bytes, *record);
  (void)writeThenRead(bytes, fullRecord());

  // Clears the original input, not the result of either write above. A clear that fails ends the
  // run without a check.
  auto cleared = clearPrimaryTag(BytesSource{bytes});
  if (!cleared) return 0;
  fuzz::check(cleared->has_value(), "a clear of bytes gives bytes");
  auto empty = readRecord(BytesSource{**cleared});
  fuzz::check(empty.ok(), "a cleared file reads back", empty.ok() ? "" : empty.error());
  ApiAudioTags nothing = *empty;
  fuzz::check(nothing.artists.value_or(std::vector<std::string>{}).empty() &&
                  nothing.albumArtists.value_or(std::vector<std::string>{}).empty(),
              "a cleared file has no artists");
  // A list may come back present but empty, which differs from the absent list of a default
  // record. Both are known to be empty here, so dropping them lets the comparison below cover the
  // remaining fields.
  nothing.artists.reset();
  nothing.albumArtists.reset();
  fuzz::check(nothing == ApiAudioTags{}, "a cleared file holds no items and no pictures");
  return 0;
}
