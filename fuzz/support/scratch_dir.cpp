/*
 * Makes one private scratch folder per process with mkdtemp under TMPDIR, or /tmp when TMPDIR is
 * unset or empty, on the first call, reuses it afterwards and registers an exit handler that
 * deletes it with its contents; write_file replaces a file and aborts on any failure.
 */
#include "support/scratch_dir.hpp"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace jorv::fuzz {
namespace {

// Never destroyed, so the exit handler can still read it.
const std::filesystem::path* made_dir = nullptr;

void remove_made_dir() {
  std::error_code ec;
  std::filesystem::remove_all(*made_dir, ec);
}

}  // namespace

const std::filesystem::path& scratch_dir() {
  if (made_dir == nullptr) {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/jorv-fuzz-XXXXXX";
    // mkdtemp rewrites the XXXXXX in place, so pattern names the new folder afterwards.
    if (!mkdtemp(pattern.data())) {
      std::perror("mkdtemp");
      std::abort();
    }
    made_dir = new std::filesystem::path(pattern);
    std::atexit(remove_made_dir);
  }
  return *made_dir;
}

void write_file(const std::filesystem::path& path, const void* data, std::size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
  if (!out) {
    std::fprintf(stderr, "could not write %s\n", path.c_str());
    std::abort();
  }
}

}  // namespace jorv::fuzz
