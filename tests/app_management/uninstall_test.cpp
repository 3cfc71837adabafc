/*
 * Tests for remove_app and uninstall_app. They cover which entries of the app folder go, refusals
 * that must leave the tree unchanged, the in-use check on executables, the order of deletions, and
 * the warnings from the managed desktop shortcut and the model cache. The model cache is cache_, a
 * folder inside data_ under LOCALAPPDATA. tree gives sorted path listings that are compared before
 * and after a call to show nothing moved. outside_ holds keep.txt, which links point to and which
 * must always survive.
 */
#include "app_management/uninstall.hpp"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include "app_management/launch.hpp"
#include "app_management/shortcut.hpp"
#include "lifecycle_fixture.hpp"
#include "support/private_mounts.hpp"

namespace jorv::testing {
namespace {

using namespace jorv::app_management;

class UninstallTest : public LifecycleTest {
 protected:
  void SetUp() override {
    LifecycleTest::SetUp();
    outside_ = base_ / "outside";
    write(outside_ / "keep.txt", "not ours");
    data_ = local_ / "com.corvilane.lumenframe";
    cache_ = data_ / "subject-tools-v1";
  }

  // RemoveResult serializes as removedApp, removedModels and warning in that order, and tests
  // compare it as text.
  static std::string result_json(const RemoveResult& result) {
    nlohmann::ordered_json out = result;
    return out.dump();
  }

  void write_shortcut_record(const std::string& path) {
    write(shortcut_record(), nlohmann::ordered_json{{"path", path}, {"target", "/hub"}}.dump());
  }

  // Every path below root, for "nothing was removed" checks.
  static std::vector<fs::path> tree(const fs::path& root) {
    std::vector<fs::path> out;
    std::error_code ec;
    // With the error_code overload a missing root gives the end iterator, so the list is empty
    // instead of an exception.
    for (auto it = fs::recursive_directory_iterator(root, ec); it != fs::recursive_directory_iterator(); ++it)
      out.push_back(it->path());
    // Sorting makes listings comparable whatever order the directory yields.
    std::sort(out.begin(), out.end());
    return out;
  }

  void relink_versions(const fs::path& to) {
    fs::remove_all(app_ / "versions");
    fs::create_directory_symlink(to, app_ / "versions");
  }

  fs::path outside_, data_, cache_;
};

// With no app folder the call succeeds and reports the app removed.
TEST_F(UninstallTest, NoAppFolderIsNothingToDo) {
  auto result = remove_app(false, desktop_);
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result_json(*result), R"({"removedApp":true,"removedModels":false,"warning":null})");
}

TEST_F(UninstallTest, RemovesOnlyWhatTheInstallerMakes) {
  add_version("1.0.0");
  for (const char* folder : {"staging", "repair-1.2.0-4242", "removed-old", "repair-", "Versions", "repairs", "other"})
    write(app_ / folder / "file.bin", "x");
  for (const char* file : {"current.json", "current.new", "desktop-shortcut.json", "notes.txt"})
    write(app_ / file, "x");
  // A reinstall killed before its rename.
  write(app_ / "versions" / "manifest-1.0.0.new", "x");
  // Links inside a removed tree go as links; what they lead to stays.
  fs::create_directory_symlink(outside_, version_dir("1.0.0") / "folder-link");
  // Links in removed trees are deleted as links, and their targets in outside_ stay.
  fs::create_symlink(outside_ / "keep.txt", app_ / "staging" / "file-link");
  fs::create_symlink(base_ / "gone", app_ / "staging" / "dangling");

  ASSERT_TRUE(uninstall_app());

  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(app_)) left.push_back(entry.path().filename().string());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"Versions", "desktop-shortcut.json", "notes.txt", "other", "repairs"}));
  EXPECT_EQ(read(outside_ / "keep.txt"), "not ours");
  EXPECT_EQ(installed_version().value(), std::nullopt);
}

