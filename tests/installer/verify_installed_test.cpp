/*
 * Checks verify_installed against a version folder built in a private LOCALAPPDATA. SetUp installs
 * the development release key, then writes the 1.3.0 sample files into versions/1.3.0 with a
 * manifest signed over exactly those files, so every test starts from an intact folder. Each test
 * changes one thing and expects either success or one exact error sentence.
 */
#include "installer/verify_installed.hpp"

#include <functional>
#include <vector>

#include "signer.hpp"
#include "support/fifo.hpp"
#include "temp_app.hpp"

namespace jorv::installer {
namespace {

using testing::TestFile;

class VerifyInstalledTest : public testing::TempAppTest {
 protected:
  void SetUp() override {
    TempAppTest::SetUp();
    testing::install_dev_release_key();
    files_ = testing::sample_files("1.3.0");
    envelope_ = testing::release_envelope("1.3.0", files_);
    dir_ = app_ / "versions" / "1.3.0";
    for (const auto& f : files_) write(dir_ / f.name, f.content);
    write(dir_ / "manifest.txt", envelope_);
  }
  Result<VerifiedVersion> verify(std::string_view version = "1.3.0") {
    // release_key() is dereferenced without a check, so this relies on the key that SetUp
    // installed.
    return verify_installed(app_, version, *release_key());
  }

