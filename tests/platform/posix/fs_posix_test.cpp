// What the POSIX backend's files owe beyond the shared contract.
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "platform/fs.hpp"
#include "support/fifo.hpp"
#include "support/private_mounts.hpp"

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

TEST(FsPosixTest, FolderMoveNeverWaitsOnAPipeThatTookAListedFilesPlace) {
  if (::geteuid() != 0) GTEST_SKIP() << "mounting needs root";
  char pattern[] = "/tmp/jorv-fs-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  const fs::path base = pattern;
  fs::create_directories(base / "version");
  std::ofstream(base / "version" / "lumenframe.exe").close();
  test::make_fifo(base / "fifo");
  // A FIFO mounted over the file: the listing still shows a file, while an open reaches
  // the FIFO, as when one replaces the file between the listing and the open. The mount
  // lives in a mount namespace of the child's own.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount((base / "fifo").c_str(), (base / "version" / "lumenframe.exe").c_str(), nullptr, MS_BIND, nullptr) != 0)
      ::_exit(77);
    (void)rename_folder(base / "version", base / "moved");
    ::_exit(0);
  }
  // Five seconds is far beyond a folder move's time: only a blocked open takes longer.
  int status = -1;
  for (int i = 0; i < 500 && ::waitpid(child, &status, WNOHANG) == 0; ++i) ::usleep(10000);
  const bool ended = WIFEXITED(status);
  if (!ended) {
    ::kill(child, SIGKILL);
    ::waitpid(child, &status, 0);
  }
  fs::remove_all(base);
  if (ended && WEXITSTATUS(status) == 77) GTEST_SKIP() << "cannot mount here";
  EXPECT_TRUE(ended) << "the folder move waited on the FIFO";
}

// A folder mounted into a tree holds files of someone else's: the deletion never enters
// it, whether it is the folder asked for or lies inside, and whether it comes from another
// file system or from a folder of the same one. Its mount point stays, so the tree's
// removal fails.
TEST(FsPosixTest, RemoveTreeNeverEntersAFolderMountedIntoIt) {
  char pattern[] = "/tmp/jorv-fs-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  const fs::path base = pattern;
  const auto put = [](const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
  };
  const auto read = [](const fs::path& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  struct Case {
    const char* name;
    bool as_the_tree;
    bool other_file_system;
  };
  const Case cases[] = {
      {"inside, from another file system", false, true},
      {"inside, from the same file system", false, false},
      {"as the tree, from another file system", true, true},
      {"as the tree, from the same file system", true, false},
  };
  {
    test::PrivateMounts mounts;
    if (!mounts.why_not().empty()) {
      fs::remove_all(base);
      GTEST_SKIP() << mounts.why_not();
    }
    const auto other = base / "other-fs";
    fs::create_directories(other);
    ASSERT_TRUE(mounts.tmpfs(other));
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      const auto tree = base / c.name;
      const auto users = (c.other_file_system ? other : base / "same-fs") / c.name;
      put(users / "projects" / "scene", "the user's");
      const auto mount_point = c.as_the_tree ? tree : tree / "sub" / "mounted";
      fs::create_directories(mount_point);
      if (!c.as_the_tree) put(tree / "sub" / "ours", "ours");
      ASSERT_TRUE(mounts.bind(users, mount_point));
      EXPECT_FALSE(remove_tree(tree));
      EXPECT_EQ(read(users / "projects" / "scene"), "the user's");
      EXPECT_EQ(read(mount_point / "projects" / "scene"), "the user's") << "seen through the mount point";
    }
  }
  fs::remove_all(base);
}

}  // namespace
}  // namespace jorv::platform