// Each bad entry is refused before anything is deleted, even though removable folders exist beside
// it. The whole app tree and outside_ stay unchanged.
TEST_F(UninstallTest, BadSelectionsRemoveNothing) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
    const char* sentence;
  };
  const Case cases[] = {
      {"plain file named staging", [this] { write(app_ / "staging", "x"); }, "App removal path is invalid."},
      {"versions linked outside", [this] { relink_versions(outside_); },
       "App directory escaped its installation boundary."},
      {"versions linked inside", [this] { relink_versions(app_ / "other"); }, "App removal path is invalid."},
      {"dangling repair link", [this] { fs::create_symlink(base_ / "gone", app_ / "repair-x"); },
       "App directory could not be resolved."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(app_);
    add_version("1.0.0");
    write(app_ / "removed-old" / "file.bin", "x");
    write(app_ / "other" / "file.bin", "x");
    write(app_ / "current.json", "x");
    c.arrange();
    const auto before = tree(app_);
    const auto outside_before = tree(outside_);
    EXPECT_EQ(sentence_of(remove_app(true, desktop_)), c.sentence);
    EXPECT_EQ(tree(app_), before);
    EXPECT_EQ(tree(outside_), outside_before);
  }
}

// A copy of /bin/sleep runs from a subfolder of the version folder, so the in-use check must look
// below the top level.
TEST_F(UninstallTest, RunningExecutableStopsEverything) {
  add_version("1.0.0");
  // A real program, running from a folder below the version folder.
  const auto program = version_dir("1.0.0") / "bin" / "lumenframe-mcp.exe";
  fs::create_directories(program.parent_path());
  fs::copy_file("/bin/sleep", program);
  write(app_ / "current.json", "x");
  write(cache_ / "model.bin", "m");
  write(desktop_ / kShortcutName, "lnk");
  write_shortcut_record((desktop_ / kShortcutName).string());

  pid_t pid = -1;
  char arg0[] = "lumenframe-mcp.exe";
  char arg1[] = "600";
  char* argv[] = {arg0, arg1, nullptr};
  ASSERT_EQ(posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ), 0);
  const auto before = tree(local_);
  EXPECT_EQ(sentence_of(remove_app(true, desktop_)),
            "Close Lumenframe and its MCP companion before uninstalling. Your projects were not touched.");
  // The refusal leaves all of LOCALAPPDATA, including the cache and the record, and the shortcut
  // too.
  EXPECT_EQ(tree(local_), before);
  EXPECT_TRUE(fs::exists(desktop_ / kShortcutName));
  kill(pid, SIGKILL);
  // Killed and reaped, so the program no longer holds the file.
  waitpid(pid, nullptr, 0);

  // Once it has ended, the same folders go.
  auto result = remove_app(true, desktop_);
  ASSERT_TRUE(result) << result.error();
  EXPECT_FALSE(fs::exists(version_dir("1.0.0")));
}

// An executable that refuses writing is treated as in use, and nothing is removed.
TEST_F(UninstallTest, ExecutableThatRefusesWritingStopsEverything) {
  add_version("1.0.0");
  if (!lock(version_dir("1.0.0") / "lumenframe.exe")) GTEST_SKIP() << "cannot make a file read-only here";
  const auto before = tree(app_);
  EXPECT_EQ(sentence_of(uninstall_app()),
            "Close Lumenframe and its MCP companion before uninstalling. Your projects were not touched.");
  EXPECT_EQ(tree(app_), before);
}

TEST_F(UninstallTest, FailedRemovalKeepsTheVersionRecord) {
  add_version("2.0.0");
  add_version("2.0.1");
  set_record("2.0.1", "2.0.0");
  const auto record = read(app_ / "current.json");
  // Not an executable, so the in-use test passes and the deletion itself meets it.
  if (!lock(version_dir("2.0.0") / "AI_MODELS.zip")) GTEST_SKIP() << "cannot protect a file here";
  // The deletion itself fails on the locked file and gives the retry sentence.
  EXPECT_EQ(sentence_of(remove_app(false, desktop_)),
            "Some app files could not be deleted. Close Lumenframe and retry uninstall.");
  // What is left is still known: the record stays, so restore and a reinstall still see it.
  EXPECT_EQ(read(app_ / "current.json"), record);
  // current.json is kept, so previous_version still reads it.
  EXPECT_EQ(previous_version().value(), "2.0.0");
  EXPECT_TRUE(fs::exists(version_dir("2.0.0") / "AI_MODELS.zip"));
}

