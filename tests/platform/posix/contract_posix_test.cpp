// The platform contract on the POSIX backend.
#include <stdlib.h>

#include "platform_contract.hpp"

namespace jorv::platform::contract {
namespace {

struct PosixBackend {
  static constexpr bool kNamesIgnoreCase = false;
  static constexpr char kPathListSeparator = ':';
  static constexpr int missing_folder_error = 2;  // ENOENT

  static fs::path helper() { return current_executable()->parent_path() / "contract_helper"; }

  static bool make_link(const fs::path& link, const fs::path& target, bool is_folder) {
    if (is_folder)
      fs::create_directory_symlink(target, link);
    else
      fs::create_symlink(target, link);
    return true;
  }

  static void make_program(const fs::path& path, bool runnable) {
    put(path, "#!/bin/sh\n");
    fs::permissions(path, runnable ? fs::perms::owner_all : fs::perms::owner_read | fs::perms::owner_write);
  }

  static void remove_tree(const fs::path& folder) {
    std::error_code ec;
    fs::remove_all(folder, ec);
  }

  static bool replaces_open_files() { return true; }
  static bool lists_file_links() { return true; }

  static void set_env(const std::string& name, const std::string& value) { setenv(name.c_str(), value.c_str(), 1); }
  static void unset_env(const std::string& name) { unsetenv(name.c_str()); }

  static std::vector<std::pair<std::string, bool>> app_data_cases() {
    return {{"/home/user/.local/share", true}, {"/", true}, {"", false}, {"relative/path", false}, {"./x", false},
            {"C:\\Users\\u\\AppData\\Local", false}};
  }

  // Exit codes are eight bits here.
  static std::vector<std::pair<std::string, int>> exit_cases() { return {{"0", 0}, {"7", 7}, {"255", 255}, {"263", 7}}; }
};

}  // namespace

INSTANTIATE_TYPED_TEST_SUITE_P(Posix, PlatformContract, PosixBackend);

}  // namespace jorv::platform::contract
