/*
 * Builds an ilst atom from a tag, copying the stored bytes of atoms whose items are unchanged and
 * encoding the rest anew. IlstWriter goes through the items in order, and since one atom can cover
 * several of them, consumed_ marks those already dealt with. checkPictures has to run before that
 * loop because writeCover acts on its verdict. Everything is appended to content_, whose size
 * field is filled in last; the buffer is then moved out, so a writer object serves for one call.
 */
#include <algorithm>
#include <charconv>
#include <optional>
#include <string>

#include "engine/base/byte_reader.hpp"
#include "engine/base/endian.hpp"
#include "engine/model/item_keys.hpp"
#include "engine/model/text_encoding.hpp"
#include "engine/mp4/atom.hpp"
#include "engine/mp4/ilst.hpp"
#include "engine/mp4/item_atom.hpp"
#include "engine/mp4/messages.hpp"

namespace tagsmith::mp4 {
namespace {

// formatData is left out because items fresh from decodeItemAtom carry none, so comparing it would
// make every item look changed.
bool sameValue(const TagItem& a, const TagItem& b) {
  return a.key == b.key && a.kind == b.kind && a.text == b.text && a.binary == b.binary;
}

enum class Pair : uint8_t { None, Track, Disc };

// A number and its total share one atom, so both map to the same pair and are written together.
Pair pairOf(const TagItem& item) {
  if (item.key.is(ItemId::TrackNumber) || item.key.is(ItemId::TrackTotal)) return Pair::Track;
  if (item.key.is(ItemId::DiscNumber) || item.key.is(ItemId::DiscTotal)) return Pair::Disc;
  return Pair::None;
}

std::optional<uint16_t> pairNumber(const TagItem* item) {
  if (item == nullptr || !item->isText()) return std::nullopt;
  std::string_view text = item->text;
  // std::from_chars accepts no leading plus sign, so one is removed first: "+3" reads as 3.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  uint32_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text must be a number that fits 16 bits. "12" passes, while "", "3/12", "-1" and
  // "70000" give no value.
  if (text.empty() || error != std::errc() || end != text.data() + text.size() || value > 0xFFFF) {
    return std::nullopt;
  }
  return uint16_t(value);
}

EngineResult<void> appendData(std::vector<uint8_t>& out, uint32_t type,
                              std::span<const uint8_t> payload) {
  const size_t start = openAtom(out, "data");
  // The type code shares this word with the type set in the top byte, which readData requires to
  // be zero. The next word is the locale.
  appendBe32(out, type & kMaxTypeCode);
  appendBe32(out, 0);
  out.insert(out.end(), payload.begin(), payload.end());
  return closeAtom(out, start);
}

EngineResult<void> appendFreeformPart(std::vector<uint8_t>& out, std::string_view fourcc,
                                      std::string_view text) {
  // Four zero bytes of version and flags, which freeformPart skips when reading.
  std::vector<uint8_t> content(4, 0);
  content.insert(content.end(), text.begin(), text.end());
  return appendAtom(out, fourcc, content);
}

// An item atom named by a key: "----:mean:name" gives a freeform atom, any other key must be four
// Latin-1 characters ("©nam").
EngineResult<void> appendItemAtom(std::vector<uint8_t>& out, std::string_view key,
                                  const std::vector<uint8_t>& dataAtoms) {
  std::vector<uint8_t> content;
  std::string fourcc;
  if (key.substr(0, kFreeformPrefix.size()) == kFreeformPrefix) {
    std::string_view rest = key.substr(kFreeformPrefix.size());
    // The split is at the first colon, so a name may contain colons but a mean may not:
    // "----:a:b:c" gives the mean "a" and the name "b:c".
    size_t colon = rest.find(':');
    if (colon == std::string_view::npos) return fail(EngineError::badAtom(message::kNoAtomName));
    TRY(appendFreeformPart(content, "mean", rest.substr(0, colon)));
    TRY(appendFreeformPart(content, "name", rest.substr(colon + 1)));
    fourcc = "----";
  } else {
    auto latin1 = utf8ToLatin1(key);
    // The length is checked after conversion, because "©nam" takes five bytes in UTF-8 but four in
    // Latin-1.
    if (!latin1 || latin1->size() != 4) return fail(EngineError::badAtom(message::kNoAtomName));
    fourcc.assign(latin1->begin(), latin1->end());
  }
  content.insert(content.end(), dataAtoms.begin(), dataAtoms.end());
  return appendAtom(out, fourcc, content);
}

// A custom key is used as the atom key unchanged, while a known id goes through the storage key
// table and fails if the format has no name for it.
EngineResult<std::string> atomKey(const TagItem& item) {
  if (!item.key.id) return item.key.custom;
  std::optional<std::string_view> key = storageKeyOf(*item.key.id, TagFormat::Mp4Ilst);
  if (!key) return fail(EngineError::badAtom(message::kNoAtomName));
  return std::string(*key);
}

// All pictures go into one covr atom, one data atom each, in the tag's order. A MIME kind missing
// from kCoverTypes fails the whole encode.
EngineResult<void> appendCover(std::vector<uint8_t>& out, const std::vector<Picture>& pictures) {
  const size_t start = openAtom(out, kCoverKey);
  for (const Picture& picture : pictures) {
    auto type = std::find_if(kCoverTypes.begin(), kCoverTypes.end(),
                             [&](const CoverType& t) { return t.mime == picture.mime.kind; });
    if (type == kCoverTypes.end()) {
      return fail(
          EngineError::fileEncoding(AudioFileType::Mp4, message::kUnsupportedPictureFormat));
    }
    TRY(appendData(out, type->code, picture.data));
  }
  return closeAtom(out, start);
}

class IlstWriter {
 public:
  explicit IlstWriter(const GenericTag& tag)
      : tag_(tag), items_(tag.items()), consumed_(items_.size(), false) {}

