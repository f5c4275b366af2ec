#include "engine/mp4/atom.hpp"

#include <algorithm>
#include <optional>

#include "engine/base/byte_reader.hpp"
#include "engine/base/endian.hpp"
#include "engine/mp4/messages.hpp"

namespace tagsmith::mp4 {
namespace {

bool printableName(std::span<const uint8_t, 4> name) {
  return std::all_of(name.begin(), name.end(),
                     [](uint8_t byte) { return (byte >= 0x20 && byte <= 0x7E) || byte == 0xA9; });
}

bool allZero(std::span<const uint8_t> bytes) {
  return std::all_of(bytes.begin(), bytes.end(), [](uint8_t byte) { return byte == 0; });
}

// The atom whose header starts at position, with `rest` holding what remains before limit (or, when
// !restComplete, its first 16 bytes). None when the rest is a closing run of zero bytes. Only the
// last top-level atom may give 0 as its size (running to the end of the file): inside a container
// it would swallow whatever a save appends after it.
EngineResult<std::optional<Atom>> parseHeader(std::span<const uint8_t> rest, bool restComplete,
                                              uint64_t position, uint64_t limit, Names names,
                                              bool topLevel) {
  // The callers keep position below limit, so this cannot wrap.
  uint64_t available = limit - position;
  auto restIsZero = [&] { return restComplete && allZero(rest); };
  // Too short for a header, so the bytes are acceptable only as closing zeros.
  if (available < kHeaderSize) {
    if (restIsZero()) return std::optional<Atom>();
    return fail(EngineError::fileDecoding(AudioFileType::Mp4, message::kIncompleteContainer));
  }
  ByteReader reader(rest.first(std::min<size_t>(rest.size(), kLongHeaderSize)));
  uint32_t size32 = reader.u32be();
  Atom atom;
  auto name = reader.bytes(4);
  std::copy(name.begin(), name.end(), atom.name.begin());
  atom.offset = position;
  // This must precede the name check, because four zero bytes are not a printable name and the
  // padding would be rejected as a bad atom.
  if (size32 == 0 && restIsZero()) return std::optional<Atom>();
  if (names == Names::Checked && !printableName(atom.name)) {
    return fail(EngineError::badAtom(message::kInvalidAtomName));
  }
  // A 32-bit size of 1 announces that the real size follows the name as 64 bits, making the header
  // 16 bytes long.
  if (size32 == 1) {
    if (available < kLongHeaderSize) {
      return fail(EngineError::fileDecoding(AudioFileType::Mp4, message::kIncompleteContainer));
    }
    atom.headerSize = kLongHeaderSize;
    atom.size = reader.u64be();
    if (atom.size < kLongHeaderSize) {
      return fail(EngineError::badAtom(message::kShortAtomLength));
    }
  } else if (size32 == 0 && topLevel) {
    atom.size = available;
  } else if (size32 < kHeaderSize) {
    return fail(EngineError::badAtom(message::kShortAtomLength));
  } else {
    atom.size = size32;
  }
  // Comparing with the remaining length, rather than adding position and size, keeps a huge 64-bit
  // size from overflowing. After this check end() cannot pass limit.
  if (atom.size > available) {
    return fail(EngineError::fileDecoding(AudioFileType::Mp4, message::kIncompleteContainer));
  }
  return std::optional<Atom>(atom);
}

}  // namespace

// The length test comes first because std::equal would read four characters from a shorter text.
// The cast matters for 0xA9, which is negative where char is signed.
bool Atom::is(std::string_view fourcc) const {
  return fourcc.size() == 4 && std::equal(name.begin(), name.end(), fourcc.begin(),
                                          [](uint8_t a, char b) { return a == uint8_t(b); });
}

// The result points into atoms, so it is valid only while this Children lives and its vector is
// unchanged.
const Atom* Children::find(std::string_view fourcc) const {
  auto it = std::find_if(atoms.begin(), atoms.end(),
                         [fourcc](const Atom& atom) { return atom.is(fourcc); });
  return it == atoms.end() ? nullptr : &*it;
}

EngineResult<Children> walkChildren(std::span<const uint8_t> bytes, uint64_t begin, uint64_t end,
                                    Names names) {
  if (begin > end || end > bytes.size()) {
    return fail(EngineError::fileDecoding(AudioFileType::Mp4, message::kIncompleteContainer));
  }
  Children children;
  uint64_t position = begin;
  while (position < end) {
    auto rest = bytes.subspan(size_t(position), size_t(end - position));
    TRY_ASSIGN(std::optional<Atom> atom, parseHeader(rest, true, position, end, names, false));
    // Position stays at the first closing zero, and that becomes childrenEnd.
    if (!atom) break;
    children.atoms.push_back(*atom);
    position = atom->end();  // every atom is at least 8 bytes long, so the walk always advances
  }
  children.childrenEnd = position;
  return children;
}

EngineResult<Children> childrenOf(std::span<const uint8_t> bytes, const Atom& atom, Names names) {
  return walkChildren(bytes, atom.contentOffset(), atom.end(), names);
}

// An empty path yields the children of start itself. A missing name is an empty result, whereas a
// malformed atom on the way is an error.
EngineResult<std::optional<Children>> childrenAt(std::span<const uint8_t> bytes, const Atom& start,
                                                 std::initializer_list<std::string_view> path) {
  TRY_ASSIGN(Children children, childrenOf(bytes, start));
  for (std::string_view name : path) {
    const Atom* next = children.find(name);
    if (next == nullptr) return std::optional<Children>();
    TRY_ASSIGN(children, childrenOf(bytes, *next));
  }
  return std::optional<Children>(std::move(children));
}

EngineResult<std::vector<Atom>> walkTopLevel(Stream& stream) {
  TRY_ASSIGN(uint64_t length, stream.length());
  std::vector<Atom> atoms;
  uint64_t position = 0;
  while (position < length) {
    TRY_ASSIGN(
        std::vector<uint8_t> head,
        stream.readVectorAt(position, std::min<uint64_t>(length - position, kLongHeaderSize)));
    // At the top level a size of 0 is the last atom running to the end of the file.
    bool complete = length - position < kHeaderSize;
    EngineResult<std::optional<Atom>> atom =
        parseHeader(head, complete, position, length, Names::Checked, true);
    // Bytes that do not form an atom end the walk: an ID3v1 or APE tag appended to the file, or
    // a few bytes of junk, which other readers ignore. They stay after the atoms, as they are.
    if (!atom || !*atom) break;
    atoms.push_back(**atom);
    position = (*atom)->end();
  }
  return atoms;
}

EngineResult<void> appendAtom(std::vector<uint8_t>& out, std::string_view fourcc,
                              std::span<const uint8_t> content) {
  // The stored size counts the header too: 100 bytes of content give 108. The limit is tested
  // before anything is appended, so a failure leaves out untouched.
  uint64_t size = kHeaderSize + content.size();
  if (size > kMaxShortSize) return fail(EngineError::tooMuchData());
  appendBe32(out, uint32_t(size));
  out.insert(out.end(), fourcc.begin(), fourcc.end());
  out.insert(out.end(), content.begin(), content.end());
  return {};
}

// Returns an index rather than a pointer, since appending content may reallocate the vector. The
// zero size is a placeholder until closeAtom runs.
size_t openAtom(std::vector<uint8_t>& out, std::string_view fourcc) {
  const size_t start = out.size();
  appendBe32(out, 0);
  out.insert(out.end(), fourcc.begin(), fourcc.end());
  return start;
}

// Everything from start to the current end of out counts as the atom, so call this before
// appending a sibling, and close nested atoms before their parent. With start 20 and 50 bytes in
// out, the stored size is 30.
EngineResult<void> closeAtom(std::vector<uint8_t>& out, size_t start) {
  const uint64_t size = out.size() - start;
  if (size > kMaxShortSize) return fail(EngineError::tooMuchData());
  storeBe32(std::span<uint8_t, 4>(out.data() + start, 4), uint32_t(size));
  return {};
}

// The payload excludes the header, so 0 produces a bare 8-byte atom.
void appendFreeAtom(std::vector<uint8_t>& out, uint64_t payload) {
  out.reserve(out.size() + size_t(kHeaderSize + payload));
  appendBe32(out, uint32_t(kHeaderSize + payload));
  out.insert(out.end(), {'f', 'r', 'e', 'e'});
  out.resize(out.size() + size_t(payload), 0);
}

// newSize includes the header, and atom.offset must be relative to bytes. Only the buffer changes;
// the Atom passed in keeps its old size.
EngineResult<void> storeSize(std::span<uint8_t> bytes, const Atom& atom, uint64_t newSize) {
  if (atom.offset + atom.headerSize > bytes.size()) return fail(EngineError::sizeMismatch());
  uint8_t* field = bytes.data() + atom.offset;
  if (atom.headerSize == kLongHeaderSize) {
    // The 32-bit field in front keeps its marker value 1; the real size sits after the name.
    storeBe64(std::span<uint8_t, 8>(field + kHeaderSize, 8), newSize);
    return {};
  }
  if (newSize > kMaxShortSize) return fail(EngineError::tooMuchData());
  storeBe32(std::span<uint8_t, 4>(field, 4), uint32_t(newSize));
  return {};
}

}  // namespace tagsmith::mp4
