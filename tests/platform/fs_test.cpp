// The file layer's guarantees that every reader and writer above it relies on.
#include "platform/fs.hpp"

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>

#include <gtest/gtest.h>

#include "support/fifo.hpp"

namespace jorv::platform {
namespace {

namespace fs = std::filesystem;

// Each test works in a fresh mkdtemp folder. It is removed afterwards, with errors ignored so
// cleanup never fails a test.
class FsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "jorv-fs-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in place, which is why the writable buffer of tmpl is passed.
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  // put and get use plain streams, so they check the layer under test without going through it.
  static void put(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }
  static std::string get(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  fs::path dir_;
};

// read_file follows links to regular files but refuses directories with EISDIR. It refuses a FIFO
// or a device, directly or through a link, with EINVAL, without blocking on a FIFO that has no
// writer.
TEST_F(FsTest, ReadersOpenOnlyRegularFilesAndNeverWait) {
  put(dir_ / "file", "text");
  fs::create_symlink(dir_ / "file", dir_ / "link");
  fs::create_directory(dir_ / "folder");
  test::make_fifo(dir_ / "fifo");
  fs::create_symlink(dir_ / "fifo", dir_ / "link-to-fifo");
  fs::create_symlink("/dev/zero", dir_ / "link-to-device");

  EXPECT_EQ(read_file(dir_ / "file").value(), "text");
  EXPECT_EQ(read_file(dir_ / "link").value(), "text") << "links are followed";
  EXPECT_EQ(read_file(dir_ / "folder").error(), os_error_text(EISDIR));
  for (const char* name : {"fifo", "link-to-fifo", "link-to-device"}) {
    Result<std::string> got = fail("");
    EXPECT_TRUE(test::ends_without_waiting_on(dir_ / "fifo", [&] { got = read_file(dir_ / name); })) << name;
    EXPECT_EQ(got.error(), os_error_text(EINVAL)) << name;
  }
}

// In every mode, opening a link (even a dangling one), a FIFO or a folder fails without blocking.
// It leaves the link's target untouched and creates nothing at a dangling link's target.
TEST_F(FsTest, WritersNeverFollowALinkNorWait) {
  put(dir_ / "outside", "precious");
  fs::create_symlink(dir_ / "outside", dir_ / "link");
  fs::create_symlink(dir_ / "missing", dir_ / "dangling");
  test::make_fifo(dir_ / "fifo");
  fs::create_directory(dir_ / "folder");
  for (const auto mode : {WriteFile::Mode::kTruncate, WriteFile::Mode::kAppend, WriteFile::Mode::kCreateNew}) {
    SCOPED_TRACE(static_cast<int>(mode));
    for (const char* name : {"link", "dangling", "fifo", "folder"}) {
      Result<WriteFile> file = fail("");
      EXPECT_TRUE(test::ends_without_waiting_on(dir_ / "fifo", [&] { file = WriteFile::open(dir_ / name, mode); }))
          << name;
      EXPECT_FALSE(file) << name;
    }
    // A reader at the FIFO's other end changes nothing: it is still no file.
    const int reader = ::open((dir_ / "fifo").c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    EXPECT_FALSE(WriteFile::open(dir_ / "fifo", mode));
    ::close(reader);
  }
  EXPECT_EQ(get(dir_ / "outside"), "precious");
  EXPECT_FALSE(fs::exists(dir_ / "missing"));

  // The three modes on a plain file.
  put(dir_ / "plain", "old");
  // kAppend keeps old content, kTruncate replaces it, and kCreateNew refuses an existing file with
  // EEXIST but creates a fresh one.
  ASSERT_TRUE(WriteFile::open(dir_ / "plain", WriteFile::Mode::kAppend)->write_all("+more"));
  EXPECT_EQ(get(dir_ / "plain"), "old+more");
  ASSERT_TRUE(WriteFile::open(dir_ / "plain", WriteFile::Mode::kTruncate)->write_all("new"));
  EXPECT_EQ(get(dir_ / "plain"), "new");
  EXPECT_EQ(WriteFile::open(dir_ / "plain", WriteFile::Mode::kCreateNew).error(), os_error_text(EEXIST));
  ASSERT_TRUE(WriteFile::open(dir_ / "fresh", WriteFile::Mode::kCreateNew)->write_all("x"));
  EXPECT_EQ(get(dir_ / "fresh"), "x");
}

TEST_F(FsTest, ReplaceFileKeepsTheTargetWhenItsTemporaryIsPlanted) {
  put(dir_ / "outside", "precious");
  put(dir_ / "target", "old");
  fs::create_symlink(dir_ / "outside", dir_ / "target.new");
  // A link planted at the temporary path fails the write step. The file it points at and the
  // target both keep their old content.
  EXPECT_EQ(replace_file(dir_ / "target.new", dir_ / "target", "new").error(), ReplaceStep::kWrite);
  EXPECT_EQ(get(dir_ / "outside"), "precious");
  EXPECT_EQ(get(dir_ / "target"), "old");
}

// The copy matches the 600,000-byte source. A destination that exists as a file, a link or a
// dangling link is refused with EEXIST, and a missing source leaves no destination behind.
TEST_F(FsTest, CopyMakesANewFileOnly) {
  std::string big(600000, '\0');
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 13);
  put(dir_ / "source", big);
  ASSERT_TRUE(platform::copy_file(dir_ / "source", dir_ / "copy"));
  EXPECT_EQ(get(dir_ / "copy"), big);

  put(dir_ / "outside", "precious");
  fs::create_symlink(dir_ / "outside", dir_ / "link");
  fs::create_symlink(dir_ / "missing", dir_ / "dangling");
  for (const char* name : {"copy", "link", "dangling"})
    EXPECT_EQ(platform::copy_file(dir_ / "source", dir_ / name).error(), os_error_text(EEXIST)) << name;
  EXPECT_EQ(get(dir_ / "outside"), "precious");
  EXPECT_FALSE(fs::exists(dir_ / "missing"));
  EXPECT_FALSE(platform::copy_file(dir_ / "absent", dir_ / "copy2"));
  EXPECT_FALSE(fs::exists(dir_ / "copy2"));
}

TEST_F(FsTest, PrivateFolderIsOwnerOnlyFromTheStart) {
  // With a mask of 0, the process mask cannot narrow the mode, so the owner-only result must come
  // from the call itself. The old mask is restored at once.
  const auto old_mask = ::umask(0);
  const auto created = create_private_folder(dir_ / "private");
  ::umask(old_mask);
  ASSERT_TRUE(created) << created.error();
  EXPECT_EQ(fs::status(dir_ / "private").permissions(), fs::perms::owner_all);
  EXPECT_EQ(create_private_folder(dir_ / "private").error(), os_error_text(EEXIST));
  fs::create_symlink(dir_ / "elsewhere", dir_ / "link");
  // A link in place of the folder is refused, and the folder it names is not created.
  EXPECT_FALSE(create_private_folder(dir_ / "link"));
  EXPECT_FALSE(fs::exists(dir_ / "elsewhere"));
}

// Links inside the tree are removed, not followed, so files they point at survive. A root that is
// itself a link, or absent, makes remove_tree fail.
TEST_F(FsTest, RemoveTreeDeletesLinksNotWhatTheyPointAt) {
  fs::create_directories(dir_ / "keep");
  put(dir_ / "keep" / "file", "kept");
  fs::create_directories(dir_ / "tree" / "sub");
  put(dir_ / "tree" / "sub" / "file", "x");
  fs::create_directory_symlink(dir_ / "keep", dir_ / "tree" / "folder-link");
  fs::create_symlink(dir_ / "keep" / "file", dir_ / "tree" / "sub" / "file-link");
  test::make_fifo(dir_ / "tree" / "fifo");
  EXPECT_TRUE(platform::remove_tree(dir_ / "tree"));
  EXPECT_FALSE(fs::exists(dir_ / "tree"));
  EXPECT_EQ(get(dir_ / "keep" / "file"), "kept");

  fs::create_directory_symlink(dir_ / "keep", dir_ / "link-to-folder");
  EXPECT_FALSE(platform::remove_tree(dir_ / "link-to-folder"));
  EXPECT_EQ(get(dir_ / "keep" / "file"), "kept");
  EXPECT_FALSE(platform::remove_tree(dir_ / "absent"));
}

}  // namespace
}  // namespace jorv::platform
