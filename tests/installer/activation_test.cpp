/*
 * Tests activate_release, which turns a verified staging folder into versions/<version> and
 * updates current.json. The fixture installs the development release key after the base temp-app
 * setup. stage() signs an envelope over the given files, verifies it and writes the files under
 * app_/staging/<version>, leaving what activate() expects from a download. The tests cover four
 * paths and what each leaves on disk: a first install that moves the staging folder whole, an
 * intact version whose manifest alone is rewritten, an incomplete version swapped through a
 * repair-<version>-<pid> folder, and failures that keep current.json as it was.
 */
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <functional>
#include <vector>

#include "installer/app_storage.hpp"
#include "installer/install.hpp"
#include "installer/verify_installed.hpp"
#include "signer.hpp"
#include "temp_app.hpp"

namespace jorv::installer {
namespace {

using testing::TestFile;

// Each test gets a fresh app folder from TempAppTest, with the release key set up in SetUp.
class ActivationTest : public testing::TempAppTest {
 protected:
  // The base setup runs first so the temp folders exist. stage() dereferences release_key(), so
  // every test needs the key installed here.
  void SetUp() override {
    TempAppTest::SetUp();
    testing::install_dev_release_key();
  }

  // What activation needs from a download: the verified Release, the envelope text that becomes
  // manifest.txt, and the staging folder holding the files.
  struct Staged {
    Release release;
    std::string envelope;
    std::filesystem::path dir;
  };
  // A verified staging folder of the version, as the download step leaves it.
  Staged stage(std::string_view version, const std::vector<TestFile>& files) {
    Staged s;
    s.envelope = testing::release_envelope(version, files);
    // Dereferences the verification result, so the test-signed envelope is expected to verify
    // against the installed key.
    s.release = *verify_release(s.envelope, *release_key());
    s.dir = app_ / "staging" / std::string(version);
    // Only the listed files are written here. The manifest is absent until activation writes one.
    for (const auto& f : files) write(s.dir / f.name, f.content);
    return s;
  }
  // Passes the raw envelope along with the parsed release. FirstInstallMovesTheStagingFolder
  // checks that this exact text ends up in manifest.txt.
  Status activate(const Staged& s) { return activate_release(app_, s.dir, s.release, s.envelope); }
  // Stages the sample files for the version and activates them in one step, returning activation's
  // Status.
  Status install(std::string_view version) { return activate(stage(version, testing::sample_files(version))); }
  std::optional<Installed> record() { return *read_installed(app_); }
  std::filesystem::path version_dir(std::string_view v) { return app_ / "versions" / std::string(v); }
};

// A version with no folder yet gets the whole staging folder moved into place, not just the signed
// files.
TEST_F(ActivationTest, FirstInstallMovesTheStagingFolder) {
  const auto s = stage("1.0", testing::sample_files("1.0"));
  // This file is not in the signed list. It still turns up in the version folder afterwards, which
  // shows the folder was moved as a whole.
  write(s.dir / "AI_MODELS.zip.part", "left over");
  ASSERT_TRUE(activate(s));
  EXPECT_FALSE(std::filesystem::exists(s.dir));
  EXPECT_EQ(read(version_dir("1.0") / "manifest.txt"), s.envelope);
  EXPECT_EQ(read(version_dir("1.0") / "lumenframe.exe"), "app 1.0");
  EXPECT_TRUE(std::filesystem::exists(version_dir("1.0") / "AI_MODELS.zip.part"));  // moves along
  EXPECT_EQ(read(app_ / "current.json"), R"({"current":"1.0","previous":null})");
}

// current.json keeps the active version and the one it replaced. previous_after_install(old
// current, new version) gives that previous value.
TEST_F(ActivationTest, VersionRecordFollowsInstalls) {
  ASSERT_TRUE(install("0.9"));
  ASSERT_TRUE(install("1.0"));
  EXPECT_EQ(read(app_ / "current.json"), R"({"current":"1.0","previous":"0.9"})");
  ASSERT_TRUE(install("2.0"));
  EXPECT_EQ(read(app_ / "current.json"), R"({"current":"2.0","previous":"1.0"})");
  EXPECT_TRUE(std::filesystem::exists(version_dir("0.9")));  // never touched
  // Reinstalling the current version finds its folder intact. previous_after_install("2.0", "2.0")
  // gives nullopt, so previous becomes null.
  ASSERT_TRUE(install("2.0"));                               // reinstall, intact
  EXPECT_EQ(read(app_ / "current.json"), R"({"current":"2.0","previous":null})");

  // No earlier version gives no previous. A repeat of the same version gives none either. Only a
  // different old current, "1" before "2", is kept.
  EXPECT_EQ(previous_after_install(std::nullopt, "1"), std::nullopt);
  EXPECT_EQ(previous_after_install("1", "1"), std::nullopt);
  EXPECT_EQ(previous_after_install("1", "2"), "1");
}

// Version 1.0 is already complete, so only its manifest is replaced. The staged copies of the
// files stay in staging.
TEST_F(ActivationTest, IntactVersionOnlyGetsItsManifestRewritten) {
  ASSERT_TRUE(install("1.0"));
  write(version_dir("1.0") / "manifest.txt", "stale");
  const auto s = stage("1.0", testing::sample_files("1.0"));
  ASSERT_TRUE(activate(s));
  EXPECT_EQ(read(version_dir("1.0") / "manifest.txt"), s.envelope);
  EXPECT_TRUE(std::filesystem::exists(s.dir / "lumenframe.exe"));  // staging keeps its copies
  // The manifest written into staging during activation is moved into the version folder, so none
  // is left behind.
  EXPECT_FALSE(std::filesystem::exists(s.dir / "manifest.txt"));
}

// Needs root to set the immutable flag on manifest.txt. Otherwise the test is skipped.
TEST_F(ActivationTest, ManifestRewriteLeavesNothingInTheLiveFolder) {
  ASSERT_TRUE(install("1.0"));
  // The rename over manifest.txt fails: the state a kill between the write and the rename
  // leaves too.
  const auto manifest = version_dir("1.0") / "manifest.txt";
  if (::geteuid() != 0 || !testing::set_immutable(manifest, true)) GTEST_SKIP() << "cannot refuse a rename here";
  const auto r = activate(stage("1.0", testing::sample_files("1.0")));
  // The flag is cleared before any assertion, so a failed expectation cannot leave a file the
  // fixture cannot delete.
  testing::set_immutable(manifest, false);
  EXPECT_EQ(r.error(), "Verified release record could not be activated.");
  // The old manifest and files still verify, so the failed rewrite left the installed version
  // usable.
  const auto verified = verify_installed(app_, "1.0", *release_key());
  EXPECT_TRUE(verified) << verified.error();
  // The next install puts the temporary file's name to use again and leaves nothing.
  ASSERT_TRUE(install("1.0"));
  // Exactly one entry, the 1.0 folder, is left in versions, so the temporary manifest from the
  // failed attempt is gone.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(app_ / "versions"), {}), 1);
}

// A missing file makes the version incomplete, so it is replaced by a fresh one built through a
// repair folder. The extra file disappears, but the targets of the links inside the old folder
// stay untouched.
TEST_F(ActivationTest, IncompleteVersionIsSwappedThroughARepairFolder) {
  ASSERT_TRUE(install("1.0"));
  std::filesystem::remove(version_dir("1.0") / "lumenframe-mcp.exe");
  write(version_dir("1.0") / "junk.txt", "x");
  // Links in the incomplete folder go with it; what they point at stays.
  write(base_ / "outside" / "keep.txt", "kept");
  std::filesystem::create_directory_symlink(base_ / "outside", version_dir("1.0") / "folder-link");
  std::filesystem::create_symlink(base_ / "outside" / "keep.txt", version_dir("1.0") / "file-link");
  const auto s = stage("1.0", testing::sample_files("1.0"));
  ASSERT_TRUE(activate(s));
  EXPECT_EQ(read(version_dir("1.0") / "lumenframe-mcp.exe"), "companion 1.0");
  EXPECT_FALSE(std::filesystem::exists(version_dir("1.0") / "junk.txt"));
  EXPECT_EQ(read(base_ / "outside" / "keep.txt"), "kept");
  EXPECT_FALSE(std::filesystem::exists(s.dir));
  // Once the swap succeeds, no repair-* folder is left in the app folder.
  for (const auto& e : std::filesystem::directory_iterator(app_))
    EXPECT_FALSE(e.path().filename().string().starts_with("repair-")) << e.path();
}

// Each case installs 0.9, stages 1.0, damages one thing and expects a given sentence, with
// current.json as the case left it.
TEST_F(ActivationTest, FailuresLeaveTheCurrentVersionCurrent) {
  struct Case {
    const char* name;
    std::function<void(const Staged&)> prepare;
    const char* sentence;
  };
  const std::vector<Case> cases = {
      {"staged file deleted", [](const Staged& s) { std::filesystem::remove(s.dir / "lumenframe.exe"); },
       "Staged release did not match its signature."},
      {"staged file altered", [&](const Staged& s) { write(s.dir / "lumenframe.exe", "app 1.1"); },
       "Staged release did not match its signature."},
      {"versions is a file",
       [&](const Staged&) {
         // With a plain file named versions, the version folder cannot be created.
         std::filesystem::remove_all(app_ / "versions");
         write(app_ / "versions", "x");
       },
       "Could not create the app version directory."},
      {"complete version with an altered file",
       [&](const Staged&) {
         // Every file is present, so the version counts as complete, but one file's content
         // differs. It is refused, not repaired.
         for (const auto& f : testing::sample_files("1.0")) write(version_dir("1.0") / f.name, f.content);
         write(version_dir("1.0") / "lumenframe.exe", "app 1.X");
       },
       "An existing install does not match the signed release."},
      {"leftover repair folder",
       [&](const Staged&) {
         // Writing one file into the missing 1.0 folder makes an incomplete version, so activation
         // tries a repair. The repair folder for this version and process id already exists, so it
         // is refused.
         write(version_dir("1.0") / "lumenframe.exe", "app 1.0");
         std::filesystem::create_directories(app_ / ("repair-1.0-" + std::to_string(::getpid())));
       },
       "An earlier repair needs cleanup before retrying."},
      {"version folder links outside",
       [&](const Staged&) {
         std::filesystem::create_directories(base_ / "outside");
         // The version folder itself is a link that leads outside the app folder.
         std::filesystem::create_directory_symlink(base_ / "outside", version_dir("1.0"));
       },
       "App directory escaped its installation boundary."},
      {"invalid version record", [&](const Staged&) { write(app_ / "current.json", "{"); },
       "Installed version record is invalid."},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(install("0.9"));
    const auto before = read(app_ / "current.json");
    const auto s = stage("1.0", testing::sample_files("1.0"));
    c.prepare(s);
    // current.json is compared with this state, not with the earlier one, because the last case
    // writes an invalid record itself.
    const auto after_prepare = read(app_ / "current.json");
    const auto r = activate(s);
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error(), c.sentence) << c.name;
    EXPECT_EQ(read(app_ / "current.json"), after_prepare) << c.name;
    // Resets the fixture so the next case starts from its own 0.9 install.
    TearDown();
    SetUp();
  }
}

// A leftover repair folder only blocks repairs of its own version, 1.0. Installing 2.0 ignores it.
TEST_F(ActivationTest, LeftoverRepairFolderDoesNotBlockOtherVersions) {
  std::filesystem::create_directories(app_ / ("repair-1.0-" + std::to_string(::getpid())));
  ASSERT_TRUE(install("2.0"));
}

// A version whose executable is running cannot be swapped out. Removing the companion file makes
// the version incomplete and forces the repair path.
TEST_F(ActivationTest, RunningLumenframeBlocksTheRepair) {
  ASSERT_TRUE(install("1.0"));
  const auto exe = version_dir("1.0") / "lumenframe.exe";
  std::filesystem::copy_file("/bin/sleep", exe, std::filesystem::copy_options::overwrite_existing);
  std::filesystem::remove(version_dir("1.0") / "lumenframe-mcp.exe");
  // The child runs a copy of sleep under the executable's path for 30 seconds. If exec fails,
  // _exit(127) ends the child without running the parent's exit handlers.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::execl(exe.c_str(), "lumenframe.exe", "30", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  // Wait until the program runs from the file.
  for (int i = 0; i < 500 && std::filesystem::read_symlink("/proc/" + std::to_string(child) + "/exe") != exe; ++i)
    ::usleep(10000);
  // The test polls /proc/<pid>/exe up to 500 times, 10 ms apart (about 5 s), until the child runs
  // from the installed file.
  const auto s = stage("1.0", testing::sample_files("1.0"));
  EXPECT_EQ(activate(s).error(), "Close Lumenframe before reinstalling.");
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  // The refused repair leaves the executable, the staged manifest and the version record as they
  // were.
  EXPECT_TRUE(std::filesystem::exists(exe));
  EXPECT_TRUE(std::filesystem::exists(s.dir / "manifest.txt"));
  EXPECT_EQ(read(app_ / "current.json"), R"({"current":"1.0","previous":null})");
}

}  // namespace
}  // namespace jorv::installer
