// The TagLib reference for bench/run.mjs: reads title, artist, album and the front cover of
// every file named in a list, with N threads, for at least half a second of passes, and prints
// the median rate in files per second.   taglib_read LIST THREADS
#include <taglib/attachedpictureframe.h>
#include <taglib/fileref.h>
#include <taglib/flacfile.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/tag.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

// Gives the byte size of the first picture in the file's own order, from an APIC frame or a FLAC
// picture block; other file types and files without pictures count as 0.
static size_t coverLength(TagLib::File* file) {
  if (auto* mpeg = dynamic_cast<TagLib::MPEG::File*>(file)) {
    if (mpeg->ID3v2Tag() == nullptr) return 0;
    const auto& frames = mpeg->ID3v2Tag()->frameListMap()["APIC"];
    if (frames.isEmpty()) return 0;
    return static_cast<TagLib::ID3v2::AttachedPictureFrame*>(frames.front())->picture().size();
  }
  if (auto* flac = dynamic_cast<TagLib::FLAC::File*>(file)) {
    const auto pictures = flac->pictureList();
    return pictures.isEmpty() ? 0 : pictures.front()->data().size();
  }
  return 0;
}

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  std::vector<std::string> paths;
  std::ifstream list(argv[1]);
  for (std::string line; std::getline(list, line);) paths.push_back(line);
  // atoi gives 0 for text that is not a number, so max turns that, 0 and negative counts into one
  // thread.
  const int threads = std::max(1, std::atoi(argv[2]));
  std::atomic<size_t> sink{0};
  auto pass = [&] {
    std::atomic<size_t> next{0};
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t) {
      pool.emplace_back([&] {
        // The atomic post-increment hands each index to one thread only, so a pass opens each path
        // once; a thread stops when its claim lies past the end.
        for (size_t i; (i = next++) < paths.size();) {
          TagLib::FileRef ref(paths[i].c_str(), true, TagLib::AudioProperties::Average);
          if (ref.isNull() || ref.tag() == nullptr) continue;
          sink += ref.tag()->title().size() + ref.tag()->artist().size() +
                  ref.tag()->album().size() + coverLength(ref.file());
        }
      });
    }
    // The threads hold next by reference, so they must end before the pass returns.
    for (auto& thread : pool) thread.join();
  };
  pass();  // warm-up
  std::vector<double> rates;
  const auto start = std::chrono::steady_clock::now();
  // Both conditions must be met: with passes of 300 ms, two fill the half second but a third still
  // runs.
  while (rates.size() < 3 ||
         std::chrono::steady_clock::now() - start < std::chrono::milliseconds(500)) {
    const auto began = std::chrono::steady_clock::now();
    pass();
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - began;
    rates.push_back(paths.size() / took.count());
  }
  std::sort(rates.begin(), rates.end());
  // For an even count this is the upper middle: of 4 rates, index 2, the third smallest.
  std::printf("%.0f\n", rates[rates.size() / 2]);
  return sink == 42 ? 1 : 0;
}
