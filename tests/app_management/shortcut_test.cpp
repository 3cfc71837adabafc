/*
 * Tests for making the managed desktop shortcut. They cover quoting text as PowerShell
 * single-quoted literals, building the one-line WScript.Shell script, and create_desktop_shortcut,
 * which runs powershell.exe and then writes desktop-shortcut.json with the shortcut path and the
 * hub executable. SetUp puts POWERSHELL_STANDIN_DIR first on PATH; the powershell.exe found there
 * writes a plain-text description of the shortcut, which the tests compare with shortcut_file.
 * SetUp also installs version 1.0.0 so the "installed" precondition holds. fake_powershell swaps
 * in a script of the test's own to produce failures, and TearDown restores PATH.
 */
#include "app_management/shortcut.hpp"

#include <chrono>
#include <cstdlib>

#include "common/encoding.hpp"
#include "common/text.hpp"
#include "lifecycle_fixture.hpp"
#include "platform/fs.hpp"
#include "platform/posix/signal_status.hpp"
#include "platform/process.hpp"
#include "support/fifo.hpp"

namespace jorv::testing {
namespace {

using namespace jorv::app_management;

// Must match the $link.Description that shortcut_script writes.
constexpr const char* kDescription = "Launch the installed Lumenframe version through JORV Hub";

class ShortcutTest : public LifecycleTest {
 protected:
  void SetUp() override {
    LifecycleTest::SetUp();
    shortcut_ = desktop_ / kShortcutName;
    record_ = shortcut_record();
    const char* path = std::getenv("PATH");
    // Keeps the original PATH, so every use_powershell_from prepends to it and never to an earlier
    // prepend. TearDown restores it.
    saved_path_ = path ? path : "";
    use_powershell_from(POWERSHELL_STANDIN_DIR);
    add_version("1.0.0");
    set_record("1.0.0", std::nullopt);
  }
  void TearDown() override {
    ::setenv("PATH", saved_path_.c_str(), 1);
    LifecycleTest::TearDown();
  }

  // Prepending makes the chosen folder's powershell.exe win the program search.
  void use_powershell_from(const fs::path& dir) { ::setenv("PATH", (dir.string() + ":" + saved_path_).c_str(), 1); }

  // A powershell.exe of our own that runs the given shell lines, for faults PowerShell
  // itself would show.
  void fake_powershell(const std::string& body) {
    const auto dir = base_ / "fake-bin";
    write(dir / "powershell.exe", "#!/bin/sh\n" + body + "\n");
    // Without the execute bits the program search would not run it.
    fs::permissions(dir / "powershell.exe", fs::perms::owner_all);
    use_powershell_from(dir);
  }

  // The stand-in's shortcut file for these values.
  static std::string shortcut_file(const std::string& target, const std::string& folder) {
    // The expected file: the target, the fixed --launch-lumenframe argument, the working folder,
    // the description, and an icon equal to the target with index 0. For example, target
    // /opt/hub/jorv-hub gives "icon=/opt/hub/jorv-hub,0".
    return "target=" + target + "\narguments=--launch-lumenframe\nworking-folder=" + folder +
           "\ndescription=" + kDescription + "\nicon=" + target + ",0\n";
  }

  // The running test binary plays the hub, so the shortcut and its record name this path.
  // /proc/self/exe makes this Linux-only.
  static fs::path hub_exe() { return fs::read_symlink("/proc/self/exe"); }

  std::string expected_record() const {
    // ordered_json keeps "path" before "target", so the dump matches the written record byte for
    // byte.
    return nlohmann::ordered_json{{"path", shortcut_.string()}, {"target", hub_exe().string()}}.dump();
  }

