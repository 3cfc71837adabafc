// The updater component against the development service's feed over HTTPS, with packages
// signed by the reference minisign and installed by the stand-in installer.
#include "shell/updater/updater_component.hpp"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include <gtest/gtest.h>
#include <httplib.h>

#include "common/build_config.hpp"
#include "common/encoding.hpp"
#include "dev_service_fixture.hpp"
#include "net/http_client.hpp"
#include "platform/fs.hpp"
#include "shell/core.hpp"
#include "shell/hub_context.hpp"
#include "test_files.hpp"

namespace jorv::shell {
namespace {

using nlohmann::json;
using testing::read_text;
using testing::TempDir;
using testing::write_text;

// Upper bound for every wait in this file, so a call that never answers or a restart that never
// happens fails the test instead of hanging it.
constexpr auto kHangGuard = std::chrono::seconds(60);

struct Answer {
  bool resolved = false;
  json value;  // the resolved value, or the rejection
};

// Collects the one answer a component gives: the first resolve or reject is kept and later ones
// are dropped, since a promise may be set only once. wait() takes the promise's only future, so
// each responder is waited on once.
class TestResponder final : public Responder {
 public:
  // The resolved value arrives as JSON text and is parsed here, so a text that is not JSON throws
  // on the answering thread.
  void resolve(std::string json_text) override { set({true, json::parse(json_text)}); }
  void reject(json value) override { set({false, std::move(value)}); }
  Answer wait() {
    auto future = promise_.get_future();
    // Throwing ends the test with an error instead of blocking past kHangGuard.
    if (future.wait_for(kHangGuard) != std::future_status::ready) throw std::runtime_error("no answer");
    return future.get();
  }

 private:
  void set(Answer a) {
    std::lock_guard lock(mutex_);
    if (!answered_) promise_.set_value(std::move(a));
    answered_ = true;
  }
  std::mutex mutex_;
  bool answered_ = false;
  std::promise<Answer> promise_;
};

// Plays the hub for a component under test. Handles are numbered upward from 100 and never reused,
// and closed handles are erased, so resource() gives null for them. Channel messages are kept with
// their channel id, and exit_process records the status instead of ending the process.
class TestHost final : public ComponentHost {
 public:
  explicit TestHost(HubContext context) : context_(std::move(context)) {}
  const HubContext& context() const override { return context_; }
  std::uint32_t add_resource(std::shared_ptr<void> resource) override {
    std::lock_guard lock(mutex_);
    resources_[next_] = std::move(resource);
    return next_++;
  }
  std::shared_ptr<void> resource(std::uint32_t id) override {
    std::lock_guard lock(mutex_);
    auto it = resources_.find(id);
    return it == resources_.end() ? nullptr : it->second;
  }
  void close(std::uint32_t id) {
    std::lock_guard lock(mutex_);
    resources_.erase(id);
  }
  void send_to_channel(std::uint32_t channel_id, json message) override {
    std::lock_guard lock(mutex_);
    messages_.emplace_back(channel_id, std::move(message));
  }
  void exit_process(int status) override {
    std::lock_guard lock(mutex_);
    exit_status_ = status;
    exited_.notify_all();
  }
  // The call is answered before the hub is asked to end.
  std::optional<int> wait_for_exit() {
    std::unique_lock lock(mutex_);
    // Gives nullopt when no exit was asked for within kHangGuard; the predicate also covers an
    // exit recorded before the wait began.
    exited_.wait_for(lock, kHangGuard, [&] { return exit_status_.has_value(); });
    return exit_status_;
  }
  std::vector<std::pair<std::uint32_t, json>> messages() {
    std::lock_guard lock(mutex_);
    return messages_;
  }
  std::optional<int> exit_status() {
    std::lock_guard lock(mutex_);
    return exit_status_;
  }

 private:
  HubContext context_;
  std::mutex mutex_;
  std::uint32_t next_ = 100;
  std::map<std::uint32_t, std::shared_ptr<void>> resources_;
  std::vector<std::pair<std::uint32_t, json>> messages_;
  std::optional<int> exit_status_;
  std::condition_variable exited_;
};

class UpdaterComponentTest : public ::testing::Test {
 protected:
  // One feed folder and one development service serve every test in the suite. The build config
  // points the updater at that service, its CA file and the development update public key in
  // base64, so downloads go over trusted HTTPS.
  static void SetUpTestSuite() {
    feed_dir_ = new TempDir();
    test::DevServiceOptions options;
    options.update_dir = feed_dir_->path();
    service_ = new test::DevService(options);
    install_build_config({service_->origin(), "", encoding::base64_encode(read_text(testing::dev_update_pub())),
                          service_->ca_file().string(), true});
  }
  static void TearDownTestSuite() {
    delete service_;
    delete feed_dir_;
  }

