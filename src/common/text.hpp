#pragma once
// UTF-8 checks, UTF-8 / UTF-16 conversions, the Unicode White_Space trim and ASCII case.
#include <optional>
#include <string>
#include <string_view>

namespace jorv::text {

bool is_valid_utf8(std::string_view bytes);

// Bytes as UTF-8 text, every ill-formed sequence replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);

#ifdef _WIN32
// A native Windows text (UTF-16) as UTF-8, every unpaired surrogate replaced by U+FFFD.
std::string utf8_lossy(std::wstring_view utf16);
#endif

// UTF-16 code units as UTF-8, every unpaired surrogate replaced by U+FFFD.
std::string utf16_to_utf8_lossy(std::u16string_view utf16);

// UTF-16 and back without loss: an unpaired surrogate is written in the three-byte form
// of its code point (generalized UTF-8), which no valid UTF-8 text contains. Reading
// turns an ill-formed sequence into U+FFFD; valid UTF-8 reads as itself.
std::string utf16_to_wtf8(std::u16string_view utf16);
std::u16string wtf8_to_utf16(std::string_view text);

// Valid UTF-8 straight to UTF-16LE bytes and back, into any string type (a zeroizing one
// for secrets), with no intermediate copy. nullopt on invalid input: ill-formed UTF-8, an
// odd byte count, an unpaired surrogate.
template <typename String>
std::optional<String> utf8_to_utf16le(std::string_view utf8);
template <typename String>
std::optional<String> utf16le_to_utf8(std::string_view bytes);

namespace detail {
// Decodes one code point at s[i]; its length, or 0 when ill-formed.
std::size_t decode_utf8(std::string_view s, std::size_t i, char32_t& out);

template <typename String>
void append_utf8(String& out, char32_t cp) {
  using C = typename String::value_type;
  if (cp < 0x80) {
    out.push_back(static_cast<C>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<C>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<C>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<C>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<C>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<C>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<C>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<C>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<C>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<C>(0x80 | (cp & 0x3F)));
  }
}
}  // namespace detail

template <typename String>
std::optional<String> utf8_to_utf16le(std::string_view utf8) {
  String out;
  out.reserve(utf8.size() * 2);
  const auto put = [&](char32_t u) {
    out.push_back(static_cast<typename String::value_type>(u & 0xFF));
    out.push_back(static_cast<typename String::value_type>(u >> 8));
  };
  char32_t cp;
  for (std::size_t i = 0; i < utf8.size();) {
    const auto n = detail::decode_utf8(utf8, i, cp);
    if (n == 0) return std::nullopt;
    i += n;
    if (cp >= 0x10000) {
      cp -= 0x10000;
      put(0xD800 + (cp >> 10));
      put(0xDC00 + (cp & 0x3FF));
    } else {
      put(cp);
    }
  }
  return out;
}

template <typename String>
std::optional<String> utf16le_to_utf8(std::string_view bytes) {
  if (bytes.size() % 2 != 0) return std::nullopt;
  const auto unit = [&](std::size_t i) {
    return static_cast<char32_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                 (static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
  };
  String out;
  out.reserve(bytes.size() / 2 * 3);
  const std::size_t n = bytes.size() / 2;
  for (std::size_t i = 0; i < n; ++i) {
    char32_t c = unit(i);
    if (c >= 0xDC00 && c <= 0xDFFF) return std::nullopt;
    if (c >= 0xD800 && c <= 0xDBFF) {
      if (i + 1 >= n || unit(i + 1) < 0xDC00 || unit(i + 1) > 0xDFFF) return std::nullopt;
      c = 0x10000 + ((c - 0xD800) << 10) + (unit(i + 1) - 0xDC00);
      ++i;
    }
    detail::append_utf8(out, c);
  }
  return out;
}

bool is_unicode_white_space(char32_t c);

// A-Z lower-cased and every other byte kept, whatever the locale: for the case-blind
// parts of protocols (schemes, host names, header names and values).
constexpr char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
std::string ascii_lower(std::string_view s);

// Removes leading and trailing characters with the White_Space property.
// Invalid UTF-8 is left as it is.
std::string_view trim_white_space(std::string_view utf8);

}  // namespace jorv::text
