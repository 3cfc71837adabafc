// The real jorv-mcp program against real version folders signed with the development
// release key, with a small program of ours as the MCP companion; the same tests run on
// this host and, for jorv-mcp.exe, under Wine.
#include "bin/jorv-mcp/launcher.hpp"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <thread>
extern char** environ;
#endif

#include <chrono>
#include <functional>
#include <optional>

#include "platform/process_eventually.hpp"
#ifndef _WIN32
#include "platform/posix/signal_status.hpp"
#endif

#include <gtest/gtest.h>

#include "installer/app_storage.hpp"
#include "installer/signer.hpp"
#include "mcp_settings/settings.hpp"
#include "mcp_settings/temp_tree.hpp"
#include "platform/fs.hpp"
#include "support/links.hpp"

namespace jorv::launcher {
namespace {

namespace fs = std::filesystem;
using jorv::testing::read_text;
using jorv::testing::write_text;

// Beside the test program: the launcher and the companion stand-in.
fs::path beside_tests(const char* name) { return platform::current_executable()->parent_path() / name; }
#ifdef _WIN32
const fs::path kLauncher = beside_tests("jorv-mcp.exe");
const fs::path kCompanion = beside_tests("companion_standin.exe");
#else
const fs::path kLauncher = JORV_MCP_EXE;
const fs::path kCompanion = beside_tests("companion_standin");
#endif

// The canonical text of a folder, as the hub saves it and the companion receives it.
std::string canon_text(const fs::path& folder) { return mcp_settings::path_text(*platform::canonical(folder)); }

// What an agent host read of the launcher's output, and whether it saw the output's end.
struct HostRead {
  std::string text;
  bool ended = false;
};

#ifdef _WIN32
// Starts the program with the given inheritable handles as its standard streams and extra
// environment entries: its process and thread in pi, or false with the reason in
// GetLastError.
bool start_launcher(const std::vector<std::string>& args, const std::vector<std::string>& extra_env, HANDLE in,
                    HANDLE out, HANDLE err, PROCESS_INFORMATION& pi) {
  std::wstring line = L"\"" + kLauncher.native() + L"\"";
  for (const auto& a : args) line += L" \"" + platform::path_from_utf8(a).native() + L"\"";
  std::vector<std::pair<std::wstring, std::wstring>> set;
  for (const auto& e : extra_env) {
    const auto eq = e.find('=');
    set.push_back(
        {platform::path_from_utf8(e.substr(0, eq)).native(), platform::path_from_utf8(e.substr(eq + 1)).native()});
  }
  for (const auto& [name, value] : set) SetEnvironmentVariableW(name.c_str(), value.c_str());
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = in, si.hStdOutput = out, si.hStdError = err;
  const BOOL started =
      CreateProcessW(kLauncher.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi);
  const DWORD start_error = GetLastError();
  for (const auto& [name, value] : set) SetEnvironmentVariableW(name.c_str(), nullptr);
  SetLastError(start_error);
  return started;
}

// Runs the program with the standard streams on files and extra environment entries.
int run_program(const std::vector<std::string>& args, const std::vector<std::string>& extra_env, const fs::path& in,
                const fs::path& out, const fs::path& err) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  const auto open = [&](const fs::path& p, DWORD access, DWORD disposition) {
    return CreateFileW(p.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, disposition, 0, nullptr);
  };
  HANDLE hin = open(in, GENERIC_READ, OPEN_EXISTING), hout = open(out, GENERIC_WRITE, CREATE_ALWAYS),
         herr = open(err, GENERIC_WRITE, CREATE_ALWAYS);
  const bool opened = hin != INVALID_HANDLE_VALUE && hout != INVALID_HANDLE_VALUE && herr != INVALID_HANDLE_VALUE;
  const DWORD open_error = opened ? 0 : GetLastError();
  PROCESS_INFORMATION pi{};
  const bool started = opened && start_launcher(args, extra_env, hin, hout, herr, pi);
  const DWORD start_error = GetLastError();
  CloseHandle(hin), CloseHandle(hout), CloseHandle(herr);
  if (!started) {
    // In place of its error output, why it did not start.
    write_text(err, std::string(opened ? "the launcher did not start: " : "a standard stream's file did not open: ") +
                        platform::os_error_text(static_cast<int>(opened ? start_error : open_error)) + "\n");
    return -1;
  }
  WaitForSingleObject(pi.hProcess, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(pi.hProcess, &code);
  CloseHandle(pi.hThread), CloseHandle(pi.hProcess);
  return static_cast<int>(code);
}

// An agent host: the launcher with "lumenframe" on pipes of ours for its standard input
// and output, its error on a file.
class Host {
 public:
  Host(const std::vector<std::string>& extra_env, const fs::path& err, const std::string& input) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE in_read = nullptr, out_write = nullptr;
    HANDLE herr = CreateFileW(err.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, CREATE_ALWAYS,
                              0, nullptr);
    // Our ends stay ours alone.
    if (CreatePipe(&in_read, &input_, &inherit, 0) && CreatePipe(&output_, &out_write, &inherit, 0) &&
        herr != INVALID_HANDLE_VALUE && SetHandleInformation(input_, HANDLE_FLAG_INHERIT, 0) &&
        SetHandleInformation(output_, HANDLE_FLAG_INHERIT, 0)) {
      PROCESS_INFORMATION pi{};
      if (start_launcher({"lumenframe"}, extra_env, in_read, out_write, herr, pi)) {
        process_ = pi.hProcess;
        CloseHandle(pi.hThread);
      }
    }
    for (HANDLE h : {in_read, out_write, herr})
      if (h && h != INVALID_HANDLE_VALUE) CloseHandle(h);
    DWORD n = 0;
    if (process_) WriteFile(input_, input.data(), static_cast<DWORD>(input.size()), &n, nullptr);
  }
  ~Host() {
    if (process_ && running()) TerminateProcess(process_, 1);
    for (HANDLE h : {process_, input_, output_})
      if (h) CloseHandle(h);
  }
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;