  static HubContext hub_context() {
    HubContext context;
    // The running version 0.2.7 is what every published version is compared against.
    context.package.version = *parse_semantic_version("0.2.7");
    context.updater.endpoints = {service_->origin() + "/downloads/jorv-hub/stable/latest.json"};
    context.updater.pubkey = build_config().update_pubkey;
    // With this set, a signature must also name the offered version in its trusted comment.
    context.updater.require_signed_version = true;
    context.updater.install_mode = "passive";
    return context;
  }

  void SetUp() override {
    // Each test starts from a reset service and an empty feed folder, so a manifest or package
    // from an earlier test is never served.
    service_->control("/dev/reset");
    for (const auto& entry : std::filesystem::directory_iterator(feed_dir_->path())) std::filesystem::remove(entry);
    host_ = std::make_unique<TestHost>(hub_context());
    UpdaterOptions options;
    options.install_dir = install_dir_.path();
    // Every test gets a fresh host and component. The old hub and launcher files give the
    // installer something to replace and expect_hub_unchanged something to compare against.
    component_ = make_updater_component(options);
    ASSERT_TRUE(component_->setup(*host_));
    write_text(install_dir_ / "jorv-hub", "old hub");
    write_text(install_dir_ / "jorv-mcp", "old launcher");
  }

  Answer call(std::string_view operation, json args) {
    // A fresh responder for each call, since each answers only once; this blocks until the
    // component answers or kHangGuard passes.
    auto responder = std::make_shared<TestResponder>();
    component_->handle(operation, args, responder);
    return responder->wait();
  }

  // A package that installs a new hub (a script that records its start) and launcher.
  std::filesystem::path make_package() {
    const auto files = work_ / "files";
    std::filesystem::create_directories(files);
    // The new hub writes started.new and then renames it to started, so a poll that sees started
    // never reads it half written.
    write_text(files / "jorv-hub",
               "#!/bin/sh\necho restarted > \"$(dirname \"$0\")/started.new\"\n"
               "mv \"$(dirname \"$0\")/started.new\" \"$(dirname \"$0\")/started\"\n");
    write_text(files / "jorv-mcp", "new launcher");
    const auto package = work_ / "jorv-hub-setup";
    // The installer tool packs both files into one package; a nonzero exit fails the test but the
    // path is still returned.
    EXPECT_EQ(testing::run_program(JORV_INSTALLER_STANDIN, {"--pack", package.string(), (files / "jorv-hub").string(),
                                                            (files / "jorv-mcp").string()}),
              0);
    return package;
  }

  // Publishes a package in the feed through the feed tool; extra options are passed on.
  void publish(const std::string& version, std::vector<std::string> extra = {}) {
    // Every publish packs a new package and hands it to the feed tool, with the feed folder as
    // output and the service's origin as base. Extra options come last.
    std::vector<std::string> args = {"--out",     feed_dir_->path().string(), "--version",  version,
                                     "--package", make_package().string(),    "--base-url", service_->origin()};
    args.insert(args.end(), extra.begin(), extra.end());
    ASSERT_EQ(testing::run_program(JORV_UPDATE_FEED, args), 0);
  }

  json checked_update() {
    // The check resolves to null when nothing newer is offered; otherwise it resolves to an object
    // with version, currentVersion and a handle rid.
    auto answer = call("check", {{"timeout", 15000}});
    EXPECT_TRUE(answer.resolved) << answer.value;
    return answer.value;
  }

  std::size_t package_requests() {
    std::size_t n = 0;
    // Counts the package fetches the service logged, to show that a refusal or a repeat happened
    // without a download.
    for (const auto& r : service_->requests())
      if (r.value("path", "") == "/downloads/jorv-hub/stable/jorv-hub-setup") ++n;
    return n;
  }

