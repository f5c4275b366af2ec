/*
 * Pins the size, order and spellings of the ID3v1 genre list, where a position is the genre's
 * number, and the lookup from name to position.
 */
#include "engine/model/genres.hpp"

#include <gtest/gtest.h>

namespace tagsmith {
namespace {

TEST(Id3v1Genres, HasTheFullListWithExactSpellings) {
  auto genres = id3v1Genres();
  ASSERT_EQ(genres.size(), 192u);
  EXPECT_EQ(genres[0], "Blues");
  EXPECT_EQ(genres[1], "Classic rock");
  EXPECT_EQ(genres[17], "Rock");
  // The bytes E2 80 99 are the curly quote U+2019, so the lookup with straight ASCII quotes below
  // finds nothing.
  EXPECT_EQ(genres[78], "Rock \xE2\x80\x99n\xE2\x80\x99 Roll");
  EXPECT_EQ(genres[125], "Dance Hall");
  EXPECT_EQ(genres[147], "Synthpop");
  EXPECT_EQ(genres[191], "Psybient");
}

TEST(Id3v1GenreIndex, MatchesNamesIgnoringAsciiCase) {
  EXPECT_EQ(id3v1GenreIndex("Rock"), 17u);
  EXPECT_EQ(id3v1GenreIndex("classic ROCK"), 1u);
  EXPECT_EQ(id3v1GenreIndex("psybient"), 191u);
  EXPECT_EQ(id3v1GenreIndex("Rock 'n' Roll"), std::nullopt);
  EXPECT_EQ(id3v1GenreIndex(""), std::nullopt);
}

}  // namespace
}  // namespace tagsmith
