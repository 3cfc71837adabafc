// The MCP companion of the launcher's tests: reports what it was given (the program name
// it was started by first), echoes one line of its input, writes one line to standard
// error, then ends as COMPANION_EXIT (or, here, COMPANION_SIGNAL) tells. Before that:
//   COMPANION_HANG_UP=FILE  closes its standard input and output, then runs on until FILE
//                           exists (a minute at most)
// Here also:
//   COMPANION_SIGNALS=FILE  writes the SigIgn line of its status to FILE
//   COMPANION_ORPHAN=CODE   first starts a child that ends with CODE at once and is never
//                           waited for (still a zombie of ours when we end)
//   COMPANION_PIDFILE=FILE  writes its process id to FILE at the end, then never ends
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <thread>

#include "common/text.hpp"
#include "platform/fs.hpp"
#include "platform/process.hpp"

#ifdef _WIN32
#include <windows.h>
#include <fcntl.h>
#include <io.h>
#else
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
extern char** environ;
#endif

namespace {

// Entries named LUMENFRAME_ALLOWED_ROOTS in the environment block, in any letter case
// where names ignore it.
int copies() {
  int n = 0;
#ifdef _WIN32
  wchar_t* block = GetEnvironmentStringsW();
  for (const wchar_t* p = block; *p; p += wcslen(p) + 1) n += _wcsnicmp(p, L"LUMENFRAME_ALLOWED_ROOTS=", 25) == 0;
  FreeEnvironmentStringsW(block);
#else
  for (char** e = environ; *e; ++e) n += std::string_view(*e).starts_with("LUMENFRAME_ALLOWED_ROOTS=");
#endif
  return n;
}

}  // namespace

#ifdef _WIN32
int wmain(int argc, wchar_t** argv) {
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  const std::string program = jorv::text::utf8_lossy(std::wstring(argv[0]));
#else
int main(int argc, char** argv) {
  const std::string program = argv[0];
#endif
  const auto cwd = jorv::platform::canonical(std::filesystem::current_path());
#ifdef _WIN32
  const std::string cwd_text = cwd ? jorv::text::utf8_lossy(cwd->native()) : "?";
#else
  const std::string cwd_text = cwd ? cwd->native() : "?";
#endif
  std::string line;
  std::getline(std::cin, line);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  std::string out = "program=" + program + "\ncwd=" + cwd_text +
                    "\nroots=" + jorv::platform::get_env("LUMENFRAME_ALLOWED_ROOTS").value_or("") +
                    "\ncopies=" + std::to_string(copies()) + "\nargs=" + std::to_string(argc - 1) + "\nstdin=" + line +
                    "\n";
  std::fwrite(out.data(), 1, out.size(), stdout);
  std::fflush(stdout);
  std::fputs("companion stderr\n", stderr);
  std::fflush(stderr);
  if (const auto go = jorv::platform::get_env("COMPANION_HANG_UP")) {
    std::fclose(stdin);
    std::fclose(stdout);
    const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!std::filesystem::exists(jorv::platform::path_from_utf8(*go)) && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
#ifndef _WIN32
  if (const auto file = jorv::platform::get_env("COMPANION_SIGNALS")) {
    std::ifstream status("/proc/self/status");
    std::ofstream out(*file);
    for (std::string l; std::getline(status, l);)
      if (l.starts_with("SigIgn:")) out << l << "\n";
  }
  if (const auto code = jorv::platform::get_env("COMPANION_ORPHAN")) {
    const pid_t child = fork();
    if (child == 0) _exit(std::stoi(*code));
    siginfo_t info{};
    if (child > 0) waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOWAIT);
  }
  if (const auto file = jorv::platform::get_env("COMPANION_PIDFILE")) {
    std::ofstream(*file + ".tmp") << getpid() << "\n";
    std::filesystem::rename(*file + ".tmp", *file);
    for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
  }
  if (const auto sig = jorv::platform::get_env("COMPANION_SIGNAL")) std::raise(std::stoi(*sig));
#endif
  return static_cast<int>(std::stoul(jorv::platform::get_env("COMPANION_EXIT").value_or("0")));
}
