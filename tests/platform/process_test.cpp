/*
 * Tests starting programs through /bin/sh: exit codes and signals, time limits, arguments, folder
 * and environment, discarded output, descriptor inheritance, start failures, detached children and
 * PATH lookup. Each test runs in a fresh folder that SetUp makes under /tmp and TearDown removes.
 * Children report through files they write there and through /proc, read with eventually so that a
 * slow child still passes and a hung one fails.
 */
#include "platform/process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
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
    // mkdtemp replaces the six X's in place, so the pattern must be a writable array; on failure
    // it returns null and SetUp stops before dir_ is set.
    char pattern[] = "/tmp/process-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }

  // With sh -c the word after the script becomes $0 and later words become $1, $2 and so on, so
  // shell(s, {p}) makes "$1" read p and $0 read sh.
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

// A death by signal yields 128 plus the signal number: SIGTERM is 15, giving 143, and SIGKILL is
// 9, giving 137. $$ is the shell's own pid, so each script signals itself.
TEST_F(ProcessTest, WaitReturnsExitCodeOrSignalPlus128) {
  struct Case {
    const char* script;
    int code;
  };
  for (const auto& c : {Case{"exit 0", 0}, Case{"exit 7", 7}, Case{"kill -TERM $$", 143}, Case{"kill -KILL $$", 137}}) {
    auto code = spawn_and_wait(shell(c.script));
    ASSERT_TRUE(code) << c.script << ": " << code.error();
    EXPECT_EQ(*code, c.code) << c.script;
  }
}

