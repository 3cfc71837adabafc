// contract_helper MODE [ARGS...]: the child program of the platform contract tests, built
// for every backend.
//   exit CODE                 ends with CODE (any 32-bit value)
//   report FILE [ARGS...]     writes its working folder, its arguments and ONLY to FILE
//   flood BYTES               writes BYTES to standard output and error, then ends with 5
//                             if standard input is already at its end, 1 otherwise
//   wait GO OUT               waits until GO exists, then writes "alive" to OUT
//   spawn-detached PROGRAM [ARGS...]  starts PROGRAM detached and ends at once
//   linger PIDS CODE          starts a copy of itself detached in mode "sleep" (it shares
//                             this one's standard streams), writes that child's process
//                             id and then its own to PIDS, and ends with CODE, or never
//                             when CODE is "never"; if the child cannot start, writes
//                             why to PIDS.failed and ends with 1
//   sleep PIDFILE             writes its process id to PIDFILE and never ends
//   run-waited PIDFILE PROGRAM [ARGS...]  writes its process id to PIDFILE, then starts
//                             PROGRAM as a plain child, waits for it, and writes the
//                             outcome to PIDFILE.result: "exit CODE" or the error
//   run-supervised PIDFILE LIMIT PROGRAM [ARGS...]  writes its process id to PIDFILE, then
//                             runs PROGRAM supervised, its output discarded, with a limit
//                             of LIMIT milliseconds (none when 0), and writes the outcome
//                             to PIDFILE.result: "exit CODE" or the error
//                             (spawn-detached, run-waited and run-supervised first take
//                             SIGCHLD back with reap_own_children, as our programs do)
//   orphan CODE CHILD         starts a child that ends with CHILD at once and is never
//                             waited for (here left as a zombie), then ends with CODE
//   signals FILE [CODE]       (POSIX) writes the SigIgn and SigBlk lines of its status,
//                             then ends with CODE (0 without one)
//   env-units NAME FILE       (Windows) writes the UTF-16 units of variable NAME in hex
//   hold FILE READY           (Windows) opens FILE without sharing, creates READY, and
//                             keeps FILE open until FILE.release exists
//   check-handle VALUE NAME   (Windows) ends with 9 when it holds a handle of that value
//                             to the event named NAME
#ifdef _WIN32
#include <windows.h>
#include <shellapi.h>
#include <winternl.h>
#else
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/text.hpp"
#include "platform/fs.hpp"
#include "platform/process.hpp"

namespace fs = std::filesystem;
using jorv::platform::path_from_utf8;

namespace {

// The arguments as UTF-8 (lossless on Windows), program name first.
std::vector<std::string> arguments(int argc, char** argv) {
  std::vector<std::string> out;
#ifdef _WIN32
  (void)argc, (void)argv;
  int n = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &n);
  for (int i = 0; i < n; ++i) {
    const std::wstring_view w(wide[i]);
    out.push_back(
        jorv::text::utf16_to_wtf8(std::u16string_view(reinterpret_cast<const char16_t*>(w.data()), w.size())));
  }
  LocalFree(wide);
#else
  out.assign(argv, argv + argc);
#endif
  return out;
}

std::string path_text(const fs::path& p) {
#ifdef _WIN32
  return jorv::text::utf8_lossy(p.native());
#else
  return p.native();
#endif
}

void wait_for(const fs::path& file) {
  while (!fs::exists(file)) std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

unsigned long own_pid() {
#ifdef _WIN32
  return GetCurrentProcessId();
#else
  return static_cast<unsigned long>(getpid());
#endif
}

// Written whole under another name first, so a reader never sees half of it.
void write_whole(const fs::path& file, const std::string& text) {
  const auto temp = fs::path(file).concat(".tmp");
  std::ofstream(temp, std::ios::binary) << text;
  fs::rename(temp, file);
}

[[noreturn]] void sleep_forever() {
  for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}

}  // namespace

