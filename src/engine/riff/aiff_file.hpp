#pragma once

#include "engine/model/tagged_file.hpp"

namespace tagsmith::riff {

// AIFF and AIFF-C files: the COMM chunk gives the properties, the NAME, AUTH, ANNO and COMT
// chunks the text tag and an "ID3 " (or "id3 ") chunk the ID3v2 tag.
extern const ContainerCodec kAiffFileCodec;

}  // namespace tagsmith::riff