  bool started() const { return process_ != nullptr; }

  // The output until its end, or what came of it within the limit.
  HostRead read_output(std::chrono::milliseconds limit) {
    HostRead read;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
      DWORD ready = 0;
      if (!PeekNamedPipe(output_, nullptr, 0, nullptr, &ready, nullptr)) {
        read.ended = GetLastError() == ERROR_BROKEN_PIPE;
        return read;
      }
      if (ready > 0) {
        std::string chunk(ready, '\0');
        DWORD n = 0;
        if (!ReadFile(output_, chunk.data(), ready, &n, nullptr)) return read;
        read.text.append(chunk, 0, n);
        continue;
      }
      if (std::chrono::steady_clock::now() > deadline) return read;
      Sleep(10);
    }
  }
  // Nobody holds the input's read end any more: a write to it fails.
  bool input_unread() {
    DWORD n = 0;
    return !WriteFile(input_, "x", 1, &n, nullptr);
  }
  bool running() const { return WaitForSingleObject(process_, 0) == WAIT_TIMEOUT; }
  // The exit code, or nothing when it has not ended within the limit.
  std::optional<int> wait(std::chrono::milliseconds limit) {
    if (WaitForSingleObject(process_, static_cast<DWORD>(limit.count())) != WAIT_OBJECT_0) return std::nullopt;
    DWORD code = 0;
    GetExitCodeProcess(process_, &code);
    return static_cast<int>(code);
  }