  fs::path shortcut_, record_;
  std::string saved_path_;
};

// Doubles the ASCII quote and U+2018 to U+201B, which PowerShell also reads as single quotes.
// Double quotes, $env:x and backticks stay as they are, because a single-quoted literal expands
// nothing. Examples: "Team's Tools" becomes 'Team''s Tools' and "" becomes ''.
TEST(QuotePowershellLiteral, DoublesEveryKindOfSingleQuote) {
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {"", "''"},
      {R"(C:\Users\Ann\Desktop\Lumenframe.lnk)", R"('C:\Users\Ann\Desktop\Lumenframe.lnk')"},
      {"Team's Tools", "'Team''s Tools'"},
      {"''", "''''''"},
      {"a\u2018b\u2019c\u201Ad\u201Be", "'a\u2018\u2018b\u2019\u2019c\u201A\u201Ad\u201B\u201Be'"},
      {"\u201Cdouble\u201D \"quotes\" $env:x `n", "'\u201Cdouble\u201D \"quotes\" $env:x `n'"},
      {"\u2017\u201C\u2020", "'\u2017\u201C\u2020'"},  // neighbours of the quote range
  };
  for (const auto& c : cases) EXPECT_EQ(quote_powershell_literal(c.in), c.out) << c.in;
}

// The statements are joined by "; " on one line. The working directory is the hub path's parent,
// so '/opt/Team''s Hub/jorv-hub.exe' gives '/opt/Team''s Hub'.
TEST(ShortcutScript, IsTheOneLineWScriptShellScript) {
  auto script = shortcut_script(R"(C:\Users\Ann\Desktop\Lumenframe.lnk)", "/opt/Team's Hub/jorv-hub.exe");
  ASSERT_TRUE(script) << script.error();
  EXPECT_EQ(*script,
            "$shell = New-Object -ComObject WScript.Shell; $link = $shell.CreateShortcut("
            R"('C:\Users\Ann\Desktop\Lumenframe.lnk'); $link.TargetPath = '/opt/Team''s Hub/jorv-hub.exe'; )"
            "$link.Arguments = '--launch-lumenframe'; $link.WorkingDirectory = '/opt/Team''s Hub'; "
            "$link.Description = 'Launch the installed Lumenframe version through JORV Hub'; "
            "$link.IconLocation = '/opt/Team''s Hub/jorv-hub.exe,0'; $link.Save()");
  // A bare file name with no parent folder is refused, since it gives no working directory.
  EXPECT_EQ(sentence_of(shortcut_script("/d/Lumenframe.lnk", "jorv-hub")), "Invalid Hub path");
}

// Every quote kind in both folder names must survive encoding and PowerShell's parsing, so the
// file lands at that exact path with those exact values.
TEST_F(ShortcutTest, QuotedPathsReachPowershellIntact) {
  // Folders whose names end a naive literal early.
  const auto hub_dir = base_ / "Team's Tools \u2018a\u2019 \u201Ab\u201B ''";
  const auto desktop = base_ / "Ann's \u2019Desktop\u2019";
  fs::create_directories(hub_dir);
  fs::create_directories(desktop);
  const auto exe = hub_dir / "jorv-hub";
  ASSERT_TRUE(run_shortcut_script(desktop / kShortcutName, exe));
  EXPECT_EQ(read(desktop / kShortcutName), shortcut_file(exe.string(), hub_dir.string()));
}

// Creation succeeds with no earlier state, over a shortcut the record names as managed, with an
// unparseable record and no shortcut, and with a record whose shortcut is gone. It returns desktop
// + "/Lumenframe.lnk".
TEST_F(ShortcutTest, CreatesAndRecordsTheManagedShortcut) {
  const Arranged cases[] = {
      {"none", [] {}},
      {"managed, rewritten in place", [this] { write(shortcut_, "old"), write(record_, expected_record()); }},
      {"record not JSON", [this] { write(record_, "{not json"); }},
      {"record naming a deleted shortcut", [this] { write(record_, expected_record()); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(shortcut_);
    fs::remove(record_);
    c.arrange();
    auto created = create_desktop_shortcut(desktop_);
    ASSERT_TRUE(created) << created.error();
    EXPECT_EQ(*created, desktop_.string() + "/Lumenframe.lnk");
    EXPECT_EQ(read(shortcut_), shortcut_file(hub_exe().string(), hub_exe().parent_path().string()));
    EXPECT_EQ(read(record_), expected_record());
  }
}

// A link or a FIFO at the record path makes the record write fail with the system text: ELOOP
// because the link is not followed, and ENXIO, the POSIX result of a non-blocking write-open of a
// FIFO that has no reader.
TEST_F(ShortcutTest, RecordIsNeitherWrittenThroughNorWaitedOn) {
  write(base_ / "outside", R"({"path":"elsewhere"})");
  struct Case {
    const char* name;
    std::function<void()> arrange;
    int error;
  };
  const Case cases[] = {
      {"a link to a file elsewhere", [this] { fs::create_symlink(base_ / "outside", record_); }, ELOOP},
      {"a dangling link", [this] { fs::create_symlink(base_ / "missing", record_); }, ELOOP},
      {"a FIFO", [this] { test::make_fifo(record_); }, ENXIO},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(shortcut_);
    fs::remove(record_);
    c.arrange();
    // Starts as a failure so that a lambda that never ran cannot look like a success.
    Result<std::string> created = fail("");
    EXPECT_TRUE(test::ends_without_waiting_on(record_, [&] { created = create_desktop_shortcut(desktop_); }));
    EXPECT_EQ(sentence_of(created), platform::os_error_text(c.error));
    EXPECT_TRUE(fs::exists(shortcut_)) << "the shortcut was written before the record";
  }
  // Nothing was written through the link, and the dangling link's target was not created.
  EXPECT_EQ(read(base_ / "outside"), R"({"path":"elsewhere"})");
  EXPECT_FALSE(fs::exists(base_ / "missing"));
}

// A shortcut at the path that the record does not name as managed is refused, and both the file
// and the record stay untouched.
TEST_F(ShortcutTest, ForeignShortcutIsNeverTouched) {
  const Arranged cases[] = {
      {"no record", [] {}},
      {"record elsewhere", [this] { write(record_, R"({"path":"/elsewhere/Lumenframe.lnk"})"); }},
      {"record not JSON", [this] { write(record_, "nope"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(record_);
    write(shortcut_, "the user's own");
    c.arrange();
    const auto record_before = fs::exists(record_) ? read(record_) : "";
    EXPECT_EQ(sentence_of(create_desktop_shortcut(desktop_)),
              "A Lumenframe shortcut already exists. Rename it before creating a managed shortcut.");
    EXPECT_EQ(read(shortcut_), "the user's own");
    EXPECT_EQ(fs::exists(record_) ? read(record_) : "", record_before);
  }

  // A dangling link there is something too.
  fs::remove(shortcut_);
  fs::remove(record_);
  // A dangling link also counts as an existing shortcut, and its target is not created.
  fs::create_symlink(base_ / "missing.lnk", shortcut_);
  EXPECT_EQ(sentence_of(create_desktop_shortcut(desktop_)),
            "A Lumenframe shortcut already exists. Rename it before creating a managed shortcut.");
  EXPECT_FALSE(fs::exists(base_ / "missing.lnk"));
}

// The order of checks: the desktop first (relative, missing, a file or empty), then the installed
// version (companion missing or no app folder), then LOCALAPPDATA.
TEST_F(ShortcutTest, PreconditionsComeFirst) {
  write(base_ / "a-file", "x");
  for (const fs::path& desktop : {fs::path("Desktop"), base_ / "missing", base_ / "a-file", fs::path()}) {
    EXPECT_EQ(sentence_of(create_desktop_shortcut(desktop)), "The Windows desktop directory is unavailable.")
        << desktop;
  }
  fs::remove(version_dir("1.0.0") / "lumenframe-mcp.exe");
  EXPECT_EQ(sentence_of(create_desktop_shortcut(desktop_)), "Install Lumenframe before creating its shortcut.");
  fs::remove_all(app_);
  EXPECT_EQ(sentence_of(create_desktop_shortcut(desktop_)), "Install Lumenframe before creating its shortcut.");
  ::unsetenv("LOCALAPPDATA");
  EXPECT_EQ(sentence_of(create_desktop_shortcut(desktop_)), "Windows app storage is unavailable.");
  // This sentence has no final period, and the comparison is exact.
  EXPECT_EQ(sentence_of(shortcut_record_path()), "Windows app storage is unavailable");
  EXPECT_FALSE(fs::exists(shortcut_));
}

// Every PowerShell fault, including a folder or an empty file left at the path, maps to one
// sentence and writes no record. The 500 ms limit ends the never-ending cases.
TEST_F(ShortcutTest, PowershellFailuresWriteNoRecord) {
  const Arranged cases[] = {
      {"not on the program search", [this] { ::setenv("PATH", (base_ / "empty").c_str(), 1); }},
      {"script fails", [this] { fake_powershell("echo failed >&2; exit 3"); }},
      {"killed", [this] { fake_powershell("kill -KILL $$"); }},
      {"succeeds without a file", [this] { fake_powershell("echo saved; exit 0"); }},
      {"leaves a folder", [this] { fake_powershell("mkdir '" + shortcut_.string() + "'"); }},
      // Ended at its time limit, the lifecycle lock free again for the next call.
      {"never ends", [this] { fake_powershell(": > '" + shortcut_.string() + "'; exec sleep 1000"); }},
      {"never ends, a child holding its output", [this] { fake_powershell("sleep 1000 & exec sleep 1000"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // remove_all, because the "leaves a folder" case leaves a directory at the path.
    fs::remove_all(shortcut_);
    c.arrange();
    EXPECT_EQ(sentence_of(create_desktop_shortcut(desktop_, std::chrono::milliseconds(500))),
              "Windows could not create the shortcut.");
    EXPECT_FALSE(fs::exists(record_));
  }
}

TEST_F(ShortcutTest, AnswersAtOnceWhenTheHubIgnoresChildExits) {
  // Whatever started the hub ignored SIGCHLD, which exec hands on. PowerShell's end is
  // still read as soon as it comes, not at the time limit. (That PowerShell still ignores
  // SIGCHLD is the platform's test: a shell would not show it, it takes SIGCHLD back.)
  const auto limit = std::chrono::seconds(10);
  const jorv::testing::IgnoringChildExits ignoring;
  const auto before = std::chrono::steady_clock::now();
  const auto created = create_desktop_shortcut(desktop_, limit);
  // The elapsed time is printed only if creation fails. The test asserts success within the 10 s
  // limit.
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - before);
  ASSERT_TRUE(created) << created.error() << " after " << took.count() << " ms";
  EXPECT_EQ(read(shortcut_), shortcut_file(hub_exe().string(), hub_exe().parent_path().string()));
  EXPECT_EQ(read(record_), expected_record());
}

// The script records the argument count, the first three arguments and all of its input. An empty
// input leaves exactly four lines. It then creates an empty shortcut file so that creation
// succeeds.
TEST_F(ShortcutTest, FakePowershellSeesExactlyFourArgumentsAndNoInput) {
  const auto seen = base_ / "seen";
  fake_powershell("printf '%s\\n' \"$#\" \"$1\" \"$2\" \"$3\" > '" + seen.string() + "'; cat >> '" + seen.string() +
                  "'; printf '%s' \"$4\" > '" + seen.string() + ".b64'; : > '" + shortcut_.string() + "'");
  ASSERT_TRUE(create_desktop_shortcut(desktop_));
  EXPECT_EQ(read(seen), "4\n-NoProfile\n-NonInteractive\n-EncodedCommand\n");
  const auto bytes = encoding::base64_decode(read(seen.string() + ".b64"));
  ASSERT_TRUE(bytes);
  // The fourth argument is Base64 of the script in UTF-16LE, and decoding it must give back
  // shortcut_script exactly.
  EXPECT_EQ(text::utf16le_to_utf8<std::string>(*bytes), shortcut_script(shortcut_, hub_exe()).value());
}

// Runs POWERSHELL_STANDIN_DIR's powershell.exe directly with inputs that create_desktop_shortcut
// never sends. Each must exit non-zero and leave the desktop empty.
TEST_F(ShortcutTest, StandInRunsOnlyTheShortcutScript) {
  const auto script = shortcut_script(shortcut_, "/opt/hub/jorv-hub").value();
  auto early = shortcut_script(desktop_ / "a'b.lnk", "/opt/hub/jorv-hub").value();
  // Turns the doubled "a''b" back into "a'b", so the literal ends after "a" and the rest would be
  // read as code.
  early.replace(early.find("a''b"), 4, "a'b");
  auto encode = [](const std::string& text) {
    return encoding::base64_encode(text::utf8_to_utf16le<std::string>(text).value());
  };
  struct Case {
    const char* name;
    std::vector<std::string> args;
  };
  const Case cases[] = {
      {"no arguments", {}},
      {"other flags", {"-NoProfile", "-Command", encode(script)}},
      {"extra argument", {"-NoProfile", "-NonInteractive", "-EncodedCommand", encode(script), "-x"}},
      {"not Base64", {"-NoProfile", "-NonInteractive", "-EncodedCommand", "%%%"}},
      {"odd byte count", {"-NoProfile", "-NonInteractive", "-EncodedCommand", encoding::base64_encode("abc")}},
      {"more script", {"-NoProfile", "-NonInteractive", "-EncodedCommand", encode(script + "; Remove-Item x")}},
      {"literal ends early", {"-NoProfile", "-NonInteractive", "-EncodedCommand", encode(early)}},
      {"not a .lnk",
       {"-NoProfile", "-NonInteractive", "-EncodedCommand",
        encode(shortcut_script(desktop_ / "Lumenframe.txt", "/opt/hub/jorv-hub").value())}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    platform::SpawnOptions options;
    options.program = fs::path(POWERSHELL_STANDIN_DIR) / "powershell.exe";
    options.args = c.args;
    options.stdio = platform::ChildStdio::kNullInDiscard;
    auto code = platform::spawn_and_wait(options);
    ASSERT_TRUE(code) << code.error();
    EXPECT_NE(*code, 0);
    EXPECT_TRUE(fs::is_empty(desktop_));
  }
}

}  // namespace
}  // namespace jorv::testing