  std::vector<TestFile> files_;
  std::string envelope_;
  std::filesystem::path dir_;
};

TEST_F(VerifyInstalledTest, IntactFolderVerifies) {
  // Whitespace around the envelope, including a final LF or CRLF, must not break verification.
  for (const std::string& manifest : {envelope_, envelope_ + "\n", envelope_ + "\r\n", "  " + envelope_ + "\t"}) {
    write(dir_ / "manifest.txt", manifest);
    const auto r = verify();
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->release.version, "1.3.0");
    // The folder reported is the canonical path of versions/1.3.0.
    EXPECT_EQ(r->folder, std::filesystem::canonical(dir_));
  }
}

// A hard link from outside the folder gives the archive a second name. It is still a regular file
// with the listed content, so it verifies.
TEST_F(VerifyInstalledTest, HardLinkedModelArchiveIsAPlainFile) {
  const auto shared = base_ / "shared.zip";
  std::filesystem::rename(dir_ / "AI_MODELS.zip", shared);
  std::filesystem::create_hard_link(shared, dir_ / "AI_MODELS.zip");
  EXPECT_TRUE(verify());
}

TEST_F(VerifyInstalledTest, EachFaultGetsItsSentence) {
  constexpr const char* kChanged = "Installed Lumenframe files changed. Repair the app in JORV Hub.";
  constexpr const char* kUnexpected =
      "Installed Lumenframe folder contains an unexpected file. Repair the app in JORV Hub.";
  constexpr const char* kRecord = "Installed release record is missing. Repair Lumenframe in JORV Hub.";
  struct Case {
    const char* name;
    std::function<void()> damage;
    const char* sentence;
  };
  const std::vector<Case> cases = {
      {"manifest absent", [&] { std::filesystem::remove(dir_ / "manifest.txt"); }, kRecord},
      {"manifest a folder",
       [&] {
         std::filesystem::remove(dir_ / "manifest.txt");
         std::filesystem::create_directory(dir_ / "manifest.txt");
       },
       kRecord},
      {"manifest a FIFO",
       [&] {
         std::filesystem::remove(dir_ / "manifest.txt");
         test::make_fifo(dir_ / "manifest.txt");
       },
       kRecord},
      {"manifest a link to a device",
       [&] {
         std::filesystem::remove(dir_ / "manifest.txt");
         std::filesystem::create_symlink("/dev/zero", dir_ / "manifest.txt");
       },
       kRecord},
      {"manifest not utf-8", [&] { write(dir_ / "manifest.txt", envelope_ + "\xFF"); }, kRecord},
      {"manifest empty", [&] { write(dir_ / "manifest.txt", ""); }, "Unsupported release manifest."},
      {"manifest garbled", [&] { write(dir_ / "manifest.txt", envelope_.substr(0, envelope_.size() - 3)); },
       "Invalid release signature."},
      {"envelope of another version", [&] { write(dir_ / "manifest.txt", testing::release_envelope("1.2.0", files_)); },
       "Installed release version does not match its signature."},
      {"listed file deleted", [&] { std::filesystem::remove(dir_ / "lumenframe-mcp.exe"); },
       "Installed release file is missing."},
      {"listed file links outside",
       [&] {
         // The link's target holds the listed content, so the file counts as changed only because
         // the link points outside the folder.
         write(base_ / "elsewhere.exe", files_[0].content);
         std::filesystem::remove(dir_ / "lumenframe.exe");
         std::filesystem::create_symlink(base_ / "elsewhere.exe", dir_ / "lumenframe.exe");
       },
       kChanged},
      {"listed file is a folder",
       [&] {
         std::filesystem::remove(dir_ / "lumenframe.exe");
         std::filesystem::create_directory(dir_ / "lumenframe.exe");
       },
       kChanged},
      {"wrong size", [&] { write(dir_ / "lumenframe.exe", files_[0].content + "x"); }, kChanged},
      {"one byte differs",
       [&] {
         auto c = files_[2].content;
         // files_[2] is the 300000-byte archive, so byte 1000 is an 'm'. Writing 'n' there keeps
         // the size, so only the digest differs.
         c[1000] = 'n';
         write(dir_ / "AI_MODELS.zip", c);
       },
       kChanged},
      {"extra file", [&] { write(dir_ / "notes.txt", "hello"); }, kUnexpected},
      {"empty sub-folder", [&] { std::filesystem::create_directory(dir_ / "sub"); }, kUnexpected},
      {"link among the entries",
       [&] { std::filesystem::create_symlink(dir_ / "lumenframe.exe", dir_ / "THIRD_PARTY_NOTICES.txt"); },
       kUnexpected},
      {"link to a listed file inside",
       [&] {
         // The real file now has a name that differs only in letter case, and the listed name is
         // just a link to it.
         std::filesystem::rename(dir_ / "lumenframe.exe", dir_ / "LUMENFRAME.EXE");
         std::filesystem::create_symlink("LUMENFRAME.EXE", dir_ / "lumenframe.exe");
       },
       kUnexpected},
      {"partial file left behind", [&] { write(dir_ / "AI_MODELS.zip.part", "x"); }, kUnexpected},
      {"name not utf-8", [&] { write(dir_ / "bad\xFFname", "x"); }, kUnexpected},
      {"version folder links outside",
       [&] {
         // The folder's contents stay intact, but its path now resolves through a link to a place
         // outside the app directory.
         std::filesystem::rename(dir_, base_ / "moved");
         std::filesystem::create_directory_symlink(base_ / "moved", dir_);
       },
       "App directory escaped its installation boundary."},
      {"version folder missing", [&] { std::filesystem::remove_all(dir_); }, "App directory could not be resolved."},
  };
  for (const auto& c : cases) {
    c.damage();
    // r starts as a failure, so a verify that never ran cannot pass the checks below.
    Result<VerifiedVersion> r = fail("");
    // Opening a FIFO with no writer, or reading /dev/zero to its end, would block, so verify must
    // finish without waiting on the manifest path.
    EXPECT_TRUE(test::ends_without_waiting_on(dir_ / "manifest.txt", [&] { r = verify(); })) << c.name;
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error(), c.sentence) << c.name;
    // Rebuilding the fixture between cases means each change starts from an intact folder instead
    // of adding to the previous one.
    TearDown();
    SetUp();
  }
}

// With both a missing listed file and a stray entry present, the missing file's sentence is the
// one reported.
TEST_F(VerifyInstalledTest, MissingFileIsReportedBeforeStrayEntries) {
  write(dir_ / "notes.txt", "hello");
  std::filesystem::remove(dir_ / "AI_MODELS.zip");
  EXPECT_EQ(verify().error(), "Installed release file is missing.");
}

}  // namespace
}  // namespace jorv::installer
