// What the POSIX backend owes beyond the shared contract: signals, descriptors, zombies.
#include "platform/process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/fs.hpp"
#include "posix/signal_status.hpp"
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

  static fs::path helper() { return current_executable()->parent_path() / "contract_helper"; }

  // The lines of a file, once it holds count of them.
  std::vector<std::string> lines_of(const fs::path& file, std::size_t count) {
    std::vector<std::string> lines;
    eventually([&] {
      std::istringstream in(slurp(file));
      lines.clear();
      for (std::string line; std::getline(in, line);) lines.push_back(line);
      return lines.size() >= count;
    });
    return lines;
  }

  // The children of a process, as the kernel lists them.
  static std::vector<std::string> children_of(const std::string& pid) {
    std::istringstream in(slurp("/proc/" + pid + "/task/" + pid + "/children"));
    std::vector<std::string> children;
    for (std::string child; in >> child;) children.push_back(child);
    return children;
  }

  // Ends what a test left running, and says whether it had ended by itself.
  static bool ended_or_kill(const std::string& pid) {
    if (eventually([&] { return reaped(pid); })) return true;
    ::kill(std::stoi(pid), SIGKILL);
    return false;
  }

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
  const std::string script = "\"$0\" spawn-detached \"$0\" wait \"$1\" \"$2\" && kill -HUP 0; exit 3";
  std::vector<std::string> args = {
      "sh", "-c", script, helper().string(), (dir_ / "go").string(), (dir_ / "out").string()};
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
  EXPECT_TRUE(eventually([&] { return slurp(dir_ / "out") == "alive\n"; }))
      << "the detached child ended with its starter";
}

TEST_F(ProcessTest, WaitedProgramsTreeEndsWithTheSignalThatEndsTheCallersGroup) {
  // The caller leads a group of its own, as a launcher started from a terminal does, and
  // waits for a program whose child left for a session of its own; then the whole group,
  // the supervisor with it, gets what a terminal or a service manager sends.
  for (const int sig : {SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGUSR1, SIGALRM}) {
    SCOPED_TRACE(sig);
    const auto pids = dir_ / ("pids" + std::to_string(sig));
    const auto caller = dir_ / ("caller" + std::to_string(sig));
    SpawnOptions options;
    options.program = helper();
    options.args = {"run-supervised", caller.string(), "0", helper().string(), "linger", pids.string(), "never"};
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

TEST_F(ProcessTest, StartedProgramKeepsTheCallersIgnoredSignalsAndMask) {
  // As under nohup, or an agent host that ignores Ctrl-C for its servers; a blocked USR2
  // stays blocked. PIPE and TERM, which the caller does not ignore, are not ignored.
  std::vector<std::pair<std::string, std::string>> seen;
  {
    const jorv::testing::IgnoringHangupAndInterrupt ignoring;
    sigset_t usr2, old_mask;
    sigemptyset(&usr2);
    sigaddset(&usr2, SIGUSR2);
    ::pthread_sigmask(SIG_BLOCK, &usr2, &old_mask);
    for (const bool supervised : {false, true}) {
      const auto file = dir_ / (supervised ? "supervised" : "plain");
      SpawnOptions options;
      options.program = helper();
      options.args = {"signals", file.string()};
      const auto code = supervised ? run_supervised(options, std::chrono::seconds(60)) : spawn_and_wait(options);
      seen.push_back({supervised ? "supervised" : "plain", code ? slurp(file) : code.error()});
    }
    ::pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
  }

  const auto bit = jorv::testing::signal_bit;
  for (const auto& [name, text] : seen) {
    SCOPED_TRACE(name + ": " + text);
    const auto ignored = jorv::testing::status_mask(text, "SigIgn:");
    const auto blocked = jorv::testing::status_mask(text, "SigBlk:");
    EXPECT_EQ(ignored & (bit(SIGHUP) | bit(SIGINT) | bit(SIGPIPE) | bit(SIGTERM)), bit(SIGHUP) | bit(SIGINT));
    EXPECT_EQ(blocked & (bit(SIGUSR2) | bit(SIGTERM) | bit(SIGCHLD)), bit(SIGUSR2));
  }
}

TEST_F(ProcessTest, CallerThatIgnoresChildExitsStillReadsTheSupervisedProgramsEnd) {
  // The supervisor keeps SIGCHLD for itself, so it reads the program's end at once, not at
  // the limit, while the program still ignores SIGCHLD as the caller does. A plain wait
  // cannot read it in such a caller: reap_own_children is for that.
  const auto limit = std::chrono::seconds(10);
  const auto file = dir_ / "signals";
  SpawnOptions options;
  options.program = helper();
  options.args = {"signals", file.string(), "3"};
  const auto outcome = [](const auto& got) { return got ? "exit " + std::to_string(*got) : got.error(); };
  std::string supervised, plain;
  auto took = std::chrono::milliseconds(0);
  {
    const jorv::testing::IgnoringChildExits ignoring;
    const auto before = std::chrono::steady_clock::now();
    supervised = outcome(run_supervised(options, limit));
    took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - before);
    plain = outcome(spawn_and_wait(options));
  }
  EXPECT_EQ(supervised, "exit 3") << "after " << took.count() << " ms";
  EXPECT_EQ(plain, os_error_text(ECHILD));
  const auto bit = jorv::testing::signal_bit;
  EXPECT_EQ(jorv::testing::status_mask(slurp(file), "SigIgn:") & bit(SIGCHLD), bit(SIGCHLD)) << slurp(file);
}

TEST_F(ProcessTest, CallerStartedIgnoringChildExitsTakesThemBack) {
  // The helper starts with SIGCHLD ignored (started detached while this test ignores it)
  // and takes it back with reap_own_children, as our programs do: it reads how its program
  // ended, waited for plainly or supervised, and what it starts, detached too, still
  // ignores SIGCHLD, as the helper's own caller did.
  const auto bit = jorv::testing::signal_bit;
  for (const std::string mode : {"run-waited", "run-supervised", "spawn-detached"}) {
    SCOPED_TRACE(mode);
    const auto caller = dir_ / (mode + ".pid");
    const auto file = dir_ / (mode + ".signals");
    SpawnOptions options;
    options.program = helper();
    options.args = {mode, caller.string()};
    if (mode == "run-supervised") options.args.push_back("10000");
    if (mode == "spawn-detached") options.args = {mode};
    for (const auto& a : {helper().string(), std::string("signals"), file.string(), std::string("3")})
      options.args.push_back(a);
    {
      const jorv::testing::IgnoringChildExits ignoring;
      ASSERT_TRUE(spawn_detached(options));
    }
    const auto lines = lines_of(file, 2);
    ASSERT_EQ(lines.size(), 2u) << "the program did not run";
    EXPECT_EQ(jorv::testing::status_mask(lines[0], "SigIgn:") & bit(SIGCHLD), bit(SIGCHLD)) << lines[0];
    if (mode == "spawn-detached") continue;
    const auto result = fs::path(caller).concat(".result");
    ASSERT_TRUE(eventually([&] { return fs::exists(result); })) << "the caller still waits";
    EXPECT_EQ(slurp(result), "exit 3");
  }
}

TEST_F(ProcessTest, SupervisedCallerEndsTheProgramWhenItsSupervisorGoes) {
  // The supervisor killed outright answers at once; one that stops answering, at the
  // caller's own deadline. Either way the program's group is ended. (The program's child
  // here left for a session of its own, which only the supervisor could have reached.)
  struct Case {
    int sig;
    const char* limit_ms;
    std::string result;
  };
  const Case cases[] = {{SIGKILL, "600000", os_error_text(ECHILD)}, {SIGSTOP, "500", os_error_text(ETIMEDOUT)}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sig);
    const auto pids = dir_ / ("pids" + std::to_string(c.sig));
    const auto caller = dir_ / ("caller" + std::to_string(c.sig));
    SpawnOptions options;
    options.program = helper();
    options.args = {"run-supervised", caller.string(), c.limit_ms, helper().string(), "linger", pids.string(), "never"};
    ASSERT_TRUE(spawn_detached(options));
    const auto started = lines_of(pids, 2);
    ASSERT_EQ(started.size(), 2u);
    const auto caller_pid = lines_of(caller, 1).at(0);
    const auto supervisors = children_of(caller_pid);
    ASSERT_EQ(supervisors.size(), 1u);
    ASSERT_EQ(::kill(std::stoi(supervisors.front()), c.sig), 0);
    const auto result = fs::path(caller).concat(".result");
    EXPECT_TRUE(eventually([&] { return fs::exists(result); })) << "the caller still waits";
    EXPECT_EQ(slurp(result), c.result);
    EXPECT_TRUE(ended_or_kill(started[1])) << "the program lives on";
    ::kill(std::stoi(started[0]), SIGKILL);  // out of reach
    if (!reaped(supervisors.front())) ::kill(std::stoi(supervisors.front()), SIGKILL);
  }
}

