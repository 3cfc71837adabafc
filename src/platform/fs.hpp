#pragma once
// File-system and environment facilities used across the libraries.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"
#include "common/unique_handle.hpp"

namespace jorv::platform {

std::optional<std::string> get_env(const char* name);

// The per-user storage root named by LOCALAPPDATA, which must be set to an absolute path:
// on Windows a drive letter and a separator, a UNC share, or an extended-length or device
// path; on this host a path beginning with "/".
[[nodiscard]] Result<std::filesystem::path> local_app_data();

// The user's folder for temporary files, always absolute: TMPDIR here and TMP (then TEMP)
// on Windows, a relative value taken against the current folder as Windows does; without
// one, /tmp here and the profile folder on Windows. It need not exist. The error is
// os_error_text.
[[nodiscard]] Result<std::filesystem::path> temp_folder();

// The operating system's message for an error code (errno here, GetLastError on Windows),
// then " (os error N)".
std::string os_error_text(int error_code);

// A path from UTF-8 text; on Windows an ill-formed sequence becomes U+FFFD.
std::filesystem::path path_from_utf8(std::string_view text);

// Absolute path with every link resolved; the error is os_error_text. On Windows the
// final path of the opened file or folder in extended-length form: \\?\C:\... or
// \\?\UNC\server\share\..., each component in the letter case the file system stores.
[[nodiscard]] Result<std::filesystem::path> canonical(const std::filesystem::path& path);

struct FileInfo {
  bool is_folder = false;
  bool is_regular = false;
  std::uint64_t size = 0;
};

// Attributes read through any link; the error is os_error_text.
[[nodiscard]] Result<FileInfo> metadata(const std::filesystem::path& path);

// The entry's own attributes, a link not followed: a link (or junction) is neither a
// folder nor a regular file. The error is os_error_text.
[[nodiscard]] Result<FileInfo> own_metadata(const std::filesystem::path& path);

// Its attributes can be read through any link and show a regular file.
bool is_plain_file(const std::filesystem::path& path);

// Its attributes can be read through any link and show a folder.
bool is_folder(const std::filesystem::path& path);

// True when the canonical path equals base or lies below it, compared component by component.
bool path_starts_with(const std::filesystem::path& path, const std::filesystem::path& base);

// The running program's path (the module file name on Windows), not canonicalised.
[[nodiscard]] Result<std::filesystem::path> current_executable();

// The hub program's path: the running program's, unless a tool that runs the hub's
// commands in the hub's place (hubcmd) named the hub with act_for_hub.
[[nodiscard]] Result<std::filesystem::path> hub_executable();
// Call first in such a tool's entry, before any other thread runs.
void act_for_hub(std::filesystem::path hub);

#ifdef _WIN32
using NativeFile = void*;  // a HANDLE; nullptr for none
inline constexpr NativeFile kNoFile = nullptr;
#else
using NativeFile = int;  // a file descriptor
inline constexpr NativeFile kNoFile = -1;
#endif

// Closes a file of the operating system; the release function of FileHandle.
void close_native_file(NativeFile file) noexcept;

// An open file of the operating system, closed when destroyed.
using FileHandle = UniqueHandle<NativeFile, close_native_file, kNoFile>;

// A file opened for reading, shared with other readers, writers and deleters; closed
// when destroyed. Every error is os_error_text.
class ReadFile {
 public:
  // Only a regular file (links followed) opens; anything else (a folder, a pipe, a device)
  // fails at once, without waiting for a writer or device.
  [[nodiscard]] static Result<ReadFile> open(const std::filesystem::path& path);

  // The count read into buf, 0 at the end; interrupted reads are retried.
  [[nodiscard]] Result<std::size_t> read_some(std::span<char> buf);

 private:
  explicit ReadFile(NativeFile fd) : fd_(fd) {}
  FileHandle fd_;
};

// The whole content of a file; the error is os_error_text.
[[nodiscard]] Result<std::string> read_file(const std::filesystem::path& path);

// A file opened for writing, shared with other readers, writers and deleters; closed
// when destroyed. Every error is os_error_text.
class WriteFile {
 public:
  enum class Mode {
    kTruncate,   // created, or emptied
    kAppend,     // created, or written at its end
    kCreateNew,  // created; fails when the name exists in any form
  };