 private:
  HANDLE process_ = nullptr;
  HANDLE input_ = nullptr;   // our end of its input
  HANDLE output_ = nullptr;  // our end of its output
};
#else
// Starts the program with the given descriptors as its standard streams (they stay ours
// too) and extra environment entries. With ignore_child_exits it starts with SIGCHLD
// ignored, as a host that never waits for what it starts hands it on, while this test
// still waits for it.
pid_t start_program_on(const std::vector<std::string>& args, const std::vector<std::string>& extra_env,
                       const int (&streams)[3], bool ignore_child_exits = false) {
  std::vector<std::string> argv_text = {kLauncher.string()};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<std::string> env_text;
  for (char** e = environ; *e; ++e) env_text.emplace_back(*e);
  env_text.insert(env_text.end(), extra_env.begin(), extra_env.end());
  std::vector<char*> argv, envp;
  for (auto& a : argv_text) argv.push_back(a.data());
  for (auto& e : env_text) envp.push_back(e.data());
  argv.push_back(nullptr);
  envp.push_back(nullptr);

  const pid_t pid = fork();
  if (pid != 0) return pid;
  for (int fd = 0; fd < 3; ++fd)
    if (dup2(streams[fd], fd) < 0) _exit(127);
  if (ignore_child_exits) {
    struct sigaction ignore{};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGCHLD, &ignore, nullptr);
  }
  execve(kLauncher.c_str(), argv.data(), envp.data());
  _exit(127);
}

// The same with the standard streams on files.
pid_t start_program(const std::vector<std::string>& args, const std::vector<std::string>& extra_env, const fs::path& in,
                    const fs::path& out, const fs::path& err, bool ignore_child_exits = false) {
  const int streams[3] = {open(in.c_str(), O_RDONLY | O_CLOEXEC),
                          open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644),
                          open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644)};
  const bool opened = streams[0] >= 0 && streams[1] >= 0 && streams[2] >= 0;
  const pid_t pid = opened ? start_program_on(args, extra_env, streams, ignore_child_exits) : -1;
  for (const int fd : streams)
    if (fd >= 0) close(fd);
  return pid;
}

