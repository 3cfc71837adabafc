#pragma once
// Temporary folders, files and the reference minisign command for the updater and minisign tests.
#include <filesystem>
#include <string>
#include <vector>

namespace jorv::testing {

// A fresh folder, removed with the object.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

std::string read_text(const std::filesystem::path& file);
void write_text(const std::filesystem::path& file, const std::string& text);

// Runs a program found on PATH (or given by path) and gives its exit code.
int run_program(const std::string& program, const std::vector<std::string>& args);

// Signs `file` with the reference minisign into file + ".minisig".
void minisign_sign(const std::filesystem::path& key, const std::filesystem::path& file,
                   const std::string& trusted_comment, bool legacy = false);

// A new key pair without a password: the .pub and .key files in `dir`.
void minisign_generate(const std::filesystem::path& dir, const std::string& name);

std::filesystem::path dev_update_key();
std::filesystem::path dev_update_pub();

}  // namespace jorv::testing
