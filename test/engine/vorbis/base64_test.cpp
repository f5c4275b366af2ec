#include "engine/vorbis/base64.hpp"

#include <gtest/gtest.h>

namespace tagsmith::vorbis {
namespace {

TEST(Base64, EncodesAndDecodesEveryTailLength) {
  struct Case {
    std::string_view bytes;
    std::string_view text;
  };
  for (const Case& c : {Case{"", ""}, Case{"f", "Zg=="}, Case{"fo", "Zm8="}, Case{"foo", "Zm9v"},
                        Case{std::string_view("\xFF\xFE\x00\x01", 4), "//4AAQ=="}}) {
    std::vector<uint8_t> bytes(c.bytes.begin(), c.bytes.end());
    EXPECT_EQ(base64Encode(bytes), c.text);
    EXPECT_EQ(base64Decode(c.text), bytes) << c.text;
  }
}

TEST(Base64, PaddingMayBeLeftOutButNotMisplaced) {
  EXPECT_EQ(base64Decode("Zm8"), (std::vector<uint8_t>{'f', 'o'}));
  for (std::string_view bad : {"Z", "Zm9v=", "Zg=a", "Zm=9v", "Zm 9", "Zm-_", "Zg==="}) {
    EXPECT_FALSE(base64Decode(bad)) << bad;
  }
}

}  // namespace
}  // namespace tagsmith::vorbis
