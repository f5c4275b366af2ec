#pragma once

#include <cstdint>
#include <vector>

#include "engine/model/tagged_file.hpp"
#include "engine/ogg/ogg_page.hpp"

namespace tagsmith::ogg {

// Ogg Vorbis, Opus and Speex: the Vorbis comments live in the stream's comment header packet.
extern const ContainerCodec kOggFileCodec;

// A page of another logical stream among the header pages, and how many of the header pages
// come before it.
struct OtherPage {
  PageHeader page;
  size_t headerPagesBefore = 0;
};

// The header packets of the first logical stream and the pages that carry them.
struct HeaderLayout {
  uint32_t serial = 0;
  uint32_t firstSequence = 0;
  std::vector<std::vector<uint8_t>> packets;
  // The pages of the stream holding the header packets, and pages of other streams among them.
  std::vector<PageHeader> pages;
  std::vector<OtherPage> otherPages;
  // What follows the last header packet on its page.
  std::vector<PacketPiece> trailing;
  uint64_t end = 0;  // of the last header page
  // The pages up to the end of the identification packet, when it fills them exactly (0 when it
  // shares its last page with the comment packet).
  size_t identificationPages = 0;
};

EngineResult<HeaderLayout> locateHeaders(PageReader& reader, AudioFileType type);
EngineResult<HeaderLayout> locateHeaders(Stream& stream, AudioFileType type);

}  // namespace tagsmith::ogg
