// The semantic-version parser and its precedence, on two versions split from the input at
// its first line feed.
//
// Properties: an accepted text writes back as itself; precedence is antisymmetric, ignores
// build metadata, and ranks a pre-release below its release.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "shell/semver.hpp"

namespace {

[[noreturn]] void finding(const char* what) {
  std::fprintf(stderr, "finding: %s\n", what);
  std::abort();
}

void check_one(std::string_view text, const jorv::shell::SemanticVersion& v) {
  if (v.to_string() != text) finding("an accepted version does not write back as itself");
  if (jorv::shell::compare(v, v) != 0) finding("a version is not equal to itself");
  auto bare = v;
  bare.build.clear();
  if (jorv::shell::compare(v, bare) != 0) finding("build metadata changed the precedence");
  if (!v.pre_release.empty()) {
    bare.pre_release.clear();
    if (jorv::shell::compare(v, bare) >= 0 || jorv::shell::compare(bare, v) <= 0)
      finding("a pre-release does not rank below its release");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto lf = input.find('\n');
  const auto first = input.substr(0, lf);
  const auto second = lf == std::string_view::npos ? std::string_view() : input.substr(lf + 1);
  const auto a = jorv::shell::parse_semantic_version(first);
  const auto b = jorv::shell::parse_semantic_version(second);
  if (a) check_one(first, *a);
  if (b) check_one(second, *b);
  if (a && b) {
    const int ab = jorv::shell::compare(*a, *b), ba = jorv::shell::compare(*b, *a);
    if ((ab < 0) != (ba > 0) || (ab == 0) != (ba == 0)) finding("precedence is not antisymmetric");
  }
  return 0;
}
