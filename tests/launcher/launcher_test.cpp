// The real jorv-mcp program against real version folders signed with the development
// release key, with a small script as the MCP companion.
#include "bin/jorv-mcp/launcher.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

#include <gtest/gtest.h>

#include "installer/app_storage.hpp"
#include "installer/signer.hpp"
#include "mcp_settings/settings.hpp"
#include "mcp_settings/temp_tree.hpp"

extern char** environ;

namespace jorv::launcher {
namespace {

namespace fs = std::filesystem;
using jorv::testing::read_text;
using jorv::testing::write_text;

// Reports what it was given, echoes one line of its input, then ends as told.
constexpr const char* kCompanion = R"sh(#!/bin/sh
printf 'program=%s\n' "$0"
printf 'cwd=%s\n' "$(pwd -P)"
printf 'roots=%s\n' "$LUMENFRAME_ALLOWED_ROOTS"
printf 'copies=%s\n' "$(env | grep -c '^LUMENFRAME_ALLOWED_ROOTS=')"
printf 'args=%s\n' "$#"
IFS= read -r line && printf 'stdin=%s\n' "$line"
printf 'companion stderr\n' >&2
[ -n "$COMPANION_SIGNAL" ] && kill -s "$COMPANION_SIGNAL" $$
exit "${COMPANION_EXIT:-0}"
)sh";

struct Outcome {
  int code = -1;
  std::string out;
  std::string err;
};

class LauncherProgram : public ::testing::Test {
 protected:
  jorv::testing::TempTree tree;
  fs::path app = tree.local() / "Corvilane" / "Apps" / "Lumenframe";
  fs::path work = tree.folder("Work");
  fs::path notes = tree.folder("Notes;2024");

  fs::path version_dir(const std::string& version = "1.0.0") const { return app / "versions" / version; }

  void install(const std::string& version = "1.0.0") {
    const std::vector<jorv::testing::TestFile> files = {{"lumenframe.exe", "#!/bin/sh\nexit 0\n"},
                                                        {"lumenframe-mcp.exe", kCompanion}};
    const auto dir = version_dir(version);
    for (const auto& f : files) write_text(dir / f.name, f.content);
    fs::permissions(dir / "lumenframe-mcp.exe", fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
    write_text(dir / "manifest.txt",
               jorv::testing::sign_payload(jorv::testing::release_payload(version, files).dump()));
    ASSERT_TRUE(installer::write_installed(app, {version, std::nullopt}));
  }

  void allow(const std::vector<fs::path>& folders) {
    std::vector<std::string> roots;
    for (const auto& f : folders) roots.push_back(f.string());
    const auto saved = mcp_settings::save_mcp_roots(roots);
    ASSERT_TRUE(saved) << saved.error();
  }

  // Runs the program as an agent host would, with the given arguments, extra
  // environment entries and standard input.
  Outcome run(const std::vector<std::string>& args = {"lumenframe"}, const std::vector<std::string>& extra_env = {},
              const std::string& input = "hello from the host\n") {
    const auto in = tree.root() / "stdin", out = tree.root() / "stdout", err = tree.root() / "stderr";
    write_text(in, input);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, in.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);

    std::vector<std::string> argv_text = {JORV_MCP_EXE};
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    std::vector<std::string> env_text;
    for (char** e = environ; *e; ++e) env_text.emplace_back(*e);
    env_text.insert(env_text.end(), extra_env.begin(), extra_env.end());
    std::vector<char*> argv, envp;
    for (auto& a : argv_text) argv.push_back(a.data());
    for (auto& e : env_text) envp.push_back(e.data());
    argv.push_back(nullptr);
    envp.push_back(nullptr);

    pid_t pid = 0;
    Outcome outcome;
    const int rc = posix_spawn(&pid, JORV_MCP_EXE, &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return outcome;
    int status = 0;
    waitpid(pid, &status, 0);
    outcome.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    outcome.out = read_text(out);
    outcome.err = read_text(err);
    return outcome;
  }

  std::string companion_report(const std::string& roots) const {
    const auto verified = fs::canonical(version_dir());
    return "program=" + (verified / "lumenframe-mcp.exe").string() + "\ncwd=" + verified.string() + "\nroots=" + roots +
           "\ncopies=1\nargs=0\nstdin=hello from the host\n";
  }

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
  EXPECT_EQ(o.out, companion_report(work.string() + ";\"" + notes.string() + "\""));
  EXPECT_EQ(o.err, "companion stderr\n");  // the launcher itself wrote nothing
}

TEST_F(LauncherProgram, StartsTheCompanionThatWasVerified) {
  install();
  allow({work});
  // LOCALAPPDATA leading to the app through a link: the companion is started by the
  // verified path, not by the one joined from the variable.
  fs::create_directory_symlink(tree.local(), tree.root() / "local-link");
  tree.env().set((tree.root() / "local-link").string());
  EXPECT_EQ(run().out, companion_report(work.string()));
}

TEST_F(LauncherProgram, OneFolderStandsAlone) {
  install();
  allow({work});
  EXPECT_EQ(run().out, companion_report(work.string()));
}

TEST_F(LauncherProgram, PassesTheCompanionsExitOn) {
  install();
  allow({work});
  EXPECT_EQ(run({"lumenframe"}, {"COMPANION_EXIT=3"}).code, 3);
  EXPECT_EQ(run({"lumenframe"}, {"COMPANION_EXIT=0"}).code, 0);
  EXPECT_EQ(run({"lumenframe"}, {"COMPANION_SIGNAL=TERM"}).code, 128 + SIGTERM);
}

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
         text[text.size() - 2] = '1';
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
  install();
  allow({work});
  fs::permissions(version_dir() / "lumenframe-mcp.exe", fs::perms::owner_read | fs::perms::owner_write);
  expect_refused(run(), "Lumenframe MCP could not start. Repair it in JORV Hub.");
}

TEST_F(LauncherProgram, SettingsProblemsStopIt) {
  install();
  allow({work, notes});
  fs::remove(notes);
  expect_refused(run(), "An MCP folder no longer exists.");

  write_text(tree.settings_file(), "\xEF\xBB\xBF{\"allowed_roots\":[\"" + work.string() + "\"]}");
  expect_refused(run(), "MCP folder settings are invalid.");

  const auto quoted = tree.folder("say \"hi\"");
  allow({work, quoted});
  expect_refused(run(), "MCP folder paths could not be configured.");

  tree.env().set(std::nullopt);
  expect_refused(run(), "Windows app storage is unavailable.");
}

TEST(AllowedRootsValue, JoinsAndQuotes) {
  struct Case {
    std::vector<fs::path> roots;
    std::optional<std::string> value;
  };
  const Case cases[] = {
      {{"/w"}, "/w"},   {{"/w", "/n"}, "/w;/n"}, {{"/w", "/d/Notes;2024"}, "/w;\"/d/Notes;2024\""},
      {{";"}, "\";\""}, {{"/n", "/w"}, "/n;/w"}, {{"/w", "/a\"b"}, std::nullopt},
      {{"/raw-\xFF"}, "/raw-\xEF\xBF\xBD"},  // the folder's text, as the hub shows it
  };
  for (const auto& c : cases) EXPECT_EQ(allowed_roots_value(c.roots), c.value);
}

}  // namespace
}  // namespace jorv::launcher
