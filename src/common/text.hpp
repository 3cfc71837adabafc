#pragma once
// UTF-8 / UTF-16 conversions and the Unicode White_Space trim.
#include <optional>
#include <string>
#include <string_view>

namespace jorv::text {

bool is_valid_utf8(std::string_view bytes);

// Bytes as UTF-8 text, every ill-formed sequence replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);

// nullopt when the input is not valid UTF-8.
std::optional<std::u16string> utf8_to_utf16(std::string_view utf8);

// nullopt on an unpaired surrogate.
std::optional<std::string> utf16_to_utf8(std::u16string_view utf16);

// Code units as little-endian bytes, no terminator.
std::string utf16le_bytes(std::u16string_view utf16);
// nullopt on an odd byte count.
std::optional<std::u16string> from_utf16le_bytes(std::string_view bytes);

bool is_unicode_white_space(char32_t c);

// Removes leading and trailing characters with the White_Space property.
// Invalid UTF-8 is left as it is.
std::string_view trim_white_space(std::string_view utf8);

}  // namespace jorv::text
