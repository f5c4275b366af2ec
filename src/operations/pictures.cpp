/*
 * Converts pictures between a tag's stored form and the record's images, in both directions. On
 * reading, readPictures puts front covers first and moves each picture into an image; on writing,
 * writePictures turns either allImages or the single image back into stored pictures. The two
 * fields are treated differently on the way back: allImages keeps the types it was given, while
 * image becomes a front cover whose MIME type is taken from its bytes where they are recognised.
 */
#include "operations/pictures.hpp"

#include <algorithm>
#include <array>

#include "engine/io/byte_blocks.hpp"
#include "operations/mime_sniffer.hpp"

namespace tagsmith {
namespace {

// Indexed by ApiAudioImageType: Icon is code 1 ... PublisherLogo code 20, Other code 0.
constexpr auto kPictureCodes = std::to_array<uint8_t>(
    {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 0});
static_assert(kPictureCodes.size() == kAudioImageTypeCount);
static_assert(kPictureCodes[static_cast<size_t>(ApiAudioImageType::CoverFront)] == kFrontCoverCode);
static_assert(kPictureCodes[static_cast<size_t>(ApiAudioImageType::Other)] == 0);

bool isFrontCover(const Picture& picture) {
  return picture.picType == kFrontCoverCode;
}

// The partition is stable, so the tag's first cover stays first and the other pictures keep their
// order.
void sortFrontCoversFirst(std::vector<Picture>& pictures) {
  std::stable_partition(pictures.begin(), pictures.end(), isFrontCover);
}

}  // namespace

uint8_t pictureCodeOf(ApiAudioImageType type) {
  return kPictureCodes[static_cast<size_t>(type)];
}

// Undoes the table for codes 1 to 20: code 3 gives the member with value 2, whose table entry is 3
// again. Code 0 and codes above 20 give Other, so a stored 25 is written back as 0.
ApiAudioImageType imageTypeOfCode(uint8_t code) {
  if (code >= 1 && code <= 20) return static_cast<ApiAudioImageType>(code - 1);
  return ApiAudioImageType::Other;
}

MimeType parseMimeType(std::string_view text) {
  // The known names are ASCII, and the only other letter whose lower case is ASCII is the Kelvin
  // sign ("k", in no known name), so folding ASCII case matches exactly what full Unicode
  // lower-casing would; any other text is kept as it was given.
  return MimeType::fromText(text);
}

ApiImage pictureToImage(Picture picture) {
  ApiImage image;
  image.data = std::move(picture.data);
  image.picType = imageTypeOfCode(picture.picType);
  if (picture.mime.present()) image.mimeType = std::string(picture.mime.text());
  image.description = std::move(picture.description);
  return image;
}

Picture imageToPicture(const ApiImage& image) {
  Picture picture;
  picture.picType = pictureCodeOf(image.picType);
  if (image.mimeType) picture.mime = parseMimeType(*image.mimeType);
  picture.description = image.description;
  picture.data = image.data;
  return picture;
}

Picture coverToPicture(const ApiImage& image) {
  Picture picture;
  picture.picType = kFrontCoverCode;
  if (auto sniffed = sniffMimeType(image.data)) {
    picture.mime = parseMimeType(*sniffed);
  } else if (image.mimeType) {
    picture.mime = parseMimeType(*image.mimeType);
  } else {
    // Neither the bytes nor the caller name a type, so JPEG is assumed.
    picture.mime = MimeType::known(MimeKind::Jpeg);
  }
  picture.description = image.description;
  picture.data = image.data;
  return picture;
}

void readPictures(std::vector<Picture> pictures, ApiAudioTags& record) {
  record.image.reset();
  record.allImages.reset();
  if (pictures.empty()) return;
  sortFrontCoversFirst(pictures);
  // Taken before the loop moves the pictures out; after the sort the front element alone tells
  // whether there is a cover.
  const bool frontCover = isFrontCover(pictures.front());
  std::vector<ApiImage> images;
  images.reserve(pictures.size());
  for (Picture& picture : pictures) images.push_back(pictureToImage(std::move(picture)));
  if (frontCover) {
    const ApiImage& first = images.front();
    // The record gets a second copy of the bytes here, because images itself moves into allImages
    // below.
    record.image =
        ApiImage{byte_blocks::copyOf(first.data), first.picType, first.mimeType, first.description};
  }
  record.allImages = std::move(images);
}

void writePictures(const ApiAudioTags& record, std::vector<Picture>& pictures,
                   bool picturesHaveTypes) {
  // allImages wins when image is set too, and a present but empty list removes every picture.
  if (record.allImages) {
    std::vector<Picture> replacement;
    replacement.reserve(record.allImages->size());
    for (const ApiImage& image : *record.allImages) replacement.push_back(imageToPicture(image));
    sortFrontCoversFirst(replacement);
    pictures = std::move(replacement);
    return;
  }
  if (record.image && !picturesHaveTypes) {
    Picture cover = coverToPicture(*record.image);
    if (pictures.empty()) {
      pictures.push_back(std::move(cover));
    } else {
      pictures.front() = std::move(cover);
    }
    return;
  }
  if (record.image) {
    std::vector<Picture> kept;
    kept.reserve(pictures.size() + 1);
    // The new cover leads and the rest keep their order: back, front, artist becomes new cover,
    // back, artist.
    kept.push_back(coverToPicture(*record.image));
    for (Picture& picture : pictures) {
      if (!isFrontCover(picture)) kept.push_back(std::move(picture));
    }
    pictures = std::move(kept);
  }
}

}  // namespace tagsmith
