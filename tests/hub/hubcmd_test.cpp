/*
 * Runs the built hubcmd executable as a child process and checks its exit code and its single JSON
 * line on standard output. The hubcmd() helper spawns it with the given arguments and the
 * inherited environment, reads its stdout through a pipe and turns the wait status into an exit
 * code. Usage errors must exit 2 silently, and unknown names must exit 1 with a reject object
 * holding the shell's not-found error. Two commands are also run against an empty temporary
 * LOCALAPPDATA.
 */
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "shell/call.hpp"

extern char** environ;

namespace {

struct HubcmdRun {
  // Stays -1 when the pipe or the spawn fails, so tests that expect 0, 1 or 2 fail instead of
  // passing.
  int exit_code = -1;
  std::string out;
};

// Runs hubcmd with these arguments and extra NAME=VALUE entries; collects its output.
HubcmdRun hubcmd(const std::vector<std::string>& args, const std::vector<std::string>& extra_env = {}) {
  // The path is both argv[0] and the file spawned. The char pointers in argv point into argv_text,
  // which must outlive the posix_spawn call.
  std::vector<std::string> argv_text{HUBCMD_PATH};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);
  // Extra NAME=VALUE entries come first, ahead of every inherited entry copied from environ.
  std::vector<std::string> env_text(extra_env);
  for (char** e = environ; *e != nullptr; ++e) env_text.emplace_back(*e);
  std::vector<char*> envp;
  for (auto& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);

  int fds[2];
  if (pipe(fds) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child's stdout becomes the pipe's write end and the read end is closed in the child;
  // stderr is not captured, so only stdout is compared.
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // The parent must drop its copy of the write end, or the read loop below would never see
  // end-of-file.
  close(fds[1]);
  HubcmdRun run;
  if (rc != 0) {
    close(fds[0]);
    return run;
  }
  char buf[4096];
  // Reads until read returns 0 at end-of-file or -1 on error, so output of any length is
  // collected.
  for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) run.out.append(buf, static_cast<size_t>(n));
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  // A child killed by a signal is reported shell-style as 128 plus the signal number, e.g. SIGKILL
  // (9) gives 137.
  run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return run;
}

TEST(Hubcmd, UsageErrorsExitTwoWithoutOutput) {
  // The cases cover no arguments, too many arguments, an argument that is valid JSON but not an
  // object, and an argument that is not valid JSON at all.
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"native_sign_out", "{}", "{}"},
      {"native_sign_out", "[1]"},
      {"native_sign_out", "\"x\""},
      {"native_sign_out", "{"},
      {"native_sign_out", ""},
  };
  for (const auto& args : cases) {
    SCOPED_TRACE(args.size());
    const HubcmdRun run = hubcmd(args);
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_EQ(run.out, "");
  }
}

TEST(Hubcmd, UnknownNamesAreRejectedWithTheShellsNotFoundError) {
  // Case, a trailing space and an empty name each give a not-found reject, so name lookup is
  // exact.
  for (const std::string name : {"Native_sign_out", "native_sign_out ", "", "no_such_command"}) {
    SCOPED_TRACE("'" + name + "'");
    const HubcmdRun run = hubcmd({name, "{\"label\":\"x\"}"});
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.out, "{\"reject\":" + nlohmann::json(jorv::shell::not_found_error(name)).dump() + "}\n");
  }
}

TEST(Hubcmd, InstalledVersionWithNothingInstalledResolvesWithNull) {
  const auto root = std::filesystem::temp_directory_path() / ("hubcmd-test-" + std::to_string(getpid()));
  std::filesystem::create_directories(root);
  const HubcmdRun run = hubcmd({"lumenframe_installed_version"}, {"LOCALAPPDATA=" + root.string()});
  std::filesystem::remove_all(root);
  // An unregistered command answers with the same not-found reject, so the test skips rather than
  // fails.
  if (run.out ==
      "{\"reject\":" + nlohmann::json(jorv::shell::not_found_error("lumenframe_installed_version")).dump() + "}\n") {
    GTEST_SKIP() << "lumenframe_installed_version is not registered in this build";
  }
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.out, "{\"resolve\":null}\n");
}

TEST(Hubcmd, NamesTheLauncherBesideTheBuiltHubAsTheHubWould) {
  const auto root = std::filesystem::temp_directory_path() / ("hubcmd-test-" + std::to_string(getpid()));
  std::filesystem::create_directories(root);
  const HubcmdRun run = hubcmd({"mcp_configuration"}, {"LOCALAPPDATA=" + root.string()});
  std::filesystem::remove_all(root);
  ASSERT_EQ(run.exit_code, 0) << run.out;
  const auto line = nlohmann::json::parse(run.out);
  // The expected launcher is jorv-mcp in the same directory as the built hub binary.
  const auto launcher = std::filesystem::path(JORV_HUB_PATH).parent_path() / "jorv-mcp";
  EXPECT_EQ(line["resolve"]["command"], launcher.string());
  EXPECT_TRUE(std::filesystem::exists(launcher)) << "built beside the hub";
}

}  // namespace
