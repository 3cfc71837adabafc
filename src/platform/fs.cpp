/*
 * Builds portable file operations on top of the platform primitives. Prefix tests, recursive
 * folder creation, whole-file reads, copies and the write-flush-rename replacement all go through
 * ReadFile, WriteFile, create_folder, rename and sync_folder. It also keeps the process-wide hub
 * path that act_for_hub sets and hub_executable reads.
 */
#include "platform/fs.hpp"

#include <vector>

namespace jorv::platform {

namespace {
std::filesystem::path& named_hub() {
  // This function-local static is shared by every thread, and it has no lock of its own.
  static std::filesystem::path hub;
  return hub;
}
}  // namespace

Result<std::filesystem::path> hub_executable() {
  // An empty path means no hub was named, so the running program's own path is used.
  if (!named_hub().empty()) return named_hub();
  return current_executable();
}

void act_for_hub(std::filesystem::path hub) { named_hub() = std::move(hub); }

// Components are compared as given, with no resolution. Base "/a/b/" gives "/", "a", "b", "", and
// path "/a/b/c" matches up to the empty one, so the result is true. Path "/a/bc" fails at "b"
// against "bc". A path shorter than base fails, and an empty base matches anything.
bool path_starts_with(const std::filesystem::path& path, const std::filesystem::path& base) {
  auto p = path.begin();
  for (auto b = base.begin(); b != base.end(); ++b, ++p) {
    // A trailing separator shows up as an empty last component; it adds nothing.
    if (b->empty() && std::next(b) == base.end()) break;
    if (p == path.end() || *p != *b) return false;
  }
  return true;
}

Status create_folders(const std::filesystem::path& path) {
  // An existing folder, including one reached through a link, ends the recursion.
  if (is_folder(path)) return {};
  const auto parent = path.parent_path();
  // The equality guard stops at a root: the parent_path of "/" is "/" again.
  if (!parent.empty() && parent != path) {
    if (auto made = create_folders(parent); !made) return made;
  }
  // Made at the same moment by someone else is as good.
  if (auto made = create_folder(path); !made && !is_folder(path)) return made;
  return {};
}

Result<std::string> read_file(const std::filesystem::path& path) {
  auto file = ReadFile::open(path);
  if (!file) return std::unexpected(file.error());
  std::string out;
  char buf[65536];
  for (;;) {
    const auto n = file->read_some(buf);
    if (!n) return std::unexpected(n.error());
    // A read of zero bytes marks the end of the file.
    if (*n == 0) return out;
    out.append(buf, *n);
  }
}

Status copy_file(const std::filesystem::path& from, const std::filesystem::path& to) {
  auto in = ReadFile::open(from);
  if (!in) return std::unexpected(in.error());
  // The destination must not exist yet. An error after this point leaves the partly written file
  // behind.
  auto out = WriteFile::open(to, WriteFile::Mode::kCreateNew);
  if (!out) return std::unexpected(out.error());
  std::vector<char> buffer(256 * 1024);
  for (;;) {
    const auto n = in->read_some(buffer);
    if (!n) return std::unexpected(n.error());
    if (*n == 0) break;
    if (auto written = out->write_all(std::string_view(buffer.data(), *n)); !written) return written;
  }
  return out->flush();
}

std::expected<void, ReplaceStep> replace_file(const std::filesystem::path& temp, const std::filesystem::path& target,
                                              std::string_view data) {
  auto file = WriteFile::open(temp, WriteFile::Mode::kTruncate);
  // A failure to open, write or flush is reported as kWrite, and the target is still untouched at
  // that point.
  if (!file || !file->write_all(data) || !file->flush()) return std::unexpected(ReplaceStep::kWrite);
  if (!platform::rename(temp, target)) return std::unexpected(ReplaceStep::kRename);
  (void)sync_folder(target.parent_path());
  return {};
}

}  // namespace jorv::platform