TEST_F(ProcessTest, TimeLimitHoldsWithoutTheKernelsListOfChildren) {
  // /proc hidden under an empty tmpfs in a mount namespace of the caller's own: the
  // supervisor cannot list its children. A child that stayed in the program's group still
  // ends; one that left it (setsid) cannot be found, and must not hold the call up.
  if (::geteuid() != 0) GTEST_SKIP() << "a mount namespace needs root here";
  SpawnOptions probe;
  probe.program = "/bin/sh";
  probe.args = {"-c", "unshare --mount sh -c 'mount -t tmpfs jorv-empty /proc' 2>/dev/null"};
  if (spawn_and_wait(probe).value_or(1) != 0) GTEST_SKIP() << "no private mount namespace with an empty /proc here";

  const auto pids = dir_ / "pids";
  const auto caller = dir_ / "caller";
  const std::string program = "sleep 1000 & echo $! > \"$1\"; setsid sleep 1000 & echo $! >> \"$1\"; exec sleep 1000";
  SpawnOptions options;
  options.program = "/usr/bin/unshare";
  const std::string in_namespace = "mount -t tmpfs jorv-empty /proc && exec \"$@\"";
  options.args = {"--mount", "/bin/sh", "-c", in_namespace, "sh", helper().string(), "run-supervised", caller.string(),
                  "1000",    "/bin/sh", "-c", program,      "sh", pids.string()};
  ASSERT_TRUE(spawn_detached(options));
  const auto started = lines_of(pids, 2);
  ASSERT_EQ(started.size(), 2u);
  const auto result = fs::path(caller).concat(".result");
  EXPECT_TRUE(eventually([&] { return fs::exists(result); })) << "the caller still waits";
  EXPECT_EQ(slurp(result), os_error_text(ETIMEDOUT));
  EXPECT_TRUE(ended_or_kill(started[0])) << "the program's group lives on";
  ::kill(std::stoi(started[1]), SIGKILL);  // out of reach
}

}  // namespace
