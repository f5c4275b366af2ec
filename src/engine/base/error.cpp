/*
 * Builds the engine's error values and renders them as text. The factories store a kind and its
 * raw payload, and text() adds prefixes, type names and numbers only when it is called. That keeps
 * detail() free of any prefix, so callers can reuse the bare message. System error numbers are
 * turned into words by the platform layer through osErrorText.
 */
#include "engine/base/error.hpp"

#include "engine/platform/platform.hpp"

namespace tagsmith {

std::string osErrorText(int osError) {
  // The text may lie in this local buffer, so it is copied into a std::string before the function
  // returns.
  char buffer[256];
  const char* text = platform::errorText(osError, buffer, sizeof buffer);
  return std::string(text) + " (os error " + std::to_string(osError) + ")";
}

EngineError EngineError::fileDecoding(std::optional<AudioFileType> type,
                                      std::string_view description) {
  EngineError error(ErrorKind::FileDecoding, std::string(description));
  // An absent type is kept as it is; text() then leaves out the "<Type>: " part.
  error.fileType_ = type;
  return error;
}

EngineError EngineError::fileEncoding(std::optional<AudioFileType> type,
                                      std::string_view description) {
  EngineError error(ErrorKind::FileEncoding, std::string(description));
  error.fileType_ = type;
  return error;
}

EngineError EngineError::textDecode(std::string_view message) {
  return EngineError(ErrorKind::TextDecode, std::string(message));
}
EngineError EngineError::badTimestamp(std::string_view message) {
  return EngineError(ErrorKind::BadTimestamp, std::string(message));
}
EngineError EngineError::id3v2(std::string_view message) {
  return EngineError(ErrorKind::Id3v2, std::string(message));
}
EngineError EngineError::badAtom(std::string_view message) {
  return EngineError(ErrorKind::BadAtom, std::string(message));
}
EngineError EngineError::oggPage(std::string_view message) {
  return EngineError(ErrorKind::OggPage, std::string(message));
}
EngineError EngineError::allocation(std::string_view description) {
  return EngineError(ErrorKind::Allocation, std::string(description));
}
EngineError EngineError::ioText(std::string_view description) {
  // This shares the Io kind with io(). osError_ stays 0 here, and that is how text() knows to
  // return the description.
  return EngineError(ErrorKind::Io, std::string(description));
}

EngineError EngineError::invalidUtf8(size_t validUpTo, std::optional<size_t> errorLength) {
  EngineError error(ErrorKind::InvalidUtf8);
  error.position_ = validUpTo;
  // The presence of the length selects the wording: position 5 with length 1 gives "invalid utf-8
  // sequence of 1 bytes from index 5", and without a length "incomplete utf-8 byte sequence from
  // index 5".
  error.length_ = errorLength;
  return error;
}

EngineError EngineError::io(int osError) {
  EngineError error(ErrorKind::Io);
  // The number must not be 0, which text() takes to mean that there is no system error and a
  // description is to be used instead.
  error.osError_ = osError;
  return error;
}

std::string EngineError::text() const {
  // There is no default label, so a compiler can warn when a new kind is added without a text.
  switch (kind_) {
    case ErrorKind::UnknownFormat:
      return "No format could be determined from the provided file";
    case ErrorKind::TooMuchData:
      return "Attempted to read/write an abnormally large amount of data";
    case ErrorKind::SizeMismatch:
      return "Encountered an invalid item size, either too big or too small to be valid";
    case ErrorKind::FileDecoding:
    case ErrorKind::FileEncoding:
      if (fileType_) return std::string(fileTypeName(*fileType_)) + ": " + detail_;
      return detail_;
    case ErrorKind::NotAPicture:
      return "Picture: Encountered invalid data";
    case ErrorKind::UnsupportedPicture:
      return "Picture: attempted to write an unsupported picture";
    case ErrorKind::UnsupportedTag:
      return "Attempted to write a tag to a format that does not support it";
    case ErrorKind::FakeTag:
      return "Reading: Expected a tag, found invalid data";
    case ErrorKind::TextDecode:
      return "Text decoding: " + detail_;
    case ErrorKind::BadTimestamp:
      return "Encountered an invalid timestamp: " + detail_;
    case ErrorKind::Id3v2:
      return "ID3v2: " + detail_;
    case ErrorKind::BadAtom:
      return "MP4 Atom: " + detail_;
    case ErrorKind::AtomMismatch:
      return "Attempted to merge two MP4 atoms with different identifiers";
    case ErrorKind::OggPage:
      // The message stands alone here, without a prefix naming the format.
      return detail_;
    case ErrorKind::InvalidUtf8:
      if (length_) {
        return "invalid utf-8 sequence of " + std::to_string(*length_) + " bytes from index " +
               std::to_string(position_);
      }
      return "incomplete utf-8 byte sequence from index " + std::to_string(position_);
    case ErrorKind::Io:
      return osError_ != 0 ? osErrorText(osError_) : detail_;
    case ErrorKind::Formatting:
      return "an error occurred when formatting an argument";
    case ErrorKind::Allocation:
      return detail_;
  }
  // Reached only if kind_ holds a value outside the enumerators; it gives every path a return
  // value.
  return detail_;
}

}  // namespace tagsmith
