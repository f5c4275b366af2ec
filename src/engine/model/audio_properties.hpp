#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace tagsmith {

// What reading found of the audio stream itself. A stream that fails to give it fails the read.
struct AudioProperties {
  double durationSeconds = 0;  // fractional; 0 where the stream does not say
  uint32_t bitrateKbps = 0;    // the average over the audio, rounded
  uint32_t sampleRate = 0;
  uint8_t channels = 0;
  uint8_t bitsPerSample = 0;     // 0 where the format does not state it
  std::string_view codec;        // empty where unknown; static text
  std::optional<bool> lossless;  // unset where unknown
};

// The codec names the formats give.
namespace codec {
inline constexpr std::string_view kMp1 = "MP1";
inline constexpr std::string_view kMp2 = "MP2";
inline constexpr std::string_view kMp3 = "MP3";
inline constexpr std::string_view kAac = "AAC";
inline constexpr std::string_view kAlac = "ALAC";
inline constexpr std::string_view kFlac = "FLAC";
inline constexpr std::string_view kOpus = "Opus";
inline constexpr std::string_view kVorbis = "Vorbis";
inline constexpr std::string_view kSpeex = "Speex";
inline constexpr std::string_view kAc3 = "AC-3";
inline constexpr std::string_view kEac3 = "E-AC-3";
inline constexpr std::string_view kPcm = "PCM";
inline constexpr std::string_view kFloat = "IEEE float";
inline constexpr std::string_view kALaw = "A-law";
inline constexpr std::string_view kMuLaw = "mu-law";
inline constexpr std::string_view kAdpcm = "ADPCM";
inline constexpr std::string_view kMonkeys = "Monkey's Audio";
inline constexpr std::string_view kMusepack = "Musepack";
inline constexpr std::string_view kWavPack = "WavPack";
}  // namespace codec

// The seconds that a count of samples (per channel) lasts; 0 without a rate.
constexpr double secondsOf(uint64_t samples, uint64_t sampleRate) {
  return sampleRate == 0 ? 0 : double(samples) / double(sampleRate);
}

// The average kilobits per second of bytes that last seconds, rounded to the nearest; 0 without
// a duration, and at most what the field holds.
constexpr uint32_t kbpsOf(uint64_t bytes, double seconds) {
  if (!(seconds > 0)) return 0;
  double kbps = double(bytes) * 8 / seconds / 1000 + 0.5;
  return kbps >= double(UINT32_MAX) ? UINT32_MAX : uint32_t(kbps);
}

}  // namespace tagsmith
