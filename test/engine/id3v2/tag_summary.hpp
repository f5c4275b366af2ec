#pragma once

#include <string>
#include <vector>

#include "engine/model/generic_tag.hpp"

namespace tagsmith::testing::id3v2 {

// One line per item: "Title=Song" for named items, "TCOM=Bach" for custom keys, a binary value
// as its byte count ("PRIV=<5 bytes>"); comments add their language and description
// ("Comment[eng:desc]=text").
inline std::vector<std::string> summary(const GenericTag& tag) {
  std::vector<std::string> lines;
  for (const TagItem& item : tag.items()) {
    std::string line = item.key.id ? std::string(itemIdName(*item.key.id)) : item.key.custom;
    if (item.key.is(ItemId::Comment)) {
      line.append("[").append(item.language).append(":").append(item.description).append("]");
    }
    line.append("=");
    if (item.kind == ValueKind::Binary) {
      line.append("<").append(std::to_string(item.binary.size())).append(" bytes>");
    } else {
      line.append(item.text);
    }
    lines.push_back(std::move(line));
  }
  return lines;
}

}  // namespace tagsmith::testing::id3v2
