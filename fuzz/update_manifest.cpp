// The update feed's manifest and, in it, each platform's Minisign signature text and its
// trusted comment.
//
// Properties: an accepted manifest is at most 64 KiB, its version parses and writes back
// as itself; a trusted comment naming the version holds exactly one "version:" field.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "crypto/minisign.hpp"
#include "shell/updater/manifest.hpp"

namespace {

[[noreturn]] void finding(const char* what) {
  std::fprintf(stderr, "finding: %s\n", what);
  std::abort();
}

// The "version:" fields of a trusted comment, counted by splitting on spaces and tabs.
int version_fields(std::string_view comment, std::string_view& value) {
  int n = 0;
  std::size_t start = 0;
  while (start <= comment.size()) {
    auto end = comment.find_first_of(" \t", start);
    if (end == std::string_view::npos) end = comment.size();
    const auto field = comment.substr(start, end - start);
    if (field.starts_with("version:")) {
      ++n;
      value = field.substr(8);
    }
    start = end + 1;
  }
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto manifest = jorv::shell::updater::parse_update_manifest(text);
  if (!manifest) return 0;
  if (text.size() > jorv::shell::updater::kMaxManifestBytes) finding("a manifest over 64 KiB was accepted");
  if (manifest->semantic_version.to_string() != manifest->version) finding("the version does not write back as itself");
  for (const auto& [platform, package] : manifest->platforms) {
    const auto signature = jorv::crypto::parse_minisign_signature(package.signature);
    if (!signature) continue;
    const bool names =
        jorv::shell::updater::trusted_comment_names_version(signature->trusted_comment, manifest->version);
    std::string_view value;
    const int fields = version_fields(signature->trusted_comment, value);
    if (names != (fields == 1 && value == manifest->version)) finding("the trusted comment's version was misread");
  }
  return 0;
}
