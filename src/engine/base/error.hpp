#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "engine/base/result.hpp"
#include "engine/formats.hpp"

namespace tagsmith {

enum class ErrorKind : uint8_t {
  UnknownFormat,
  TooMuchData,
  SizeMismatch,
  FileDecoding,
  FileEncoding,
  NotAPicture,
  UnsupportedPicture,
  UnsupportedTag,
  FakeTag,
  TextDecode,
  BadTimestamp,
  Id3v2,
  BadAtom,
  AtomMismatch,
  OggPage,
  InvalidUtf8,
  Io,
  Formatting,
  Allocation,
};

// The engine's error value: a kind and its payload. The text is rendered on demand by text().
class EngineError {
 public:
  static EngineError unknownFormat() { return EngineError(ErrorKind::UnknownFormat); }
  static EngineError tooMuchData() { return EngineError(ErrorKind::TooMuchData); }
  static EngineError sizeMismatch() { return EngineError(ErrorKind::SizeMismatch); }
  static EngineError notAPicture() { return EngineError(ErrorKind::NotAPicture); }
  static EngineError unsupportedPicture() { return EngineError(ErrorKind::UnsupportedPicture); }
  static EngineError unsupportedTag() { return EngineError(ErrorKind::UnsupportedTag); }
  static EngineError fakeTag() { return EngineError(ErrorKind::FakeTag); }
  static EngineError atomMismatch() { return EngineError(ErrorKind::AtomMismatch); }
  static EngineError formatting() { return EngineError(ErrorKind::Formatting); }

  // "<Type>: <description>", or the description alone without a file type.
  static EngineError fileDecoding(std::optional<AudioFileType> type, std::string_view description);
  static EngineError fileEncoding(std::optional<AudioFileType> type, std::string_view description);
  // Kinds whose text is a fixed prefix followed by a message.
  static EngineError textDecode(std::string_view message);
  static EngineError badTimestamp(std::string_view message);
  static EngineError id3v2(std::string_view message);
  static EngineError badAtom(std::string_view message);
  static EngineError oggPage(std::string_view message);
  // "invalid utf-8 sequence of N bytes from index I" (errorLength set) or
  // "incomplete utf-8 byte sequence from index I" (errorLength absent).
  static EngineError invalidUtf8(size_t validUpTo, std::optional<size_t> errorLength);
  // An operating-system error: "<strerror text> (os error N)".
  static EngineError io(int osError);
  // An I/O error without an error number, such as "failed to fill whole buffer".
  static EngineError ioText(std::string_view description);
  static EngineError allocation(std::string_view description);

  ErrorKind kind() const { return kind_; }
  std::optional<AudioFileType> fileType() const { return fileType_; }
  int osError() const { return osError_; }
  // The message payload (description, inner message), without any prefix.
  const std::string& detail() const { return detail_; }

  std::string text() const;

 private:
  explicit EngineError(ErrorKind kind) : kind_(kind) {}
  EngineError(ErrorKind kind, std::string detail) : kind_(kind), detail_(std::move(detail)) {}

  ErrorKind kind_;
  std::optional<AudioFileType> fileType_;
  int osError_ = 0;
  size_t position_ = 0;
  std::optional<size_t> length_;
  std::string detail_;
};

// The descriptions the formats share for audio properties without a usable sample rate.
inline constexpr std::string_view kZeroSampleRate = "Sample rate is 0";
inline constexpr std::string_view kInvalidSampleRate = "Invalid sample rate";

template <class T>
using EngineResult = Result<T, EngineError>;

// The I/O error text shared by the engine and the operations: "<strerror> (os error N)".
std::string osErrorText(int osError);

}  // namespace tagsmith