  // The installer runs on after the call; it replaces the files and starts the new hub.
  void expect_installed_and_restarted() {
    const auto deadline = std::chrono::steady_clock::now() + kHangGuard;
    // Polls every 20 ms. If started never appears, read_text yields an empty string and the first
    // expectation fails once kHangGuard has passed.
    while (!std::filesystem::exists(install_dir_ / "started") && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(read_text(install_dir_ / "started"), "restarted\n");
    EXPECT_EQ(read_text(install_dir_ / "jorv-mcp"), "new launcher");
  }

  void expect_hub_unchanged() {
    // No exit request, and both files still hold what SetUp wrote.
    EXPECT_FALSE(host_->exit_status());
    EXPECT_EQ(read_text(install_dir_ / "jorv-hub"), "old hub");
    EXPECT_EQ(read_text(install_dir_ / "jorv-mcp"), "old launcher");
  }

  // Shared by the whole suite and made in SetUpTestSuite; work_ and install_dir_ are fresh for
  // each test object.
  static inline TempDir* feed_dir_ = nullptr;
  static inline test::DevService* service_ = nullptr;
  TempDir work_;
  TempDir install_dir_;
  std::unique_ptr<TestHost> host_;
  std::unique_ptr<Component> component_;
};

std::size_t thread_count() {
  std::size_t n = 0;
  // Each thread of the process has one entry under /proc/self/task.
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) ++n;
  return n;
}

TEST_F(UpdaterComponentTest, StartsNoThreadBeforeThePageAsks) {
  const auto before = thread_count();
  // A second component, so setup alone is measured against the count taken just before it; only
  // its first check may add threads.
  auto component = make_updater_component();
  ASSERT_TRUE(component->setup(*host_));
  EXPECT_EQ(thread_count(), before);
  // 0.2.7 equals the running version, so the check resolves with nothing to offer but still has to
  // fetch the feed.
  publish("0.2.7");
  auto responder = std::make_shared<TestResponder>();
  component->handle("check", {{"timeout", 15000}}, responder);
  EXPECT_TRUE(responder->wait().resolved);
  EXPECT_GT(thread_count(), before);
}

TEST_F(UpdaterComponentTest, OffersOnlyStrictlyNewerVersions) {
  struct Case {
    const char* version;
    bool offered;
  } cases[] = {
      {"0.2.8", true},  {"0.3.0-beta.1", true}, {"1.0.0", true},          {"0.2.7", false},
      {"0.2.6", false}, {"0.2.7-rc.1", false},  {"0.2.7+build.5", false},
  };
  // 0.2.7-rc.1 ranks below 0.2.7, and the build suffix in 0.2.7+build.5 does not change
  // precedence, so neither is newer. 0.3.0-beta.1 is newer because 0.3.0 exceeds 0.2.7 before the
  // pre-release is compared.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.version);
    publish(c.version);
    auto update = checked_update();
    if (!c.offered) {
      EXPECT_TRUE(update.is_null());
      continue;
    }
    ASSERT_TRUE(update.is_object());
    EXPECT_EQ(update.at("version"), c.version);
    EXPECT_EQ(update.at("currentVersion"), "0.2.7");
    // The offered update is a handle the host can look up.
    EXPECT_TRUE(host_->resource(update.at("rid").get<std::uint32_t>()));
  }
}

TEST_F(UpdaterComponentTest, RefusesFeedsItCannotTrust) {
  // 70 KiB of notes, which the case below expects to be refused for size.
  const std::string big_notes(70 * 1024, 'x');
  struct Case {
    const char* name;
    std::string manifest;
    const char* error;
  } cases[] = {
      {"not JSON", "<html>Maintenance</html>", "The update manifest is not valid."},
      {"too large", R"({"version":"0.2.8","platforms":{},"notes":")" + big_notes + "\"}",
       "The update manifest is too large."},
      {"plain http package",
       std::string(R"({"version":"0.2.8","platforms":{"linux-x86_64":{"url":"http)") + service_->origin().substr(5) +
           R"(/downloads/jorv-hub/stable/jorv-hub-setup","signature":"x"}}})",
       "The update package address is not https."},
      {"no package for this computer",
       R"({"version":"0.2.8","platforms":{"windows-x86_64":{"url":"https://127.0.0.1/x","signature":"x"}}})",
       "The update has no package for this computer."},
  };
  // Each case writes latest.json directly. The http case drops "https" from the service's origin
  // and prefixes "http", giving the same host and port over plain HTTP. Every case must be refused
  // during the check, so the package fetch count is unchanged at the end.
  const auto requests_before = package_requests();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write_text(feed_dir_->path() / "latest.json", c.manifest);
    auto answer = call("check", {{"timeout", 15000}});
    EXPECT_FALSE(answer.resolved);
    EXPECT_EQ(answer.value, c.error);
  }
  EXPECT_EQ(package_requests(), requests_before);
}

