#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "engine/engine.hpp"
#include "engine/stream.hpp"
#include "operations/operations.hpp"

namespace tagsmith {

using MaybeBytes = std::optional<std::vector<uint8_t>>;

// The stream a source is parsed from: the file opened read-only, or a private copy of the bytes.
OpResult<std::unique_ptr<Stream>> openParseStream(const AudioSource& source);

// A parse stream and a separate save target: a second, read-write handle on the same path, or a
// second private copy of the bytes that the save may grow and shrink.
class SaveStreams {
 public:
  static OpResult<SaveStreams> open(const AudioSource& source);

  Stream& parse() { return *parse_; }
  Stream& target() { return *target_; }
  // The saved bytes for a byte source; nothing for a path.
  MaybeBytes finish();

 private:
  std::unique_ptr<Stream> parse_;
  std::unique_ptr<Stream> target_;
  MemoryStream* output_ = nullptr;
};

// Detects the type and parses the whole stream, with the operations' fixed failure texts.
OpResult<TaggedAudioFile> parseAudioFile(Stream& stream);

}  // namespace tagsmith
