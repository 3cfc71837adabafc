#pragma once
// A private LOCALAPPDATA with signed version folders and a desktop folder, for the
// lifecycle bodies.
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "installer/signer.hpp"
#include "installer/temp_app.hpp"
#include "platform/process_eventually.hpp"

namespace jorv::testing {

namespace fs = std::filesystem;

// The failure's sentence, or "" on success.
template <typename R>
std::string sentence_of(const R& result) {
  return result ? std::string() : result.error();
}

class LifecycleTest : public TempAppTest {
 protected:
  void SetUp() override {
    TempAppTest::SetUp();
    install_dev_release_key();
    desktop_ = base_ / "Desktop";
    fs::create_directories(desktop_);
  }

  void TearDown() override {
    for (const auto& path : locked_) unlock(path);
    TempAppTest::TearDown();
  }

  // lumenframe.exe appends the path it was started by, its working folder, argument count
  // and JORV_TEST_MARK to the file named by JORV_TEST_LOG, then waits for JORV_TEST_LOG.go
  // (or the log's folder to go away) before it ends.
  static std::vector<TestFile> app_files() {
    return {{"lumenframe.exe",
             "#!/bin/sh\n"
             "printf '%s %s %s %s\\n' \"$0\" \"$(pwd)\" \"$#\" \"$JORV_TEST_MARK\" >> \"$JORV_TEST_LOG\"\n"
             "while [ ! -e \"$JORV_TEST_LOG.go\" ] && [ -d \"${JORV_TEST_LOG%/*}\" ]; do sleep 0.01; done\n"},
            {"lumenframe-mcp.exe", "#!/bin/sh\nexit 0\n"},
            {"AI_MODELS.zip", "model bytes"}};
  }

  fs::path version_dir(const std::string& version) const { return app_ / "versions" / version; }

  // versions/<version> holding the files and their signed manifest.
  fs::path add_version(const std::string& version, const std::vector<TestFile>& files = app_files()) {
    const auto dir = version_dir(version);
    for (const auto& file : files) {
      write(dir / file.name, file.content);
      if (file.name.ends_with(".exe")) fs::permissions(dir / file.name, fs::perms::owner_all);
    }
    write(dir / "manifest.txt", sign_payload(release_payload(version, files).dump()));
    return dir;
  }

  fs::path shortcut_record() const { return app_ / "desktop-shortcut.json"; }

  void set_record(const std::string& current, const std::optional<std::string>& previous) {
    write(app_ / "current.json", "{\"current\":\"" + current + "\",\"previous\":" +
                                     (previous ? "\"" + *previous + "\"" : std::string("null")) + "}");
  }

  // Makes the file refuse writing and deletion, also for root (the immutable flag);
  // false when this host cannot.
  bool lock(const fs::path& path) {
    if (geteuid() == 0) {
      if (!set_immutable(path, true)) return false;
    } else {
      fs::permissions(path, fs::perms::owner_read | fs::perms::owner_exec);
      fs::permissions(path.parent_path(), fs::perms::owner_read | fs::perms::owner_exec);
    }
    locked_.push_back(path);
    return true;
  }

  fs::path desktop_;

 private:
  static void unlock(const fs::path& path) {
    std::error_code ec;
    if (geteuid() == 0) {
      set_immutable(path, false);
    } else {
      fs::permissions(path.parent_path(), fs::perms::owner_all, ec);
      fs::permissions(path, fs::perms::owner_all, ec);
    }
  }

  std::vector<fs::path> locked_;
};

}  // namespace jorv::testing
