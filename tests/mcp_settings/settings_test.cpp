/*
 * Tests the folder-settings module: deriving the storage path from an environment value, which
 * JSON texts the strict parser accepts, how the writer escapes, and how loading and saving behave
 * on disk. A fixture creates two real folders in a temporary tree and substitutes their paths into
 * settings text before each load. Saves are checked to validate entries before touching any file.
 * They must also leave the previous file intact when the temporary file or the final replacement
 * step fails.
 */
#include "mcp_settings/settings.hpp"

#include <unistd.h>

#include <gtest/gtest.h>

#include "mcp_settings/temp_tree.hpp"
#include "support/fifo.hpp"

namespace jorv::mcp_settings {
namespace {

namespace fs = std::filesystem;
using jorv::testing::read_text;
using jorv::testing::TempTree;
using jorv::testing::write_text;

// The dash is U+2013: 25 bytes of UTF-8 in all.
constexpr char kCountText[] = "Choose 1–8 MCP folders.";
// Pins the byte count so the en dash stays three UTF-8 bytes: 22 ASCII bytes plus 3, plus the
// terminator, gives 26. A different source encoding fails here rather than in the message
// comparisons.
static_assert(sizeof(kCountText) == 26);
const std::string kCount = kCountText;
const std::string kNoFile = "Choose the folders agents may access in JORV Hub first.";
const std::string kInvalid = "MCP folder settings are invalid.";
const std::string kGone = "An MCP folder no longer exists.";
const std::string kNotFolder = "MCP access must point to folders.";
const std::string kNoSuchFolder = "That MCP folder does not exist.";

// Resumes the search after the inserted text, so a replacement that contains the pattern is never
// rescanned. Replacing one backslash with two in "a\b" yields "a\\b" once instead of looping.
std::string replace_all(std::string text, const std::string& from, const std::string& to) {
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

TEST(McpSettingsPath, FromLocalAppData) {
  TempTree tree;
  struct Case {
    std::optional<std::string> value;
    std::string expected;
  };
  // An unset value reports unavailability, while empty, relative or drive-letter values are
  // rejected as invalid. An absolute path with or without a trailing slash maps to the same file
  // under a fixed subfolder.
  const Case cases[] = {
      {std::nullopt, "Windows app storage is unavailable."},
      {"", "Windows app storage path is invalid."},
      {"relative/dir", "Windows app storage path is invalid."},
      {"C:\\Users\\me", "Windows app storage path is invalid."},
      {"/data/local", "/data/local/Corvilane/mcp-settings.json"},
      {"/data/local/", "/data/local/Corvilane/mcp-settings.json"},
  };
  for (const auto& c : cases) {
    tree.env().set(c.value);
    const auto path = mcp_settings_path();
    // Folds success and failure into one string so a single expected text covers both. The
    // streamed value names the failing case, or "(unset)".
    EXPECT_EQ(path ? path->string() : path.error(), c.expected) << c.value.value_or("(unset)");
  }
}

TEST(McpSettingsReader, AcceptsOnlyTheRecordForms) {
  struct Case {
    const char* text;
    bool ok;
  };
  // Accepts an object with exactly one allowed_roots string array, or a one-element array wrapping
  // such an array. The key match is case-sensitive. Rejected: a BOM, trailing commas or text,
  // form-feed whitespace, invalid UTF-8, a bad escape, or a second allowed_roots key even with
  // another key between.
  const Case cases[] = {
      {R"({"allowed_roots":["/a","/b"]})", true},
      {" \t\r\n{ \"allowed_roots\" :\n [ \"/a\" ] ,\"other\":{\"x\":[1,null]}}\r\n", true},
      {R"([["/a"]])", true},
      {R"({"allowed_roots":[]})", true},  // the count is the loader's own check
      // Other keys are skipped whatever they hold, repeated ones and repeats inside them too.
      {R"({"other":1,"other":2,"allowed_roots":["/a"]})", true},
      {R"({"allowed_roots":["/a"],"other":{"x":1,"x":2}})", true},
      {R"({"other":[{"a":1,"a":{"b":1,"b":2}}],"allowed_roots":["/a"]})", true},
      {"\xEF\xBB\xBF{\"allowed_roots\":[\"/a\"]}", false},
      {R"({"allowed_roots":["/a"],})", false},
      {R"({"allowed_roots":["/a",]})", false},
      {R"({"allowed_roots":["/a"]} x)", false},
      {R"({"allowed_roots":["/a"]}{})", false},
      {R"({"allowed_roots":["/a"],"allowed_roots":["/a"]})", false},
      {R"({"allowed_roots":["/a"],"other":1,"allowed_roots":["/b"]})", false},
      {R"({"allowed_roots":["/a",1]})", false},
      {R"({"allowed_roots":null})", false},
      {R"({"allowed_roots":"/a"})", false},
      {R"({"allowed_roots":[["/a"]]})", false},
      {R"({"Allowed_roots":["/a"]})", false},
      {R"({"other":1})", false},
      {R"({"allowed_roots":["/a"],"other":tru})", false},
      {R"([])", false},
      {R"([["/a"],["/b"]])", false},
      {R"("/a")", false},
      {"{\"allowed_roots\":[\"/a\"]}\f", false},
      {"{\"allowed_roots\":[\"/\xFF\"]}", false},
      {R"({"allowed_roots":["/\x"]})", false},
      {"", false},
  };
  // Only acceptance is checked here; the parsed contents are checked through the file tests.
  for (const auto& c : cases) EXPECT_EQ(parse_settings(c.text).has_value(), c.ok) << c.text;
}

TEST(McpSettingsWriter, CompactWithStandardEscapes) {
  EXPECT_EQ(serialize_settings({{"/a", "/b"}}), R"({"allowed_roots":["/a","/b"]})");
  EXPECT_EQ(serialize_settings({{"/q\"b\\s\x01\xC3\xA9"}}), "{\"allowed_roots\":[\"/q\\\"b\\\\s\\u0001\xC3\xA9\"]}");
}

// The tree is declared before a and b, so member initialization order guarantees it exists when
// the two folders are created inside it.
class McpSettingsFiles : public ::testing::Test {
 protected:
  TempTree tree;
  fs::path a = tree.folder("a");
  fs::path b = tree.folder("b");

  void write_settings(const std::string& text) {
    // Writes straight to the settings file, so the loader sees the text exactly as given apart
    // from the {A} and {B} substitutions.
    write_text(tree.settings_file(), replace_all(replace_all(text, "{A}", a.string()), "{B}", b.string()));
  }
  // Reduces a load to one comparable string: the error message, or the loaded roots joined by
  // commas in stored order.
  std::string load_outcome() {
    const auto roots = load_mcp_settings();
    if (!roots) return roots.error();
    std::string joined;
    for (const auto& r : *roots) joined += (joined.empty() ? "" : ",") + r.string();
    return joined;
  }
};

TEST_F(McpSettingsFiles, LoadsHandEditedFiles) {
  const std::string nine = R"({"allowed_roots":["{A}","{A}","{A}","{A}","{A}","{A}","{A}","{A}","{A}"]})";
  struct Case {
    std::string text;
    std::string expected;
  };
  // Loading keeps duplicates and order (a,b,a) and normalizes "a/../b/" to b. Zero entries and
  // nine copies of one folder both fail the count check, which applies to the raw entries. Parse
  // failures give the invalid message. A missing entry, an empty string or an embedded NUL all
  // report a folder gone.
  const Case cases[] = {
      {R"({"allowed_roots":["{A}","{B}"]})", a.string() + "," + b.string()},
      {"\n{\n  \"note\": \"hand edited\",\n  \"allowed_roots\": [\n    \"{B}\"\n  ]\n}\n", b.string()},
      {R"([["{A}"]])", a.string()},
      {R"({"allowed_roots":["{A}","{B}","{A}"]})", a.string() + "," + b.string() + "," + a.string()},
      {R"({"allowed_roots":["{A}/../b/"]})", b.string()},
      {R"({"allowed_roots":[]})", kCount},
      {nine, kCount},
      {"\xEF\xBB\xBF{\"allowed_roots\":[\"{A}\"]}", kInvalid},
      {R"({"allowed_roots":["{A}"],})", kInvalid},
      {R"({"allowed_roots":["{A}"]}])", kInvalid},
      {R"({"allowed_roots":["{A}"],"allowed_roots":["{A}"]})", kInvalid},
      {R"({"allowed_roots":["{A}",7]})", kInvalid},
      {R"({"allowed_roots":["{A}","{A}/missing"]})", kGone},
      {R"({"allowed_roots":[""]})", kGone},
      {"{\"allowed_roots\":[\"{A}\\u0000/x\"]}", kGone},
  };
  for (const auto& c : cases) {
    write_settings(c.text);
    EXPECT_EQ(load_outcome(), c.expected) << c.text;
  }
}

TEST_F(McpSettingsFiles, LoadFailsWithoutAReadableFile) {
  EXPECT_EQ(load_outcome(), kNoFile);
  // A directory where the settings file should be fails with the generic read error, not the
  // missing-file message.
  fs::create_directories(tree.settings_file());
  EXPECT_EQ(load_outcome(), "MCP folder settings could not be read.");
  // Read without waiting on a FIFO (or a device) in its place.
  fs::remove(tree.settings_file());
  test::make_fifo(tree.settings_file());
  std::string outcome;
  // Opening a FIFO for reading would block until a writer appears, so the load must return its
  // read error without hanging there.
  EXPECT_TRUE(test::ends_without_waiting_on(tree.settings_file(), [&] { outcome = load_outcome(); }));
  EXPECT_EQ(outcome, "MCP folder settings could not be read.");
  fs::remove(tree.settings_file());
  // An endless device behind a symlink must also fail as unreadable rather than be read
  // indefinitely.
  fs::create_symlink("/dev/zero", tree.settings_file());
  EXPECT_EQ(load_outcome(), "MCP folder settings could not be read.");
}

TEST_F(McpSettingsFiles, RelativeEntryResolvesAgainstTheCurrentFolder) {
  const auto old = fs::current_path();
  // Relative entries resolve against the process's current directory at load time, so "a" loads as
  // folder a's full path. The old directory is restored afterwards.
  fs::current_path(tree.root());
  write_settings(R"({"allowed_roots":["a"]})");
  EXPECT_EQ(load_outcome(), a.string());
  fs::current_path(old);
}

TEST_F(McpSettingsFiles, SaveStoresCanonicalFoldersOnce) {
  fs::create_directory_symlink(a, tree.root() / "link-to-a");
  // Each entry is canonicalized, resolving ".", "..", trailing slashes and symlinks, and later
  // duplicates are dropped keeping the first. These five inputs therefore reduce to a then b, in
  // both the return value and the file.
  const auto saved = save_mcp_roots({a.string(), a.string() + "/./", (tree.root() / "link-to-a").string(), b.string(),
                                     (tree.root() / "b" / ".." / "a").string()});
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_EQ(*saved, (std::vector<std::string>{a.string(), b.string()}));
  EXPECT_EQ(read_text(tree.settings_file()), "{\"allowed_roots\":[\"" + a.string() + "\",\"" + b.string() + "\"]}");
  EXPECT_EQ(load_outcome(), a.string() + "," + b.string());
}

TEST_F(McpSettingsFiles, SaveDropsHandAddedKeysAndEscapesNames) {
  // Saving rewrites the whole file from the new list, so the hand-added note key disappears.
  write_settings(R"({"allowed_roots":["{A}"],"note":1})");
  const auto odd = tree.folder("q\"uote\\back;semi");
  const auto saved = save_mcp_roots({odd.string()});
  ASSERT_TRUE(saved) << saved.error();
  // Only quotes and backslashes in the name are escaped; the semicolon is written as is, and the
  // name round-trips through load.
  EXPECT_EQ(read_text(tree.settings_file()),
            "{\"allowed_roots\":[\"" + replace_all(replace_all(odd.string(), "\\", "\\\\"), "\"", "\\\"") + "\"]}");
  EXPECT_EQ(load_outcome(), odd.string());
}

TEST_F(McpSettingsFiles, RejectedEntriesTouchNoFile) {
  write_text(tree.root() / "plain.txt", "x");
  const std::string nine_same[] = {a, a, a, a, a, a, a, a, a};
  struct Case {
    std::vector<std::string> roots;
    std::string expected;
  };
  // Nine copies of one folder still fail the count even though canonical dedup would leave one. A
  // missing path, an empty string or an embedded NUL report no such folder, and a plain file
  // reports not a folder.
  const Case cases[] = {
      {{}, kCount},
      {std::vector<std::string>(std::begin(nine_same), std::end(nine_same)), kCount},
      {{a.string(), (tree.root() / "missing").string()}, kNoSuchFolder},
      {{(tree.root() / "plain.txt").string()}, kNotFolder},
      {{""}, kNoSuchFolder},
      {{a.string() + std::string(1, '\0') + "/etc"}, kNoSuchFolder},
  };
  write_settings(R"({"allowed_roots":["{B}"]})");
  const auto before = read_text(tree.settings_file());
  for (const auto& c : cases) {
    const auto saved = save_mcp_roots(c.roots);
    EXPECT_EQ(saved ? "saved" : saved.error(), c.expected);
    // Every rejected list must leave the existing file byte-identical and no temporary file
    // behind.
    EXPECT_EQ(read_text(tree.settings_file()), before);
    EXPECT_FALSE(fs::exists(tree.settings_temp()));
  }
  // The entries are checked before the storage path.
  tree.env().set("relative");
  // With a bad storage value, a bad entry still reports the entry error. Only a valid entry gets
  // far enough to hit the path error, which loading reports as well.
  EXPECT_EQ(save_mcp_roots({(tree.root() / "missing").string()}).error(), kNoSuchFolder);
  EXPECT_EQ(save_mcp_roots({a.string()}).error(), "Windows app storage path is invalid.");
  EXPECT_EQ(load_mcp_settings().error(), "Windows app storage path is invalid.");
}

TEST_F(McpSettingsFiles, FailedWriteStepsKeepTheOldFile) {
  write_settings(R"({"allowed_roots":["{B}"]})");
  const auto before = read_text(tree.settings_file());

  // Something in the way of the temporary file: neither written through nor waited on.
  write_text(tree.root() / "outside", "precious");
  // Each plant occupies the temporary file's name: a non-empty directory, a symlink to an existing
  // file, a dangling symlink, and a FIFO. The save must not write through either link, create the
  // missing target, or block on the FIFO.
  for (const auto& plant : std::vector<std::function<void()>>{
           [&] { fs::create_directories(tree.settings_temp() / "blocker"); },
           [&] { fs::create_symlink(tree.root() / "outside", tree.settings_temp()); },
           [&] { fs::create_symlink(tree.root() / "missing", tree.settings_temp()); },
           [&] { test::make_fifo(tree.settings_temp()); },
       }) {
    plant();
    // Starts as a failure with an empty message, so a save that never ran cannot match the
    // expected error.
    Result<std::vector<std::string>> saved = fail("");
    EXPECT_TRUE(test::ends_without_waiting_on(tree.settings_temp(), [&] { saved = save_mcp_roots({a.string()}); }));
    EXPECT_EQ(saved.error(), "MCP settings could not be saved.");
    EXPECT_EQ(read_text(tree.settings_file()), before);
    // Clears the plant so the next case starts with the temporary name free.
    fs::remove_all(tree.settings_temp());
  }
  EXPECT_EQ(read_text(tree.root() / "outside"), "precious");
  EXPECT_FALSE(fs::exists(tree.root() / "missing"));

  fs::remove(tree.settings_file());
  // A non-empty directory at the settings path makes the final replacement step fail. The
  // directory survives, and the fully written temporary file is left in place.
  fs::create_directories(tree.settings_file() / "blocker");
  EXPECT_EQ(save_mcp_roots({a.string()}).error(), "MCP settings could not be activated.");
  EXPECT_TRUE(fs::is_directory(tree.settings_file()));
  EXPECT_EQ(read_text(tree.settings_temp()), "{\"allowed_roots\":[\"" + a.string() + "\"]}");

  // A leftover temporary file is overwritten by the next save.
  fs::remove_all(tree.settings_file());
  // The leftover temporary file from the previous step is overwritten, then replaced into
  // position, leaving none behind.
  ASSERT_TRUE(save_mcp_roots({b.string()}));
  EXPECT_EQ(load_outcome(), b.string());
  EXPECT_FALSE(fs::exists(tree.settings_temp()));

  fs::remove_all(tree.local() / "Corvilane");
  // A plain file where the storage folder belongs makes directory creation fail before any write.
  write_text(tree.local() / "Corvilane", "not a folder");
  EXPECT_EQ(save_mcp_roots({a.string()}).error(), "MCP settings directory could not be created.");
}

TEST_F(McpSettingsFiles, SaveCreatesMissingStorageFolders) {
  // None of the path's parents exist yet, and saving creates the whole chain.
  tree.env().set((tree.root() / "fresh" / "local").string());
  ASSERT_TRUE(save_mcp_roots({a.string()}));
  EXPECT_TRUE(fs::is_regular_file(tree.root() / "fresh" / "local" / "Corvilane" / "mcp-settings.json"));
}

TEST_F(McpSettingsFiles, FoldersThatChangeAfterSavingFailLaterLoads) {
  ASSERT_TRUE(save_mcp_roots({a.string(), b.string()}));
  // Each load rechecks every folder on disk: b removed reports gone, and a file in its place
  // reports not a folder.
  fs::remove(b);
  EXPECT_EQ(load_outcome(), kGone);
  write_text(b, "now a file");
  EXPECT_EQ(load_outcome(), kNotFolder);
}

TEST_F(McpSettingsFiles, UnrepresentableNameIsSavedReplacedAndThenFailsToLoad) {
  // Byte 0xFF makes the name invalid UTF-8. Saving through the symlink canonicalizes to that name,
  // which is stored with U+FFFD (EF BF BD) in place of the byte. The stored path then names no
  // existing folder, so the next load reports it gone.
  const auto raw = tree.folder("raw-\xFF");
  fs::create_directory_symlink(raw, tree.root() / "link");
  const auto saved = save_mcp_roots({(tree.root() / "link").string()});
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_EQ(*saved, std::vector<std::string>{tree.root().string() + "/raw-\xEF\xBF\xBD"});
  EXPECT_EQ(load_outcome(), kGone);
}

}  // namespace
}  // namespace jorv::mcp_settings
