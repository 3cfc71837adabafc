#pragma once
// The contract of the platform layer (platform/fs.hpp, platform/process.hpp), written once
// and instantiated for the backend of each build with its traits B:
//   B::kNamesIgnoreCase             environment names compare without letter case
//   B::helper()                     the contract helper program (contract_helper.cpp)
//   B::make_link(link, target, is_folder)  a link standing in for target; false if none can be made
//   B::make_program(path, runnable) a file that the program search accepts only when runnable
//   B::kPathListSeparator           what separates the folders of PATH
//   B::set_env(name, value) / B::unset_env(name)
//   B::remove_tree(folder)          deletes a test's folder, links as links
//   B::replaces_open_files()        a rename may replace a file that a reader holds open
//   B::sees_file_links()            a link to a file shows as a link, in a listing and to an
//                                   open that does not follow links
//   B::not_files(folder)            names that open as something other than a regular file
//                                   (pipes, devices), and how to release a reader or writer
//                                   that waits on one
//   B::deletes_links()              a link can be deleted as itself, not through to its target
//   B::make_special(path)           a name that is neither file, folder nor link; false if
//                                   the system has none
//   B::open_defaults(folder)        while the guard lives, what is created in folder would by
//                                   default be open to everyone
//   B::owner_only(folder)           only the current user can reach folder
//   B::running(pid) / B::kill(pid)  a process by its id
//   B::kNotAFileError, kFolderReadError, kFileExistsError, kFolderExistsError, kTimeoutError
//                                   the os error codes of those failures
//   B::kTempVariable                the variable that names the folder for temporary files
//   B::app_data_cases()             LOCALAPPDATA texts and whether each is absolute
//   B::exit_cases()                 helper exit arguments and the codes they must give
//   B::missing_folder_error         the os error code when a working folder is missing
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/encoding.hpp"
#include "platform/fs.hpp"
#include "platform/process.hpp"
#include "platform/random.hpp"
#include "process_eventually.hpp"

