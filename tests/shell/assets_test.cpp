/*
 * Tests lookup and Brotli decompression of embedded files. compress packs test data with the real
 * encoder, and entry wraps it as an EmbeddedAsset that points into the string, so each string must
 * outlive the table built from it. find_asset must match paths exactly, and decompress_asset must
 * turn bad data into an error.
 */
#include "shell/assets.hpp"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <string>

namespace jorv::shell {
namespace {

std::string compress(const std::string& data) {
  // BrotliEncoderMaxCompressedSize bounds the output. The encoder writes the length it used back
  // into size, and the buffer is cut to that length.
  std::string out(BrotliEncoderMaxCompressedSize(data.size()) + 16, '\0');
  std::size_t size = out.size();
  EXPECT_TRUE(BrotliEncoderCompress(9, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, data.size(),
                                    reinterpret_cast<const std::uint8_t*>(data.data()), &size,
                                    reinterpret_cast<std::uint8_t*>(out.data())));
  out.resize(size);
  return out;
}

EmbeddedAsset entry(std::string_view path, const std::string& packed) {
  return {path, "text/plain", reinterpret_cast<const unsigned char*>(packed.data()), packed.size()};
}

TEST(EmbeddedFiles, FindsByExactPathAndDecompresses) {
  // Larger than the decoder's output buffer, so the stream is read in several rounds.
  std::string page(100000, '\0');
  for (std::size_t i = 0; i < page.size(); ++i) page[i] = static_cast<char>('a' + (i * 7919) % 26);
  std::string packed_page = compress(page), packed_css = compress("body{}");
  const EmbeddedAsset table[] = {entry("/index.html", packed_page), entry("/assets/app.css", packed_css)};

  const auto* found = find_asset(table, "/index.html");
  ASSERT_NE(found, nullptr);
  auto bytes = decompress_asset(*found);
  ASSERT_TRUE(bytes);
  EXPECT_EQ(*bytes, page);
  EXPECT_EQ(*decompress_asset(*find_asset(table, "/assets/app.css")), "body{}");

  for (const char* missing : {"/", "/INDEX.html", "index.html", "/assets/", "/assets/app.css/", "/nope.js"})
    EXPECT_EQ(find_asset(table, missing), nullptr) << missing;
}

// Half a stream, a whole stream with bytes after its end, and text that is no stream at all must
// each fail with the same message instead of giving a shortened file.
TEST(EmbeddedFiles, DamagedDataIsAnErrorNotAShortFile) {
  std::string packed = compress(std::string(5000, 'x') + "end");
  std::string truncated = packed.substr(0, packed.size() / 2);
  std::string trailing = packed + "junk";
  std::string garbage = "not brotli at all";
  for (const auto* bytes : {&truncated, &trailing, &garbage}) {
    auto result = decompress_asset(entry("/x", *bytes));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "embedded file /x is damaged");
  }
}

}  // namespace
}  // namespace jorv::shell
