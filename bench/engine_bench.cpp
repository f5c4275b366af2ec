// Engine throughput on a 10 MB MP3: reading by path (detection and tags only), and saves that
// fit in place, grow the tag (moving the whole audio once) or go through memory.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "engine/engine.hpp"
#include "engine/file_type.hpp"
#include "engine/io/stream.hpp"
#include "operations/operations.hpp"

namespace {

using namespace tagsmith;

constexpr size_t kFrameLength = 417;  // 128 kbps MPEG-1 layer III at 44100 Hz
constexpr size_t kFrames = 24000;     // about 10 MB

std::vector<uint8_t> mp3Bytes() {
  std::vector<uint8_t> frame(kFrameLength, 0x55);
  frame[0] = 0xFF;
  frame[1] = 0xFB;
  frame[2] = 0x90;
  frame[3] = 0x00;
  std::vector<uint8_t> out;
  out.reserve(kFrames * kFrameLength);
  for (size_t i = 0; i < kFrames; ++i) out.insert(out.end(), frame.begin(), frame.end());
  return out;
}

std::string writeTemp(const std::vector<uint8_t>& bytes) {
  char name[] = "/tmp/tagsmith-bench-XXXXXX";
  int fd = mkstemp(name);
  if (fd >= 0) close(fd);
  std::ofstream(name, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  return name;
}

// A tagged 10 MB file on disk, made once.
const std::string& taggedFile() {
  static const std::string path = [] {
    std::string p = writeTemp(mp3Bytes());
    ApiAudioTags record;
    record.title = "Benchmark";
    record.artists = std::vector<std::string>{"A", "B"};
    record.track = ApiPosition{3, 12};
    (void)writeRecord(PathSource{p}, record);
    return p;
  }();
  return path;
}

void readByPath(benchmark::State& state) {
  const std::string& path = taggedFile();
  for (auto _ : state) {
    auto record = readRecord(PathSource{path});
    benchmark::DoNotOptimize(record);
  }
}
BENCHMARK(readByPath)->Unit(benchmark::kMicrosecond);

void readFromBytes(benchmark::State& state) {
  std::ifstream in(taggedFile(), std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
  for (auto _ : state) {
    auto record = readRecord(BytesSource{bytes});
    benchmark::DoNotOptimize(record);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}
BENCHMARK(readFromBytes)->Unit(benchmark::kMillisecond);

// Alternating titles of different lengths: every save rewrites the tag and shifts the audio.
void saveByPathShifting(benchmark::State& state) {
  std::string path = writeTemp(mp3Bytes());
  int round = 0;
  for (auto _ : state) {
    ApiAudioTags record;
    record.comment = std::string(size_t(round++ % 2 == 0 ? 4000 : 10), 'x');
    auto written = writeRecord(PathSource{path}, record);
    if (!written) state.SkipWithError(written.error().c_str());
  }
  std::remove(path.c_str());
}
BENCHMARK(saveByPathShifting)->Unit(benchmark::kMillisecond);

void saveToBytes(benchmark::State& state) {
  std::ifstream in(taggedFile(), std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
  ApiAudioTags record;
  record.title = "Other";
  for (auto _ : state) {
    auto written = writeRecord(BytesSource{bytes}, record);
    benchmark::DoNotOptimize(written);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}
BENCHMARK(saveToBytes)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
