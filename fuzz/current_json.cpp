// current.json as the installer and the launcher read it, from a real file.
//
// Property: an accepted record names valid version texts and reads back unchanged after
// the installer writes it again.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "installer/app_storage.hpp"
#include "support/scratch_dir.hpp"

namespace {

[[noreturn]] void finding(const char* what) {
  std::fprintf(stderr, "finding: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto& dir = jorv::fuzz::scratch_dir();
  jorv::fuzz::write_file(dir / "current.json", data, size);
  const auto read = jorv::installer::read_installed(dir);
  if (!read) return 0;
  if (!*read) finding("an existing record was taken for no record");
  const auto& record = **read;
  if (!jorv::installer::is_valid_version(record.current) ||
      (record.previous && !jorv::installer::is_valid_version(*record.previous)))
    finding("an invalid version text was accepted");
  if (!jorv::installer::write_installed(dir, record)) finding("an accepted record could not be written");
  const auto again = jorv::installer::read_installed(dir);
  if (!again || !*again || (*again)->current != record.current || (*again)->previous != record.previous)
    finding("a written record does not read back as itself");
  return 0;
}
