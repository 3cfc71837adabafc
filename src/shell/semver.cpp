/*
 * Semantic versions are parsed, printed and ordered here. parse_semantic_version cuts off build
 * metadata at the first "+", then the pre-release at the first "-", and requires exactly three
 * numeric core parts without leading zeros. compare orders by major, minor and patch, then by
 * pre-release identifiers, and never looks at build metadata.
 */
#include "shell/semver.hpp"

#include <algorithm>
#include <charconv>
#include <vector>

namespace jorv::shell {
namespace {

bool is_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// "0" is numeric, "07" is not.
bool is_numeric_part(std::string_view s) { return is_digits(s) && (s.size() == 1 || s[0] != '0'); }

bool parse_number(std::string_view s, std::uint64_t& out) {
  if (!is_numeric_part(s)) return false;
  // A number too large for 64 bits makes from_chars report out of range, so the part is rejected.
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc() && end == s.data() + s.size();
}

// Always returns at least one part: "" gives one empty part, and "a..b" gives "a", "", "b", which
// lets callers reject empty identifiers.
std::vector<std::string_view> split_dots(std::string_view s) {
  std::vector<std::string_view> parts;
  for (;;) {
    auto dot = s.find('.');
    parts.push_back(s.substr(0, dot));
    if (dot == std::string_view::npos) return parts;
    s.remove_prefix(dot + 1);
  }
}

// Identifiers: [0-9A-Za-z-], none empty; numeric pre-release identifiers have no leading zero.
bool valid_identifiers(std::string_view s, bool pre_release) {
  for (auto part : split_dots(s)) {
    if (part.empty()) return false;
    for (char c : part) {
      bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
      if (!ok) return false;
    }
    if (pre_release && is_digits(part) && !is_numeric_part(part)) return false;
  }
  return true;
}

}  // namespace

std::string SemanticVersion::to_string() const {
  std::string text = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
  if (!pre_release.empty()) text += "-" + pre_release;
  if (!build.empty()) text += "+" + build;
  return text;
}

Result<SemanticVersion> parse_semantic_version(std::string_view text) {
  const auto invalid = [&] { return fail("invalid semantic version: " + std::string(text)); };
  SemanticVersion v;
  std::string_view rest = text;
  // The build is cut off first, so a "-" inside it, as in "1.0.0+a-b", is not read as a
  // pre-release. The pre-release is cut at the first dash, so "1.0.0-rc-1" keeps "rc-1" whole.
  if (auto plus = rest.find('+'); plus != std::string_view::npos) {
    v.build = std::string(rest.substr(plus + 1));
    if (!valid_identifiers(v.build, false)) return invalid();
    rest = rest.substr(0, plus);
  }
  if (auto dash = rest.find('-'); dash != std::string_view::npos) {
    v.pre_release = std::string(rest.substr(dash + 1));
    // An empty pre-release, as in "1.0.0-", splits into one empty identifier and fails.
    if (!valid_identifiers(v.pre_release, true)) return invalid();
    rest = rest.substr(0, dash);
  }
  auto core = split_dots(rest);
  if (core.size() != 3 || !parse_number(core[0], v.major) || !parse_number(core[1], v.minor) ||
      !parse_number(core[2], v.patch))
    return invalid();
  return v;
}

int compare(const SemanticVersion& a, const SemanticVersion& b) {
  if (a.major != b.major) return a.major < b.major ? -1 : 1;
  if (a.minor != b.minor) return a.minor < b.minor ? -1 : 1;
  if (a.patch != b.patch) return a.patch < b.patch ? -1 : 1;
  // A pre-release ranks below its release.
  if (a.pre_release.empty() || b.pre_release.empty())
    return a.pre_release.empty() == b.pre_release.empty() ? 0 : (a.pre_release.empty() ? 1 : -1);
  auto pa = split_dots(a.pre_release), pb = split_dots(b.pre_release);
  for (std::size_t i = 0; i < std::min(pa.size(), pb.size()); ++i) {
    bool na = is_digits(pa[i]), nb = is_digits(pb[i]);
    if (na && nb) {
      // Numeric identifiers carry no leading zeros, so the shorter one is smaller: "9" against
      // "10" gives -1 by length alone. Equal lengths fall through to the character comparison,
      // which then agrees with numeric order.
      if (pa[i].size() != pb[i].size()) return pa[i].size() < pb[i].size() ? -1 : 1;
    } else if (na != nb) {
      return na ? -1 : 1;  // numeric identifiers rank lower
    }
    // Alphanumeric identifiers compare by character code, so "RC" ranks below "alpha".
    if (int c = pa[i].compare(pb[i]); c != 0) return c < 0 ? -1 : 1;
  }
  if (pa.size() == pb.size()) return 0;
  // When every shared identifier is equal, the longer list ranks higher: "alpha" is below
  // "alpha.1".
  return pa.size() < pb.size() ? -1 : 1;
}

}  // namespace jorv::shell
