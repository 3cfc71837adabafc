#include "platform/fs.hpp"

#include <system_error>

namespace jorv::platform {

namespace {
std::filesystem::path& named_hub() {
  static std::filesystem::path hub;
  return hub;
}
}  // namespace

Result<std::filesystem::path> hub_executable() {
  if (!named_hub().empty()) return named_hub();
  return current_executable();
}

void act_for_hub(std::filesystem::path hub) { named_hub() = std::move(hub); }

bool path_starts_with(const std::filesystem::path& path, const std::filesystem::path& base) {
  auto p = path.begin();
  for (auto b = base.begin(); b != base.end(); ++b, ++p) {
    // A trailing separator shows up as an empty last component; it adds nothing.
    if (b->empty() && std::next(b) == base.end()) break;
    if (p == path.end() || *p != *b) return false;
  }
  return true;
}

std::expected<void, ReplaceStep> replace_file(const std::filesystem::path& temp, const std::filesystem::path& target,
                                              std::string_view data) {
  auto file = WriteFile::open(temp, WriteFile::Mode::kTruncate);
  if (!file || !file->write_all(data) || !file->flush()) return std::unexpected(ReplaceStep::kWrite);
  std::error_code ec;
  std::filesystem::rename(temp, target, ec);
  if (ec) return std::unexpected(ReplaceStep::kRename);
  (void)sync_folder(target.parent_path());
  return {};
}

}  // namespace jorv::platform
