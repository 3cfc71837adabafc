// What the POSIX backend owes beyond the shared contract: signals, descriptors, zombies.
#include "platform/process.hpp"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "process_eventually.hpp"

namespace fs = std::filesystem;
using namespace jorv::platform;
using jorv::testing::eventually;

namespace {

class ProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/process-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }

  static SpawnOptions shell(const std::string& script, std::vector<std::string> extra = {}) {
    SpawnOptions options;
    options.program = "/bin/sh";
    options.args = {"-c", script, "sh"};
    options.args.insert(options.args.end(), extra.begin(), extra.end());
    return options;
  }

  static std::string slurp(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  // True once the process is gone entirely: neither running nor left as a zombie.
  static bool reaped(const std::string& pid) { return !fs::exists("/proc/" + pid); }

  fs::path dir_;
};

TEST_F(ProcessTest, WaitReturnsSignalPlus128) {
  struct Case {
    const char* script;
    int code;
  };
  for (const auto& c : {Case{"kill -TERM $$", 143}, Case{"kill -KILL $$", 137}}) {
    auto code = spawn_and_wait(shell(c.script));
    ASSERT_TRUE(code) << c.script << ": " << code.error();
    EXPECT_EQ(*code, c.code) << c.script;
  }
}

TEST_F(ProcessTest, OurOtherDescriptorsAreNotInherited) {
  const int fd = open("/dev/null", O_RDONLY);  // deliberately without close-on-exec
  ASSERT_GE(fd, 3);
  for (auto stdio : {ChildStdio::kInherit, ChildStdio::kNullInDiscard}) {
    auto options = shell("test -e /proc/$$/fd/" + std::to_string(fd) + " && exit 9; exit 0");
    options.stdio = stdio;
    auto code = spawn_and_wait(options);
    ASSERT_TRUE(code) << code.error();
    EXPECT_EQ(*code, 0);
  }
  close(fd);
}

TEST_F(ProcessTest, DetachedChildRunsOnAndIsReaped) {
  auto options = shell("echo $$ > pid; while [ ! -e go ]; do sleep 0.01; done; echo done > out");
  options.working_dir = dir_;
  // Returning while the child still waits for "go" shows nothing waited for it.
  ASSERT_TRUE(spawn_detached(options));
  ASSERT_TRUE(eventually([&] { return fs::exists(dir_ / "pid") && !slurp(dir_ / "pid").empty(); }));
  std::ofstream(dir_ / "go").close();
  ASSERT_TRUE(eventually([&] { return fs::exists(dir_ / "out"); }));
  auto pid = slurp(dir_ / "pid");
  pid.pop_back();
  EXPECT_TRUE(eventually([&] { return reaped(pid); })) << "child " << pid << " left as a zombie";
}

}  // namespace
