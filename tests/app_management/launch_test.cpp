/*
 * Tests for launch_app, roll_back, installed_version, previous_version and switch_to_previous, run
 * in the LifecycleTest fixture's private LOCALAPPDATA with signed version folders. Each test
 * arranges version folders and the current.json record, makes a call, and compares the failure
 * sentence from sentence_of or the record's exact text. The launched lumenframe.exe is the
 * fixture's shell script: it appends one line to the file named by JORV_TEST_LOG and then waits
 * for a ".go" file next to it. SetUp points that variable at a fresh log, and TearDown writes the
 * go file so that no launched script outlives its test.
 */
#include "app_management/launch.hpp"

#include <cstdlib>

#include "installer/app_storage.hpp"
#include "installer/release.hpp"
#include "installer/verify_installed.hpp"
#include "lifecycle_fixture.hpp"

namespace jorv::testing {
namespace {

using namespace jorv::app_management;

class LaunchTest : public LifecycleTest {
 protected:
  void SetUp() override {
    LifecycleTest::SetUp();
    // The log lives under base_, so it goes with the temp tree. The script also stops waiting once
    // the log's folder is gone.
    log_ = base_ / "launch.log";
    ::setenv("JORV_TEST_LOG", log_.c_str(), 1);
  }
  void TearDown() override {
    // Lets any launched app end.
    write(log_.string() + ".go", "");
    ::unsetenv("JORV_TEST_LOG");
    // The base TearDown runs last, after the go file is written and the variable is cleared.
    LifecycleTest::TearDown();
  }

  // Runs the installer's full check with the release key and returns its failure sentence, or ""
  // when the version passes. Tests use it as the expected text, so launch and restore must report
  // exactly what verification reports.
  std::string verify_sentence(const std::string& version) {
    return sentence_of(installer::verify_installed(app_, version, installer::release_key().value()));
  }

  std::string record() { return read(app_ / "current.json"); }

