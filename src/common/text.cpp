#include "common/text.hpp"

namespace jorv::text {
namespace {

using detail::append_utf8;

constexpr char32_t kReplacement = 0xFFFD;

}  // namespace

namespace {

// One code point at s[i]; its length, or 0 when ill-formed. Surrogate code points are
// ill-formed unless allowed (the generalized form that carries unpaired UTF-16 units).
std::size_t decode(std::string_view s, std::size_t i, char32_t& out, bool allow_surrogates) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) {
    out = b0;
    return 1;
  }
  std::size_t len = 0;
  char32_t cp = 0;
  char32_t min = 0;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2, cp = b0 & 0x1F, min = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3, cp = b0 & 0x0F, min = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4, cp = b0 & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  if (i + len > s.size()) return 0;
  for (std::size_t k = 1; k < len; ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (!allow_surrogates && cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  out = cp;
  return len;
}

bool is_surrogate(char32_t u) { return u >= 0xD800 && u <= 0xDFFF; }

// Walks UTF-16 units as code points; an unpaired surrogate comes out as itself.
template <typename Emit>
void each_utf16_code_point(std::u16string_view utf16, Emit emit) {
  for (std::size_t i = 0; i < utf16.size(); ++i) {
    char32_t u = utf16[i];
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 && utf16[i + 1] <= 0xDFFF) {
      u = 0x10000 + ((u - 0xD800) << 10) + (utf16[i + 1] - 0xDC00);
      ++i;
    }
    emit(u);
  }
}

}  // namespace

std::size_t detail::decode_utf8(std::string_view s, std::size_t i, char32_t& out) { return decode(s, i, out, false); }

std::string utf16_to_utf8_lossy(std::u16string_view utf16) {
  std::string out;
  out.reserve(utf16.size());
  each_utf16_code_point(utf16, [&](char32_t cp) { append_utf8(out, is_surrogate(cp) ? kReplacement : cp); });
  return out;
}

std::string utf16_to_wtf8(std::u16string_view utf16) {
  std::string out;
  out.reserve(utf16.size());
  each_utf16_code_point(utf16, [&](char32_t cp) { append_utf8(out, cp); });
  return out;
}

std::u16string wtf8_to_utf16(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  char32_t cp;
  for (std::size_t i = 0; i < text.size();) {
    auto n = decode(text, i, cp, true);
    if (n == 0) {
      cp = kReplacement;
      n = 1;
    }
    i += n;
    if (cp >= 0x10000) {
      out.push_back(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
  }
  return out;
}

#ifdef _WIN32
std::string utf8_lossy(std::wstring_view utf16) {
  return utf16_to_utf8_lossy(std::u16string_view(reinterpret_cast<const char16_t*>(utf16.data()), utf16.size()));
}
#endif

bool is_valid_utf8(std::string_view bytes) {
  char32_t cp;
  for (std::size_t i = 0; i < bytes.size();) {
    const auto n = detail::decode_utf8(bytes, i, cp);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  char32_t cp;
  for (std::size_t i = 0; i < bytes.size();) {
    const auto n = detail::decode_utf8(bytes, i, cp);
    if (n == 0) {
      append_utf8(out, kReplacement);
      ++i;
    } else {
      out.append(bytes.substr(i, n));
      i += n;
    }
  }
  return out;
}

bool is_unicode_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

std::string_view trim_white_space(std::string_view s) {
  std::size_t begin = 0;
  char32_t cp;
  while (begin < s.size()) {
    const auto n = detail::decode_utf8(s, begin, cp);
    if (n == 0 || !is_unicode_white_space(cp)) break;
    begin += n;
  }
  std::size_t end = s.size();
  while (end > begin) {
    // Step back to the start of the last code point.
    std::size_t start = end - 1;
    while (start > begin && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
    const auto n = detail::decode_utf8(s, start, cp);
    if (n != end - start || !is_unicode_white_space(cp)) break;
    end = start;
  }
  return s.substr(begin, end - begin);
}

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = ascii_lower(c);
  return out;
}

}  // namespace jorv::text
