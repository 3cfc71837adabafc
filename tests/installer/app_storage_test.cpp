/*
 * Tests the app storage helpers. app_storage_root is derived from LOCALAPPDATA. resolve_app_dir
 * resolves a folder through links and keeps it strictly inside the app folder. is_valid_version
 * accepts or rejects version text, read_installed parses current.json, and write_installed writes
 * current.new and then renames it over current.json. Paths come from TempAppTest: app_ is the app
 * folder, local_ the LOCALAPPDATA folder and base_ the temp root outside both.
 */
#include "installer/app_storage.hpp"

#include <sys/stat.h>

#include <utility>
#include <vector>

#include "support/fifo.hpp"
#include "temp_app.hpp"

namespace jorv::installer {
namespace {

// Adds nothing to the temp-app fixture. Each test works in its own app_, local_ and base_ folders.
class AppStorageTest : public testing::TempAppTest {};

// With the fixture's LOCALAPPDATA the root is exactly app_.
TEST_F(AppStorageTest, StorageRootFollowsLocalAppData) {
  auto root = app_storage_root();
  ASSERT_TRUE(root) << root.error();
  EXPECT_EQ(*root, app_);

  // An empty value, a relative path, a bare drive and a drive-rooted Windows path all count as
  // invalid. An unset variable gets a separate sentence.
  for (const char* value : {"", "relative/path", "C:", "C:\\Users\\x"}) {
    ::setenv("LOCALAPPDATA", value, 1);
    EXPECT_EQ(app_storage_root().error(), "Windows app storage path is invalid.") << value;
  }
  ::unsetenv("LOCALAPPDATA");
  EXPECT_EQ(app_storage_root().error(), "Windows app storage is unavailable.");
}

// resolve_app_dir returns the canonical path of a folder only if it lies strictly below the app
// folder, after following links.
TEST_F(AppStorageTest, ResolveAppDirKeepsFoldersInside) {
  std::filesystem::create_directories(app_ / "versions" / "1.0");
  std::filesystem::create_directories(local_ / "Corvilane" / "Apps" / "Lumenframe2");
  std::filesystem::create_directories(base_ / "outside");
  std::filesystem::create_directory_symlink(base_ / "outside", app_ / "versions" / "escape");
  std::filesystem::create_directory_symlink(app_ / "versions" / "1.0", app_ / "versions" / "alias");

  auto inside = resolve_app_dir(app_, app_ / "versions" / "1.0");
  ASSERT_TRUE(inside) << inside.error();
  // The result is canonical, so a link into the app folder resolves to the same path as its
  // target.
  EXPECT_EQ(*inside, std::filesystem::canonical(app_ / "versions" / "1.0"));
  auto via_link = resolve_app_dir(app_, app_ / "versions" / "alias");
  ASSERT_TRUE(via_link) << via_link.error();
  EXPECT_EQ(*via_link, *inside);
  EXPECT_TRUE(resolve_app_dir(app_, app_ / "versions"));

  // The cases refuse the app folder itself, a ".." that leads back to it, a link that leads
  // outside, and a sibling whose name only extends the app folder's name. A folder that does not
  // exist gets its own sentence.
  const std::pair<std::filesystem::path, const char*> refused[] = {
      {app_, "App directory escaped its installation boundary."},
      {app_ / "versions" / "..", "App directory escaped its installation boundary."},
      {app_ / "versions" / "escape", "App directory escaped its installation boundary."},
      {local_ / "Corvilane" / "Apps" / "Lumenframe2", "App directory escaped its installation boundary."},
      {app_ / "versions" / "missing", "App directory could not be resolved."},
  };
  for (const auto& [folder, sentence] : refused) EXPECT_EQ(resolve_app_dir(app_, folder).error(), sentence) << folder;

  // If the app folder itself cannot be resolved, the error names the storage, not the folder.
  EXPECT_EQ(resolve_app_dir(base_ / "nothing", app_ / "versions").error(), "App storage could not be resolved.");
}

// The bound is the canonical app folder. Here app_ is a link to base_/real, so paths through app_
// are accepted, but the real folder itself is still refused as the root.
TEST_F(AppStorageTest, AppFolderReachedThroughALinkStillBoundsItsContents) {
  std::filesystem::create_directories(base_ / "real" / "versions" / "1");
  std::filesystem::create_directories(app_.parent_path());
  std::filesystem::create_directory_symlink(base_ / "real", app_);
  EXPECT_TRUE(resolve_app_dir(app_, app_ / "versions" / "1"));
  EXPECT_EQ(resolve_app_dir(app_, base_ / "real").error(), "App directory escaped its installation boundary.");
}

// The cases show the rules: a leading digit, then ASCII letters and digits with single dots or
// hyphens, a trailing dot allowed, and 32 characters at most. "1" plus 31 letters is 32 and
// passes; one letter more fails.
TEST(VersionText, Rules) {
  const std::pair<std::string, bool> cases[] = {
      {"1", true},
      {"10.2.3-rc.1", true},
      {"1.", true},
      {"1" + std::string(31, 'a'), true},
      {"1" + std::string(32, 'a'), false},
      {"", false},
      {"v1", false},
      {"-1", false},
      {"1..2", false},
      {"1/2", false},
      {"1\\2", false},
      {"1 2", false},
      {"1_2", false},
      {"1.\xC3\xA9", false},
      {std::string("1\0", 2), false},
  };
  // The NUL case uses a two-byte string, so the check sees the embedded zero and not a shortened
  // string.
  for (const auto& [text, valid] : cases) EXPECT_EQ(is_valid_version(text), valid) << text;
}

TEST_F(AppStorageTest, ReadInstalledRecords) {
  // A missing current.json is a success holding no record, not an error.
  EXPECT_EQ(read_installed(app_).value(), std::nullopt);

  struct Case {
    std::string text;
    std::optional<Installed> expected;  // nullopt: invalid
  };
  // Valid records are JSON objects with a string "current". "previous" may be null or absent, keys
  // may come in any order, extra keys and surrounding whitespace are ignored. Arrays, scalars,
  // duplicate keys, wrong types, invalid version text and trailing text are refused.
  const Case cases[] = {
      {R"({"current":"1.0","previous":null})", Installed{"1.0", std::nullopt}},
      {R"({"current":"1.0"})", Installed{"1.0", std::nullopt}},
      {R"({"previous":"0.9","current":"1.0","extra":[1,2]})", Installed{"1.0", "0.9"}},
      {" {\"current\":\"2\"}\n", Installed{"2", std::nullopt}},
      {R"(["1.0","0.9"])", std::nullopt},  // the version record has no array form
      {R"(["1.0"])", std::nullopt},
      {R"(["1.0",null,3])", std::nullopt},
      {"42", std::nullopt},
      {"not json", std::nullopt},
      {"{}", std::nullopt},
      {R"({"current":null})", std::nullopt},
      {R"({"current":1})", std::nullopt},
      {R"({"current":"1","current":"2"})", std::nullopt},
      {R"({"current":"1","previous":"../x"})", std::nullopt},
      {R"({"current":"1","previous":3})", std::nullopt},
      {R"({"current":"a1"})", std::nullopt},
      {R"({"current":"1"} x)", std::nullopt},
  };
  for (const auto& c : cases) {
    write(app_ / "current.json", c.text);
    const auto got = read_installed(app_);
    if (!c.expected) {
      EXPECT_EQ(got.error(), "Installed version record is invalid.") << c.text;
      continue;
    }
    // The read must succeed and hold a record before its fields are compared.
    ASSERT_TRUE(got && *got) << c.text;
    EXPECT_EQ((*got)->current, c.expected->current);
    EXPECT_EQ((*got)->previous, c.expected->previous);
  }

  // Anything but a regular file there is unreadable, and read without waiting on it.
  const testing::Arranged unreadable[] = {
      {"a folder", [&] { std::filesystem::create_directory(app_ / "current.json"); }},
      {"a FIFO", [&] { test::make_fifo(app_ / "current.json"); }},
      {"a link to a FIFO",
       [&] {
         test::make_fifo(base_ / "fifo");
         std::filesystem::create_symlink(base_ / "fifo", app_ / "current.json");
       }},
      {"a link to a device", [&] { std::filesystem::create_symlink("/dev/zero", app_ / "current.json"); }},
  };
  for (const auto& c : unreadable) {
    std::filesystem::remove_all(app_ / "current.json");
    // Removes the FIFO from the previous case, so the link case creates its own and the check
    // below picks the right path.
    std::filesystem::remove(base_ / "fifo");
    c.arrange();
    // Watches the FIFO itself when a link leads to one, otherwise current.json.
    const auto fifo = std::filesystem::exists(base_ / "fifo") ? base_ / "fifo" : app_ / "current.json";
    // Starts as a success, so the error expectation only passes if read_installed ran and failed.
    Result<std::optional<Installed>> got = std::optional<Installed>();
    EXPECT_TRUE(test::ends_without_waiting_on(fifo, [&] { got = read_installed(app_); })) << c.name;
    EXPECT_EQ(got.error(), "Installed version record could not be read.") << c.name;
  }
}

// The stored form is compact JSON with current first and previous null when absent. It reads back
// unchanged.
TEST_F(AppStorageTest, WriteInstalledStoredFormAndRoundTrip) {
  ASSERT_TRUE(write_installed(app_, {"1.0", std::nullopt}));
  EXPECT_EQ(read(app_ / "current.json"), R"({"current":"1.0","previous":null})");
  ASSERT_TRUE(write_installed(app_, {"2.0", "1.0"}));
  EXPECT_EQ(read(app_ / "current.json"), R"({"current":"2.0","previous":"1.0"})");
  const auto back = read_installed(app_);
  ASSERT_TRUE(back && *back);
  EXPECT_EQ((*back)->previous, "1.0");
}

// Every failure leaves the earlier current.json readable with its old content.
TEST_F(AppStorageTest, WriteInstalledFailuresKeepTheOldRecord) {
  ASSERT_TRUE(write_installed(app_, {"1.0", std::nullopt}));
  const auto old = read(app_ / "current.json");

  // A folder in the way of the rename: current.new is written, current.json survives.
  std::filesystem::remove(app_ / "current.json");
  // A non-empty folder at current.json makes the rename fail after current.new has been fully
  // written.
  std::filesystem::create_directories(app_ / "current.json" / "inner");
  EXPECT_EQ(write_installed(app_, {"2.0", "1.0"}).error(), "Could not activate the verified version.");
  EXPECT_EQ(read(app_ / "current.new"), R"({"current":"2.0","previous":"1.0"})");
  // Puts the old record back for the next part.
  std::filesystem::remove_all(app_ / "current.json");
  write(app_ / "current.json", old);

  // Something in the way of the temporary file: it is neither written through nor waited on.
  write(base_ / "outside", "precious");
  // Each arrangement blocks the temporary file. Writes must not follow a link, create a dangling
  // link's target or block on a FIFO.
  const testing::Arranged in_the_way[] = {
      {"a folder", [&] { std::filesystem::create_directory(app_ / "current.new"); }},
      {"a link to a file elsewhere", [&] { std::filesystem::create_symlink(base_ / "outside", app_ / "current.new"); }},
      {"a dangling link", [&] { std::filesystem::create_symlink(base_ / "missing", app_ / "current.new"); }},
      {"a FIFO", [&] { test::make_fifo(app_ / "current.new"); }},
  };
  for (const auto& c : in_the_way) {
    std::filesystem::remove_all(app_ / "current.new");
    c.arrange();
    Status written;
    EXPECT_TRUE(test::ends_without_waiting_on(app_ / "current.new", [&] {
      written = write_installed(app_, {"2.0", std::nullopt});
    })) << c.name;
    EXPECT_EQ(written.error(), "Could not write version record.") << c.name;
    EXPECT_EQ(read(app_ / "current.json"), old) << c.name;
  }
  // Neither link target was written through or created.
  EXPECT_EQ(read(base_ / "outside"), "precious");
  EXPECT_FALSE(std::filesystem::exists(base_ / "missing"));

  // A file where the app folder's parent should be.
  std::filesystem::remove_all(local_ / "Corvilane");
  write(local_ / "Corvilane", "x");
  EXPECT_EQ(write_installed(app_, {"2.0", std::nullopt}).error(), "Could not create the app directory.");
}

}  // namespace
}  // namespace jorv::installer
