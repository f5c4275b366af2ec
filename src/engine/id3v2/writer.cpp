/*
 * Encodes a GenericTag as ID3v2.4 bytes in two passes: items are gathered into planned frames,
 * then the frames are written out. encode hands each item to one TagWriter, which picks a frame
 * kind from the item's key, value kind and stored format data, and lets items that share a text,
 * user text or comment frame add their values to it. The planned frames hold views of the items'
 * text, so the tag must stay unchanged until frames has run. Frames come out in the order their
 * first item arrived, with the pictures last.
 */
#include <algorithm>
#include <array>
#include <map>
#include <string>
#include <variant>

#include "engine/base/endian.hpp"
#include "engine/id3v2/comment_frame.hpp"
#include "engine/id3v2/frame_ids.hpp"
#include "engine/id3v2/frame_text.hpp"
#include "engine/id3v2/frame_writer.hpp"
#include "engine/id3v2/id3v2.hpp"
#include "engine/id3v2/item_storage.hpp"
#include "engine/id3v2/messages.hpp"
#include "engine/id3v2/number_pairs.hpp"
#include "engine/model/item_keys.hpp"
#include "engine/model/number_pair.hpp"
#include "engine/model/text_encoding.hpp"

namespace tagsmith::id3v2 {
namespace {

// The encoding byte that opens the text, comment and picture bodies built here; text is copied
// behind it unconverted, which is why it has to pass checkText first.
constexpr uint8_t kUtf8 = uint8_t(TextEncoding::Utf8);

struct TextFrame {
  std::string id;
  std::vector<std::string_view> values;
};
struct UserTextFrame {
  std::string description;
  std::vector<std::string_view> values;
};
struct CommentFrame {
  std::string language;
  std::string description;
  std::vector<std::string_view> values;
  // The body the frame was read with, if it was kept.
  std::optional<std::span<const uint8_t>> read;
};
// Holds no text of its own: the halves are looked up in pairs_ when the frame is written, since
// later items can still fill them.
struct PairFrame {
  const NumberPairFrame* frame;
};
struct RawFrame {
  std::string id;
  std::vector<uint8_t> body;
  std::optional<Encryption> encryption;
};
using PlannedFrame = std::variant<TextFrame, UserTextFrame, CommentFrame, PairFrame, RawFrame>;

// What the items say about one number pair frame; the first item of each kind counts.
struct PairValues {
  std::optional<std::string_view> number;
  // Text given under the frame's own id instead of a known item; it counts only when number is
  // unset.
  std::optional<std::string_view> otherNumber;
  std::optional<std::string_view> total;
  bool planned = false;
};

std::string describeValue(const TagItem& item) {
  if (item.kind != ValueKind::Binary) return item.text;
  std::string text = "<";
  text.append(std::to_string(item.binary.size())).append(" bytes of binary data>");
  return text;
}

EngineError invalidFrame(std::string_view id, const TagItem& item) {
  return message::invalidFrame(id, describeValue(item));
}

// TXXX is left out because its body has a description before the values.
bool isTextFrameId(std::string_view id) {
  return isFrameId(id) && id.starts_with('T') && id != "TXXX";
}
bool isUrlFrameId(std::string_view id) {
  return isFrameId(id) && id.starts_with('W') && id != "WXXX";
}

void appendText(std::vector<uint8_t>& out, std::string_view text) {
  out.insert(out.end(), text.begin(), text.end());
}

// Zero bytes stand between values, with none after the last: "a" and "b" become 61 00 62.
void appendValues(std::vector<uint8_t>& out, const std::vector<std::string_view>& values) {
  for (size_t i = 0; i < values.size(); ++i) {
    if (i > 0) out.push_back(0);
    appendText(out, values[i]);
  }
}

// The kind letter keeps frames of different types under different keys, which std::get in
// plannedFor relies on. No separator is needed between the two parts, as only comments pass a
// second one and their language is exactly three bytes: "eng" and "x" give "Cengx".
std::string indexKey(char kind, std::string_view first, std::string_view second = {}) {
  std::string key(1, kind);
  key.append(first).append(second);
  return key;
}

EngineResult<void> checkText(std::string_view text) {
  return validateUtf8(asBytes(text));
}

// Raw and pair frames bypass index_, so two binary items with the same id make two frames, while
// two text items with the same id make one frame with two values.
class TagWriter {
 public:
  EngineResult<void> addItem(const TagItem& item);
  // Appends the frames to out.
  EngineResult<void> frames(std::vector<uint8_t>& out, const std::vector<Picture>& pictures);