  EngineResult<std::vector<uint8_t>> write() {
    TRY(checkPictures());
    const size_t start = openAtom(content_, "ilst");
    for (size_t i = 0; i < items_.size(); ++i) {
      if (consumed_[i]) continue;
      const TagItem& item = items_[i];
      // Markers must be tested first. keepRaw would find a marker equal to its decoded atom and
      // copy the old pictures even after the tag's pictures had changed.
      if (isCoverMarker(item)) {
        TRY(writeCover(item));
      } else if (pairOf(item) != Pair::None) {
        // Each pair item is first tried as an untouched atom, which lets a second "disk" atom pass
        // through; writePair takes over only when that fails.
        TRY_ASSIGN(bool kept, keepRaw(i));
        if (!kept) TRY(writePair(pairOf(item)));
      } else {
        TRY_ASSIGN(bool kept, keepRaw(i));
        if (!kept) TRY(writeFresh(i));
      }
    }
    // Pictures in a tag that has no cover marker get their covr atom here, after all other items.
    if (!coverWritten_ && !tag_.pictures().empty()) TRY(appendCover(content_, tag_.pictures()));
    TRY(closeAtom(content_, start));
    return std::move(content_);
  }

 private:
  // The covr atoms read keep their bytes while the tag still holds exactly their pictures.
  EngineResult<void> checkPictures() {
    const std::vector<Picture>& pictures = tag_.pictures();
    size_t read = 0;
    bool anyMarker = false;
    bool same = true;
    for (const TagItem& item : items_) {
      if (!isCoverMarker(item)) continue;
      anyMarker = true;
      TRY_ASSIGN(DecodedAtom decoded, decodeItemAtom(item.formatData));
      for (const CoverValue& value : decoded.pictures) {
        // Pictures are compared in order across all covr atoms. The counter runs on past the end
        // of the list, so a removed picture shows up as well: two read against one held ends with
        // read = 2 and a size of 1.
        same = same && read < pictures.size() && isReadAs(pictures[read], value);
        ++read;
      }
    }
    coversUnchanged_ = anyMarker && same && read == pictures.size();
    return {};
  }

  // The picture is stored as the value is; the atom has no place for its type.
  static bool isReadAs(const Picture& picture, const CoverValue& value) {
    return picture.mime == MimeType::known(value.mime) && !picture.description &&
           std::equal(picture.data.begin(), picture.data.end(), value.data.begin(),
                      value.data.end());
  }

  EngineResult<void> writeCover(const TagItem& marker) {
    // When nothing changed, each marker copies its own atom, so a file with two covr atoms keeps
    // both. Otherwise the first marker's place takes one new atom with all pictures, later markers
    // write nothing, and a tag without pictures gets no covr.
    if (coversUnchanged_) {
      content_.insert(content_.end(), marker.formatData.begin(), marker.formatData.end());
    } else if (!coverWritten_ && !tag_.pictures().empty()) {
      TRY(appendCover(content_, tag_.pictures()));
    }
    coverWritten_ = true;
    return {};
  }

  // Whether the items from i on are exactly what one atom read gave; its bytes are then copied.
  EngineResult<bool> keepRaw(size_t i) {
    const TagItem& item = items_[i];
    if (item.formatData.empty()) return false;
    // Decoding the stored bytes again shows how many items the atom gave and what they held, so an
    // edited, removed or reordered item is noticed.
    auto decoded = decodeItemAtom(item.formatData);
    if (!decoded || decoded->items.empty() || i + decoded->items.size() > items_.size()) {
      return false;
    }
    for (size_t k = 0; k < decoded->items.size(); ++k) {
      const TagItem& held = items_[i + k];
      // Comparing the bytes as well as the values keeps items of two different atoms from passing
      // as one.
      if (consumed_[i + k] || held.formatData != item.formatData ||
          !sameValue(held, decoded->items[k])) {
        return false;
      }
    }
    // Items are marked only after all of them match, so a false result leaves the state untouched
    // for the fallback.
    for (size_t k = 0; k < decoded->items.size(); ++k) consumed_[i + k] = true;
    content_.insert(content_.end(), item.formatData.begin(), item.formatData.end());
    return true;
  }