int main(int argc, char** argv) {
  const auto args = arguments(argc, argv);
  if (args.size() < 2) return 2;
  const std::string& mode = args[1];
  if (mode == "spawn-detached" || mode == "run-waited" || mode == "run-supervised") jorv::platform::reap_own_children();
  if (mode == "exit" && args.size() == 3) return static_cast<int>(std::stoul(args[2]));
  if (mode == "report" && args.size() >= 3) {
    std::ofstream out(path_from_utf8(args[2]), std::ios::binary);
    const auto cwd = jorv::platform::canonical(fs::current_path());
    out << "cwd=" << (cwd ? path_text(*cwd) : "?") << "\n";
    for (std::size_t i = 3; i < args.size(); ++i) out << "[" << args[i] << "]\n";
    const auto only = jorv::platform::get_env("ONLY");
    out << "ONLY=" << (only ? *only : "unset") << "\n";
    out << "PATH " << (jorv::platform::get_env("PATH") ? "set" : "unset") << "\n";
    return 0;
  }
  if (mode == "flood" && args.size() == 3) {
    const std::string block(65536, 'x');
    for (std::size_t left = std::stoul(args[2]); left > 0;) {
      const std::size_t n = std::min(left, block.size());
      std::fwrite(block.data(), 1, n, stdout);
      std::fwrite(block.data(), 1, n, stderr);
      left -= n;
    }
    std::fflush(stdout);
    return std::getchar() == EOF ? 5 : 1;
  }
  if (mode == "wait" && args.size() == 4) {
    wait_for(path_from_utf8(args[2]));
    std::ofstream(path_from_utf8(args[3]), std::ios::binary) << "alive\n";
    return 0;
  }
  if (mode == "spawn-detached" && args.size() >= 3) {
    jorv::platform::SpawnOptions options;
    options.program = path_from_utf8(args[2]);
    options.args.assign(args.begin() + 3, args.end());
    const auto started = jorv::platform::spawn_detached(options);
    if (!started) std::cerr << started.error() << "\n";
    return started ? 0 : 1;
  }
  if (mode == "run-waited" && args.size() >= 4) {
    write_whole(path_from_utf8(args[2]), std::to_string(own_pid()) + "\n");
    jorv::platform::SpawnOptions options;
    options.program = path_from_utf8(args[3]);
    options.args.assign(args.begin() + 4, args.end());
    const auto got = jorv::platform::spawn_and_wait(options);
    write_whole(path_from_utf8(args[2] + ".result"), got ? "exit " + std::to_string(*got) : got.error());
    return got ? 0 : 1;
  }
  if (mode == "run-supervised" && args.size() >= 5) {
    write_whole(path_from_utf8(args[2]), std::to_string(own_pid()) + "\n");
    jorv::platform::SpawnOptions options;
    options.program = path_from_utf8(args[4]);
    options.args.assign(args.begin() + 5, args.end());
    options.stdio = jorv::platform::ChildStdio::kNullInDiscard;
    const auto limit = std::stoul(args[3]);
    const auto got = jorv::platform::run_supervised(
        options, limit == 0 ? std::nullopt : std::optional(std::chrono::milliseconds(limit)));
    write_whole(path_from_utf8(args[2] + ".result"), got ? "exit " + std::to_string(*got) : got.error());
    return 0;
  }
  if (mode == "orphan" && args.size() == 4) {
#ifdef _WIN32
    jorv::platform::SpawnOptions options;
    options.program = *jorv::platform::current_executable();
    options.args = {"exit", args[3]};
    if (!jorv::platform::spawn_detached(options)) return 1;
#else
    const pid_t child = fork();
    if (child < 0) return 1;
    if (child == 0) _exit(std::stoi(args[3]));
    // Ended, and still a zombie of ours when we end: it is handed on at once.
    siginfo_t info{};
    waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOWAIT);
#endif
    return std::stoi(args[2]);
  }
#ifndef _WIN32
  if (mode == "signals" && (args.size() == 3 || args.size() == 4)) {
    std::ifstream status("/proc/self/status");
    std::string lines;
    for (std::string line; std::getline(status, line);)
      if (line.starts_with("SigIgn:") || line.starts_with("SigBlk:")) lines += line + "\n";
    write_whole(args[2], lines);
    return args.size() == 4 ? std::stoi(args[3]) : 0;
  }
#endif
  if (mode == "sleep" && args.size() == 3) {
    write_whole(path_from_utf8(args[2]), std::to_string(own_pid()) + "\n");
    sleep_forever();
  }
  if (mode == "linger" && args.size() == 4) {
    const fs::path pids = path_from_utf8(args[2]);
    const auto child_pid = fs::path(pids).concat(".child");
    jorv::platform::SpawnOptions options;
    options.program = *jorv::platform::current_executable();
    options.args = {"sleep", args[2] + ".child"};
    if (const auto started = jorv::platform::spawn_detached(options); !started) {
      std::ofstream(fs::path(pids).concat(".failed"), std::ios::binary) << started.error() << "\n";
      return 1;
    }
    wait_for(child_pid);
    std::ifstream in(child_pid);
    unsigned long child = 0;
    in >> child;
    in.close();
    fs::remove(child_pid);
    write_whole(pids, std::to_string(child) + "\n" + std::to_string(own_pid()) + "\n");
    if (args[3] == "never") sleep_forever();
    return static_cast<int>(std::stoul(args[3]));
  }
#ifdef _WIN32
  if (mode == "env-units" && args.size() == 4) {
    std::wstring value(32768, L'\0');
    const DWORD n = GetEnvironmentVariableW(jorv::platform::path_from_utf8(args[2]).c_str(), value.data(), 32768);
    std::ofstream out(path_from_utf8(args[3]));
    char hex[8];
    for (DWORD i = 0; i < n; ++i) {
      std::snprintf(hex, sizeof hex, "%04x ", static_cast<unsigned>(value[i]));
      out << hex;
    }
    return 0;
  }
  if (mode == "check-handle" && args.size() == 4) {
    // The value alone could name some other handle of this process; the event must be the same.
    const auto h = reinterpret_cast<HANDLE>(std::stoull(args[2]));
    DWORD flags = 0;
    if (!GetHandleInformation(h, &flags)) return 0;
    std::vector<unsigned char> buf(4096);
    ULONG got = 0;
    if (NtQueryObject(h, ObjectNameInformation, buf.data(), static_cast<ULONG>(buf.size()), &got) != 0) return 0;
    const auto* info = reinterpret_cast<const OBJECT_NAME_INFORMATION*>(buf.data());
    const std::wstring_view name(info->Name.Buffer, info->Name.Length / sizeof(wchar_t));
    return name.ends_with(path_from_utf8(args[3]).native()) ? 9 : 0;
  }
  if (mode == "hold" && args.size() == 4) {
    const fs::path file = path_from_utf8(args[2]);
    HANDLE h = CreateFileW(file.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return 1;
    std::ofstream(path_from_utf8(args[3])) << "held\n";
    wait_for(fs::path(file).concat(L".release"));
    CloseHandle(h);
    return 0;
  }
#endif
  return 2;
}
