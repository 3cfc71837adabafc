#pragma once
// The embedded page files: brotli-compressed at build time into a generated table,
// decompressed on request.
#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace jorv::shell {

struct EmbeddedAsset {
  std::string_view path;  // "/index.html", "/assets/..."
  std::string_view mime_type;
  const unsigned char* brotli = nullptr;
  std::size_t brotli_size = 0;
};

using AssetTable = std::span<const EmbeddedAsset>;

const EmbeddedAsset* find_asset(AssetTable table, std::string_view path);

// The decompressed bytes of an entry.
[[nodiscard]] Result<std::string> decompress_asset(const EmbeddedAsset& asset);

}  // namespace jorv::shell
