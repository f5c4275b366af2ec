#pragma once

#include "engine/model/tagged_file.hpp"

namespace tagsmith::riff {

// RIFF WAVE files: the "fmt " chunk gives the properties, a LIST chunk of type INFO the RIFF INFO
// tag and an "ID3 " (or "id3 ") chunk the ID3v2 tag.
extern const ContainerCodec kWavFileCodec;

}  // namespace tagsmith::riff