// Running or runnable: neither gone nor left as a zombie.
bool running(const std::string& pid) {
  std::ifstream stat("/proc/" + pid + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  // The state letter follows the command name, which sits in parentheses and may itself hold ')'
  // or spaces. So the last ')' is found and the letter is read two places on: "123 (sleep) S ..."
  // gives 'S'. An unreadable file counts as not running.
  const auto close = text.rfind(')');
  return close != std::string::npos && close + 2 < text.size() && text[close + 2] != 'Z';
}

// The script writes the pid of a background sleep and then its own, and execs into another sleep,
// so the pids name both the program and what it started. Both must end once the 300 ms limit
// passes, with discarded and with inherited output.
TEST_F(ProcessTest, TimeLimitEndsTheProgramWithWhatItStarted) {
  const auto pids = dir_ / "pids";
  for (const auto stdio : {ChildStdio::kNullInDiscard, ChildStdio::kInherit}) {
    SCOPED_TRACE(static_cast<int>(stdio));
    // A program that never ends, with a child that holds its output too.
    auto options = shell("sleep 1000 & echo $! > \"$1\"; echo $$ >> \"$1\"; exec sleep 1000", {pids.string()});
    options.stdio = stdio;
    const auto started = std::chrono::steady_clock::now();
    auto code = spawn_and_wait(options, std::chrono::milliseconds(300));
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
    // A timeout comes back as an error carrying the system text for ETIMEDOUT, not as an exit
    // code.
    EXPECT_EQ(code.error(), os_error_text(ETIMEDOUT));
    std::ifstream in(pids);
    for (std::string pid; in >> pid;) EXPECT_TRUE(eventually([&] { return !running(pid); })) << pid;
    fs::remove(pids);
  }
  // In time: its own exit code, also when something it started still holds its output.
  auto quick = shell("sleep 1000 & echo $! > \"$1\"; exit 7", {pids.string()});
  quick.stdio = ChildStdio::kNullInDiscard;
  // value() throws on an error result, failing the test. The background sleep still holds the
  // output pipe, so the exit code must arrive without waiting for that output to end.
  EXPECT_EQ(spawn_and_wait(quick, std::chrono::seconds(20)).value(), 7);
  // The background sleep outlives a run that ended in time, so its pid is read back and it is
  // killed here.
  std::string straggler;
  std::ifstream(pids) >> straggler;
  ASSERT_FALSE(straggler.empty());
  ::kill(std::stoi(straggler), SIGKILL);
}

// printf prints $0 and each argument followed by '|', so sh|a b||c'd| shows a space, an empty word
// and a quote each arriving as one argument. With an environment given, HOME is absent and prints
// unset. out is relative, so it lands in working_dir.
TEST_F(ProcessTest, ChildGetsArgumentsWorkingFolderAndGivenEnvironment) {
  auto options = shell("{ pwd; printf '%s|' \"$0\" \"$@\"; echo; echo \"${ONLY-unset}\" \"${HOME-unset}\"; } > out",
                       {"a b", "", "c'd"});
  options.working_dir = dir_;
  options.environment = std::vector<std::string>{"ONLY=given"};
  auto code = spawn_and_wait(options);
  ASSERT_TRUE(code) << code.error();
  EXPECT_EQ(*code, 0);
  EXPECT_EQ(slurp(dir_ / "out"), dir_.string() + "\nsh|a b||c'd|\ngiven unset\n");
}

// The child gets this process's environment when none is given. unsetenv runs before the
// assertions so that a failure does not leave the variable set for later tests.
TEST_F(ProcessTest, ChildInheritsEnvironmentWhenNoneGiven) {
  ASSERT_EQ(setenv("JORV_PROCESS_TEST", "inherited", 1), 0);
  auto code = spawn_and_wait(shell("test \"$JORV_PROCESS_TEST\" = inherited"));
  unsetenv("JORV_PROCESS_TEST");
  ASSERT_TRUE(code) << code.error();
  EXPECT_EQ(*code, 0);
}

TEST_F(ProcessTest, EnvironmentWithReplacesTheNamedVariable) {
  ASSERT_EQ(setenv("JORV_PROCESS_TEST", "old", 1), 0);
  auto env = environment_with("JORV_PROCESS_TEST", "new");
  unsetenv("JORV_PROCESS_TEST");
  EXPECT_EQ(std::count(env.begin(), env.end(), "JORV_PROCESS_TEST=new"), 1);
  EXPECT_EQ(std::count(env.begin(), env.end(), "JORV_PROCESS_TEST=old"), 0);
  EXPECT_NE(std::find_if(env.begin(), env.end(), [](const std::string& e) { return e.starts_with("PATH="); }),
            env.end());
}

// Each stream gets 3,000,000 bytes, more than a pipe buffers, so output that was not read would
// block the child before exit 5. $(cat) reads stdin to its end and must find it empty, or the
// script exits 1.
TEST_F(ProcessTest, DiscardedOutputIsDrainedAndInputIsEmpty) {
  // Far more output than a pipe holds, on both streams; stdin must be at its end at once.
  auto options = shell("head -c 3000000 /dev/zero; head -c 3000000 /dev/zero >&2; "
                       "test -z \"$(cat)\" || exit 1; exit 5");
  options.stdio = ChildStdio::kNullInDiscard;
  auto code = spawn_and_wait(options);
  ASSERT_TRUE(code) << code.error();
  EXPECT_EQ(*code, 5);
}

// An fd of 3 or above is not one of the standard three. The child checks for the same number under
// its own /proc/$$/fd and exits 9 if it is open.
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

// Both failures happen before the program runs. spawn_detached must report them too, with the same
// text as spawn_and_wait, rather than return success.
TEST_F(ProcessTest, StartFailuresCarryTheSystemText) {
  SpawnOptions missing;
  missing.program = dir_ / "no-such-program";
  auto bad_folder = shell("exit 0");
  bad_folder.working_dir = dir_ / "no-such-folder";
  for (const auto& options : {missing, bad_folder}) {
    auto waited = spawn_and_wait(options);
    ASSERT_FALSE(waited);
    EXPECT_NE(waited.error().find("(os error 2)"), std::string::npos) << waited.error();
    auto detached = spawn_detached(options);
    ASSERT_FALSE(detached);
    EXPECT_EQ(detached.error(), waited.error());
  }
}

// spawn_detached returns while the script still waits for go. Once out appears, the pid is polled
// until /proc has no entry for it, which shows the exited child was reaped and not left a zombie.
TEST_F(ProcessTest, DetachedChildRunsOnAndIsReaped) {
  auto options = shell("echo $$ > pid; while [ ! -e go ]; do sleep 0.01; done; echo done > out");
  options.working_dir = dir_;
  // Returning while the child still waits for "go" shows nothing waited for it.
  ASSERT_TRUE(spawn_detached(options));
  ASSERT_TRUE(eventually([&] { return fs::exists(dir_ / "pid") && !slurp(dir_ / "pid").empty(); }));
  std::ofstream(dir_ / "go").close();
  ASSERT_TRUE(eventually([&] { return fs::exists(dir_ / "out"); }));
  auto pid = slurp(dir_ / "pid");
  // Drops the newline that echo wrote, leaving the bare pid.
  pid.pop_back();
  EXPECT_TRUE(eventually([&] { return reaped(pid); })) << "child " << pid << " left as a zombie";
}

// go is created only after the helper has exited, so a written out shows that the script ran on
// after its starter ended.
TEST_F(ProcessTest, DetachedChildOutlivesItsStarter) {
  // The helper starts the script detached and exits; the script then goes on by itself.
  SpawnOptions helper;
  helper.program = SPAWN_DETACHED_HELPER;
  helper.args = {"/bin/sh", "-c", "while [ ! -e go ]; do sleep 0.01; done; echo alive > out"};
  helper.working_dir = dir_;
  auto code = spawn_and_wait(helper);
  ASSERT_TRUE(code) << code.error();
  ASSERT_EQ(*code, 0);
  std::ofstream(dir_ / "go").close();
  ASSERT_TRUE(eventually([&] { return fs::exists(dir_ / "out") && !slurp(dir_ / "out").empty(); }));
  EXPECT_EQ(slurp(dir_ / "out"), "alive\n");
}

TEST_F(ProcessTest, FindProgramSearchesPathInOrder) {
  for (const char* sub : {"a", "b"}) fs::create_directories(dir_ / sub);
  auto make = [](const fs::path& path, fs::perms perms) {
    std::ofstream(path) << "#!/bin/sh\n";
    fs::permissions(path, perms);
  };
  const auto exec = fs::perms::owner_all;
  make(dir_ / "a" / "plain", fs::perms::owner_read | fs::perms::owner_write);
  make(dir_ / "b" / "plain", exec);
  make(dir_ / "a" / "tool", exec);
  make(dir_ / "b" / "tool", exec);
  fs::create_directories(dir_ / "a" / "folder");
  make(dir_ / "cwd-only", exec);

  const char* old_path = getenv("PATH");
  const std::string saved = old_path ? old_path : "";
  // For a dir_ of /tmp/p this reads :/tmp/p/missing:/tmp/p/a::/tmp/p/b. It has an empty entry
  // first and another between a and b, while the current folder, set below, holds cwd-only.
  const std::string search = ":" + (dir_ / "missing").string() + ":" + (dir_ / "a").string() + "::" +
                             (dir_ / "b").string();
  ASSERT_EQ(setenv("PATH", search.c_str(), 1), 0);
  const auto old_cwd = fs::current_path();
  fs::current_path(dir_);

  struct Case {
    std::string name;
    std::optional<fs::path> found;
  };
  const Case cases[] = {
      {"tool", dir_ / "a" / "tool"},     // first folder wins
      {"plain", dir_ / "b" / "plain"},   // not executable in a: skipped
      {"folder", std::nullopt},          // folders are not programs
      {"cwd-only", std::nullopt},        // empty entries do not mean the current folder
      {"absent", std::nullopt},
      {"", std::nullopt},
      {(dir_ / "b" / "tool").string(), dir_ / "b" / "tool"},  // a path is taken as given
  };
  for (const auto& c : cases) EXPECT_EQ(find_program(c.name), c.found) << c.name;

  fs::current_path(old_cwd);
  setenv("PATH", saved.c_str(), 1);
}

}  // namespace
