#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "engine/model/generic_tag.hpp"
#include "operations/record.hpp"

namespace tagsmith {

// The stored picture-type code of a member (the ID3v2 attached-picture numbering, Other is 0),
// and the member a stored code reads as (unnamed codes read as Other).
uint8_t pictureCodeOf(ApiAudioImageType type);
ApiAudioImageType imageTypeOfCode(uint8_t code);

// "image/jpeg" and "image/jpg" (in any letter case) and the other four known image types become
// known types; any other text is kept verbatim as other text.
MimeType parseMimeType(std::string_view text);

ApiImage pictureToImage(Picture picture);
// For allImages: the type and MIME type as given; the bytes are not examined.
Picture imageToPicture(const ApiImage& image);
// For image: always a front cover, its MIME type sniffed from the bytes first.
Picture coverToPicture(const ApiImage& image);

// Fills the record's image and allImages from a tag's pictures (front covers first).
void readPictures(std::vector<Picture> pictures, ApiAudioTags& record);
// Applies the record's allImages (replacing every picture) or else its image (replacing the
// front covers) to a tag's pictures; with neither the pictures stay as they are. In a tag that
// stores no picture types no picture reads as a front cover, so there the first picture, the one
// players show as the cover, is the one image replaces: a cover written again takes the place of
// the last one instead of piling up in front of it.
void writePictures(const ApiAudioTags& record, std::vector<Picture>& pictures,
                   bool picturesHaveTypes = true);

}  // namespace tagsmith