TEST_F(UpdaterComponentTest, FeedThatDoesNotAnswerInTimeFails) {
  publish("0.2.8");
  // The feed answers after 5000 ms while the check allows 1000 ms, so the check gives up with
  // net::kCouldNotReach.
  service_->control("/dev/fault", {{"path", "/downloads/jorv-hub/stable/latest.json"}, {"delay_ms", 5000}});
  auto answer = call("check", {{"timeout", 1000}});
  EXPECT_FALSE(answer.resolved);
  EXPECT_EQ(answer.value, net::kCouldNotReach);
}

TEST_F(UpdaterComponentTest, DownloadsVerifiesInstallsAndRestarts) {
  publish("0.2.8");
  auto update = checked_update();
  ASSERT_TRUE(update.is_object());
  const auto requests_before = package_requests();
  // onEvent names channel 9 in the form a channel takes here: an object with __channel.
  auto answer = call("download_and_install", {{"rid", update.at("rid")}, {"onEvent", {{"__channel", 9}}}});
  ASSERT_TRUE(answer.resolved) << answer.value;
  // Exactly one package fetch, and the component asks the host to exit with status 0.
  EXPECT_EQ(package_requests(), requests_before + 1);
  EXPECT_EQ(host_->wait_for_exit(), 0);

  const auto package_size = std::filesystem::file_size(feed_dir_->path() / "jorv-hub-setup");
  auto messages = host_->messages();
  // The events are start with the package size as contentLength, then progress chunks on channel 9
  // whose lengths add up to that size, then finish. The minimum of three requires at least one
  // progress event.
  ASSERT_GE(messages.size(), 3u);
  EXPECT_EQ(messages.front().second, json({{"event", "start"}, {"contentLength", package_size}}));
  EXPECT_EQ(messages.back().second, json({{"event", "finish"}}));
  std::uint64_t received = 0;
  for (std::size_t i = 1; i + 1 < messages.size(); ++i) {
    EXPECT_EQ(messages[i].first, 9u);
    EXPECT_EQ(messages[i].second.at("event"), "progress");
    received += messages[i].second.at("chunkLength").get<std::uint64_t>();
  }
  EXPECT_EQ(received, package_size);

  expect_installed_and_restarted();
}

// The package folder goes under TMPDIR, taken against the current folder when relative;
// an empty one means the default.
TEST_F(UpdaterComponentTest, PackageFolderFollowsTheTemporaryFolderSetting) {
  const auto old_tmpdir = platform::get_env("TMPDIR");
  const auto old_cwd = std::filesystem::current_path();
  // With the current folder at work_, the relative setting temp resolves to work_/temp.
  std::filesystem::current_path(work_.path());
  std::filesystem::create_directories(work_ / "temp");
  for (const std::string value : {"temp", ""}) {
    SCOPED_TRACE("TMPDIR=" + value);
    // Each round calls SetUp again for a fresh host, component and old files. started is removed
    // so that the wait sees this round's restart, not the last one's.
    SetUp();
    std::filesystem::remove(install_dir_ / "started");
    // setenv changes the whole process's environment, so the old value is put back at the end.
    setenv("TMPDIR", value.c_str(), 1);
    publish("0.2.8");
    auto update = checked_update();
    ASSERT_TRUE(update.is_object());
    auto answer = call("download_and_install", {{"rid", update.at("rid")}, {"onEvent", {{"__channel", 9}}}});
    EXPECT_TRUE(answer.resolved) << answer.value;
    if (answer.resolved) expect_installed_and_restarted();
  }
  std::size_t packages = 0;
  for (const auto& entry : std::filesystem::directory_iterator(work_ / "temp"))
    packages += entry.path().filename().string().starts_with("jorv-hub-update-");
  EXPECT_EQ(packages, 1u) << "the relative setting's package folder";
  if (old_tmpdir)
    setenv("TMPDIR", old_tmpdir->c_str(), 1);
  else
    unsetenv("TMPDIR");
  std::filesystem::current_path(old_cwd);
}

