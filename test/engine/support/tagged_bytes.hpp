#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <initializer_list>
#include <iterator>
#include <optional>
#include <string>
#include <utility>

#include "engine/ape/ape_tag.hpp"
#include "engine/engine.hpp"
#include "engine/file_type.hpp"
#include "engine/io/stream.hpp"
#include "engine/support/bytes.hpp"

// Reading whole files from bytes, the fixtures, and small tags, for the container tests.
namespace tagsmith::testing {

inline EngineResult<TaggedAudioFile> readBytes(const Bytes& bytes) {
  MemoryStream stream(bytes);
  TRY_ASSIGN(std::optional<AudioFileType> type, detectFileType(stream));
  return readTaggedFile(stream, type);
}

inline Bytes fixture(const std::string& name) {
  std::ifstream in(std::string(TAGSMITH_FIXTURES_DIR) + "/" + name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The bytes of an APE tag holding the texts and, when asked, a binary cover item.
inline Bytes apeTag(std::initializer_list<std::pair<ItemId, std::string>> texts,
                    bool withBinary = false) {
  GenericTag tag(TagFormat::Ape);
  for (const auto& [id, text] : texts) tag.addItemText(id, text);
  if (withBinary) {
    TagItem cover;
    cover.key = ItemKey::customKey("Cover Art (Front)");
    cover.kind = ValueKind::Binary;
    cover.binary = {'c', '.', 'j', 'p', 'g', 0, 0xFF, 0xD8, 0xFF, 0xE0};
    tag.push(cover);
  }
  auto bytes = ape::encode(tag);
  EXPECT_TRUE(bytes) << bytes.error().text();
  return bytes ? *bytes : Bytes();
}

// The bytes of an APE tag holding only a title.
inline Bytes apeTag(const std::string& title) {
  return apeTag({{ItemId::Title, title}});
}

}  // namespace tagsmith::testing
