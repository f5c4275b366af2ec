/*
 * Serialises one ID3v2 frame at the end of a byte vector. Both public overloads hand over to
 * appendFrameOf, one with an empty second part, the other without encryption. All checks come
 * before the first write to out, so a failed call leaves the tag built so far untouched.
 */
#include "engine/id3v2/frame_writer.hpp"

#include "engine/base/endian.hpp"
#include "engine/id3v2/messages.hpp"

namespace tagsmith::id3v2 {
namespace {

// The id is written as given, with neither its length nor its characters checked here.
EngineResult<void> appendFrameOf(std::vector<uint8_t>& out, std::string_view id,
                                 std::span<const uint8_t> head, std::span<const uint8_t> rest,
                                 const std::optional<Encryption>& encryption) {
  if (head.empty() && rest.empty()) return fail(message::emptyFrame(id));
  std::vector<uint8_t> extra;
  uint8_t formatFlags = 0;
  if (encryption) {
    if (!isMethodSymbol(encryption->method)) {
      return fail(message::invalidEncryptionMethod(encryption->method));
    }
    // The length is stored as a synchsafe number, which has room for 28 bits only.
    if (encryption->dataLength > kMaxSynchsafe) return fail(EngineError::tooMuchData());
    formatFlags = kV24Encrypted | kV24DataLength | (encryption->compressed ? kV24Compressed : 0);
    if (encryption->group) {
      formatFlags |= kV24Grouped;
      extra.push_back(*encryption->group);
    }
    // The order is fixed: group byte if there is one, then method, then data length.
    extra.push_back(encryption->method);
    appendSynchsafe32(extra, encryption->dataLength);
  }
  // The extra bytes count towards the frame size: a grouped, encrypted body of 100 bytes gives 1 +
  // 1 + 4 + 100 = 106.
  uint64_t size = uint64_t(extra.size()) + head.size() + rest.size();
  if (size > kMaxSynchsafe) return fail(EngineError::tooMuchData());
  out.insert(out.end(), id.begin(), id.end());
  appendSynchsafe32(out, uint32_t(size));
  out.push_back(0);
  out.push_back(formatFlags);
  out.insert(out.end(), extra.begin(), extra.end());
  out.insert(out.end(), head.begin(), head.end());
  out.insert(out.end(), rest.begin(), rest.end());
  return {};
}

}  // namespace

EngineResult<void> appendFrame(std::vector<uint8_t>& out, std::string_view id,
                               std::span<const uint8_t> body,
                               const std::optional<Encryption>& encryption) {
  return appendFrameOf(out, id, body, {}, encryption);
}

EngineResult<void> appendFrame(std::vector<uint8_t>& out, std::string_view id,
                               std::span<const uint8_t> head, std::span<const uint8_t> rest) {
  return appendFrameOf(out, id, head, rest, std::nullopt);
}

}  // namespace tagsmith::id3v2