TEST_F(UpdaterComponentTest, RefusesPackagesWhoseSignatureDoesNotHold) {
  TempDir keys;
  // A second key pair, so that a package can be signed by a key other than the development one.
  testing::minisign_generate(keys.path(), "other");
  struct Case {
    const char* name;
    std::vector<std::string> feed_options;
    bool alter_package;
    std::string error;
  } cases[] = {
      {"another key", {"--key", (keys / "other.key").string()}, false, "The update was signed with another key."},
      {"altered byte", {}, true, "The update signature does not match the package."},
      {"no version in the comment",
       {"--trusted-comment", "timestamp:1765000000 file:jorv-hub-setup"},
       false,
       "The update signature does not name version 0.2.8."},
      {"other version in the comment",
       {"--trusted-comment", "version:0.2.9"},
       false,
       "The update signature does not name version 0.2.8."},
  };
  // publish packs and signs a new package each round. The altered case flips one bit (XOR 0x20) of
  // the middle byte after signing. The comment cases sign a trusted comment without version 0.2.8,
  // which require_signed_version refuses.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    publish("0.2.8", c.feed_options);
    if (c.alter_package) {
      const auto package = feed_dir_->path() / "jorv-hub-setup";
      std::string bytes = read_text(package);
      bytes[bytes.size() / 2] ^= 0x20;
      write_text(package, bytes);
    }
    auto update = checked_update();
    ASSERT_TRUE(update.is_object());
    auto answer = call("download_and_install", {{"rid", update.at("rid")}, {"onEvent", {{"__channel", 1}}}});
    EXPECT_FALSE(answer.resolved);
    EXPECT_EQ(answer.value, c.error);
    // Each refusal leaves the hub files and the exit status alone.
    expect_hub_unchanged();
  }
}

// A signed package that cannot be started as a program: the hub stays as it was.
TEST_F(UpdaterComponentTest, InstallerThatCannotStartLeavesTheHubRunning) {
  // A text file published as the package is signed like any other, so the failure comes only from
  // starting it, reported as the system's text for ENOEXEC.
  write_text(work_ / "notes.txt", "not a program");
  ASSERT_EQ(
      testing::run_program(JORV_UPDATE_FEED, {"--out", feed_dir_->path().string(), "--version", "0.2.8", "--package",
                                              (work_ / "notes.txt").string(), "--base-url", service_->origin()}),
      0);
  auto update = checked_update();
  ASSERT_TRUE(update.is_object());
  auto answer = call("download_and_install", {{"rid", update.at("rid")}, {"onEvent", {{"__channel", 1}}}});
  EXPECT_FALSE(answer.resolved);
  EXPECT_EQ(answer.value, platform::os_error_text(ENOEXEC));
  expect_hub_unchanged();
}

TEST_F(UpdaterComponentTest, PackagesOverTheSizeLimitAreRefused) {
  publish("0.2.8");
  // size is the real package length, and the limits below are set around it.
  const auto size = std::filesystem::file_size(feed_dir_->path() / "jorv-hub-setup");
  struct Case {
    const char* name;
    json fault;  // null: none
    std::uint64_t limit;
    bool announced;  // the length was known before the body
  } cases[] = {
      {"announced length over the limit", nullptr, size - 1, true},
      {"no announced length, body over the limit", {{"no_length", true}}, size - 1, false},
      {"no announced length, endless body", {{"no_length", true}, {"extra_bytes", 64u << 20}}, size + 1000, false},
  };
  // Each case builds a new host and component with its own limit, so messages start empty. With an
  // announced length over the limit, the refusal comes before any event. Without one, the body is
  // counted as it arrives, and the progress reported must stay within the limit even when 64u <<
  // 20 (64 MiB) of extra bytes would follow.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    UpdaterOptions options;
    options.install_dir = install_dir_.path();
    options.max_package_bytes = c.limit;
    host_ = std::make_unique<TestHost>(hub_context());
    component_ = make_updater_component(options);
    ASSERT_TRUE(component_->setup(*host_));
    auto update = checked_update();
    ASSERT_TRUE(update.is_object());
    // The fault is set after the check and only on the package path, so the manifest is served
    // normally.
    if (!c.fault.is_null()) {
      auto fault = c.fault;
      fault["path"] = "/downloads/jorv-hub/stable/jorv-hub-setup";
      service_->control("/dev/fault", fault);
    }
    auto answer = call("download_and_install", {{"rid", update.at("rid")}, {"onEvent", {{"__channel", 1}}}});
    EXPECT_FALSE(answer.resolved);
    EXPECT_EQ(answer.value, "The update package is too large.");
    std::uint64_t received = 0;
    for (const auto& [channel, message] : host_->messages())
      if (message.at("event") == "progress") received += message.at("chunkLength").get<std::uint64_t>();
    if (c.announced)
      EXPECT_TRUE(host_->messages().empty()) << "refused before the body";
    else
      EXPECT_LE(received, c.limit);
    expect_hub_unchanged();
  }
  // At the limit it installs.
  UpdaterOptions options;
  options.install_dir = install_dir_.path();
  options.max_package_bytes = size;
  // With max_package_bytes equal to the size and no announced length, the download is accepted and
  // start reports contentLength as null.
  host_ = std::make_unique<TestHost>(hub_context());
  component_ = make_updater_component(options);
  ASSERT_TRUE(component_->setup(*host_));
  auto update = checked_update();
  ASSERT_TRUE(update.is_object());
  service_->control("/dev/fault", {{"path", "/downloads/jorv-hub/stable/jorv-hub-setup"}, {"no_length", true}});
  auto answer = call("download_and_install", {{"rid", update.at("rid")}, {"onEvent", {{"__channel", 1}}}});
  ASSERT_TRUE(answer.resolved) << answer.value;
  EXPECT_EQ(host_->messages().front().second, json({{"event", "start"}, {"contentLength", nullptr}}));
  expect_installed_and_restarted();
}

