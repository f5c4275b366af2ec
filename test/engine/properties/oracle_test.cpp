// The property map of real files made by other taggers, against what TagLib and mutagen read in
// them (test/fixtures/make-metadata-fixtures.sh wrote both).
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "engine/properties/property_map.hpp"
#include "engine/support/tagged_bytes.hpp"

namespace tagsmith {
namespace {

using testing::fixture;
using testing::readBytes;

// Turns \t and \n into a tab and a line feed. Before another character the backslash is dropped,
// so two backslashes give one; a lone backslash at the end of the cell stays.
std::string unescape(const std::string& cell) {
  std::string out;
  for (size_t i = 0; i < cell.size(); ++i) {
    if (cell[i] != '\\' || i + 1 == cell.size()) {
      out.push_back(cell[i]);
      continue;
    }
    char next = cell[++i];
    out.push_back(next == 't' ? '\t' : next == 'n' ? '\n' : next);
  }
  return out;
}

// File name, then tag format name, then the map.
using Expected = std::map<std::string, std::map<std::string, PropertyMap>>;

// A row is file, tag format, key, then the values. It is split at real tabs before the cells are
// unescaped, so an escaped tab inside a value does not split it.
Expected expectedFields() {
  std::ifstream in(std::string(TAGSMITH_FIXTURES_DIR) + "/metadata/expected-fields.tsv");
  Expected expected;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line.front() == '#') continue;
    std::vector<std::string> cells;
    std::stringstream row(line);
    std::string cell;
    while (std::getline(row, cell, '\t')) cells.push_back(unescape(cell));
    if (cells.size() < 3) continue;
    auto& values = expected[cells[0]][cells[1]][cells[2]];
    values.assign(cells.begin() + 3, cells.end());
  }
  return expected;
}

// Both maps are compared in this form, so a failure prints readable lines such as "ARTIST =
// [First] [Second]".
std::string describe(const PropertyMap& map) {
  std::string text;
  for (const auto& [key, values] : map) {
    text.append(key).append(" =");
    for (const std::string& value : values) text.append(" [").append(value).append("]");
    text.append("\n");
  }
  return text;
}

TEST(PropertyMapOracle, everyTagOfEveryFileReadsAsTagLibAndMutagenRead) {
  Expected expected = expectedFields();
  // If the table could not be opened the loop would have nothing to check and the test would pass;
  // this lower bound stops that.
  ASSERT_GE(expected.size(), 18u);
  for (const auto& [file, tags] : expected) {
    SCOPED_TRACE(file);
    auto read = readBytes(fixture("metadata/" + file));
    ASSERT_TRUE(read) << read.error().text();
    std::map<std::string, PropertyMap> found;
    for (const GenericTag& tag : read->tags) {
      PropertyMap map = propertiesOf(tag);
      if (!map.empty()) found[std::string(tagFormatName(tag.format()))] = std::move(map);
    }
    for (const auto& [format, map] : tags) {
      SCOPED_TRACE(format);
      // A format that was not found gets an empty map here, which then differs from the expected
      // lines.
      EXPECT_EQ(describe(found[format]), describe(map));
    }
    // The other direction: a tag that shows keys but has no rows in the table fails too.
    for (const auto& [format, map] : found) {
      EXPECT_TRUE(tags.contains(format)) << format << " shows\n" << describe(map);
    }
  }
}

}  // namespace
}  // namespace tagsmith
