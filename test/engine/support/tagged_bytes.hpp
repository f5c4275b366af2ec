#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "engine/ape/ape_tag.hpp"
#include "engine/engine.hpp"
#include "engine/file_type.hpp"
#include "engine/stream.hpp"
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

// The bytes of an APE tag holding only a title.
inline Bytes apeTag(const std::string& title) {
  GenericTag tag(TagFormat::Ape);
  tag.setItemText(ItemId::Title, title);
  auto bytes = ape::encode(tag);
  EXPECT_TRUE(bytes);
  return bytes ? *bytes : Bytes();
}

}  // namespace tagsmith::testing