TEST_F(UpdaterComponentTest, TruncatedDownloadFails) {
  publish("0.2.8");
  auto update = checked_update();
  ASSERT_TRUE(update.is_object());
  // The service cuts the package after 1000 bytes, and the short body is reported as a failed
  // download rather than as a signature mismatch.
  service_->control("/dev/fault", {{"path", "/downloads/jorv-hub/stable/jorv-hub-setup"}, {"truncate_after", 1000}});
  auto answer = call("download_and_install", {{"rid", update.at("rid")}, {"onEvent", {{"__channel", 1}}}});
  EXPECT_FALSE(answer.resolved);
  EXPECT_EQ(answer.value, "The update package could not be downloaded.");
  expect_hub_unchanged();
}

TEST_F(UpdaterComponentTest, SplitFormAndHandleRules) {
  publish("0.2.8");
  auto update = checked_update();
  ASSERT_TRUE(update.is_object());
  const auto rid = update.at("rid");

  // install before any download is refused with its own message.
  auto early = call("install", {{"rid", rid}});
  EXPECT_EQ(early.value, "The update has not been downloaded.");
  // onEvent must be a channel object; a bare number is an argument error named for
  // updater|download.
  auto bad_channel = call("download", {{"rid", rid}, {"onEvent", 3}});
  EXPECT_FALSE(bad_channel.resolved);
  EXPECT_EQ(bad_channel.value, argument_error("updater|download", "onEvent", "expected a channel"));

  // A second download while the first runs is refused at once; one after it answers at
  // once, without events.
  service_->control("/dev/fault", {{"path", "/downloads/jorv-hub/stable/jorv-hub-setup"}, {"delay_ms", 1500}});
  // The 1500 ms delay keeps the first download running while the second is made, so the second
  // meets the busy message.
  auto first = std::make_shared<TestResponder>();
  component_->handle("download", {{"rid", rid}, {"onEvent", {{"__channel", 2}}}}, first);
  auto during = call("download", {{"rid", rid}, {"onEvent", {{"__channel", 3}}}});
  EXPECT_EQ(during.value, "The update is already being downloaded or installed.");
  auto downloaded = first->wait();
  ASSERT_TRUE(downloaded.resolved) << downloaded.value;
  // download alone does not install, so no exit is asked for.
  EXPECT_FALSE(host_->exit_status());
  const auto events = host_->messages().size();
  // Once the update is downloaded, a repeat download answers at once and sends no more events.
  EXPECT_TRUE(call("download", {{"rid", rid}, {"onEvent", {{"__channel", 2}}}}).resolved);
  EXPECT_EQ(host_->messages().size(), events);

  // Another component's resource is no update handle.
  const auto foreign = host_->add_resource(std::make_shared<int>(5));
  // An int registered as a resource is refused the same way as a closed handle.
  EXPECT_EQ(call("install", {{"rid", foreign}}).value, "The update is no longer available.");

  auto installed = call("install", {{"rid", rid}});
  ASSERT_TRUE(installed.resolved) << installed.value;
  EXPECT_EQ(host_->wait_for_exit(), 0);
  expect_installed_and_restarted();
  // After the host closes the handle, the component no longer finds the update.
  host_->close(rid.get<std::uint32_t>());
  EXPECT_EQ(call("install", {{"rid", rid}}).value, "The update is no longer available.");
}

