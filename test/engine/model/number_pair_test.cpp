/*
 * Checks that a "number/total" text is split into trimmed parts and that two parts are joined back
 * into one text.
 */
#include "engine/model/number_pair.hpp"

#include <gtest/gtest.h>

namespace tagsmith {
namespace {

struct SplitCase {
  std::string_view text;
  std::string_view number;
  std::string_view otherNumber;
  std::string_view total;
};

TEST(NumberPair, ATextSplitsAtTheFirstSlashIntoTrimmedHalves) {
  // A left half that is not plain digits goes to otherNumber, as "A1" and "+3" do, leaving number
  // empty. Later slashes stay in the total, so "3/12/9" gives "12/9".
  const SplitCase cases[] = {
      {"3/12", "3", "", "12"},   {" 3 \t/\v12\r\n", "3", "", "12"},
      {"3", "3", "", ""},        {"/12", "", "", "12"},
      {"A1/12", "", "A1", "12"}, {"3/12/9", "3", "", "12/9"},
      {"+3", "", "+3", ""},      {"", "", "", ""},
      {" / ", "", "", ""},
  };
  for (const SplitCase& c : cases) {
    NumberPair pair = splitNumberPair(c.text);
    EXPECT_EQ(pair.number, c.number) << c.text;
    EXPECT_EQ(pair.otherNumber, c.otherNumber) << c.text;
    EXPECT_EQ(pair.total, c.total) << c.text;
  }
}

TEST(NumberPair, AJoinWritesZeroForAMissingNumberAndNothingForNeither) {
  EXPECT_EQ(joinNumberPair("3", "12"), "3/12");
  EXPECT_EQ(joinNumberPair("3", ""), "3");
  // The zero keeps the total on the right of the slash.
  EXPECT_EQ(joinNumberPair("", "12"), "0/12");
  EXPECT_EQ(joinNumberPair("", ""), std::nullopt);
}

}  // namespace
}  // namespace tagsmith
