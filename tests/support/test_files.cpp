/*
 * Implements the test file helpers. TempDir makes a uniquely named folder under the system
 * temporary folder with mkdtemp and removes the whole tree when it is destroyed. read_text and
 * write_text move whole files as raw bytes. The minisign helpers build argument lists for
 * run_program, which starts a program through the platform spawn code with no input, discards its
 * output and returns its exit code.
 */
#include "test_files.hpp"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include <gtest/gtest.h>

#include "platform/process.hpp"

namespace jorv::testing {

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "jorv-updater-test-XXXXXX").string();
  // mkdtemp replaces the XXXXXX in place in the string's buffer, so pattern holds the created name
  // afterwards.
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::filesystem::remove_all(path_, ec);
}

std::string read_text(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  // Binary mode keeps the bytes unchanged, and a file that cannot be opened reads as an empty
  // string.
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void write_text(const std::filesystem::path& file, const std::string& text) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << text;
}

int run_program(const std::string& program, const std::vector<std::string>& args) {
  platform::SpawnOptions options;
  // A bare name is looked up on PATH and kept as given when not found, so the spawn then fails; a
  // name containing a slash is used as a path.
  options.program = program.find('/') == std::string::npos ? platform::find_program(program).value_or(program)
                                                           : std::filesystem::path(program);
  options.args = args;
  options.stdio = platform::ChildStdio::kNullInDiscard;
  auto rc = platform::spawn_and_wait(options);
  // -1 when the program could not be started or waited for.
  return rc ? *rc : -1;
}

void minisign_sign(const std::filesystem::path& key, const std::filesystem::path& file,
                   const std::string& trusted_comment, bool legacy) {
  std::vector<std::string> args = {"-S", "-s", key.string(), "-m", file.string(), "-t", trusted_comment};
  if (legacy) args.push_back("-l");
  // A fatal gtest assertion inside a helper returns only from the helper; the calling test keeps
  // running.
  ASSERT_EQ(run_program("minisign", args), 0);
}

void minisign_generate(const std::filesystem::path& dir, const std::string& name) {
  ASSERT_EQ(run_program("minisign",
                        {"-G", "-W", "-p", (dir / (name + ".pub")).string(), "-s", (dir / (name + ".key")).string()}),
            0);
}

std::filesystem::path dev_update_key() {
  return std::filesystem::path(JORV_SOURCE_DIR) / "tools/dev-keys/update-dev.key";
}
std::filesystem::path dev_update_pub() {
  return std::filesystem::path(JORV_SOURCE_DIR) / "tools/dev-keys/update-dev.pub";
}

}  // namespace jorv::testing