int run_program(const std::vector<std::string>& args, const std::vector<std::string>& extra_env, const fs::path& in,
                const fs::path& out, const fs::path& err, bool ignore_child_exits = false) {
  const pid_t pid = start_program(args, extra_env, in, out, err, ignore_child_exits);
  if (pid < 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// An agent host: the launcher with "lumenframe" on pipes of ours for its standard input
// and output, its error on a file.
class Host {
 public:
  Host(const std::vector<std::string>& extra_env, const fs::path& err, const std::string& input) {
    int in[2] = {-1, -1}, out[2] = {-1, -1};
    const int err_fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (pipe2(in, O_CLOEXEC) == 0 && pipe2(out, O_CLOEXEC) == 0 && err_fd >= 0) {
      const int streams[3] = {in[0], out[1], err_fd};
      pid_ = start_program_on({"lumenframe"}, extra_env, streams);
    }
    for (const int fd : {in[0], out[1], err_fd})
      if (fd >= 0) close(fd);
    input_ = in[1], output_ = out[0];
    // It fits the pipe.
    if (pid_ > 0 && write(input_, input.data(), input.size()) != static_cast<ssize_t>(input.size())) return;
  }
  ~Host() {
    if (pid_ > 0 && !waited_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    for (const int fd : {input_, output_})
      if (fd >= 0) close(fd);
  }
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;

  bool started() const { return pid_ > 0; }

  // The output until its end, or what came of it within the limit.
  HostRead read_output(std::chrono::milliseconds limit) {
    HostRead read;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
      const auto left =
          std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
      pollfd ready{output_, POLLIN, 0};
      if (left <= 0 || poll(&ready, 1, static_cast<int>(left)) == 0) return read;
      char chunk[4096];
      const ssize_t n = ::read(output_, chunk, sizeof chunk);
      if (n > 0) read.text.append(chunk, static_cast<std::size_t>(n));
      if (n == 0) read.ended = true;
      if (n == 0 || (n < 0 && errno != EINTR)) return read;
    }
  }
  // Nobody holds the input's read end any more.
  bool input_unread() {
    pollfd ready{input_, POLLOUT, 0};
    return poll(&ready, 1, 0) == 1 && (ready.revents & POLLERR) != 0;
  }
  bool running() const {
    siginfo_t info{};
    return waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == 0;
  }
  // The exit code, or nothing when it has not ended within the limit.
  std::optional<int> wait(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    int status = 0;
    while (waitpid(pid_, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) return std::nullopt;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    waited_ = true;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

 private:
  pid_t pid_ = -1;
  bool waited_ = false;
  int input_ = -1;   // our end of its input
  int output_ = -1;  // our end of its output
};

// The fields of /proc/PID/stat after the program's name (its state first, then its
// parent), or nothing once it is gone.
std::string stat_fields(pid_t pid) {
  const auto stat = read_text("/proc/" + std::to_string(pid) + "/stat");
  const auto close = stat.rfind(')');
  return close == std::string::npos || close + 2 > stat.size() ? std::string() : stat.substr(close + 2);
}

// Running or runnable: neither gone nor a zombie.
bool running(pid_t pid) {
  const auto fields = stat_fields(pid);
  return !fields.empty() && fields.front() != 'Z';
}

// Its parent's process id, or -1 once it is gone.
pid_t parent_of(pid_t pid) {
  const auto fields = stat_fields(pid);
  return fields.size() < 3 ? -1 : std::stoi(fields.substr(2));
}
#endif

struct Outcome {
  int code = -1;
  std::string out;
  std::string err;
};

// What a failed comparison of a run's output shows beside it.
std::string told(const Outcome& o) { return "exit code " + std::to_string(o.code) + ", stderr: \"" + o.err + "\""; }

class LauncherProgram : public ::testing::Test {
 protected:
  jorv::testing::TempTree tree;
  fs::path app = tree.local() / "Corvilane" / "Apps" / "Lumenframe";
  fs::path work = tree.folder("Work");
  fs::path notes = tree.folder("Notes;2024");

  fs::path version_dir(const std::string& version = "1.0.0") const { return app / "versions" / version; }

  // The companion is our stand-in program, or the given bytes (which are then no program).
  void install(const std::string& version = "1.0.0", const std::optional<std::string>& companion = std::nullopt) {
    const std::vector<jorv::testing::TestFile> files = {
        {"lumenframe.exe", "app " + version}, {"lumenframe-mcp.exe", companion.value_or(read_text(kCompanion))}};
    const auto dir = version_dir(version);
    for (const auto& f : files) write_text(dir / f.name, f.content);
    if (!companion)
      fs::permissions(dir / "lumenframe-mcp.exe",
                      fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
    write_text(dir / "manifest.txt",
               jorv::testing::sign_payload(jorv::testing::release_payload(version, files).dump()));
    ASSERT_TRUE(installer::write_installed(app, {version, std::nullopt}));
  }

  void allow(const std::vector<fs::path>& folders) {
    std::vector<std::string> roots;
    for (const auto& f : folders) roots.push_back(mcp_settings::path_text(f));
    const auto saved = mcp_settings::save_mcp_roots(roots);
    ASSERT_TRUE(saved) << saved.error();
  }

  // Runs the program as an agent host would, with the given arguments, extra
  // environment entries and standard input.
  Outcome run(const std::vector<std::string>& args = {"lumenframe"}, const std::vector<std::string>& extra_env = {},
              const std::string& input = "hello from the host\n") {
    const auto in = tree.root() / "stdin", out = tree.root() / "stdout", err = tree.root() / "stderr";
    write_text(in, input);
    Outcome outcome;
#ifdef _WIN32
    outcome.code = run_program(args, extra_env, in, out, err);
#else
    outcome.code = run_program(args, extra_env, in, out, err, host_ignores_child_exits);
#endif
    outcome.out = read_text(out);
    outcome.err = read_text(err);
    return outcome;
  }

  std::string companion_report(const std::string& roots) const {
    const auto verified = *platform::canonical(version_dir());
    return "program=" + mcp_settings::path_text(verified / "lumenframe-mcp.exe") +
           "\ncwd=" + mcp_settings::path_text(verified) + "\nroots=" + roots +
           "\ncopies=1\nargs=0\nstdin=hello from the host\n";
  }

#ifndef _WIN32
  // The host starts the launcher with SIGCHLD ignored.
  bool host_ignores_child_exits = false;
#endif

  void expect_refused(const Outcome& o, const std::string& sentence, int code = 1) {
    EXPECT_EQ(o.code, code);
    EXPECT_EQ(o.err, sentence + "\n");
    EXPECT_EQ(o.out, "");  // the companion never ran
  }
};

TEST_F(LauncherProgram, WrongCommandLineGetsTheUsageLine) {
  install();
  allow({work});
  const std::vector<std::string> lines[] = {{},
                                            {"Lumenframe"},
                                            {"lumenframe", "lumenframe"},
                                            {"lumenframe "},
                                            {""},
                                            {"lumen\xFF"
                                             "frame"},
                                            {"--help"}};
  for (const auto& args : lines) expect_refused(run(args), "Usage: jorv-mcp lumenframe", 2);
}

TEST_F(LauncherProgram, RunsTheCompanionOnTheHostsStreams) {
  install();
  allow({work, notes});
  const auto o = run({"lumenframe"}, {"LUMENFRAME_ALLOWED_ROOTS=stale"});
  EXPECT_EQ(o.code, 0);
  EXPECT_EQ(o.out, companion_report(canon_text(work) + ";\"" + canon_text(notes) + "\"")) << told(o);
  EXPECT_EQ(o.err, "companion stderr\n");  // the launcher itself wrote nothing
}

TEST_F(LauncherProgram, StartsTheCompanionThatWasVerified) {
  install();
  allow({work});
  // LOCALAPPDATA leading to the app through a link: the companion is started by the
  // verified path, not by the one joined from the variable.
  ASSERT_TRUE(jorv::testing::make_link(tree.root() / "local-link", tree.local(), true));
  tree.env().set(mcp_settings::path_text(tree.root() / "local-link"));
  const auto o = run();
  EXPECT_EQ(o.out, companion_report(canon_text(work))) << told(o);
  jorv::testing::remove_link(tree.root() / "local-link");
}

TEST_F(LauncherProgram, OneFolderStandsAlone) {
  install();
  allow({work});
  const auto o = run();
  EXPECT_EQ(o.out, companion_report(canon_text(work))) << told(o);
}

TEST_F(LauncherProgram, PassesTheCompanionsExitOn) {
  install();
  allow({work});
  EXPECT_EQ(run({"lumenframe"}, {"COMPANION_EXIT=3"}).code, 3);
  EXPECT_EQ(run({"lumenframe"}, {"COMPANION_EXIT=0"}).code, 0);
#ifdef _WIN32
  // All 32 bits of the companion's code, as an access violation gives it.
  EXPECT_EQ(run({"lumenframe"}, {"COMPANION_EXIT=3221225477"}).code, static_cast<int>(0xC0000005u));
#else
  EXPECT_EQ(run({"lumenframe"}, {"COMPANION_SIGNAL=" + std::to_string(SIGTERM)}).code, 128 + SIGTERM);
  // Not the code of a child it left behind, ended before it.
  EXPECT_EQ(run({"lumenframe"}, {"COMPANION_EXIT=3", "COMPANION_ORPHAN=0"}).code, 3);
  EXPECT_EQ(run({"lumenframe"}, {"COMPANION_EXIT=0", "COMPANION_ORPHAN=5"}).code, 0);
#endif
}

TEST_F(LauncherProgram, HostReadsTheEndOfTheOutputOnceTheCompanionClosesIt) {
  // The companion closes its standard input and output and runs on. The launcher let go of
  // its own copies once the companion started, so the host reads the output's end at
  // once, long before the companion ends, and nobody reads its input any more; the
  // launcher still ends with the companion's code.
  install();
  allow({work});
  const auto go = tree.root() / "go", err = tree.root() / "stderr";
  Host host({"COMPANION_HANG_UP=" + go.string(), "COMPANION_EXIT=4"}, err, "hello from the host\n");
  ASSERT_TRUE(host.started()) << read_text(err);
  const auto seen = host.read_output(std::chrono::seconds(10));
  EXPECT_TRUE(seen.ended) << "no end of the output within 10 s; read: \"" << seen.text << "\", stderr: \""
                          << read_text(err) << "\"";
  EXPECT_EQ(seen.text, companion_report(canon_text(work)));
  EXPECT_TRUE(host.input_unread()) << "the host's input still has a reader";
  EXPECT_TRUE(host.running()) << "the launcher did not wait for its companion; stderr: \"" << read_text(err) << "\"";
  write_text(go, "");
  EXPECT_EQ(host.wait(std::chrono::seconds(30)), std::optional<int>(4)) << read_text(err);
  EXPECT_EQ(read_text(err), "companion stderr\n");
}

#ifndef _WIN32
TEST_F(LauncherProgram, PassesTheCompanionsExitOnWhenTheHostIgnoresChildExits) {
  // SIGCHLD ignored reaches the launcher through exec. It still reads how its companion
  // ended, and the companion still ignores SIGCHLD, as the host does.
  using jorv::testing::signal_bit;
  install();
  allow({work});
  host_ignores_child_exits = true;
  const auto status = tree.root() / "signals";
  const std::string signals = "COMPANION_SIGNALS=" + status.string();
  for (const int code : {3, 0}) {
    SCOPED_TRACE(code);
    fs::remove(status);
    const auto o = run({"lumenframe"}, {"COMPANION_EXIT=" + std::to_string(code), signals});
    EXPECT_EQ(o.code, code) << told(o);
    EXPECT_EQ(o.out, companion_report(canon_text(work))) << told(o);
    EXPECT_EQ(jorv::testing::status_mask(read_text(status), "SigIgn:") & signal_bit(SIGCHLD), signal_bit(SIGCHLD))
        << read_text(status);
  }
  EXPECT_EQ(run({"lumenframe"}, {"COMPANION_SIGNAL=" + std::to_string(SIGTERM)}).code, 128 + SIGTERM);
  // A companion that cannot start is still told apart from one that ran.
  install("1.0.0", "signed, but no program");
  expect_refused(run(), "Lumenframe MCP could not start. Repair it in JORV Hub.");
}

TEST_F(LauncherProgram, CompanionKeepsTheSignalsTheHostIgnores) {
  // As under nohup, or an agent host that ignores Ctrl-C for its servers.
  using jorv::testing::signal_bit;
  install();
  allow({work});
  const auto status = tree.root() / "signals";
  const auto o = [&] {
    const jorv::testing::IgnoringHangupAndInterrupt ignoring;
    return run({"lumenframe"}, {"COMPANION_SIGNALS=" + status.string()});
  }();
  EXPECT_EQ(o.code, 0) << told(o);
  const auto text = read_text(status);
  ASSERT_TRUE(text.starts_with("SigIgn:")) << text;
  const auto ignored = jorv::testing::status_mask(text, "SigIgn:");
  EXPECT_EQ(ignored & (signal_bit(SIGHUP) | signal_bit(SIGINT) | signal_bit(SIGTERM)),
            signal_bit(SIGHUP) | signal_bit(SIGINT))
      << text;
}

TEST_F(LauncherProgram, EndingTheLauncherAloneLeavesTheCompanionRunning) {
  install();
  allow({work});
  for (const int sig : {SIGTERM, SIGKILL}) {
    SCOPED_TRACE(sig);
    const auto pid_file = tree.root() / ("companion" + std::to_string(sig));
    const auto in = tree.root() / "stdin";
    write_text(in, "hello\n");
    const pid_t launcher = start_program({"lumenframe"}, {"COMPANION_PIDFILE=" + pid_file.string()}, in,
                                         tree.root() / "stdout", tree.root() / "stderr");
    ASSERT_GT(launcher, 0);
    ASSERT_TRUE(jorv::testing::eventually([&] { return fs::exists(pid_file); })) << read_text(tree.root() / "stderr");
    const pid_t companion = std::stoi(read_text(pid_file));
    const pid_t first_parent = parent_of(companion);
    ASSERT_EQ(::kill(launcher, sig), 0);
    int status = 0;
    ASSERT_EQ(waitpid(launcher, &status, 0), launcher);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << status;
    // Until its parent has gone too, and it has been handed on, or it has ended.
    EXPECT_TRUE(jorv::testing::eventually([&] { return !running(companion) || parent_of(companion) != first_parent; }));
    EXPECT_TRUE(running(companion)) << "the companion ended with the launcher";
    ::kill(companion, SIGKILL);
  }
}
#endif

TEST_F(LauncherProgram, InstalledAppIsCheckedBeforeTheSettings) {
  expect_refused(run(), "Install Lumenframe in JORV Hub first.");
  install();
  expect_refused(run(), "Choose the folders agents may access in JORV Hub first.");
}

TEST_F(LauncherProgram, DamagedInstallStartsNothing) {
  struct Case {
    const char* what;
    std::function<void(const fs::path& dir)> damage;
    std::string sentence;
  };
  const Case cases[] = {
      {"altered companion byte",
       [](const fs::path& dir) {
         auto text = read_text(dir / "lumenframe-mcp.exe");
         text[text.size() - 2] ^= 1;
         write_text(dir / "lumenframe-mcp.exe", text);
       },
       "Installed Lumenframe files changed. Repair the app in JORV Hub."},
      {"companion deleted", [](const fs::path& dir) { fs::remove(dir / "lumenframe-mcp.exe"); },
       "Installed release file is missing."},
      {"stray file", [](const fs::path& dir) { write_text(dir / "notes.txt", "x"); },
       "Installed Lumenframe folder contains an unexpected file. Repair the app in JORV Hub."},
      {"version folder gone", [](const fs::path& dir) { fs::remove_all(dir); }, "App directory could not be resolved."},
      {"version record garbled", [](const fs::path& dir) { write_text(dir / ".." / ".." / "current.json", "{"); },
       "Installed version record is invalid."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(app);
    install();
    allow({work});
    c.damage(version_dir());
    expect_refused(run(), c.sentence);
  }
}

TEST_F(LauncherProgram, CompanionThatCannotStart) {
  install("1.0.0", "signed, but no program");
  allow({work});
  expect_refused(run(), "Lumenframe MCP could not start. Repair it in JORV Hub.");
}

TEST_F(LauncherProgram, SettingsProblemsStopIt) {
  install();
  allow({work, notes});
  fs::remove(notes);
  expect_refused(run(), "An MCP folder no longer exists.");

  write_text(tree.settings_file(), "\xEF\xBB\xBF" + mcp_settings::serialize_settings({{canon_text(work)}}));
  expect_refused(run(), "MCP folder settings are invalid.");

#ifndef _WIN32  // Windows never puts a double quote in a folder name
  const auto quoted = tree.folder("say \"hi\"");
  allow({work, quoted});
  expect_refused(run(), "MCP folder paths could not be configured.");
#endif

  tree.env().set(std::nullopt);
  expect_refused(run(), "Windows app storage is unavailable.");
}

TEST(AllowedRootsValue, JoinsAndQuotes) {
  struct Case {
    std::vector<fs::path> roots;
    std::optional<std::string> value;
  };
  const Case cases[] = {
      {{"/w"}, "/w"},
      {{"/w", "/n"}, "/w;/n"},
      {{"/w", "/d/Notes;2024"}, "/w;\"/d/Notes;2024\""},
      {{";"}, "\";\""},
      {{"/n", "/w"}, "/n;/w"},
      {{"/w", "/a\"b"}, std::nullopt},
#ifndef _WIN32
      {{"/raw-\xFF"}, "/raw-\xEF\xBF\xBD"},  // the folder's text, as the hub shows it
#endif
  };
  for (const auto& c : cases) EXPECT_EQ(allowed_roots_value(c.roots), c.value);
}

}  // namespace
}  // namespace jorv::launcher