// A folder someone mounted inside a version holds their files: the removal does not enter
// it and, unable to delete its mount point, fails like on a file it cannot delete.
TEST_F(UninstallTest, FolderMountedInsideAVersionKeepsItsFilesAndTheRecord) {
  add_version("1.0.0");
  set_record("1.0.0", std::nullopt);
  const auto record = read(app_ / "current.json");
  const auto other = base_ / "other-fs";
  const auto mounted = version_dir("1.0.0") / "mounted";
  fs::create_directories(other);
  fs::create_directories(mounted);
  test::PrivateMounts mounts;
  // Skips when this host cannot make private mounts.
  if (!mounts.why_not().empty()) GTEST_SKIP() << mounts.why_not();
  ASSERT_TRUE(mounts.tmpfs(other));
  write(other / "projects" / "scene", "the user's");
  // The user's folder is bind-mounted inside the version.
  ASSERT_TRUE(mounts.bind(other / "projects", mounted));

  EXPECT_EQ(sentence_of(remove_app(false, desktop_)),
            "Some app files could not be deleted. Close Lumenframe and retry uninstall.");
  EXPECT_EQ(read(mounted / "scene"), "the user's");
  EXPECT_EQ(read(other / "projects" / "scene"), "the user's");
  EXPECT_EQ(read(app_ / "current.json"), record);
}

TEST_F(UninstallTest, UndeletableVersionRecordFailsWithTheSystemText) {
  add_version("1.0.0");
  write(app_ / "current.json", "x");
  write(app_ / "current.new", "x");
  if (!lock(app_ / "current.json")) GTEST_SKIP() << "cannot protect a file here";
  const auto sentence = sentence_of(uninstall_app());
  // The system text ends in " (os error N)".
  EXPECT_TRUE(sentence.ends_with(")") && sentence.find(" (os error ") != std::string::npos) << sentence;
  EXPECT_FALSE(fs::exists(version_dir("1.0.0")));  // the folders go first
  EXPECT_TRUE(fs::exists(app_ / "current.new"));   // then current.json, then current.new
}

