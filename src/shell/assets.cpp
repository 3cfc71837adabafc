/*
 * Looks up embedded page files by path and decompresses an entry's brotli bytes into a string. A
 * damaged stream is reported as a failure that names the file.
 */
#include "shell/assets.hpp"

#include <brotli/decode.h>

#include "common/unique_handle.hpp"

namespace jorv::shell {

const EmbeddedAsset* find_asset(AssetTable table, std::string_view path) {
  // A linear scan in which the first entry whose path matches exactly wins; nullptr means no entry
  // matched.
  for (const auto& asset : table)
    if (asset.path == path) return &asset;
  return nullptr;
}

Result<std::string> decompress_asset(const EmbeddedAsset& asset) {
  const UniquePtr<BrotliDecoderState, BrotliDecoderDestroyInstance> state(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
  if (!state) return fail("out of memory");
  std::string out;
  const std::uint8_t* next_in = asset.brotli;
  std::size_t avail_in = asset.brotli_size;
  for (;;) {
    std::uint8_t buffer[16384];
    std::uint8_t* next_out = buffer;
    std::size_t avail_out = sizeof buffer;
    auto rc = BrotliDecoderDecompressStream(state.get(), &avail_in, &next_in, &avail_out, &next_out, nullptr);
    out.append(reinterpret_cast<const char*>(buffer), sizeof buffer - avail_out);
    if (rc == BROTLI_DECODER_RESULT_SUCCESS) {
      // Success with input still left means extra bytes follow the stream, which is treated as
      // damage.
      if (avail_in != 0) break;  // trailing bytes after the stream
      return out;
    }
    // Only a full output buffer loops for more.
    if (rc == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) continue;
    break;  // error, or the input ended inside the stream
  }
  return fail("embedded file " + std::string(asset.path) + " is damaged");
}

}  // namespace jorv::shell
