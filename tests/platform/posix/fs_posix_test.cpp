// What the POSIX backend's files owe beyond the shared contract.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/fs.hpp"
#include "support/fifo.hpp"

namespace jorv::platform {
namespace {

namespace fs = std::filesystem;

TEST(FsPosixTest, WriterRefusesAFifoAlsoWithAReaderAtItsOtherEnd) {
  char pattern[] = "/tmp/jorv-fs-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  const fs::path fifo = fs::path(pattern) / "fifo";
  test::make_fifo(fifo);
  // With a reader there, opening for writing would not wait: the file type alone refuses it.
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  for (const auto mode : {WriteFile::Mode::kTruncate, WriteFile::Mode::kAppend, WriteFile::Mode::kCreateNew})
    EXPECT_FALSE(WriteFile::open(fifo, mode)) << static_cast<int>(mode);
  ::close(reader);
  fs::remove_all(pattern);
}

}  // namespace
}  // namespace jorv::platform
