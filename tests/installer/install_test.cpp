// install_release against the development service on loopback, with a paired device in
// a private keyring session.
#include "installer/install.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "app_management/launch.hpp"
#include "common/build_config.hpp"
#include "installer/app_storage.hpp"
#include "installer/verify_installed.hpp"
#include "native/pairing.hpp"
#include "platform/fs.hpp"
#include "signer.hpp"
#include "support/dev_service_fixture.hpp"
#include "support/fifo.hpp"
#include "support/private_mounts.hpp"
#include "temp_app.hpp"

namespace jorv::installer {
namespace {

using testing::TestFile;

// One install-progress event: file name, bytes so far, total bytes and the raw payload, which lets
// a test compare exact JSON.
struct Event {
  std::string name;
  std::uint64_t downloaded = 0;
  std::uint64_t total = 0;
  std::string json;
};

// Records install-progress events and drops other event names. The constructor flag is what emit
// returns, so a test can report every delivery as failed.
class RecordingEmitter : public EventEmitter {
 public:
  explicit RecordingEmitter(bool deliver = true) : deliver_(deliver) {}
  bool emit(std::string_view event, std::string_view payload) override {
    // The payload is parsed before taking the lock. nlohmann::json::parse throws on invalid JSON,
    // which would fail the test.
    const auto v = nlohmann::json::parse(payload);
    // Serialises appends if emit is called from more than one thread.
    std::lock_guard lock(mutex_);
    if (event == "jorv:install-progress")
      events_.push_back({v["name"], v["downloaded"], v["total"], std::string(payload)});
    return deliver_;
  }
  std::vector<Event> of(std::string_view name) const {
    std::vector<Event> out;
    for (const auto& e : events_)
      if (e.name == name) out.push_back(e);
    return out;
  }
  // Public so tests can check the full sequence and its last entry.
  std::vector<Event> events_;