// Uninstall succeeds in every case, and shortcut problems become warnings. A recorded managed
// shortcut goes with its record, and a record whose shortcut is already gone is deleted. A
// shortcut with no record stays. A record naming any other path keeps both files and warns, and a
// record that has no string path, or is not an object, warns "Invalid shortcut record".
TEST_F(UninstallTest, ManagedShortcutWarnings) {
  const auto shortcut = desktop_ / kShortcutName;
  struct Case {
    const char* name;
    std::function<void()> arrange;
    const char* warning;  // nullptr: none
    bool shortcut_left;
    bool record_left;
  };
  const Case cases[] = {
      {"managed", [&] { write(shortcut, "lnk"), write_shortcut_record(shortcut.string()); }, nullptr, false, false},
      {"already deleted", [&] { write_shortcut_record(shortcut.string()); }, nullptr, false, false},
      {"no record", [&] { write(shortcut, "lnk"); }, nullptr, true, false},
      {"record names another file",
       [&] { write(shortcut, "lnk"), write_shortcut_record((outside_ / "keep.txt").string()); },
       "Managed shortcut path is invalid.", true, true},
      {"record names another desktop",
       [&] { write(shortcut, "lnk"), write_shortcut_record((base_ / "desktop" / kShortcutName).string()); },
       "Managed shortcut path is invalid.", true, true},
      {"record without path", [&] { write(shortcut, "lnk"), write(shortcut_record(), R"({"path":7})"); },
       "Invalid shortcut record", true, true},
      {"record not an object", [&] { write(shortcut_record(), R"(["path"])"); }, "Invalid shortcut record", false,
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(app_);
    fs::remove(shortcut);
    c.arrange();
    auto result = remove_app(false, desktop_);
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(result->warning, c.warning ? std::optional<std::string>(c.warning) : std::nullopt);
    EXPECT_EQ(fs::exists(shortcut), c.shortcut_left);
    EXPECT_EQ(fs::exists(shortcut_record()), c.record_left);
    EXPECT_EQ(read(outside_ / "keep.txt"), "not ours");
  }

  // An unparseable record gives the JSON parser's exception text as the warning.
  write(shortcut_record(), "{not json");
  auto result = remove_app(false, desktop_);
  ASSERT_TRUE(result && result->warning);
  EXPECT_TRUE(result->warning->starts_with("[json.exception.parse_error")) << *result->warning;
}

// The cache goes only when asked. A link inside it is removed as a link, and data_ stays.
TEST_F(UninstallTest, ModelCacheOnlyWhenAskedAndOnlyInsideItsFolder) {
  write(cache_ / "a" / "model.bin", "m");
  fs::create_directory_symlink(outside_, cache_ / "a" / "link");
  auto kept = remove_app(false, desktop_);
  ASSERT_TRUE(kept);
  EXPECT_FALSE(kept->removed_models);
  EXPECT_TRUE(fs::exists(cache_ / "a" / "model.bin"));

  auto removed = remove_app(true, desktop_);
  ASSERT_TRUE(removed);
  EXPECT_EQ(result_json(*removed), R"({"removedApp":true,"removedModels":true,"warning":null})");
  EXPECT_FALSE(fs::exists(cache_));
  EXPECT_TRUE(fs::exists(data_));
  EXPECT_EQ(read(outside_ / "keep.txt"), "not ours");

  auto absent = remove_app(true, desktop_);
  ASSERT_TRUE(absent);
  // A cache that is already gone reports removedModels false and no warning.
  EXPECT_EQ(result_json(*absent), R"({"removedApp":true,"removedModels":false,"warning":null})");

  // A cache that leads elsewhere is not deleted there.
  fs::create_directory_symlink(outside_, cache_);
  auto linked = remove_app(true, desktop_);
  ASSERT_TRUE(linked);
  EXPECT_FALSE(linked->removed_models);
  // A cache that is itself a link fails the boundary check with a warning, and the uninstall still
  // succeeds.
  EXPECT_EQ(linked->warning, "Model cache failed its removal boundary check.");
  EXPECT_EQ(read(outside_ / "keep.txt"), "not ours");

  ::unsetenv("LOCALAPPDATA");
  // Without LOCALAPPDATA the whole call fails.
  EXPECT_EQ(sentence_of(remove_app(true, desktop_)), "Windows app storage is unavailable.");
}

TEST_F(UninstallTest, BothCleanupWarningsJoinInOrder) {
  const auto shortcut = desktop_ / kShortcutName;
  write(shortcut, "lnk");
  write_shortcut_record(shortcut.string());
  write(cache_ / "model.bin", "m");
  if (!lock(shortcut) || !lock(cache_ / "model.bin")) GTEST_SKIP() << "cannot protect a file here";
  auto result = remove_app(true, desktop_);
  ASSERT_TRUE(result) << result.error();
  // Both warnings are joined by one space, the shortcut's first. The app is still reported
  // removed.
  EXPECT_EQ(result_json(*result),
            R"({"removedApp":true,"removedModels":false,"warning":"The managed desktop shortcut could not be removed. )"
            R"(Close apps using the AI runtime before deleting its cache."})");
  // The shortcut could not be deleted, so its record stays.
  EXPECT_TRUE(fs::exists(shortcut_record()));
}

}  // namespace
}  // namespace jorv::testing
