/*
 * Pins the kind and the exact message of errors made through EngineError's factory functions. A
 * table pairs each error with the kind and text it should have, and one loop compares them, so a
 * new message needs only a new row. One error is checked outside the table, for having some text
 * at all.
 */
#include "engine/base/error.hpp"

#include <gtest/gtest.h>

#include <cerrno>

namespace tagsmith {
namespace {

// The error is built when the table is, so a row holds a finished value and the loop only queries
// it.
struct TextCase {
  EngineError error;
  ErrorKind kind;
  // Compared by content, not by address, since text() gives a string object. It also labels a kind
  // mismatch, which would otherwise not say which row failed.
  const char* want;
};

TEST(EngineError, EveryKindRendersItsText) {
  // Where an error takes an optional file type, both forms are listed: with Mpeg the message
  // starts with "Mpeg: ", with nullopt it stands alone. For invalid UTF-8 the index comes first
  // and the length second, so (7, 2) reads as 2 bytes from index 7, and a missing length gives the
  // "incomplete" wording. The Io kind also has two sources: an errno value, rendered as the
  // system's message with its number, and a plain text used as it is. The ENOENT row therefore
  // depends on the platform's wording.
  const TextCase cases[] = {
      {EngineError::unknownFormat(), ErrorKind::UnknownFormat,
       "No format could be determined from the provided file"},
      {EngineError::tooMuchData(), ErrorKind::TooMuchData,
       "Attempted to read/write an abnormally large amount of data"},
      {EngineError::sizeMismatch(), ErrorKind::SizeMismatch,
       "Encountered an invalid item size, either too big or too small to be valid"},
      {EngineError::fileDecoding(AudioFileType::Mpeg, "File contains no frames"),
       ErrorKind::FileDecoding, "Mpeg: File contains no frames"},
      {EngineError::fileDecoding(std::nullopt, "Found incomplete APE tag"), ErrorKind::FileDecoding,
       "Found incomplete APE tag"},
      {EngineError::fileEncoding(AudioFileType::Mp4,
                                 "Attempted to write an unsupported picture format"),
       ErrorKind::FileEncoding, "Mp4: Attempted to write an unsupported picture format"},
      {EngineError::fileEncoding(std::nullopt, "ID3v2 URL frames must be Latin-1"),
       ErrorKind::FileEncoding, "ID3v2 URL frames must be Latin-1"},
      {EngineError::notAPicture(), ErrorKind::NotAPicture, "Picture: Encountered invalid data"},
      {EngineError::unsupportedPicture(), ErrorKind::UnsupportedPicture,
       "Picture: attempted to write an unsupported picture"},
      {EngineError::unsupportedTag(), ErrorKind::UnsupportedTag,
       "Attempted to write a tag to a format that does not support it"},
      {EngineError::fakeTag(), ErrorKind::FakeTag, "Reading: Expected a tag, found invalid data"},
      {EngineError::textDecode("UTF-16 string has no BOM"), ErrorKind::TextDecode,
       "Text decoding: UTF-16 string has no BOM"},
      {EngineError::badTimestamp("Expected a separator"), ErrorKind::BadTimestamp,
       "Encountered an invalid timestamp: Expected a separator"},
      {EngineError::id3v2("Encountered a compressed ID3v2.2 tag"), ErrorKind::Id3v2,
       "ID3v2: Encountered a compressed ID3v2.2 tag"},
      {EngineError::badAtom("Data atom is too small"), ErrorKind::BadAtom,
       "MP4 Atom: Data atom is too small"},
      {EngineError::oggPage("Page is missing a magic signature"), ErrorKind::OggPage,
       "Page is missing a magic signature"},
      {EngineError::invalidUtf8(7, 2), ErrorKind::InvalidUtf8,
       "invalid utf-8 sequence of 2 bytes from index 7"},
      {EngineError::invalidUtf8(3, std::nullopt), ErrorKind::InvalidUtf8,
       "incomplete utf-8 byte sequence from index 3"},
      {EngineError::io(ENOENT), ErrorKind::Io, "No such file or directory (os error 2)"},
      {EngineError::ioText("failed to fill whole buffer"), ErrorKind::Io,
       "failed to fill whole buffer"},
      {EngineError::formatting(), ErrorKind::Formatting,
       "an error occurred when formatting an argument"},
      {EngineError::allocation("capacity overflow"), ErrorKind::Allocation, "capacity overflow"},
  };
  // Both checks are non-fatal, so one run reports every row that differs.
  for (const TextCase& c : cases) {
    EXPECT_EQ(c.error.kind(), c.kind) << c.want;
    EXPECT_EQ(c.error.text(), c.want);
  }
  // No wording is fixed for this error; it only must not be blank.
  EXPECT_FALSE(EngineError::atomMismatch().text().empty());
}

}  // namespace
}  // namespace tagsmith
