#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace jorv::shell {

struct SemanticVersion {
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::string pre_release;  // dot-separated identifiers after "-", empty when none
  std::string build;        // after "+", ignored in comparisons

  std::string to_string() const;
};

// Semantic Versioning 2.0.0 text: no leading zeros, no "v" prefix.
[[nodiscard]] Result<SemanticVersion> parse_semantic_version(std::string_view text);

// Precedence: <0 when a is older than b, 0 when equal, >0 when newer.
int compare(const SemanticVersion& a, const SemanticVersion& b);

}  // namespace jorv::shell