  // A link at path is never followed (it fails the open), and only a regular file opens,
  // without waiting for a reader or device.
  [[nodiscard]] static Result<WriteFile> open(const std::filesystem::path& path, Mode mode);

  // Writes every byte, retrying interrupted writes; a write that accepts nothing fails.
  [[nodiscard]] Status write_all(std::string_view data);
  // Puts the data on the disk.
  [[nodiscard]] Status flush();

 private:
  explicit WriteFile(NativeFile fd) : fd_(fd) {}
  FileHandle fd_;
};

struct FolderEntry {
  // The entry's own type, links not followed. kLink stands for every name surrogate
  // (symbolic link, junction); kOther for devices, pipes and sockets.
  enum class Type { kFile, kFolder, kLink, kOther };
  // The name's bytes; on Windows its UTF-16 in the lossless generalized UTF-8 of
  // text::utf16_to_wtf8, so a name that is not valid Unicode is not valid UTF-8 here either.
  std::string name;
  Type type = Type::kOther;
};

// The folder's entries without "." and ".."; the error is os_error_text.
[[nodiscard]] Result<std::vector<FolderEntry>> list_folder(const std::filesystem::path& folder);

// Renames a file or folder, replacing a file or empty folder at to; the error is
// os_error_text.
[[nodiscard]] Status rename(const std::filesystem::path& from, const std::filesystem::path& to);

// Moves a folder as Windows does: refused while a program started from a file directly
// inside it is running. The error is os_error_text.
[[nodiscard]] Status rename_folder(const std::filesystem::path& from, const std::filesystem::path& to);

// A second name for an existing file; a link at existing is not followed. The error is
// os_error_text.
[[nodiscard]] Status hard_link(const std::filesystem::path& existing, const std::filesystem::path& link);

// Copies a file's content to a new file (WriteFile::Mode::kCreateNew) and flushes it to
// disk; the error is os_error_text. A failed copy may leave a partial file at to.
[[nodiscard]] Status copy_file(const std::filesystem::path& from, const std::filesystem::path& to);

// Deletes a file; a missing file is no error. The error is os_error_text.
[[nodiscard]] Status remove_file(const std::filesystem::path& path);

// Lets the file be started as a program where its mode decides that (a no-op where
// the name does). The error is os_error_text.
[[nodiscard]] Status make_runnable(const std::filesystem::path& path);

// Creates one new folder (its parent must exist); fails when the name exists in any form.
// The error is os_error_text.
[[nodiscard]] Status create_folder(const std::filesystem::path& path);

// Creates the folder with every missing folder above it; folders already there (through
// a link too) are fine. The error is os_error_text.
[[nodiscard]] Status create_folders(const std::filesystem::path& path);

// Opens an existing file for reading and writing with no sharing at all and closes it at
// once: the test that a program is not running from it (Windows refuses such an open of
// a running program, this host a write open with ETXTBSY). A read-only file fails too.
// The error is os_error_text.
[[nodiscard]] Status open_exclusively(const std::filesystem::path& path);

// Creates a new folder that only the current user can reach, from its first moment; fails
// when the name exists. The error is os_error_text.
[[nodiscard]] Status create_private_folder(const std::filesystem::path& path);

// Deletes the folder and everything in it without following any link: a link inside is
// deleted as a link. Nor does it cross into another mount: on Windows a volume mounted
// there is a link too; elsewhere a folder that is a mount point, path itself included,
// is never entered and cannot be deleted. False on the first entry that cannot be
// deleted, or when path is not a folder itself (a link to one included).
bool remove_tree(const std::filesystem::path& path);

// Flushes a folder's entries to disk, so a rename inside it survives a power cut.
[[nodiscard]] Status sync_folder(const std::filesystem::path& folder);

// Where replace_file stopped: putting the data into temp, or the rename over target.
enum class ReplaceStep { kWrite, kRename };

// The write-flush-rename convention: data goes into temp (created or truncated), is
// flushed to disk, and temp is renamed over target while still open. The folder is then
// synced on a best-effort basis: the new file is already in force. On failure target is
// untouched and temp is left behind.
[[nodiscard]] std::expected<void, ReplaceStep> replace_file(const std::filesystem::path& temp,
                                                            const std::filesystem::path& target, std::string_view data);

}  // namespace jorv::platform
