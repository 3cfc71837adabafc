// manifest.txt of an installed version, read by the check that runs before every launch,
// over a real version folder holding the two small program files the seeds sign.
//
// Property: a version the check accepts is the one asked for, and each file it lists is
// present with the size it signs.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string_view>

#include "installer/verify_installed.hpp"
#include "support/envelope_mutator.hpp"
#include "support/scratch_dir.hpp"

namespace {

constexpr std::string_view kVersion = "1.1.0";
// The test fixtures' release files of 1.1.0 without the model archive.
constexpr std::string_view kApp = "app 1.1.0";
constexpr std::string_view kCompanion = "companion 1.1.0";

[[noreturn]] void finding(const char* what) {
  std::fprintf(stderr, "finding: %s\n", what);
  std::abort();
}

const std::filesystem::path& version_dir() {
  static const std::filesystem::path dir = [] {
    const auto d = jorv::fuzz::scratch_dir() / "versions" / std::string(kVersion);
    std::filesystem::create_directories(d);
    jorv::fuzz::write_file(d / "lumenframe.exe", kApp.data(), kApp.size());
    jorv::fuzz::write_file(d / "lumenframe-mcp.exe", kCompanion.data(), kCompanion.size());
    return d;
  }();
  return dir;
}

}  // namespace

extern "C" std::size_t LLVMFuzzerCustomMutator(std::uint8_t* data, std::size_t size, std::size_t max_size,
                                               unsigned int seed) {
  return jorv::fuzz::mutate_envelope(data, size, max_size, seed);
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto& dir = version_dir();
  jorv::fuzz::write_file(dir / "manifest.txt", data, size);
  const auto verified =
      jorv::installer::verify_installed(jorv::fuzz::scratch_dir(), kVersion, jorv::fuzz::dev_release_key());
  if (!verified) return 0;
  if (verified->release.version != kVersion) finding("another version's record was accepted");
  for (const auto& file : verified->release.files) {
    std::error_code ec;
    if (std::filesystem::file_size(verified->folder / file.name, ec) != file.bytes || ec)
      finding("a listed file of another size was accepted");
  }
  return 0;
}