// A package address that redirects: to https it is followed, to plain http it is refused
// and nothing is fetched from the http side.
TEST_F(UpdaterComponentTest, RedirectsAreFollowedOnlyToHttps) {
  // Counts every plain-HTTP request, so a followed redirect to this server would show.
  httplib::Server plain;
  std::atomic<int> plain_hits = 0;
  plain.Get(".*", [&](const httplib::Request&, httplib::Response& res) {
    ++plain_hits;
    res.set_content("package", "application/octet-stream");
  });
  const int plain_port = plain.bind_to_any_port("127.0.0.1");
  std::thread plain_thread([&] { plain.listen_after_bind(); });

  std::string target;
  // The redirector uses the service's TLS files so the updater trusts it. Its handler reads target
  // at each request, so changing target between calls changes where it points.
  httplib::SSLServer redirector((service_->tls_dir() / "server.pem").c_str(),
                                (service_->tls_dir() / "server.key").c_str());
  redirector.Get(".*", [&](const httplib::Request&, httplib::Response& res) { res.set_redirect(target); });
  redirector.set_keep_alive_max_count(1);  // the client's pooled connection must not hold stop() up
  const int tls_port = redirector.bind_to_any_port("127.0.0.1");
  std::thread tls_thread([&] { redirector.listen_after_bind(); });
  struct StopAll {
    std::function<void()> stop;
    // Stops both servers and joins their threads on every way out of the test, early ASSERT
    // returns included.
    ~StopAll() { stop(); }
  } stop_all{[&] {
    redirector.stop();
    plain.stop();
    tls_thread.join();
    plain_thread.join();
  }};
  // The package address in the feed now points at the redirector.
  publish("0.2.8", {"--base-url", "https://127.0.0.1:" + std::to_string(tls_port)});

  // First the redirect goes to plain HTTP. It is refused with net::kCouldNotReach, the plain
  // server sees no request, and no events are sent.
  target = "http://127.0.0.1:" + std::to_string(plain_port) + "/jorv-hub-setup";
  auto update = checked_update();
  ASSERT_TRUE(update.is_object());
  auto refused = call("download_and_install", {{"rid", update.at("rid")}, {"onEvent", {{"__channel", 1}}}});
  EXPECT_FALSE(refused.resolved);
  EXPECT_EQ(refused.value, net::kCouldNotReach);
  EXPECT_EQ(plain_hits, 0);
  EXPECT_TRUE(host_->messages().empty());
  expect_hub_unchanged();

  // Then the redirect goes to the service's https package, which is followed and installed.
  target = service_->origin() + "/downloads/jorv-hub/stable/jorv-hub-setup";
  auto followed = call("download_and_install", {{"rid", update.at("rid")}, {"onEvent", {{"__channel", 1}}}});
  EXPECT_TRUE(followed.resolved) << followed.value;
  EXPECT_EQ(host_->wait_for_exit(), 0);
  expect_installed_and_restarted();
}

// The window system under the shell's core: page scripts and the process end recorded.
class RecordingBackend final : public WindowBackend {
 public:
  void minimize() override {}
  void toggle_maximize() override {}
  bool is_maximized() override { return false; }
  void close() override {}
  Status start_dragging() override { return {}; }
  void run_page_script(std::string script) override { scripts_.push_back(std::move(script)); }
  // Runs fn at once on the calling thread while holding the mutex; the mutex is recursive, so a
  // posted function may post again on the same thread without deadlock.
  void post(std::function<void()> fn) override {
    std::lock_guard lock(mutex_);
    fn();
  }
  void exit_process(int status) override { exit_status_ = status; }
  std::vector<std::string> scripts() {
    std::lock_guard lock(mutex_);
    return scripts_;
  }
  std::optional<int> exit_status() {
    std::lock_guard lock(mutex_);
    return exit_status_;
  }

 private:
  std::recursive_mutex mutex_;
  std::vector<std::string> scripts_;
  std::optional<int> exit_status_;
};

