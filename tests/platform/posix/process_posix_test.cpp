// What the POSIX backend owes beyond the shared contract: signals, descriptors, zombies.
#include "platform/process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "platform/fs.hpp"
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

TEST_F(ProcessTest, DetachedChildSurvivesTheHangupOfItsStartersGroup) {
  // The starter leads a group of its own, as a hub started from a terminal does; it
  // starts the child detached, then its whole group gets a closed terminal's hangup.
  const auto helper = current_executable()->parent_path() / "contract_helper";
  const std::string script = "\"$0\" spawn-detached \"$0\" wait \"$1\" \"$2\" && kill -HUP 0; exit 3";
  std::vector<std::string> args = {"sh", "-c", script, helper.string(), (dir_ / "go").string(), (dir_ / "out").string()};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setpgroup(&attributes, 0);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  pid_t starter = -1;
  ASSERT_EQ(posix_spawn(&starter, "/bin/sh", nullptr, &attributes, argv.data(), environ), 0);
  posix_spawnattr_destroy(&attributes);
  int status = 0;
  ASSERT_EQ(waitpid(starter, &status, 0), starter);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGHUP) << "the starter was not hung up: " << status;

  std::ofstream(dir_ / "go").close();
  EXPECT_TRUE(eventually([&] { return slurp(dir_ / "out") == "alive\n"; })) << "the detached child ended with its starter";
}

TEST_F(ProcessTest, WaitedProgramsTreeEndsWithTheSignalThatEndsTheCallersGroup) {
  // The caller leads a group of its own, as a launcher started from a terminal does, and
  // waits for a program whose child left for a session of its own; then the whole group,
  // the supervisor with it, gets what a terminal or a service manager sends.
  const auto helper = current_executable()->parent_path() / "contract_helper";
  for (const int sig : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(sig);
    const auto pids = dir_ / ("pids" + std::to_string(sig));
    const auto caller = dir_ / ("caller" + std::to_string(sig));
    SpawnOptions options;
    options.program = helper;
    options.args = {"run-waited", caller.string(), helper.string(), "linger", pids.string(), "never"};
    ASSERT_TRUE(spawn_detached(options));  // a session of its own, so a group of its own
    std::vector<std::string> started;
    ASSERT_TRUE(eventually([&] {
      std::istringstream lines(slurp(pids));
      started.clear();
      for (std::string pid; std::getline(lines, pid);) started.push_back(pid);
      return started.size() == 2 && !slurp(caller).empty();
    }));
    ASSERT_EQ(::kill(-std::stoi(slurp(caller)), sig), 0);
    for (const auto& pid : started) {
      EXPECT_TRUE(eventually([&] { return reaped(pid); })) << pid << " lives on";
      if (!reaped(pid)) ::kill(std::stoi(pid), SIGKILL);
    }
  }
}

}  // namespace
