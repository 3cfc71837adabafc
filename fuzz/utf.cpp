// The UTF-8 / UTF-16LE conversions of the credential records, the UTF-8 check, the lossy
// reading and the White_Space trim.
//
// Properties: UTF-8 goes to UTF-16LE and back unchanged, and UTF-16LE to UTF-8 and back;
// a conversion succeeds exactly on valid input; the lossy reading is valid UTF-8 and
// leaves valid text as it is; the trim gives a part of its input.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "common/text.hpp"
#include "crypto/secret.hpp"

namespace {

using jorv::crypto::SecretString;
namespace text = jorv::text;

[[noreturn]] void finding(const char* what) {
  std::fprintf(stderr, "finding: %s\n", what);
  std::abort();
}

std::string_view view(const SecretString& s) { return {s.data(), s.size()}; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const bool valid = text::is_valid_utf8(bytes);

  const auto utf16 = text::utf8_to_utf16le<std::string>(bytes);
  if (utf16.has_value() != valid) finding("UTF-8 to UTF-16LE disagrees with the UTF-8 check");
  if (utf16) {
    const auto back = text::utf16le_to_utf8<SecretString>(*utf16);
    if (!back || view(*back) != bytes) finding("UTF-8 does not come back from UTF-16LE as itself");
  }

  const auto utf8 = text::utf16le_to_utf8<std::string>(bytes);
  if (utf8) {
    if (!text::is_valid_utf8(*utf8)) finding("UTF-16LE became invalid UTF-8");
    const auto back = text::utf8_to_utf16le<SecretString>(*utf8);
    if (!back || view(*back) != bytes) finding("UTF-16LE does not come back from UTF-8 as itself");
  }

  const auto lossy = text::utf8_lossy(bytes);
  if (!text::is_valid_utf8(lossy)) finding("the lossy reading is not valid UTF-8");
  if (valid && lossy != bytes) finding("the lossy reading changed valid text");

  const auto trimmed = text::trim_white_space(bytes);
  if (!trimmed.empty() &&
      (trimmed.data() < bytes.data() || trimmed.data() + trimmed.size() > bytes.data() + bytes.size()))
    finding("the trim gave text outside its input");
  return 0;
}