 private:
  EngineResult<void> addKnown(ItemId id, const TagItem& item);
  EngineResult<void> addCustom(const TagItem& item);
  EngineResult<void> addText(std::string_view id, const TagItem& item);
  EngineResult<void> addUserText(std::string_view description, const TagItem& item);
  EngineResult<void> addComment(const TagItem& item);
  void planPair(const NumberPairFrame& frame);
  // The slot comes from the element's address, so the frame must be a reference into
  // kNumberPairFrames itself, not a copy.
  PairValues& pairOf(const NumberPairFrame& frame) {
    return pairs_[size_t(&frame - kNumberPairFrames.data())];
  }

  // The planned frame a key fills, made on first use. The index keeps a tag of many frames from
  // being planned in quadratic time.
  template <class Frame, class Make>
  Frame& plannedFor(std::string key, Make make) {
    // A new key is given the position the next frame will take: with three frames planned it gets
    // 3, and the frame lands in planned_[3]. Positions stay valid because planned_ only grows at
    // its end, but the returned reference lasts only until another frame is planned.
    auto [it, added] = index_.try_emplace(std::move(key), planned_.size());
    if (added) planned_.emplace_back(make());
    return std::get<Frame>(planned_[it->second]);
  }

  std::vector<PlannedFrame> planned_;
  // "T" and a text frame id, "X" and a user text description, "C" and a comment's language and
  // description.
  std::map<std::string, size_t> index_;
  std::array<PairValues, kNumberPairFrames.size()> pairs_;
};

EngineResult<void> TagWriter::addItem(const TagItem& item) {
  if (item.key.id) return addKnown(*item.key.id, item);
  return addCustom(item);
}

EngineResult<void> TagWriter::addKnown(ItemId id, const TagItem& item) {
  std::optional<std::string_view> key = storageKeyOf(id, TagFormat::Id3v2);
  if (!key) return fail(message::unsupportedItemKey(itemIdName(id)));
  if (!item.isText()) return fail(invalidFrame(*key, item));
  TRY(checkText(item.text));
  if (id == ItemId::Comment) return addComment(item);
  // Number pairs are taken out before the text frames, since two items, number and total, share
  // one frame.
  if (const NumberPairFrame* frame = numberPairFrameOf(id)) {
    planPair(*frame);
    PairValues& values = pairOf(*frame);
    auto& slot = id == frame->number ? values.number : values.total;
    // An empty text gives nothing to write ("/12" would read back without a number).
    if (!slot && !item.text.empty()) slot = item.text;
    return {};
  }
  if (isTextFrameId(*key)) return addText(*key, item);
  // A storage key that is not a text frame id becomes the description of a TXXX frame.
  return addUserText(*key, item);
}

EngineResult<void> TagWriter::addCustom(const TagItem& item) {
  const std::string& key = item.key.custom;
  // How the item was stored decides before its key does: a key "TIT2" stored as user text goes to
  // a TXXX frame described "TIT2", not to a TIT2 frame.
  std::optional<StoredAs> stored = storedAs(item.formatData);
  if (stored && stored->storage == Storage::UserText) {
    if (!item.isText()) return fail(invalidFrame("TXXX", item));
    TRY(checkText(item.text));
    return addUserText(key, item);
  }
  if (stored) {
    if (!isFrameId(key) || item.kind != ValueKind::Binary) return fail(invalidFrame(key, item));
    planned_.push_back(RawFrame{key, item.binary, stored->encryption});
    return {};
  }

  if (item.kind == ValueKind::Binary) {
    // Without stored format data, bytes are refused for text, comment and picture ids, the frames
    // this writer builds from text items and pictures.
    if (!isFrameId(key) || key.starts_with('T') || key == "COMM" || key == "APIC") {
      return fail(invalidFrame(key, item));
    }
    planned_.push_back(RawFrame{key, item.binary, std::nullopt});
    return {};
  }
  TRY(checkText(item.text));
  if (const NumberPairFrame* frame = numberPairFrameWithId(key)) {
    planPair(*frame);
    PairValues& values = pairOf(*frame);
    if (!values.otherNumber && !item.text.empty()) values.otherNumber = item.text;
    return {};
  }
  if (isUrlFrameId(key)) {
    // URL frames carry no encoding byte and are Latin-1, so a URL with characters outside it
    // fails. Each URL item gets a frame of its own.
    std::optional<std::vector<uint8_t>> url = utf8ToLatin1(item.text);
    if (!url) return fail(EngineError::fileEncoding(std::nullopt, message::kUrlNotLatin1));
    if (url->empty()) return fail(message::emptyFrame(key));
    planned_.push_back(RawFrame{key, std::move(*url), std::nullopt});
    return {};
  }
  if (isTextFrameId(key)) return addText(key, item);
  // Frame ids that are left, such as COMM or WXXX, cannot be filled from a bare text, so they fail
  // instead of turning into a TXXX description.
  if (isFrameId(key)) return fail(invalidFrame(key, item));
  return addUserText(key, item);
}

EngineResult<void> TagWriter::addText(std::string_view id, const TagItem& item) {
  TextFrame& frame = plannedFor<TextFrame>(indexKey('T', id), [&] {
    return TextFrame{std::string(id), {}};
  });
  frame.values.push_back(item.text);
  return {};
}

EngineResult<void> TagWriter::addUserText(std::string_view description, const TagItem& item) {
  // The callers have checked the item's text but not the description, which can be a custom key.
  TRY(checkText(description));
  UserTextFrame& frame = plannedFor<UserTextFrame>(indexKey('X', description), [&] {
    return UserTextFrame{std::string(description), {}};
  });
  frame.values.push_back(item.text);
  return {};
}

EngineResult<void> TagWriter::addComment(const TagItem& item) {
  const std::string& language = item.language;
  bool validLanguage =
      language.size() == 3 &&
      std::all_of(language.begin(), language.end(), [](char c) { return uint8_t(c) < 0x80; });
  if (!validLanguage) return fail(message::invalidLanguage(language));
  TRY(checkText(item.description));
  CommentFrame& frame = plannedFor<CommentFrame>(indexKey('C', language, item.description), [&] {
    return CommentFrame{language, item.description, {}, {}};
  });
  frame.values.push_back(item.text);
  // The first item with a stored body supplies it; frames later compares it with all the values
  // gathered.
  if (!frame.read) frame.read = storedCommentBody(item.formatData);
  return {};
}

// Whether a body read from a file says what the planned frame says, so that it can be written
// back as it was.
bool saysTheSame(std::span<const uint8_t> body, const CommentFrame& frame) {
  // A body that does not decode counts as different, as does one whose values differ in number or
  // order, so adding a second value to a comment has its frame built anew.
  auto fields = decodeComment(body);
  return fields && fields->language == frame.language && fields->description == frame.description &&
         std::equal(fields->values.begin(), fields->values.end(), frame.values.begin(),
                    frame.values.end());
}

void TagWriter::planPair(const NumberPairFrame& frame) {
  PairValues& values = pairOf(frame);
  // The first item of a pair fixes its place among the frames, even if that item's text is empty.
  if (values.planned) return;
  values.planned = true;
  planned_.push_back(PairFrame{&frame});
}

EngineResult<void> TagWriter::frames(std::vector<uint8_t>& out,
                                     const std::vector<Picture>& pictures) {
  std::vector<uint8_t> body;
  for (const PlannedFrame& planned : planned_) {
    // One buffer serves all frames, so it has to be emptied before each.
    body.clear();
    if (const auto* text = std::get_if<TextFrame>(&planned)) {
      body.push_back(kUtf8);
      appendValues(body, text->values);
      TRY(appendFrame(out, text->id, body));
    } else if (const auto* user = std::get_if<UserTextFrame>(&planned)) {
      body.push_back(kUtf8);
      appendText(body, user->description);
      body.push_back(0);
      appendValues(body, user->values);
      TRY(appendFrame(out, "TXXX", body));
    } else if (const auto* comment = std::get_if<CommentFrame>(&planned)) {
      // Writing the body back as read keeps its bytes, including a text encoding other than UTF-8.
      if (comment->read && saysTheSame(*comment->read, *comment)) {
        TRY(appendFrame(out, "COMM", *comment->read));
        continue;
      }
      body.push_back(kUtf8);
      appendText(body, comment->language);
      appendText(body, comment->description);
      body.push_back(0);
      appendValues(body, comment->values);
      TRY(appendFrame(out, "COMM", body));
    } else if (const auto* pair = std::get_if<PairFrame>(&planned)) {
      const PairValues& values = pairOf(*pair->frame);
      // A number item replaces a number half that was not a number.
      std::optional<std::string> text =
          joinNumberPair(values.number.value_or(values.otherNumber.value_or(std::string_view())),
                         values.total.value_or(std::string_view()));
      // A planned pair whose halves join to nothing leaves no frame.
      if (!text) continue;
      body.push_back(kUtf8);
      appendText(body, *text);
      TRY(appendFrame(out, pair->frame->id, body));
    } else if (const auto* raw = std::get_if<RawFrame>(&planned)) {
      TRY(appendFrame(out, raw->id, raw->body, raw->encryption));
    }
  }
  for (const Picture& picture : pictures) {
    body.clear();
    std::optional<std::vector<uint8_t>> mime = utf8ToLatin1(picture.mime.text());
    if (!mime) return fail(EngineError::unsupportedPicture());
    const std::string description = picture.description.value_or("");
    TRY(checkText(description));
    // This byte governs the description only; the MIME type is Latin-1 whatever it says.
    body.push_back(kUtf8);
    body.insert(body.end(), mime->begin(), mime->end());
    body.push_back(0);
    body.push_back(picture.picType);
    appendText(body, description);
    body.push_back(0);
    // The image data is passed beside the body instead of being copied into it first.
    TRY(appendFrame(out, "APIC", body, picture.data));
  }
  return {};
}

}  // namespace

EngineResult<std::vector<uint8_t>> encode(const GenericTag& tag, const WriteSettings& settings) {
  TagWriter writer;
  for (const TagItem& item : tag.items()) TRY(writer.addItem(item));
  // The frames go straight behind the header, whose size is filled in once they are known.
  std::vector<uint8_t> out = {'I', 'D', '3', 4, 0, 0};
  appendSynchsafe32(out, 0);
  TRY(writer.frames(out, tag.pictures()));
  const uint64_t framesSize = out.size() - kHeaderSize;
  // A tag with nothing to write gives no bytes at all, not a bare header or padding.
  if (framesSize == 0) return std::vector<uint8_t>();

  // Every tag carries the same padding, whatever room the tag it replaces had: a tag that
  // changes size moves what follows it.
  const uint64_t padding = settings.preferredPadding;
  const uint64_t bodySize = framesSize + padding;
  // The limit is tested before the cast and the resize, so the size is never cut short and padding
  // that is too large is not allocated.
  if (bodySize > kMaxSynchsafe) return fail(EngineError::tooMuchData());
  // The size leaves out the header and counts the padding: 300 bytes of frames and 1024 of padding
  // make 1324, stored seven bits to a byte as 00 00 0A 2C.
  storeSynchsafe32(std::span<uint8_t, 4>(out.data() + 6, 4), uint32_t(bodySize));
  out.resize(out.size() + size_t(padding), 0);
  return out;
}

}  // namespace tagsmith::id3v2