// The page's calls as the shell's core routes them: permission check, channel delivery as
// page script, resources close, the process end.
TEST_F(UpdaterComponentTest, PageCallsThroughTheShellCore) {
  publish("0.2.8");
  HubContext context = hub_context();
  // The grants for the main window cover the three updater operations and resources|close, and
  // every call below is made as that window.
  for (const char* op : {"check", "download_and_install", "install"})
    context.permissions.grants.push_back({"updater", op, "main", true, std::nullopt});
  context.permissions.grants.push_back({"resources", "close", "main", true, std::nullopt});
  RecordingBackend backend;
  std::vector<std::unique_ptr<Component>> components;
  UpdaterOptions options;
  options.install_dir = install_dir_.path();
  components.push_back(make_updater_component(options));
  Core core(std::move(context), std::move(components), nullptr, backend);
  ASSERT_TRUE(core.setup());
  auto page_call = [&](std::string_view name, const std::string& args_text) {
    auto responder = std::make_shared<TestResponder>();
    core.handle_call(name, json::parse(args_text), {"main", true}, responder);
    return responder->wait();
  };

  auto update = page_call("updater|check", R"({"timeout":15000})");
  ASSERT_TRUE(update.resolved) << update.value;
  ASSERT_TRUE(update.value.is_object());
  EXPECT_EQ(update.value.at("version"), "0.2.8");
  // The handle is kept as JSON text so it can be spliced into later argument strings.
  const std::string rid = update.value.at("rid").dump();

  // Closed handles are gone; a fresh check gives a new one.
  ASSERT_TRUE(page_call("resources|close", R"({"rid":)" + rid + "}").resolved);
  EXPECT_EQ(page_call("updater|install", R"({"rid":)" + rid + "}").value, "The update is no longer available.");
  update = page_call("updater|check", R"({"timeout":15000})");
  ASSERT_TRUE(update.value.is_object());
  const std::string fresh = update.value.at("rid").dump();
  // A new check gives a new handle, not the closed one.
  EXPECT_NE(fresh, rid);

  auto installed = page_call("updater|download_and_install", R"({"rid":)" + fresh + R"(,"onEvent":{"__channel":5}})");
  ASSERT_TRUE(installed.resolved) << installed.value;
  const auto deadline = std::chrono::steady_clock::now() + kHangGuard;
  // The core hands the end of the process to the backend, which only records it; poll until it
  // has.
  while (!backend.exit_status() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(backend.exit_status(), 0);
  auto scripts = backend.scripts();
  ASSERT_GE(scripts.size(), 3u);
  // Channel messages reach the page as deliver(channel, message) scripts. nlohmann::json orders
  // object keys alphabetically, so the start message shows contentLength before event.
  EXPECT_NE(scripts.front().find("deliver(5, {\"contentLength\":"), std::string::npos) << scripts.front();
  EXPECT_NE(scripts.back().find("deliver(5, {\"event\":\"finish\"})"), std::string::npos) << scripts.back();
  expect_installed_and_restarted();
}

// Each case spoils one field of otherwise good settings, and setup must fail for it. The unchanged
// settings must pass, so each refusal comes from its one change.
TEST(UpdaterSettingsTest, RefusesUnsafeSettings) {
  UpdaterSettings good;
  good.endpoints = {"https://127.0.0.1:1/downloads/jorv-hub/stable/latest.json"};
  good.pubkey = encoding::base64_encode(read_text(testing::dev_update_pub()));
  good.install_mode = "passive";
  struct Case {
    const char* name;
    void (*change)(UpdaterSettings&);
  } cases[] = {
      {"plain http", [](UpdaterSettings& s) { s.endpoints = {"http://127.0.0.1:1/latest.json"}; }},
      {"no endpoint", [](UpdaterSettings& s) { s.endpoints.clear(); }},
      {"insecure transport", [](UpdaterSettings& s) { s.insecure_transport = true; }},
      {"invalid certificates", [](UpdaterSettings& s) { s.accept_invalid_certificates = true; }},
      {"invalid host names", [](UpdaterSettings& s) { s.accept_invalid_hostnames = true; }},
      {"downgrades", [](UpdaterSettings& s) { s.allow_downgrades = true; }},
      {"bad key", [](UpdaterSettings& s) { s.pubkey = s.pubkey.substr(4); }},
      {"unknown mode", [](UpdaterSettings& s) { s.install_mode = "basicUi"; }},
  };
  // Dropping four base64 characters removes three bytes from the front of the key, and basicUi is
  // not an accepted install mode.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HubContext context;
    context.updater = good;
    c.change(context.updater);
    TestHost host(context);
    EXPECT_FALSE(make_updater_component()->setup(host));
  }
  HubContext context;
  context.updater = good;
  TestHost host(context);
  EXPECT_TRUE(make_updater_component()->setup(host));
}

}  // namespace
}  // namespace jorv::shell
