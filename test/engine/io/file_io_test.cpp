#include "engine/io/file_io.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "engine/support/temp_file.hpp"

namespace tagsmith {
namespace {

using testing::TempFile;
using Bytes = std::vector<uint8_t>;

Bytes pattern(size_t size, uint8_t seed) {
  Bytes out(size);
  for (size_t i = 0; i < size; ++i) out[i] = uint8_t(i * 29 + seed);
  return out;
}

// copy_file_range as the kernels and file systems a copy may meet answer it: copying everything,
// refusing with an error from the first call or after a first short copy, or copying nothing.
class KernelCopies final : public FileIo {
 public:
  KernelCopies(int refusal, bool shortFirst) : refusal_(refusal), shortFirst_(shortFirst) {}
  ssize_t copyRange(int from, uint64_t fromOffset, int to, uint64_t toOffset,
                    size_t count) override {
    ++calls;
    if (shortFirst_ && calls == 1) {
      return FileIo::copyRange(from, fromOffset, to, toOffset, count / 3);
    }
    if (refusal_ < 0) return 0;
    if (refusal_ > 0) {
      errno = refusal_;
      return -1;
    }
    return FileIo::copyRange(from, fromOffset, to, toOffset, count);
  }
  size_t calls = 0;

 private:
  int refusal_;
  bool shortFirst_;
};

TEST(CopyAllAt, CopiesEveryByteWhateverTheKernelCopyDoes) {
  const Bytes source = pattern(3 * 1024 * 1024 + 77, 1);
  struct Case {
    const char* name;
    int refusal;  // 0: copies, -1: copies nothing, else the error
    bool shortFirst;
  };
  for (const Case& c :
       {Case{"copies", 0, false}, Case{"copies short first", 0, true},
        Case{"other file system", EXDEV, false}, Case{"no such call", ENOSYS, false},
        Case{"refused", EINVAL, false}, Case{"refused after a short copy", EINVAL, true},
        Case{"not supported", EOPNOTSUPP, false}, Case{"copies nothing", -1, false},
        Case{"nothing after a short copy", -1, true}}) {
    TempFile from(source);
    TempFile to(Bytes(10, 0xee));
    const int in = ::open(from.path().c_str(), O_RDONLY | O_CLOEXEC);
    const int out = ::open(to.path().c_str(), O_RDWR | O_CLOEXEC);
    KernelCopies io(c.refusal, c.shortFirst);
    EXPECT_TRUE(copyAllAt(io, in, 5, out, 10, source.size() - 5)) << c.name;
    ::close(in);
    ::close(out);
    Bytes want(10, 0xee);
    want.insert(want.end(), source.begin() + 5, source.end());
    EXPECT_EQ(to.contents(), want) << c.name;
    EXPECT_GE(io.calls, 1u) << c.name;
  }
}

// A source cut short while it is copied has changed under the save, in the kernel or not.
TEST(CopyAllAt, ASourceThatEndsEarlyIsAChangedFile) {
  const Bytes source = pattern(100000, 2);
  for (int refusal : {0, EXDEV, -1}) {
    TempFile from(source);
    TempFile to;
    const int in = ::open(from.path().c_str(), O_RDONLY | O_CLOEXEC);
    const int out = ::open(to.path().c_str(), O_RDWR | O_CLOEXEC);
    KernelCopies io(refusal, false);
    auto copied = copyAllAt(io, in, 0, out, 0, source.size() + 1);
    ::close(in);
    ::close(out);
    ASSERT_FALSE(copied) << refusal;
    EXPECT_EQ(copied.error().text(), fileChangedError().text()) << refusal;
  }
}

}  // namespace
}  // namespace tagsmith