  fs::path log_;
};

// Every pass must make launch_app and roll_back fail. With no record both say the app is not
// installed, while the two lookups succeed and hold nothing. A damaged or duplicate-key record, or
// an unset LOCALAPPDATA, makes all four calls fail with the same sentence.
TEST_F(LaunchTest, RecordProblemsReachEveryBody) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
    std::string sentence;  // empty: no record, which only launch and restore refuse
  };
  const Case cases[] = {
      {"no record", [] {}, ""},
      {"damaged record", [this] { write(app_ / "current.json", "{\"current\":"); },
       "Installed version record is invalid."},
      {"repeated key", [this] { write(app_ / "current.json", R"({"current":"1.0.0","current":"1.0.0"})"); },
       "Installed version record is invalid."},
      {"no storage", [] { ::unsetenv("LOCALAPPDATA"); }, "Windows app storage is unavailable."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Wiping app_ and resetting LOCALAPPDATA on every pass undoes the previous case, including "no
    // storage", which unsets the variable.
    fs::remove_all(app_);
    ::setenv("LOCALAPPDATA", local_.c_str(), 1);
    c.arrange();
    const std::string not_installed = c.sentence.empty() ? "Lumenframe is not installed." : c.sentence;
    EXPECT_EQ(sentence_of(launch_app()), not_installed);
    EXPECT_EQ(sentence_of(roll_back()), not_installed);
    auto installed = installed_version();
    auto previous = previous_version();
    if (c.sentence.empty()) {
      // value_or("x") yields the held optional only when the call succeeded. A failure would give
      // "x" and the comparison with nullopt would fail.
      EXPECT_EQ(installed.value_or("x"), std::nullopt);
      EXPECT_EQ(previous.value_or("x"), std::nullopt);
    } else {
      EXPECT_EQ(sentence_of(installed), c.sentence);
      EXPECT_EQ(sentence_of(previous), c.sentence);
    }
  }
  ::setenv("LOCALAPPDATA", local_.c_str(), 1);
}

// installed_version needs both executables as regular files, following links. previous_version
// only reads the record's "previous" field.
TEST_F(LaunchTest, InstalledVersionNeedsBothExecutablesAsPlainFiles) {
  add_version("1.2.0");
  set_record("1.2.0", "1.1.0");
  EXPECT_EQ(installed_version().value(), "1.2.0");
  EXPECT_EQ(previous_version().value(), "1.1.0");  // its folder does not exist

  fs::remove(version_dir("1.2.0") / "lumenframe-mcp.exe");
  // A missing companion, or a folder in its place, makes the lookup succeed with no version rather
  // than fail.
  EXPECT_EQ(installed_version().value(), std::nullopt);
  fs::create_directory(version_dir("1.2.0") / "lumenframe-mcp.exe");
  EXPECT_EQ(installed_version().value(), std::nullopt);
  fs::remove(version_dir("1.2.0") / "lumenframe-mcp.exe");
  fs::create_symlink(version_dir("1.2.0") / "lumenframe.exe", version_dir("1.2.0") / "lumenframe-mcp.exe");
  EXPECT_EQ(installed_version().value(), "1.2.0");  // a link to a plain file counts
}

TEST_F(LaunchTest, LaunchStartsTheVerifiedAppDetachedInItsVersionFolder) {
  const auto dir = add_version("1.0.0");
  set_record("1.0.0", std::nullopt);
  // A directory link to local_ lets the second pass reach the same version folder through a linked
  // LOCALAPPDATA.
  fs::create_directory_symlink(local_, base_ / "local-link");
  // Started by the path that was verified, also when LOCALAPPDATA leads there through a link.
  for (const auto& local : {local_, base_ / "local-link"}) {
    SCOPED_TRACE(local);
    fs::remove(log_);
    ::setenv("LOCALAPPDATA", local.c_str(), 1);
    ::setenv("JORV_TEST_MARK", "hub-env", 1);
    const auto launched = launch_app();
    ::unsetenv("JORV_TEST_MARK");
    // Returned while the app still waits for its go file: nothing waited for it.
    ASSERT_TRUE(launched) << launched.error();
    // The script writes its line after launch_app has returned, so the test polls for it.
    ASSERT_TRUE(eventually([&] { return !read(log_).empty(); }));
    const auto verified = fs::canonical(dir);
    // The script's line holds $0, its working folder, the argument count and JORV_TEST_MARK. For
    // example, "<canonical dir>/lumenframe.exe <canonical dir> 0 hub-env" means it was started by
    // the canonical verified path, ran in its version folder with no arguments, and inherited the
    // caller's environment.
    EXPECT_EQ(read(log_), (verified / "lumenframe.exe").string() + " " + verified.string() + " 0 hub-env\n");
  }
  ::setenv("LOCALAPPDATA", local_.c_str(), 1);
}

TEST_F(LaunchTest, LaunchRefusesWhatVerificationRefuses) {
  const auto dir = add_version("1.0.0");
  set_record("1.0.0", std::nullopt);
  auto models = read(dir / "AI_MODELS.zip");
  // Flipping the lowest bit of the first byte changes the content but not the size.
  models[0] ^= 1;
  write(dir / "AI_MODELS.zip", models);
  // installed_version only checks that the files exist, but launch_app reruns the full
  // verification and returns its sentence. The absent log proves the script never ran.
  EXPECT_EQ(installed_version().value(), "1.0.0");  // the cheap check does not hash
  const auto sentence = verify_sentence("1.0.0");
  ASSERT_FALSE(sentence.empty());
  EXPECT_EQ(sentence_of(launch_app()), sentence);
  EXPECT_FALSE(fs::exists(log_));
}

TEST_F(LaunchTest, ProgramThatCannotStartGivesOnlyTheSentence) {
  // Intact and verified, but the system refuses to run it.
  const auto dir = add_version("1.0.0");
  set_record("1.0.0", std::nullopt);
  // With execute permission gone, verification still passes, so the manifest does not cover file
  // modes. Only the fixed start-failure sentence comes back.
  fs::permissions(dir / "lumenframe.exe", fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(verify_sentence("1.0.0"), "");
  EXPECT_EQ(sentence_of(launch_app()), "Lumenframe could not start.");
  EXPECT_FALSE(fs::exists(log_));
}

TEST_F(LaunchTest, VersionFolderThroughALinkIsRefused) {
  // A signed, intact version that lives outside the app folder.
  add_version("1.0.0");
  // Moves the intact signed folder outside app_ and leaves a link in its place. The signature
  // still holds, and only the boundary check refuses it.
  fs::rename(version_dir("1.0.0"), base_ / "elsewhere");
  fs::create_symlink(base_ / "elsewhere", version_dir("1.0.0"));
  set_record("1.0.0", std::nullopt);
  EXPECT_EQ(sentence_of(launch_app()), "App directory escaped its installation boundary.");
  EXPECT_FALSE(fs::exists(log_));
}

// Each roll_back swaps the two fields and writes current before previous. A second call swaps them
// back.
TEST_F(LaunchTest, RestoreSwapsCurrentAndPrevious) {
  add_version("1.3.0");
  add_version("1.2.0");
  set_record("1.3.0", "1.2.0");
  EXPECT_EQ(roll_back().value_or(""), "1.2.0");
  EXPECT_EQ(record(), R"({"current":"1.2.0","previous":"1.3.0"})");
  EXPECT_EQ(roll_back().value_or(""), "1.3.0");
  EXPECT_EQ(record(), R"({"current":"1.3.0","previous":"1.2.0"})");
}

// sentence is a function because verify_sentence has to run after arrange has damaged or deleted
// the folder. Every failure must leave current.json byte for byte as it was.
TEST_F(LaunchTest, RestoreFailuresLeaveTheRecordAlone) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
    std::function<std::string()> sentence;
  };
  const Case cases[] = {
      {"no previous", [this] { set_record("1.3.0", std::nullopt); },
       [] { return std::string("No previous version is available."); }},
      {"previous folder deleted", [this] { fs::remove_all(version_dir("1.2.0")); },
       [this] { return verify_sentence("1.2.0"); }},
      {"previous damaged", [this] { write(version_dir("1.2.0") / "AI_MODELS.zip", "model bytez"); },
       [this] { return verify_sentence("1.2.0"); }},
      {"record cannot be replaced", [this] { fs::create_directories(app_ / "current.new" / "x"); },
       [] { return std::string("Could not write version record."); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(app_);
    add_version("1.3.0");
    add_version("1.2.0");
    set_record("1.3.0", "1.2.0");
    c.arrange();
    const auto before = record();
    const auto expected = c.sentence();
    // Guards against an empty expected text, which would match a success.
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(sentence_of(roll_back()), expected);
    EXPECT_EQ(record(), before);
  }
}

// switch_to_previous takes the app folder directly. A previous version that lacks its companion,
// or whose folder is a link to outside, is refused before the record changes.
TEST_F(LaunchTest, SwitchNeedsThePreviousExecutables) {
  add_version("1.3.0");
  add_version("1.2.0");
  set_record("1.3.0", "1.2.0");
  fs::remove(version_dir("1.2.0") / "lumenframe-mcp.exe");
  const auto before = record();
  EXPECT_EQ(sentence_of(switch_to_previous(app_)),
            "The previous app or MCP companion is missing. Keep the current version and repair Lumenframe.");
  EXPECT_EQ(record(), before);

  fs::remove_all(version_dir("1.2.0"));
  fs::create_directories(base_ / "outside");
  fs::create_symlink(base_ / "outside", version_dir("1.2.0"));
  EXPECT_EQ(sentence_of(switch_to_previous(app_)), "App directory escaped its installation boundary.");
  EXPECT_EQ(record(), before);
}

}  // namespace
}  // namespace jorv::testing
