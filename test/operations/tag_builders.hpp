/*
 * Builds small tags, items and pictures for tests and reads a tag back as a plain list. The same
 * list type serves as input and result, so a test can compare the two directly, order included.
 */
#pragma once

#include <initializer_list>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "engine/model/generic_tag.hpp"

namespace tagsmith {

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of ItemId
// for failed comparisons to print names.
inline void PrintTo(ItemId id, std::ostream* os) {
  *os << itemIdName(id);
}

}  // namespace tagsmith

namespace tagsmith::testing {

using ItemList = std::vector<std::pair<ItemId, std::string>>;

inline GenericTag tagWith(TagFormat format, const ItemList& items) {
  GenericTag tag(format);
  // Items are pushed one by one, so a repeated id is passed on as a separate item.
  for (const auto& [id, text] : items) tag.push(TagItem::makeText(ItemKey::known(id), text));
  return tag;
}

inline GenericTag vorbisTag(const ItemList& items) {
  return tagWith(TagFormat::VorbisComments, items);
}

inline TagItem binaryItem(ItemId id) {
  TagItem item;
  item.key = ItemKey::known(id);
  item.kind = ValueKind::Binary;
  item.binary = {1, 2, 3};
  return item;
}

// The tag's items as identifier and text, in order; custom keys are left out.
inline ItemList itemsOf(const GenericTag& tag) {
  ItemList items;
  for (const TagItem& item : tag.items()) {
    if (item.key.id) items.emplace_back(*item.key.id, item.text);
  }
  return items;
}

inline Picture picture(uint8_t code, std::vector<uint8_t> data, MimeType mime = MimeType::none()) {
  Picture p;
  p.picType = code;
  p.mime = std::move(mime);
  p.data = std::move(data);
  return p;
}

}  // namespace tagsmith::testing