  // One atom for every item of the key, at the place of the first.
  EngineResult<void> writeFresh(size_t i) {
    TRY_ASSIGN(std::string key, atomKey(items_[i]));
    std::vector<uint8_t> values;
    for (size_t j = i; j < items_.size(); ++j) {
      if (consumed_[j] || isCoverMarker(items_[j]) || pairOf(items_[j]) != Pair::None) continue;
      if (j != i) {
        // Items are matched by atom key, and later ones are merged in even if they still carry
        // their old bytes. One whose key has no atom name is passed over here and left to the main
        // loop.
        auto other = atomKey(items_[j]);
        if (!other || *other != key) continue;
      }
      const TagItem& item = items_[j];
      if (item.kind == ValueKind::Binary) {
        // A binary value is written with the implicit type, since the item does not record the
        // type code it was read with.
        TRY(appendData(values, kImplicitType, item.binary));
      } else {
        TRY(appendData(values, kUtf8Type, asBytes(item.text)));
      }
      consumed_[j] = true;
    }
    return appendItemAtom(content_, key, values);
  }

  // One "trkn" or "disk" atom from the first number and first total item of the pair, once; the
  // items of other atoms of the pair that were kept as they are (a file may hold two "disk"
  // atoms) came through keepRaw, and any others are left out.
  EngineResult<void> writePair(Pair pair) {
    bool track = pair == Pair::Track;
    bool& written = track ? trackWritten_ : discWritten_;
    const TagItem* number = tag_.find(track ? ItemId::TrackNumber : ItemId::DiscNumber);
    const TagItem* total = tag_.find(track ? ItemId::TrackTotal : ItemId::DiscTotal);
    for (size_t j = 0; j < items_.size(); ++j) {
      // The first call takes only the items tied to the chosen number and total, leaving those of
      // other atoms for keepRaw. Once the pair is written, a further call means an item that could
      // not be kept, and all remaining items of the pair are dropped.
      if (pairOf(items_[j]) == pair && (written || fromAtomOf(items_[j], number, total))) {
        consumed_[j] = true;
      }
    }
    if (written) return {};
    written = true;

    const TagItem* source = number != nullptr ? number : total;
    bool sameSource =
        number == nullptr || total == nullptr || number->formatData == total->formatData;
    // This catches unchanged values that keepRaw refused because of their position, such as a
    // total listed before its number. held is built number first, the order in which decodePair
    // produces them.
    if (sameSource && !source->formatData.empty()) {
      auto decoded = decodeItemAtom(source->formatData);
      std::vector<const TagItem*> held;
      if (number != nullptr) held.push_back(number);
      if (total != nullptr) held.push_back(total);
      if (decoded && decoded->items.size() == held.size() &&
          std::equal(held.begin(), held.end(), decoded->items.begin(),
                     [](const TagItem* a, const TagItem& b) { return sameValue(*a, b); })) {
        content_.insert(content_.end(), source->formatData.begin(), source->formatData.end());
        return {};
      }
    }

    std::optional<uint16_t> numberValue = pairNumber(number);
    std::optional<uint16_t> totalValue = pairNumber(total);
    // If neither text is a usable number, the pair gets no atom.
    if (!numberValue && !totalValue) return {};
    std::vector<uint8_t> payload;
    // Track 3 of 12 becomes 00 00 00 03 00 0C 00 00. A missing half is stored as 0, which
    // decodePair reads as absent.
    appendBe16(payload, 0);
    appendBe16(payload, numberValue.value_or(0));
    appendBe16(payload, totalValue.value_or(0));
    appendBe16(payload, 0);
    std::vector<uint8_t> values;
    TRY(appendData(values, kImplicitType, payload));
    return appendItemAtom(content_, track ? "trkn" : "disk", values);
  }

  // The item is one of the two, or was read from the same atom as one of them.
  static bool fromAtomOf(const TagItem& item, const TagItem* number, const TagItem* total) {
    // New items have no stored bytes and are matched by address alone; without the empty check,
    // any two new items would seem to share an atom.
    auto sameAtom = [&](const TagItem* other) {
      return other != nullptr &&
             (&item == other || (!item.formatData.empty() && item.formatData == other->formatData));
    };
    return sameAtom(number) || sameAtom(total);
  }

  const GenericTag& tag_;
  // Must stay declared before consumed_, whose initializer calls items_.size(); members are
  // initialized in declaration order. The tag has to outlive the writer, as both references point
  // into it.
  const std::vector<TagItem>& items_;
  std::vector<bool> consumed_;
  // The ilst atom, its header first.
  std::vector<uint8_t> content_;
  bool coversUnchanged_ = false;
  bool coverWritten_ = false;
  bool trackWritten_ = false;
  bool discWritten_ = false;
};

}  // namespace

EngineResult<std::vector<uint8_t>> encodeItems(const GenericTag& tag) {
  return IlstWriter(tag).write();
}

}  // namespace tagsmith::mp4