 private:
  bool deliver_;
  std::mutex mutex_;
};

// One development service runs for the whole suite, with a paired device. Each test resets the
// service and gets a fresh temp app folder.
class InstallTest : public testing::TempAppTest {
 protected:
  // setup_error_ starts with a reason and is cleared only when pairing is approved, so every early
  // return leaves a message for SetUp to report.
  static void SetUpTestSuite() {
    // A failure here would only skip the tests; SetUp turns it into a failure of each.
    setup_error_ = "the service did not start";
    // The release folders are named after the process id and removed in TearDownTestSuite.
    releases_ = std::filesystem::temp_directory_path() / ("jorv-releases-" + std::to_string(::getpid()));
    std::filesystem::create_directories(releases_);
    service_ = new test::DevService();
    auto config = service_->client_config();
    // Trusts the development release key, so envelopes from the test signer verify.
    config.release_key = test::dev_release_public_key();
    install_build_config(std::move(config));
    const auto pairing = native::begin_pairing("installer tests");
    if (!pairing) {
      setup_error_ = pairing.error();
      return;
    }
    // Approves the pairing code through the service's control endpoint, then polls up to 100
    // times, 50 ms apart (about 5 s).
    service_->control("/dev/approve", {{"code", pairing->code}});
    for (int i = 0; i < 100; ++i) {
      const auto status = native::poll_pairing();
      if (!status) {
        setup_error_ = status.error();
        return;
      }
      if (status->status == "approved") {
        setup_error_.clear();
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    setup_error_ = "pairing was not approved";
  }
  static void TearDownTestSuite() {
    delete service_;
    service_ = nullptr;
    std::error_code ec;
    std::filesystem::remove_all(releases_, ec);
  }
  void SetUp() override {
    // The check comes first, so each test fails with the suite's setup reason and does not run
    // against a missing service.
    ASSERT_EQ(setup_error_, "");
    TempAppTest::SetUp();
    service_->control("/dev/reset");
  }

  // Offers a release folder: the files as served and an envelope signing `signed_files`.
  static void offer(std::string_view version, const std::vector<TestFile>& served,
                    std::optional<std::vector<TestFile>> signed_files = std::nullopt) {
    // A counter suffix gives every offer a new folder, so an earlier offer's files are never
    // overwritten.
    const auto dir = releases_ / (std::string(version) + "-" + std::to_string(counter_++));
    for (const auto& f : served) write(dir / f.name, f.content);
    // The envelope signs signed_files when given, so a test can serve bytes that differ from what
    // was signed.
    write(dir / "envelope.txt", testing::release_envelope(version, signed_files.value_or(served)));
    service_->set_release(dir);
  }
  static void fault(nlohmann::json f) {
    // Every fault targets the download endpoint.
    f["path"] = "/api/native/download";
    service_->control("/dev/fault", f);
  }
  // Download requests received since the mark, as {name, Range header or ""}.
  std::vector<std::pair<std::string, std::string>> downloads_since(std::size_t mark) {
    std::vector<std::pair<std::string, std::string>> out;
    const auto all = service_->requests();
    for (std::size_t i = mark; i < all.size(); ++i) {
      if (all[i]["path"] != "/api/native/download") continue;
      const auto& h = all[i]["headers"];
      out.emplace_back(nlohmann::json::parse(all[i]["body"].get<std::string>())["name"],
                       h.contains("Range") ? h["Range"].get<std::string>() : "");
    }
    return out;
  }
  std::size_t mark() { return service_->requests().size(); }

  std::string current_record() { return read(app_ / "current.json"); }
  // Every entry below root, except below skip, with its own type and its content or link
  // target; links are not followed.
  static std::map<std::string, std::string> tree(const std::filesystem::path& root,
                                                 const std::filesystem::path& skip = {}) {
    namespace fs = std::filesystem;
    std::map<std::string, std::string> out;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
      const auto& p = it->path();
      if (p == skip) {
        it.disable_recursion_pending();
        continue;
      }
      // symlink_status describes the link itself, and the iterator's default options do not
      // descend through directory links, so link targets outside the walk are never read.
      const auto type = it->symlink_status().type();
      out[p.string()] = type == fs::file_type::symlink     ? "link " + fs::read_symlink(p).string()
                        : type == fs::file_type::directory ? std::string("folder")
                                                           : "file " + sha256_file(p).value_or("unreadable");
    }
    return out;
  }
  std::filesystem::path staging(std::string_view v) { return app_ / "staging" / std::string(v); }
  Result<VerifiedVersion> verify(std::string_view v) { return verify_installed(app_, v, *release_key()); }

  // 0.9 installed and current: the baseline every failure must leave in force.
  void install_baseline(RecordingEmitter& events) {
    offer("0.9", testing::sample_files("0.9"));
    ASSERT_EQ(install_release(events).value(), "0.9");
  }

  static inline std::string setup_error_;
  static inline test::DevService* service_ = nullptr;
  static inline std::filesystem::path releases_;
  static inline int counter_ = 0;
};

// A file large enough for several 256 KiB blocks.
std::vector<TestFile> big_files(std::string_view version) {
  auto files = testing::sample_files(version, false);
  std::string big(700000, '\0');
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>((i * 31) ^ (i >> 9));
  files[0].content = big + std::string(version);
  return files;
}

// A first install leaves execute permission on the two executables but not on the archive. Each
// file's progress rises strictly, by at most 262144 bytes a step, and ends at its size.
TEST_F(InstallTest, FirstInstallDownloadsVerifiesAndActivates) {
  RecordingEmitter events;
  const auto files = testing::sample_files("1.0");
  offer("1.0", files);
  const auto r = install_release(events);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(*r, "1.0");
  EXPECT_EQ(current_record(), R"({"current":"1.0","previous":null})");
  EXPECT_TRUE(verify("1.0"));
  EXPECT_FALSE(std::filesystem::exists(staging("1.0")));
  const auto exec = std::filesystem::perms::owner_exec;
  const auto mode = [&](const char* name) {
    return std::filesystem::status(app_ / "versions" / "1.0" / name).permissions();
  };
  EXPECT_EQ(mode("lumenframe.exe") & exec, exec);
  EXPECT_EQ(mode("lumenframe-mcp.exe") & exec, exec);
  EXPECT_EQ(mode("AI_MODELS.zip") & exec, std::filesystem::perms::none);

  for (const auto& f : files) {
    const auto seen = events.of(f.name);
    ASSERT_FALSE(seen.empty()) << f.name;
    std::uint64_t last = 0;
    for (const auto& e : seen) {
      EXPECT_GT(e.downloaded, last);
      EXPECT_LE(e.downloaded - last, 262144u);
      EXPECT_EQ(e.total, f.content.size());
      last = e.downloaded;
    }
    EXPECT_EQ(last, f.content.size());
  }
  // The archive is the last file to finish. Its final event carries its full 300003 bytes as
  // compact JSON.
  EXPECT_EQ(events.events_.back().json, R"({"name":"AI_MODELS.zip","downloaded":300003,"total":300003})");
}

// The second install of the same version hard-links the installed archive into staging, so link
// count 2, and downloads only the two executables. Since the target is intact, staging keeps its
// files, and a third install needs no download and sends no event.
TEST_F(InstallTest, ReinstallLinksTheModelArchiveAndThenDownloadsNothing) {
  RecordingEmitter first;
  offer("1.0", testing::sample_files("1.0"));
  ASSERT_TRUE(install_release(first));

  RecordingEmitter second;
  auto m = mark();
  ASSERT_EQ(install_release(second).value(), "1.0");
  EXPECT_TRUE(second.of("AI_MODELS.zip").empty());
  EXPECT_FALSE(second.of("lumenframe.exe").empty());
  const auto requested = downloads_since(m);
  ASSERT_EQ(requested.size(), 2u);
  EXPECT_EQ(std::filesystem::hard_link_count(app_ / "versions" / "1.0" / "AI_MODELS.zip"), 2u);
  EXPECT_TRUE(std::filesystem::exists(staging("1.0") / "lumenframe.exe"));  // intact target keeps staging

  RecordingEmitter third;
  m = mark();
  ASSERT_EQ(install_release(third).value(), "1.0");
  EXPECT_TRUE(third.events_.empty());
  EXPECT_TRUE(downloads_since(m).empty());
  EXPECT_EQ(current_record(), R"({"current":"1.0","previous":null})");
  EXPECT_TRUE(verify("1.0"));
}

// Reuse is decided by digest, not size: an archive as long as 0.9's but with other bytes is
// downloaded.
TEST_F(InstallTest, ModelArchiveOfAnotherDigestIsDownloaded) {
  RecordingEmitter events;
  install_baseline(events);
  auto files = testing::sample_files("1.0");
  files[2].content = std::string(300003, 'q');  // same size as 0.9's archive, other bytes
  offer("1.0", files);
  RecordingEmitter second;
  ASSERT_TRUE(install_release(second));
  EXPECT_FALSE(second.of("AI_MODELS.zip").empty());
  EXPECT_EQ(current_record(), R"({"current":"1.0","previous":"0.9"})");
}

// 100000 bytes already in the .part file produce a request with Range bytes=100000-. The first
// progress event already counts those bytes.
TEST_F(InstallTest, ResumesAfterTheBytesOnDisk) {
  const auto files = big_files("1.0");
  offer("1.0", files);
  const std::size_t kept = 100000;
  write(staging("1.0") / "lumenframe.exe.part", files[0].content.substr(0, kept));
  RecordingEmitter events;
  const auto m = mark();
  ASSERT_TRUE(install_release(events));
  const auto requested = downloads_since(m);
  ASSERT_FALSE(requested.empty());
  EXPECT_EQ(requested[0], std::make_pair(std::string("lumenframe.exe"), std::string("bytes=100000-")));
  EXPECT_GT(events.of("lumenframe.exe").front().downloaded, kept);
  EXPECT_TRUE(verify("1.0"));
}

// A partial file that is as long as or longer than the signed size gets a fresh request with no
// Range. If the server ignores Range and replies in full, the first ranged request is followed by
// an unranged one. In every case progress restarts from zero.
TEST_F(InstallTest, PartialFilesThatCannotBeResumedStartOver) {
  const auto files = big_files("1.0");
  const auto size = files[0].content.size();
  struct Case {
    const char* name;
    std::string partial;
    bool ignore_range;
  };
  const std::vector<Case> cases = {
      {"exactly the signed size", std::string(size, 'x'), false},
      {"longer than signed", files[0].content + "tail", false},
      {"resume answered with 200", files[0].content.substr(0, 400000), true},
  };
  for (const auto& c : cases) {
    offer("1.0", files);
    write(staging("1.0") / "lumenframe.exe.part", c.partial);
    if (c.ignore_range) fault({{"ignore_range", true}});
    RecordingEmitter events;
    const auto m = mark();
    const auto r = install_release(events);
    ASSERT_TRUE(r) << c.name << ": " << r.error();
    const auto requested = downloads_since(m);
    ASSERT_GE(requested.size(), 1u) << c.name;
    if (c.ignore_range) {
      EXPECT_EQ(requested[0].second, "bytes=400000-") << c.name;
      ASSERT_GE(requested.size(), 2u);
      EXPECT_EQ(requested[1], std::make_pair(std::string("lumenframe.exe"), std::string())) << c.name;
    } else {
      EXPECT_EQ(requested[0].second, "") << c.name;
    }
    EXPECT_LE(events.of("lumenframe.exe").front().downloaded, 262144u) << c.name;  // counts from 0
    EXPECT_TRUE(verify("1.0")) << c.name;
    TearDown();
    SetUp();
  }
}

// Each case fails on a bad body, keeps 0.9 current, and leaves a .part file whose size decides the
// next request. 300000 bytes resume from there, and a short body of 699993 bytes resumes at
// bytes=699993-. A file that is too long, or one of full size with a wrong digest, starts over
// with no Range.
TEST_F(InstallTest, FaultyBodiesFailAndTheNextAttemptRecovers) {
  const auto files = big_files("1.0");
  const auto size = files[0].content.size();
  auto short_served = files;
  short_served[0].content.resize(size - 10);
  auto altered_served = files;
  altered_served[0].content[5] ^= 1;

  struct Case {
    const char* name;
    std::vector<TestFile> served;
    nlohmann::json fault;  // null: none
    const char* sentence;
    std::uint64_t partial_after;  // bytes of lumenframe.exe.part after the failure
    const char* next_range;       // Range of the next attempt's first request
  };
  const std::vector<Case> cases = {
      {"reply stops mid-way",
       files,
       {{"truncate_after", 300000}},
       "Download interrupted. Retry to resume.",
       300000,
       "bytes=300000-"},
      {"one byte too long", files, {{"extra_bytes", 1}}, "Download exceeded the signed file size.", size + 1, ""},
      {"body cut short", short_served, nullptr, "Download did not match the signed release. Retry.", size - 10,
       "bytes=699993-"},
      {"wrong digest", altered_served, nullptr, "Download did not match the signed release. Retry.", size, ""},
  };
  for (const auto& c : cases) {
    RecordingEmitter events;
    install_baseline(events);
    // Serves the case's bytes but signs the correct files, so the download can be told apart from
    // the release.
    offer("1.0", c.served, files);
    if (!c.fault.is_null()) fault(c.fault);
    const auto r = install_release(events);
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error(), c.sentence) << c.name;
    EXPECT_EQ(current_record(), R"({"current":"0.9","previous":null})") << c.name;
    EXPECT_EQ(std::filesystem::file_size(staging("1.0") / "lumenframe.exe.part"), c.partial_after) << c.name;

    // The next attempt is offered the correct files and has to recover from what the failure left.
    offer("1.0", files);
    const auto m = mark();
    const auto again = install_release(events);
    ASSERT_TRUE(again) << c.name << ": " << again.error();
    const auto requested = downloads_since(m);
    ASSERT_FALSE(requested.empty());
    EXPECT_EQ(requested[0], std::make_pair(std::string("lumenframe.exe"), std::string(c.next_range))) << c.name;
    EXPECT_EQ(current_record(), R"({"current":"1.0","previous":"0.9"})") << c.name;
    TearDown();
    SetUp();
  }
}

// What each failure on disk leaves for the next attempt, with the things a partial file's
// name may hold instead of a partial file.
TEST_F(InstallTest, OnDiskFailuresKeepTheirFilesAndNeverReachOutside) {
  const auto files = big_files("1.0");
  const auto part = [&] { return staging("1.0") / "lumenframe.exe.part"; };
  struct Case {
    const char* name;
    std::function<void()> arrange;
    nlohmann::json fault;  // null: none
    std::string sentence;
    std::function<void()> check;
  };
  const std::vector<Case> cases = {
      {"partial file cannot be deleted for a restart",
       [&] { write(part() / "inside", "x"); },
       {{"ignore_range", true}},
       "Incomplete download could not restart.",
       [&] { EXPECT_EQ(read(part() / "inside"), "x"); }},
      {"partial file is a link to a file elsewhere",
       [&] {
         write(base_ / "outside", "precious");
         std::filesystem::create_directories(staging("1.0"));
         std::filesystem::create_symlink(base_ / "outside", part());
       },
       nullptr, "Download could not be saved.",
       [&] {
         EXPECT_EQ(read(base_ / "outside"), "precious");
         EXPECT_TRUE(std::filesystem::is_symlink(part()));
       }},
      {"partial file is a dangling link",
       [&] {
         std::filesystem::create_directories(staging("1.0"));
         std::filesystem::create_symlink(base_ / "missing", part());
       },
       nullptr, "Download could not be saved.", [&] { EXPECT_FALSE(std::filesystem::exists(base_ / "missing")); }},
      {"partial file is a FIFO", [&] { test::make_fifo(part()); }, nullptr, "Download could not be saved.", [] {}},
      {"verified download cannot take its name", [&] { write(staging("1.0") / "lumenframe.exe" / "inside", "x"); },
       nullptr, "Verified download could not be staged.",
       [&] {
         // Complete and verified, still under the partial name; the next attempt starts over.
         EXPECT_EQ(read(part()), files[0].content);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingEmitter events;
    install_baseline(events);
    offer("1.0", files);
    c.arrange();
    if (!c.fault.is_null()) fault(c.fault);
    // Starts as a failure with an empty sentence, so the sentence check only passes if
    // install_release ran.
    Result<std::string> r = fail("");
    // The FIFO case would block a plain open of the partial file. The helper checks the install
    // returns without waiting on it.
    EXPECT_TRUE(test::ends_without_waiting_on(part(), [&] { r = install_release(events); }));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), c.sentence);
    EXPECT_EQ(current_record(), R"({"current":"0.9","previous":null})");
    c.check();
    TearDown();
    SetUp();
  }
}

// Needs root to make the installed archive immutable, which makes hard-linking it fail. The
// installer then copies it into staging (link count 1) and still downloads nothing.
TEST_F(InstallTest, ModelArchiveIsCopiedWhenItCannotBeLinked) {
  offer("1.0", testing::sample_files("1.0"));
  RecordingEmitter first;
  ASSERT_TRUE(install_release(first));
  const auto installed = app_ / "versions" / "1.0" / "AI_MODELS.zip";
  if (::geteuid() != 0 || !testing::set_immutable(installed, true)) GTEST_SKIP() << "cannot refuse a hard link here";
  RecordingEmitter second;
  const auto r = install_release(second);
  testing::set_immutable(installed, false);
  ASSERT_TRUE(r) << r.error();
  EXPECT_TRUE(second.of("AI_MODELS.zip").empty()) << "copied, not downloaded";
  const auto copy = staging("1.0") / "AI_MODELS.zip";
  EXPECT_EQ(std::filesystem::hard_link_count(copy), 1u);
  EXPECT_EQ(read(copy), read(installed));
  EXPECT_TRUE(verify("1.0"));
}

// Links planted in the app folder before an install or a restore: nothing outside the app
// folder or in another version's folder changes, the user sees the usual sentence, and
// once the link is gone the next install, launch and restore work.
TEST_F(InstallTest, PlantedLinksLeadNowhere) {
  namespace fs = std::filesystem;
  const auto outside = base_ / "outside";
  // The archive holds 300000 'm' bytes plus the version, so 1.1.0 carries 1.0.0's exact archive
  // only when same_models is set.
  const auto models = [](std::string_view v) { return std::string(300000, 'm') + std::string(v); };
  // Runnable, so that a launch really starts them.
  const auto files = [](std::string_view v, std::string archive) {
    const std::string version(v);
    return std::vector<TestFile>{{"lumenframe.exe", "#!/bin/true\n" + version + "\n"},
                                 {"lumenframe-mcp.exe", "#!/bin/true\ncompanion " + version + "\n"},
                                 {"AI_MODELS.zip", std::move(archive)}};
  };
  const auto link_file = [&](const fs::path& at, const fs::path& to) {
    fs::create_directories(at.parent_path());
    fs::create_symlink(to, at);
  };
  const auto link_folder = [&](const fs::path& at, const fs::path& to) {
    fs::remove_all(at);
    fs::create_directories(at.parent_path());
    fs::create_directory_symlink(to, at);
  };
  // Removes only the planted link, never what it leads to.
  const auto unlink = [](const fs::path& at) { return [at] { fs::remove(at); }; };
  const auto v1 = app_ / "versions" / "1.0.0";

  enum class Act { kInstall, kRestore };
  struct Case {
    const char* name;
    Act act;
    bool same_models;  // 1.1.0 carries 1.0.0's model archive, which the install then reuses
    std::function<void()> plant, unplant;
    std::string sentence;  // "": the act succeeds
  };
  const std::string boundary = "App directory escaped its installation boundary.";
  const std::vector<Case> cases = {
      {"staging links to an outside folder", Act::kInstall, false,
       [&] { link_folder(app_ / "staging", outside / "dir"); }, unlink(app_ / "staging"), boundary},
      {"versions links to an outside folder", Act::kInstall, false,
       [&] {
         fs::rename(app_ / "versions", app_ / "held");
         link_folder(app_ / "versions", outside / "dir");
       },
       [&] {
         fs::remove(app_ / "versions");
         fs::rename(app_ / "held", app_ / "versions");
       },
       boundary},
      {"partial executable links to an outside file", Act::kInstall, false,
       [&] { link_file(staging("1.1.0") / "lumenframe.exe.part", outside / "file"); },
       unlink(staging("1.1.0") / "lumenframe.exe.part"), "Download could not be saved."},
      {"partial model archive links to an outside file", Act::kInstall, false,
       [&] { link_file(staging("1.1.0") / "AI_MODELS.zip.part", outside / "file"); },
       unlink(staging("1.1.0") / "AI_MODELS.zip.part"), "Download could not be saved."},
      {"manifest.new links to an outside file", Act::kInstall, false,
       [&] { link_file(staging("1.1.0") / "manifest.new", outside / "file"); },
       unlink(staging("1.1.0") / "manifest.new"), "Release record could not be staged."},
      {"current.new links to an outside file", Act::kInstall, false,
       [&] { link_file(app_ / "current.new", outside / "file"); }, unlink(app_ / "current.new"),
       "Could not write version record."},
      {"staging folder links to the installed version", Act::kInstall, false,
       [&] { link_folder(staging("1.1.0"), v1); }, unlink(staging("1.1.0")), "Could not stage the release."},
      {"version folder links to the installed version", Act::kInstall, false,
       [&] { link_folder(app_ / "versions" / "1.1.0", v1); }, unlink(app_ / "versions" / "1.1.0"),
       "An existing install does not match the signed release."},
      {"staged model archive is a dangling link", Act::kInstall, true,
       [&] { link_file(staging("1.1.0") / "AI_MODELS.zip", outside / "missing"); }, [] {}, ""},
      {"staged model archive links to the installed one", Act::kInstall, true,
       [&] { link_file(staging("1.1.0") / "AI_MODELS.zip", v1 / "AI_MODELS.zip"); }, [] {}, ""},
      {"current.new links to an outside file at a restore", Act::kRestore, false,
       [&] { link_file(app_ / "current.new", outside / "file"); }, unlink(app_ / "current.new"),
       "Could not write version record."},
  };

  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write(outside / "file", "precious");
    fs::create_directories(outside / "dir");
    RecordingEmitter events;
    offer("1.0.0", files("1.0.0", models("1.0.0")));
    ASSERT_EQ(install_release(events).value(), "1.0.0");
    const auto v1_files = tree(v1);
    const auto next = files("1.1.0", c.same_models ? models("1.0.0") : models("1.1.0"));
    offer("1.1.0", next);
    // A restore needs 1.1.0 installed first, so that roll_back has 1.0.0 to return to.
    if (c.act == Act::kRestore) {
      ASSERT_EQ(install_release(events).value(), "1.1.0");
    }
    const auto record = current_record();
    // Snapshot of everything under base_ except the app folder, taken just before the link is
    // planted.
    const auto outside_before = tree(base_, app_);

    c.plant();
    const auto r = c.act == Act::kInstall ? install_release(events) : app_management::roll_back();
    // An empty sentence stands for success, so the comparison checks success and failure alike.
    EXPECT_EQ(r ? std::string() : r.error(), c.sentence);
    EXPECT_EQ(tree(base_, app_), outside_before);
    if (!c.sentence.empty()) {
      EXPECT_EQ(current_record(), record);
    }
    c.unplant();
    // The installed 1.0.0 folder must match its snapshot, whichever link was planted.
    EXPECT_EQ(tree(v1), v1_files);

    // As a user would go on: back to 1.0.0 where the act left 1.1.0 current, then the
    // upgrade, its launch, the restore and the restored version's launch.
    if (current_record().starts_with(R"({"current":"1.1.0")")) {
      ASSERT_EQ(app_management::roll_back().value(), "1.0.0");
    }
    const auto upgraded = install_release(events);
    ASSERT_TRUE(upgraded) << upgraded.error();
    EXPECT_TRUE(verify("1.1.0"));
    EXPECT_TRUE(app_management::launch_app());
    EXPECT_EQ(app_management::roll_back().value_or("refused"), "1.0.0");
    EXPECT_TRUE(app_management::launch_app());
    EXPECT_EQ(tree(base_, app_), outside_before);
    // Each case removes the app and outside folders itself, since the loop does not reset the
    // fixture.
    fs::remove_all(app_);
    fs::remove_all(outside);
  }
}

// A staged file with the wrong digest is downloaded again. A staged file that matches is kept and
// gets no progress events.
TEST_F(InstallTest, StagedFileWithTheWrongDigestIsReplaced) {
  const auto files = testing::sample_files("1.0", false);
  offer("1.0", files);
  std::string wrong = files[0].content;
  wrong[0] = 'X';
  write(staging("1.0") / "lumenframe.exe", wrong);
  write(staging("1.0") / "lumenframe-mcp.exe", files[1].content);  // kept as it is
  RecordingEmitter events;
  ASSERT_TRUE(install_release(events));
  EXPECT_FALSE(events.of("lumenframe.exe").empty());
  EXPECT_TRUE(events.of("lumenframe-mcp.exe").empty());
  EXPECT_TRUE(verify("1.0"));
}

// emit returning false does not stop the install, and events are still sent.
TEST_F(InstallTest, FailedEmissionDoesNotStopTheDownload) {
  offer("1.0", testing::sample_files("1.0"));
  RecordingEmitter refusing(false);
  ASSERT_EQ(install_release(refusing).value(), "1.0");
  EXPECT_FALSE(refusing.events_.empty());
}

// 1.0 fails with both executables staged but no archive. For 2.0 the version folder already holds
// manifest.txt when the error comes, and the record stays as written.
TEST_F(InstallTest, InvalidVersionRecordStopsAtItsFirstReader) {
  RecordingEmitter events;
  offer("1.0", testing::sample_files("1.0"));
  write(app_ / "current.json", "{");
  EXPECT_EQ(install_release(events).error(), "Installed version record is invalid.");
  EXPECT_TRUE(std::filesystem::exists(staging("1.0") / "lumenframe.exe"));  // listed before the archive
  EXPECT_TRUE(std::filesystem::exists(staging("1.0") / "lumenframe-mcp.exe"));
  EXPECT_FALSE(std::filesystem::exists(staging("1.0") / "AI_MODELS.zip"));

  offer("2.0", testing::sample_files("2.0", false));
  EXPECT_EQ(install_release(events).error(), "Installed version record is invalid.");
  EXPECT_TRUE(std::filesystem::exists(app_ / "versions" / "2.0" / "manifest.txt"));
  EXPECT_EQ(current_record(), "{");
}

// A release signed by an unknown key is refused before the app folder is created. The later cases
// cover missing storage, a file in place of staging, and a staging folder that leads outside,
// which leaves that folder empty.
TEST_F(InstallTest, RefusedBeforeAnythingIsWritten) {
  RecordingEmitter events;
  const auto files = testing::sample_files("1.0");
  const auto dir = releases_ / "foreign";
  for (const auto& f : files) write(dir / f.name, f.content);
  write(dir / "envelope.txt", testing::sign_payload(testing::release_payload("1.0", files).dump(),
                                                    testing::generate_key("P-256").private_pem));
  service_->set_release(dir);
  EXPECT_EQ(install_release(events).error(), "Release signature did not verify.");
  EXPECT_FALSE(std::filesystem::exists(app_));

  offer("1.0", files);
  ::unsetenv("LOCALAPPDATA");
  EXPECT_EQ(install_release(events).error(), "Windows app storage is unavailable.");
  ::setenv("LOCALAPPDATA", local_.c_str(), 1);

  write(app_ / "staging", "a file in the way");
  EXPECT_EQ(install_release(events).error(), "Could not stage the release.");
  std::filesystem::remove(app_ / "staging");

  std::filesystem::create_directories(app_ / "staging");
  std::filesystem::create_directories(base_ / "outside");
  std::filesystem::create_directory_symlink(base_ / "outside", staging("1.0"));
  EXPECT_EQ(install_release(events).error(), "App directory escaped its installation boundary.");
  EXPECT_TRUE(std::filesystem::is_empty(base_ / "outside"));
}

// What a run killed part-way leaves is the next install's to remove; anything else that
// only looks like it stays, and what a link leads to is never touched.
TEST_F(InstallTest, NextInstallRemovesWhatAKilledRunLeft) {
  namespace fs = std::filesystem;
  RecordingEmitter events;
  offer("1.0", testing::sample_files("1.0"));
  ASSERT_TRUE(install_release(events));
  const auto outside = base_ / "outside";
  write(outside / "file", "not ours");
  write(outside / "dir" / "file", "not ours");
  const auto versions = app_ / "versions";
  // The current process id, for a repair folder left by an earlier repair in this same process.
  const auto pid = std::to_string(::getpid());

  enum class Kind { kFile, kFolder, kFileLink, kFolderLink };
  struct Entry {
    fs::path path;
    Kind kind;
    bool ours;
  };
  const std::vector<Entry> entries = {
      // A reinstall of another version killed before its rename, and of this one.
      {versions / "manifest-0.9.new", Kind::kFile, true},
      {versions / "manifest-1.0.new", Kind::kFile, true},
      // Repairs killed at their third rename or in their clean-up, by other processes
      // and by an earlier repair of this one.
      {app_ / "repair-1.0-4242", Kind::kFolder, true},
      {app_ / "repair-0.9-rc.1-17", Kind::kFolder, true},
      {app_ / ("repair-1.0-" + pid), Kind::kFolder, true},
      // Not of the shape, not of the kind, or not where the installer puts them.
      {versions / "manifest-1.1.new", Kind::kFileLink, false},
      {versions / "manifest-1.2.new", Kind::kFolder, false},
      {versions / "manifest-.new", Kind::kFile, false},
      {versions / "manifest-x1.new", Kind::kFile, false},
      {versions / "manifest-1.0.new.bak", Kind::kFile, false},
      {versions / "Manifest-1.0.new", Kind::kFile, false},
      {app_ / "manifest-1.0.new", Kind::kFile, false},
      {staging("1.0") / "repair-1.0-4242", Kind::kFolder, false},
      {app_ / "repair-1.0-4243", Kind::kFolderLink, false},
      {app_ / "repair-1.0-4244", Kind::kFile, false},
      {app_ / "repair-1.0", Kind::kFolder, false},
      {app_ / "repair-1.0-", Kind::kFolder, false},
      {app_ / "repair-1.0-042", Kind::kFolder, false},
      {app_ / "repair-1.0-42x", Kind::kFolder, false},
      {app_ / "repair-1..0-42", Kind::kFolder, false},
      {app_ / "repair-", Kind::kFolder, false},
      {app_ / "repairs-1.0-42", Kind::kFolder, false},
      {app_ / "Repair-1.0-42", Kind::kFolder, false},
  };
  for (const auto& e : entries) {
    switch (e.kind) {
      case Kind::kFile:
        write(e.path, "left");
        break;
      case Kind::kFolder:
        write(e.path / "AI_MODELS.zip", "old files");
        write(e.path / "inner" / "file", "old files");
        // Each folder gets a link to a file outside, so removing the folder's contents must not
        // follow it.
        fs::create_symlink(outside / "file", e.path / "link");
        break;
      case Kind::kFileLink:
        fs::create_symlink(outside / "file", e.path);
        break;
      case Kind::kFolderLink:
        fs::create_directory_symlink(outside / "dir", e.path);
        break;
    }
  }
  const auto outside_before = tree(outside);

  ASSERT_EQ(install_release(events).value(), "1.0");
  for (const auto& e : entries) {
    // symlink_status counts a planted link as present even though it is not followed.
    EXPECT_EQ(fs::exists(fs::symlink_status(e.path)), !e.ours) << e.path;
    if (e.kind == Kind::kFolder && !e.ours) {
      EXPECT_EQ(read(e.path / "inner" / "file"), "old files") << e.path;
    }
  }
  EXPECT_EQ(tree(outside), outside_before);
  EXPECT_TRUE(verify("1.0"));

  // A versions folder that leads outside is not looked into.
  fs::rename(versions, app_ / "held");
  fs::create_directory_symlink(outside / "dir", versions);
  write(outside / "dir" / "manifest-1.0.new", "not ours");
  EXPECT_EQ(install_release(events).error(), "App directory escaped its installation boundary.");
  EXPECT_EQ(read(outside / "dir" / "manifest-1.0.new"), "not ours");
}

// A folder someone mounted into the app folder holds their files, which installs never
// delete: the clean-up leaves one mounted at a leftover repair's name, and a repair moves
// one mounted inside the version aside with the old files and leaves it there.
TEST_F(InstallTest, FoldersMountedIntoTheAppFolderKeepTheirFiles) {
  namespace fs = std::filesystem;
  RecordingEmitter events;
  offer("1.0", testing::sample_files("1.0"));
  const auto other = base_ / "other-fs";
  const auto leftover = app_ / "repair-1.0-4242";
  fs::create_directories(other);
  fs::create_directories(leftover);
  // Needs private mount support and skips otherwise. A tmpfs at other-fs holds the files the
  // installs must not delete.
  test::PrivateMounts mounts;
  if (!mounts.why_not().empty()) GTEST_SKIP() << mounts.why_not();
  ASSERT_TRUE(mounts.tmpfs(other));
  write(other / "at-leftover" / "scene", "the user's");
  write(other / "in-version" / "scene", "the user's");

  // A folder bind-mounted at a leftover repair folder's name is left in place by the clean-up,
  // with its file intact.
  ASSERT_TRUE(mounts.bind(other / "at-leftover", leftover));
  ASSERT_EQ(install_release(events).value(), "1.0");
  EXPECT_EQ(read(leftover / "scene"), "the user's");
  EXPECT_TRUE(verify("1.0"));

  const auto version = app_ / "versions" / "1.0";
  // Removing the companion forces a repair. The old version folder, with the mount inside it, ends
  // up at repair-1.0-<pid> and stays there.
  fs::remove(version / "lumenframe-mcp.exe");
  fs::create_directories(version / "mounted");
  ASSERT_TRUE(mounts.bind(other / "in-version", version / "mounted"));
  ASSERT_EQ(install_release(events).value(), "1.0");
  EXPECT_EQ(read(app_ / ("repair-1.0-" + std::to_string(::getpid())) / "mounted" / "scene"), "the user's");
  EXPECT_EQ(read(leftover / "scene"), "the user's");
  EXPECT_EQ(read(other / "in-version" / "scene"), "the user's");
  EXPECT_TRUE(verify("1.0"));
}

TEST_F(InstallTest, ConcurrentInstallsRunOneAfterTheOther) {
  const auto files = big_files("1.0");
  offer("1.0", files);
  // The first four downloads are each delayed by 200 ms, so the two installs overlap in time.
  fault({{"delay_ms", 200}, {"count", 4}});
  RecordingEmitter a, b;
  Result<std::string> ra = fail(""), rb = fail("");
  std::thread ta([&] { ra = install_release(a); });
  std::thread tb([&] { rb = install_release(b); });
  ta.join();
  tb.join();
  ASSERT_TRUE(ra) << ra.error();
  ASSERT_TRUE(rb) << rb.error();
  EXPECT_TRUE(verify("1.0"));
  // Each install's own events climb steadily; interleaved appends would break that.
  for (const auto* events : {&a, &b}) {
    std::uint64_t last = 0;
    for (const auto& e : events->of("lumenframe.exe")) {
      EXPECT_GT(e.downloaded, last);
      last = e.downloaded;
    }
  }
}

}  // namespace
}  // namespace jorv::installer