namespace jorv::platform::contract {

namespace fs = std::filesystem;

inline std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

inline void put(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

using jorv::testing::eventually;

// What B::not_files plants.
struct NonFiles {
  std::vector<fs::path> paths;
  std::function<void()> release;  // lets whatever waits on one of them go on
  std::shared_ptr<void> keep;     // what keeps them in place, where something must
};

// Runs fn and reports whether it ended within a few seconds; when it did not, the waits
// are released so that fn can finish.
inline bool ends_without_waiting(const NonFiles& planted, std::function<void()> fn) {
  std::packaged_task<void()> task(std::move(fn));
  auto done = task.get_future();
  std::thread runner(std::move(task));
  const bool in_time = done.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
  if (!in_time) planted.release();
  runner.join();
  return in_time;
}

// The process ids the contract helper's "linger" mode wrote, its child's first.
inline std::vector<unsigned long> pids_in(const fs::path& file) {
  std::vector<unsigned long> pids;
  std::ifstream in(file);
  for (unsigned long pid = 0; in >> pid;) pids.push_back(pid);
  return pids;
}

// Why the "linger" mode could not start its child, if it could not.
inline std::string linger_failure(const fs::path& pids) {
  std::ifstream in(fs::path(pids).concat(".failed"), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

template <typename B>
class PlatformContract : public ::testing::Test {
 protected:
  void SetUp() override {
    unsigned char id[8];
    secure_random(id);
    given_ = fs::temp_directory_path() / ("jorv-contract-" + encoding::hex_lower(std::span<const unsigned char>(id)));
    fs::create_directories(given_);
    dir_ = *platform::canonical(given_);
  }
  void TearDown() override { B::remove_tree(dir_); }

  static SpawnOptions helper(std::vector<std::string> args) {
    SpawnOptions options;
    options.program = B::helper();
    options.args = std::move(args);
    return options;
  }

  // The two ways to wait for a program, for what both owe alike.
  using Wait = std::function<Result<int>(const SpawnOptions&)>;
  static std::vector<std::pair<const char*, Wait>> waits() {
    return {{"plain", [](const SpawnOptions& o) { return spawn_and_wait(o); }},
            {"supervised", [](const SpawnOptions& o) { return run_supervised(o, std::chrono::seconds(60)); }}};
  }

  // The path as UTF-8 text, the form the helper takes its arguments in.
  static std::string text(const fs::path& p) {
    const auto u8 = p.u8string();
    return std::string(u8.begin(), u8.end());
  }

  fs::path given_;  // the folder as first named, before it was canonicalised
  fs::path dir_;    // its canonical path
};

TYPED_TEST_SUITE_P(PlatformContract);

TYPED_TEST_P(PlatformContract, CanonicalResolvesLinksAndRelativeParts) {
  const auto work = this->dir_ / "Work";
  fs::create_directories(work / "sub");
  put(work / "file.txt", "x");
  const auto canon = platform::canonical(work);
  ASSERT_TRUE(canon) << canon.error();
  EXPECT_EQ(*canon, work);
  const auto given = this->given_ / "Work";
  EXPECT_EQ(platform::canonical(given / "sub" / ".." / "." / "file.txt"), work / "file.txt");
  EXPECT_EQ(platform::canonical(fs::path(given).concat("/")), work);  // a trailing separator is gone
  if (TypeParam::make_link(this->dir_ / "work-link", work, true)) {
    EXPECT_EQ(platform::canonical(this->dir_ / "work-link"), work);
    EXPECT_EQ(platform::canonical(this->dir_ / "work-link" / "sub"), work / "sub");
  }
  const auto missing = platform::canonical(this->dir_ / "missing");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().ends_with(" (os error 2)")) << missing.error();
}

TYPED_TEST_P(PlatformContract, PlainFileAndFolderTestsFollowLinks) {
  const auto folder = this->dir_ / "folder";
  const auto file = this->dir_ / "file.bin";
  fs::create_directories(folder);
  put(file, "12345");
  EXPECT_TRUE(is_folder(folder));
  EXPECT_FALSE(is_plain_file(folder));
  EXPECT_TRUE(is_plain_file(file));
  EXPECT_FALSE(is_folder(file));
  for (const auto& missing : {this->dir_ / "missing", this->dir_ / "missing" / "below"}) {
    EXPECT_FALSE(is_folder(missing));
    EXPECT_FALSE(is_plain_file(missing));
    EXPECT_FALSE(metadata(missing));
  }
  const auto info = metadata(file);
  ASSERT_TRUE(info) << info.error();
  EXPECT_EQ(info->size, 5u);
  EXPECT_TRUE(info->is_regular);
  if (TypeParam::make_link(this->dir_ / "folder-link", folder, true)) {
    EXPECT_TRUE(is_folder(this->dir_ / "folder-link"));
  }
  if (TypeParam::make_link(this->dir_ / "file-link", file, false)) {
    EXPECT_TRUE(is_plain_file(this->dir_ / "file-link"));
  }
}

TYPED_TEST_P(PlatformContract, ListingTellsFilesFoldersAndLinksApart) {
  fs::create_directories(this->dir_ / "folder");
  put(this->dir_ / "file.txt", "x");
  put(this->dir_ / path_from_utf8("Gr\xC3\xBC\xC3\x9F"
                                  "e.txt"),
      "x");
  std::vector<std::pair<std::string, FolderEntry::Type>> expected = {{"Gr\xC3\xBC\xC3\x9F"
                                                                      "e.txt",
                                                                      FolderEntry::Type::kFile},
                                                                     {"file.txt", FolderEntry::Type::kFile},
                                                                     {"folder", FolderEntry::Type::kFolder}};
  if (TypeParam::make_link(this->dir_ / "folder-link", this->dir_ / "folder", true))
    expected.push_back({"folder-link", FolderEntry::Type::kLink});
  if (TypeParam::make_link(this->dir_ / "file-link", this->dir_ / "file.txt", false))
    expected.push_back(
        {"file-link", TypeParam::sees_file_links() ? FolderEntry::Type::kLink : FolderEntry::Type::kFile});
  const auto entries = list_folder(this->dir_);
  ASSERT_TRUE(entries) << entries.error();
  std::vector<std::pair<std::string, FolderEntry::Type>> got;
  for (const auto& e : *entries) got.push_back({e.name, e.type});
  std::sort(got.begin(), got.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(got, expected);
  EXPECT_FALSE(list_folder(this->dir_ / "missing"));
  EXPECT_FALSE(list_folder(this->dir_ / "file.txt"));
}

TYPED_TEST_P(PlatformContract, FilesAreWrittenReadAndReplaced) {
  const auto file = this->dir_ / "data.txt";
  {
    auto out = WriteFile::open(file, WriteFile::Mode::kTruncate);
    ASSERT_TRUE(out) << out.error();
    ASSERT_TRUE(out->write_all("first"));
    ASSERT_TRUE(out->flush());
  }
  {
    auto out = WriteFile::open(file, WriteFile::Mode::kAppend);
    ASSERT_TRUE(out) << out.error();
    ASSERT_TRUE(out->write_all(" second"));
  }
  EXPECT_EQ(read_file(file), "first second");
  ASSERT_TRUE(WriteFile::open(file, WriteFile::Mode::kTruncate));
  EXPECT_EQ(read_file(file), "");
  EXPECT_FALSE(read_file(this->dir_));  // a folder is no file to read
  EXPECT_FALSE(read_file(this->dir_ / "missing"));

  // Replaced by rename, also while a reader holds the old file open.
  put(file, "old");
  {
    auto reader = ReadFile::open(file);
    ASSERT_TRUE(reader) << reader.error();
    if (TypeParam::replaces_open_files()) {
      ASSERT_TRUE(replace_file(this->dir_ / "data.new", file, "new"));
      char buf[8];
      const auto n = reader->read_some(buf);
      ASSERT_TRUE(n) << n.error();
      EXPECT_EQ(std::string(buf, *n), "old");
    }
  }
  ASSERT_TRUE(replace_file(this->dir_ / "data.new", file, "new"));
  EXPECT_EQ(read_file(file), "new");
  EXPECT_FALSE(fs::exists(this->dir_ / "data.new"));

  // A rename that cannot happen leaves the target and the temporary file.
  fs::create_directories(this->dir_ / "occupied" / "inside");
  EXPECT_EQ(replace_file(this->dir_ / "data.new", this->dir_ / "occupied", "x").error(), ReplaceStep::kRename);
  EXPECT_EQ(read_file(this->dir_ / "data.new"), "x");
  EXPECT_EQ(replace_file(this->dir_ / "missing" / "data.new", file, "x").error(), ReplaceStep::kWrite);
  EXPECT_EQ(read_file(file), "new");
}

TYPED_TEST_P(PlatformContract, ReadersOpenOnlyRegularFilesAndNeverWait) {
  put(this->dir_ / "file", "text");
  fs::create_directory(this->dir_ / "folder");
  EXPECT_EQ(read_file(this->dir_ / "file").value(), "text");
  if (TypeParam::make_link(this->dir_ / "link", this->dir_ / "file", false)) {
    EXPECT_EQ(read_file(this->dir_ / "link").value(), "text") << "links are followed";
  }
  EXPECT_EQ(read_file(this->dir_ / "folder").error(), os_error_text(TypeParam::kFolderReadError));
  const auto planted = TypeParam::not_files(this->dir_);
  for (const auto& path : planted.paths) {
    Result<std::string> got = fail("");
    EXPECT_TRUE(ends_without_waiting(planted, [&] { got = read_file(path); })) << this->text(path);
    EXPECT_EQ(got.error(), os_error_text(TypeParam::kNotAFileError)) << this->text(path);
  }
}

TYPED_TEST_P(PlatformContract, WritersNeverFollowALinkNorWait) {
  const auto& d = this->dir_;
  put(d / "outside", "precious");
  std::vector<fs::path> refused = {d / "folder"};
  fs::create_directory(d / "folder");
  if (TypeParam::sees_file_links()) {
    if (TypeParam::make_link(d / "link", d / "outside", false)) refused.push_back(d / "link");
    if (TypeParam::make_link(d / "dangling", d / "missing", false)) refused.push_back(d / "dangling");
  }
  if (TypeParam::make_link(d / "folder-link", d / "folder", true)) refused.push_back(d / "folder-link");
  const auto planted = TypeParam::not_files(d);
  refused.insert(refused.end(), planted.paths.begin(), planted.paths.end());
  for (const auto mode : {WriteFile::Mode::kTruncate, WriteFile::Mode::kAppend, WriteFile::Mode::kCreateNew}) {
    SCOPED_TRACE(static_cast<int>(mode));
    for (const auto& path : refused) {
      Result<WriteFile> file = fail("");
      EXPECT_TRUE(ends_without_waiting(planted, [&] { file = WriteFile::open(path, mode); })) << this->text(path);
      EXPECT_FALSE(file) << this->text(path);
    }
  }
  EXPECT_EQ(slurp(d / "outside"), "precious");
  EXPECT_FALSE(fs::exists(d / "missing"));
  EXPECT_TRUE(list_folder(d / "folder")->empty());

  // The three modes on a plain file.
  put(d / "plain", "old");
  ASSERT_TRUE(WriteFile::open(d / "plain", WriteFile::Mode::kAppend)->write_all("+more"));
  EXPECT_EQ(slurp(d / "plain"), "old+more");
  ASSERT_TRUE(WriteFile::open(d / "plain", WriteFile::Mode::kTruncate)->write_all("new"));
  EXPECT_EQ(slurp(d / "plain"), "new");
  EXPECT_EQ(WriteFile::open(d / "plain", WriteFile::Mode::kCreateNew).error(),
            os_error_text(TypeParam::kFileExistsError));
  EXPECT_EQ(slurp(d / "plain"), "new");
  ASSERT_TRUE(WriteFile::open(d / "fresh", WriteFile::Mode::kCreateNew)->write_all("x"));
  EXPECT_EQ(slurp(d / "fresh"), "x");
}

TYPED_TEST_P(PlatformContract, ReplaceFileKeepsTheTargetWhenItsTemporaryIsPlanted) {
  if (!TypeParam::sees_file_links()) GTEST_SKIP() << "this system shows a link to a file as the file";
  const auto& d = this->dir_;
  put(d / "outside", "precious");
  put(d / "target", "old");
  ASSERT_TRUE(TypeParam::make_link(d / "target.new", d / "outside", false));
  EXPECT_EQ(replace_file(d / "target.new", d / "target", "new").error(), ReplaceStep::kWrite);
  EXPECT_EQ(slurp(d / "outside"), "precious");
  EXPECT_EQ(slurp(d / "target"), "old");
}

TYPED_TEST_P(PlatformContract, CopyMakesANewFileOnly) {
  const auto& d = this->dir_;
  std::string big(600000, '\0');
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 13);
  put(d / "source", big);
  ASSERT_TRUE(platform::copy_file(d / "source", d / "copy"));
  EXPECT_EQ(slurp(d / "copy"), big);

  put(d / "outside", "precious");
  std::vector<std::string> taken = {"copy"};
  if (TypeParam::make_link(d / "link", d / "outside", false)) taken.push_back("link");
  if (TypeParam::make_link(d / "dangling", d / "missing", false)) taken.push_back("dangling");
  for (const auto& name : taken)
    EXPECT_EQ(platform::copy_file(d / "source", d / name).error(), os_error_text(TypeParam::kFileExistsError)) << name;
  EXPECT_EQ(slurp(d / "outside"), "precious");
  EXPECT_FALSE(fs::exists(d / "missing"));
  EXPECT_FALSE(platform::copy_file(d / "absent", d / "copy2"));
  EXPECT_FALSE(fs::exists(d / "copy2"));
  for (const auto& path : TypeParam::not_files(d).paths) EXPECT_FALSE(platform::copy_file(path, d / "copy3"));
  EXPECT_FALSE(fs::exists(d / "copy3"));
}

TYPED_TEST_P(PlatformContract, PrivateFolderIsOwnerOnlyFromTheStart) {
  const auto& d = this->dir_;
  Status created;
  {
    const auto open = TypeParam::open_defaults(d);
    created = create_private_folder(d / "private");
  }
  ASSERT_TRUE(created) << created.error();
  EXPECT_TRUE(TypeParam::owner_only(d / "private"));
  // What is made inside is the user's alone too, and usable.
  put(d / "private" / "file", "x");
  EXPECT_EQ(read_file(d / "private" / "file").value(), "x");
  EXPECT_EQ(create_private_folder(d / "private").error(), os_error_text(TypeParam::kFolderExistsError));
  put(d / "file", "x");
  EXPECT_EQ(create_private_folder(d / "file").error(), os_error_text(TypeParam::kFolderExistsError));
  if (TypeParam::make_link(d / "link", d / "elsewhere", true)) {
    EXPECT_FALSE(create_private_folder(d / "link"));
    EXPECT_FALSE(fs::exists(d / "elsewhere"));
  }
  EXPECT_FALSE(create_private_folder(d / "missing" / "private"));
}

TYPED_TEST_P(PlatformContract, RemoveTreeDeletesLinksNotWhatTheyPointAt) {
  const auto& d = this->dir_;
  fs::create_directories(d / "keep");
  put(d / "keep" / "file", "kept");
  const auto fill = [&](const fs::path& tree) {
    fs::create_directories(tree / "sub" / "deeper");
    put(tree / "sub" / "file", "x");
    put(tree / "sub" / "deeper" / "read-only", "x");
    fs::permissions(tree / "sub" / "deeper" / "read-only", fs::perms::owner_read);
    TypeParam::make_special(tree / "special");
  };
  fill(d / "plain");
  EXPECT_TRUE(platform::remove_tree(d / "plain"));
  EXPECT_FALSE(fs::exists(d / "plain"));

  fill(d / "tree");
  bool links = TypeParam::make_link(d / "tree" / "folder-link", d / "keep", true);
  if (TypeParam::sees_file_links())
    links = TypeParam::make_link(d / "tree" / "sub" / "file-link", d / "keep" / "file", false) || links;
  const bool removed = platform::remove_tree(d / "tree");
  EXPECT_EQ(slurp(d / "keep" / "file"), "kept");
  if (links && !TypeParam::deletes_links()) {
    EXPECT_FALSE(removed) << "a link that cannot be deleted as itself stays";
  } else {
    EXPECT_TRUE(removed);
    EXPECT_FALSE(fs::exists(d / "tree"));
  }

  // A link to a folder is no folder to empty.
  if (TypeParam::make_link(d / "link-to-folder", d / "keep", true)) {
    EXPECT_FALSE(platform::remove_tree(d / "link-to-folder"));
    EXPECT_EQ(slurp(d / "keep" / "file"), "kept");
  }
  EXPECT_FALSE(platform::remove_tree(d / "keep" / "file"));
  EXPECT_TRUE(fs::exists(d / "keep" / "file"));
  EXPECT_FALSE(platform::remove_tree(d / "absent"));
}

TYPED_TEST_P(PlatformContract, FileOperations) {
  const auto a = this->dir_ / "a.txt";
  put(a, "content");
  ASSERT_TRUE(hard_link(a, this->dir_ / "b.txt"));
  EXPECT_EQ(read_file(this->dir_ / "b.txt"), "content");
  ASSERT_TRUE(platform::copy_file(a, this->dir_ / "c.txt"));
  EXPECT_EQ(read_file(this->dir_ / "c.txt"), "content");
  EXPECT_FALSE(platform::copy_file(a, this->dir_ / "c.txt"));  // only to a new file
  ASSERT_TRUE(platform::rename(this->dir_ / "c.txt", a));
  EXPECT_FALSE(fs::exists(this->dir_ / "c.txt"));
  ASSERT_TRUE(remove_file(a));
  EXPECT_FALSE(fs::exists(a));
  EXPECT_TRUE(remove_file(a));  // already gone: no error
  EXPECT_TRUE(make_runnable(this->dir_ / "b.txt"));
  EXPECT_FALSE(make_runnable(a));
  EXPECT_TRUE(sync_folder(this->dir_));
  EXPECT_FALSE(sync_folder(this->dir_ / "missing"));
  ASSERT_TRUE(rename_folder(this->dir_, this->dir_.parent_path() / (this->dir_.filename().string() + "-moved")));
  this->dir_ += "-moved";
  EXPECT_TRUE(is_plain_file(this->dir_ / "b.txt"));
}

TYPED_TEST_P(PlatformContract, CreateFoldersMakesWhatIsMissing) {
  const auto deep = this->dir_ / "a" / "b" / "c";
  ASSERT_TRUE(create_folders(deep));
  EXPECT_TRUE(is_folder(deep));
  EXPECT_TRUE(create_folders(deep)) << "already there";
  put(this->dir_ / "file", "x");
  EXPECT_FALSE(create_folders(this->dir_ / "file"));
  EXPECT_FALSE(create_folders(this->dir_ / "file" / "below"));
  if (TypeParam::make_link(this->dir_ / "link", this->dir_ / "a", true)) {
    EXPECT_TRUE(create_folders(this->dir_ / "link" / "through"));
    EXPECT_TRUE(is_folder(this->dir_ / "a" / "through"));
  }
}

TYPED_TEST_P(PlatformContract, FolderWithARunningProgramIsNotMoved) {
  const auto folder = this->dir_ / "version";
  fs::create_directories(folder);
  const auto program = folder / TypeParam::helper().filename();
  fs::copy_file(TypeParam::helper(), program);
  auto options = this->helper({"wait", this->text(this->dir_ / "go"), this->text(this->dir_ / "out")});
  options.program = program;
  ASSERT_TRUE(spawn_detached(options));
  const auto moved = rename_folder(folder, this->dir_ / "repair");
  const auto opened = open_exclusively(program);
  put(this->dir_ / "go", "");
  ASSERT_TRUE(eventually([&] { return fs::exists(this->dir_ / "out") && !slurp(this->dir_ / "out").empty(); }));
  EXPECT_FALSE(moved);
  EXPECT_FALSE(opened) << "a running program opens exclusively";
  EXPECT_TRUE(is_folder(folder));
  EXPECT_TRUE(eventually([&] { return bool(open_exclusively(program)); }));
  EXPECT_FALSE(open_exclusively(folder / "missing"));
  // Once the program has ended the folder moves.
  EXPECT_TRUE(eventually([&] { return bool(rename_folder(folder, this->dir_ / "repair")); }));
}

TYPED_TEST_P(PlatformContract, LocalAppDataMustBeAbsolute) {
  for (const auto& [value, absolute] : TypeParam::app_data_cases()) {
    TypeParam::set_env("LOCALAPPDATA", value);
    const auto root = local_app_data();
    if (absolute) {
      ASSERT_TRUE(root) << value << ": " << root.error();
      EXPECT_EQ(*root, path_from_utf8(value)) << value;
    } else {
      EXPECT_EQ(root.error(), "Windows app storage path is invalid.") << value;
    }
  }
  TypeParam::unset_env("LOCALAPPDATA");
  EXPECT_EQ(local_app_data().error(), "Windows app storage is unavailable.");
}

TYPED_TEST_P(PlatformContract, TempFolderIsTheUsersSettingMadeAbsolute) {
  const char* name = TypeParam::kTempVariable;
  const auto old_value = get_env(name);
  const auto old_cwd = fs::current_path();
  fs::create_directories(this->given_ / "rel");
  fs::current_path(this->given_);
  const auto absolute_temp = [] {
    const auto folder = temp_folder();
    EXPECT_TRUE(folder && folder->is_absolute()) << (folder ? folder->string() : folder.error());
    return folder ? platform::canonical(*folder) : folder;
  };
  TypeParam::set_env(name, this->text(this->given_));
  EXPECT_EQ(absolute_temp(), this->dir_);
  TypeParam::set_env(name, "rel");
  EXPECT_EQ(absolute_temp(), this->dir_ / "rel") << "taken against the current folder";
  TypeParam::set_env(name, "");
  const auto fallback = absolute_temp();
  EXPECT_TRUE(fallback && is_folder(*fallback)) << (fallback ? fallback->string() : fallback.error());
  fs::current_path(old_cwd);
  if (old_value)
    TypeParam::set_env(name, *old_value);
  else
    TypeParam::unset_env(name);
}

TYPED_TEST_P(PlatformContract, ErrorTextAndOwnProgram) {
  const auto text = os_error_text(2);
  EXPECT_TRUE(text.ends_with(" (os error 2)")) << text;
  EXPECT_EQ(text.find('\n'), std::string::npos);
  EXPECT_EQ(text.find('\r'), std::string::npos);
  EXPECT_GT(text.size(), std::string(" (os error 2)").size());
  const auto self = current_executable();
  ASSERT_TRUE(self) << self.error();
  EXPECT_TRUE(is_plain_file(*self));
  EXPECT_TRUE(self->filename().string().starts_with("platform_tests")) << self->string();
}

TYPED_TEST_P(PlatformContract, WaitReturnsTheExitCode) {
  for (const auto& [name, wait] : this->waits()) {
    SCOPED_TRACE(name);
    for (const auto& [arg, code] : TypeParam::exit_cases()) {
      const auto got = wait(this->helper({"exit", arg}));
      ASSERT_TRUE(got) << arg << ": " << got.error();
      EXPECT_EQ(*got, code) << arg;
    }
  }
}

TYPED_TEST_P(PlatformContract, ExitCodeIsTheProgramsOwnNotThatOfAnOrphanOfIt) {
  // The program's child has ended, unwaited for, before the program ends: both are
  // collected at once.
  const std::pair<const char*, const char*> cases[] = {{"3", "0"}, {"0", "5"}};
  for (const auto& [name, wait] : this->waits()) {
    for (const auto& [code, child] : cases) {
      SCOPED_TRACE(std::string(name) + " " + code + "/" + child);
      auto options = this->helper({"orphan", code, child});
      options.stdio = ChildStdio::kNullInDiscard;
      const auto got = wait(options);
      ASSERT_TRUE(got) << got.error();
      EXPECT_EQ(*got, std::stoi(code));
    }
  }
}

TYPED_TEST_P(PlatformContract, TimeLimitEndsTheProgramWithWhatItStarted) {
  const auto pids = this->dir_ / "pids";
  for (const auto stdio : {ChildStdio::kNullInDiscard, ChildStdio::kInherit}) {
    SCOPED_TRACE(static_cast<int>(stdio));
    // A program that never ends, with a child of its own that holds its output too. The
    // limit must not end it before it has started that child: two process starts, well under
    // a second alone, were seen to take more than 1.5 s on a loaded machine.
    auto options = this->helper({"linger", this->text(pids), "never"});
    options.stdio = stdio;
    const auto started = std::chrono::steady_clock::now();
    const auto code = run_supervised(options, std::chrono::seconds(10));
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));
    ASSERT_FALSE(code) << "it ended by itself with " << code.value_or(0) << " " << linger_failure(pids);
    EXPECT_EQ(code.error(), os_error_text(TypeParam::kTimeoutError));
    const auto listed = pids_in(pids);
    ASSERT_EQ(listed.size(), 2u) << "the helper had not started its child in time " << linger_failure(pids);
    for (const auto pid : listed) EXPECT_TRUE(eventually([&] { return !TypeParam::running(pid); })) << pid;
    fs::remove(pids);
  }
  // In time, or without a limit: its own exit code, also when something it started still
  // holds its output; what it started, in a session of its own, ends with it.
  for (const auto limit : {std::optional<std::chrono::milliseconds>(std::chrono::seconds(20)),
                           std::optional<std::chrono::milliseconds>()}) {
    SCOPED_TRACE(limit.has_value());
    auto quick = this->helper({"linger", this->text(pids), "7"});
    quick.stdio = ChildStdio::kNullInDiscard;
    EXPECT_EQ(run_supervised(quick, limit).value(), 7) << linger_failure(pids);
    const auto listed = pids_in(pids);
    ASSERT_EQ(listed.size(), 2u) << linger_failure(pids);
    EXPECT_TRUE(eventually([&] { return !TypeParam::running(listed.front()); })) << "what it started lives on";
    if (TypeParam::running(listed.front())) TypeParam::kill(listed.front());
    fs::remove(pids);
  }
}

TYPED_TEST_P(PlatformContract, PlainChildOutlivesItsKilledCaller) {
  // As an agent host's server: ending the launcher alone leaves the companion running.
  const auto pids = this->dir_ / "pids";
  const auto caller_pid = this->dir_ / "caller";
  ASSERT_TRUE(spawn_detached(this->helper(
      {"run-waited", this->text(caller_pid), this->text(TypeParam::helper()), "linger", this->text(pids), "never"})));
  ASSERT_TRUE(eventually([&] { return pids_in(pids).size() == 2 && pids_in(caller_pid).size() == 1; }));
  const auto caller = pids_in(caller_pid).front();
  TypeParam::kill(caller);
  ASSERT_TRUE(eventually([&] { return !TypeParam::running(caller); }));
  for (const auto pid : pids_in(pids)) {
    EXPECT_TRUE(TypeParam::running(pid)) << pid << " ended with its caller";
    TypeParam::kill(pid);
  }
}

TYPED_TEST_P(PlatformContract, SupervisedTreeEndsWithAnEndedCaller) {
  // The caller waits without a limit, and is killed while the program and its own child run.
  const auto pids = this->dir_ / "pids";
  const auto caller_pid = this->dir_ / "caller";
  ASSERT_TRUE(spawn_detached(this->helper({"run-supervised", this->text(caller_pid), "0",
                                           this->text(TypeParam::helper()), "linger", this->text(pids), "never"})));
  ASSERT_TRUE(eventually([&] { return pids_in(pids).size() == 2 && pids_in(caller_pid).size() == 1; }));
  TypeParam::kill(pids_in(caller_pid).front());
  for (const auto pid : pids_in(pids)) {
    EXPECT_TRUE(eventually([&] { return !TypeParam::running(pid); })) << pid;
    if (TypeParam::running(pid)) TypeParam::kill(pid);
  }
}

TYPED_TEST_P(PlatformContract, ChildGetsArgumentsWorkingFolderAndGivenEnvironment) {
  const std::vector<std::string> args = {"a b",     "",       "c'd",       "x\"y",
                                         "trail\\", "\\\\\"", "tab\there", "\xC3\xA9t\xC3\xA9"};
  auto options = this->helper({"report", "out"});
  options.args.insert(options.args.end(), args.begin(), args.end());
  options.working_dir = this->dir_;
  options.environment = std::vector<std::string>{"ONLY=given"};
  std::string expected = "cwd=" + this->text(this->dir_) + "\n";
  for (const auto& a : args) expected += "[" + a + "]\n";
  expected += "ONLY=given\nPATH unset\n";
  for (const auto& [name, wait] : this->waits()) {
    SCOPED_TRACE(name);
    fs::remove(this->dir_ / "out");
    const auto code = wait(options);
    ASSERT_TRUE(code) << code.error();
    EXPECT_EQ(*code, 0);
    EXPECT_EQ(slurp(this->dir_ / "out"), expected);
  }
}

TYPED_TEST_P(PlatformContract, ChildInheritsTheEnvironmentWhenNoneIsGiven) {
  TypeParam::set_env("ONLY", "inherited");
  auto options = this->helper({"report", this->text(this->dir_ / "out")});
  const auto code = spawn_and_wait(options);
  TypeParam::unset_env("ONLY");
  ASSERT_TRUE(code) << code.error();
  EXPECT_NE(slurp(this->dir_ / "out").find("ONLY=inherited\nPATH set\n"), std::string::npos);
}

TYPED_TEST_P(PlatformContract, EnvironmentWithReplacesTheNamedVariable) {
  const std::string other_case = TypeParam::kNamesIgnoreCase ? "jorv_process_test" : "JORV_PROCESS_TEST";
  TypeParam::set_env(other_case, "old");
  const auto env = environment_with("JORV_PROCESS_TEST", "new");
  TypeParam::unset_env(other_case);
  const auto named = [](const std::string& e) {
    std::string name = e.substr(0, e.find('=', 1));
    std::transform(name.begin(), name.end(), name.begin(), [](char c) { return static_cast<char>(std::toupper(c)); });
    return name == "JORV_PROCESS_TEST";
  };
  EXPECT_EQ(std::count_if(env.begin(), env.end(), named), 1);
  EXPECT_EQ(std::count(env.begin(), env.end(), "JORV_PROCESS_TEST=new"), 1);
  EXPECT_TRUE(std::any_of(env.begin(), env.end(),
                          [](const std::string& e) { return e.starts_with("PATH=") || e.starts_with("Path="); }));

  // The child sees the replaced value.
  auto options = this->helper({"report", this->text(this->dir_ / "out")});
  options.environment = environment_with("ONLY", "replaced");
  ASSERT_TRUE(spawn_and_wait(options));
  EXPECT_NE(slurp(this->dir_ / "out").find("ONLY=replaced\nPATH set\n"), std::string::npos);
}

TYPED_TEST_P(PlatformContract, DiscardedOutputIsDrainedAndInputIsEmpty) {
  // Far more output than a pipe holds, on both streams; standard input is at its end.
  auto options = this->helper({"flood", "3000000"});
  options.stdio = ChildStdio::kNullInDiscard;
  for (const auto& [name, wait] : this->waits()) {
    const auto code = wait(options);
    ASSERT_TRUE(code) << name << ": " << code.error();
    EXPECT_EQ(*code, 5) << name;
  }
}

TYPED_TEST_P(PlatformContract, StartFailuresCarryTheSystemText) {
  SpawnOptions missing;
  missing.program = this->dir_ / "no-such-program";
  auto bad_folder = this->helper({"exit", "0"});
  bad_folder.working_dir = this->dir_ / "no-such-folder";
  const std::pair<SpawnOptions, int> cases[] = {{missing, 2}, {bad_folder, TypeParam::missing_folder_error}};
  for (const auto& [options, code] : cases) {
    const std::string suffix = "(os error " + std::to_string(code) + ")";
    const auto detached = spawn_detached(options);
    ASSERT_FALSE(detached);
    EXPECT_TRUE(detached.error().ends_with(suffix)) << detached.error();
    for (const auto& [name, wait] : this->waits()) {
      const auto waited = wait(options);
      ASSERT_FALSE(waited) << name;
      EXPECT_EQ(waited.error(), detached.error()) << name;
    }
  }
}

TYPED_TEST_P(PlatformContract, DetachedChildRunsOnAfterItsStarterEnds) {
  // The starter, itself started detached (a waited-for one takes what it started along
  // when it ends), starts the waiting child detached and ends; the child goes on by itself.
  ASSERT_TRUE(spawn_detached(this->helper({"spawn-detached", this->text(TypeParam::helper()), "wait",
                                           this->text(this->dir_ / "go"), this->text(this->dir_ / "out")})));
  EXPECT_FALSE(fs::exists(this->dir_ / "out"));
  put(this->dir_ / "go", "");
  ASSERT_TRUE(eventually([&] { return fs::exists(this->dir_ / "out") && !slurp(this->dir_ / "out").empty(); }));
  EXPECT_EQ(slurp(this->dir_ / "out"), "alive\n");
}

TYPED_TEST_P(PlatformContract, FindProgramSearchesPathInOrder) {
  for (const char* sub : {"a", "b"}) fs::create_directories(this->dir_ / sub);
  const auto& d = this->dir_;
  TypeParam::make_program(d / "a" / "plain.exe", false);
  TypeParam::make_program(d / "b" / "plain.exe", true);
  TypeParam::make_program(d / "a" / "tool.exe", true);
  TypeParam::make_program(d / "b" / "tool.exe", true);
  fs::create_directories(d / "a" / "folder.exe");
  TypeParam::make_program(d / "cwd-only.exe", true);

  const auto old_path = get_env("PATH");
  const char sep = TypeParam::kPathListSeparator;
  const std::string search =
      std::string(1, sep) + this->text(d / "missing") + sep + this->text(d / "a") + sep + sep + this->text(d / "b");
  TypeParam::set_env("PATH", search);
  const auto old_cwd = fs::current_path();
  fs::current_path(d);
  const std::pair<std::string, std::optional<fs::path>> cases[] = {
      {"tool.exe", d / "a" / "tool.exe"},    // the first folder wins
      {"plain.exe", d / "b" / "plain.exe"},  // not runnable in a: skipped
      {"folder.exe", std::nullopt},          // folders are no programs
      {"cwd-only.exe", std::nullopt},        // an empty entry is not the current folder
      {"absent.exe", std::nullopt},
      {"", std::nullopt},
      {this->text(d / "b" / "tool.exe"), d / "b" / "tool.exe"},  // a path is taken as given
  };
  for (const auto& [name, found] : cases) EXPECT_EQ(find_program(name), found) << name;
  fs::current_path(old_cwd);
  if (old_path) TypeParam::set_env("PATH", *old_path);
}

REGISTER_TYPED_TEST_SUITE_P(PlatformContract, CanonicalResolvesLinksAndRelativeParts,
                            PlainFileAndFolderTestsFollowLinks, ListingTellsFilesFoldersAndLinksApart,
                            FilesAreWrittenReadAndReplaced, ReadersOpenOnlyRegularFilesAndNeverWait,
                            WritersNeverFollowALinkNorWait, ReplaceFileKeepsTheTargetWhenItsTemporaryIsPlanted,
                            CopyMakesANewFileOnly, PrivateFolderIsOwnerOnlyFromTheStart,
                            RemoveTreeDeletesLinksNotWhatTheyPointAt, FileOperations, CreateFoldersMakesWhatIsMissing,
                            FolderWithARunningProgramIsNotMoved, LocalAppDataMustBeAbsolute,
                            TempFolderIsTheUsersSettingMadeAbsolute, ErrorTextAndOwnProgram, WaitReturnsTheExitCode,
                            ExitCodeIsTheProgramsOwnNotThatOfAnOrphanOfIt, TimeLimitEndsTheProgramWithWhatItStarted,
                            PlainChildOutlivesItsKilledCaller, SupervisedTreeEndsWithAnEndedCaller,
                            ChildGetsArgumentsWorkingFolderAndGivenEnvironment,
                            ChildInheritsTheEnvironmentWhenNoneIsGiven, EnvironmentWithReplacesTheNamedVariable,
                            DiscardedOutputIsDrainedAndInputIsEmpty, StartFailuresCarryTheSystemText,
                            DetachedChildRunsOnAfterItsStarterEnds, FindProgramSearchesPathInOrder);

}  // namespace jorv::platform::contract
