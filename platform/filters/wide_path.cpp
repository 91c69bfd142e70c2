// UTF-16 to UTF-8 for file names.
#include "platform/filters/wide_path.h"

namespace {

void Append(std::string* out, char32_t c) {
  if (c < 0x80) {
    *out += static_cast<char>(c);
  } else if (c < 0x800) {
    *out += static_cast<char>(0xC0 | (c >> 6));
    *out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    *out += static_cast<char>(0xE0 | (c >> 12));
    *out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    *out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    *out += static_cast<char>(0xF0 | (c >> 18));
    *out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    *out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    *out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

bool IsHigh(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool IsLow(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

}  // namespace

std::string Utf8FromWide(LPCWSTR text) {
  std::string out;
  if (!text) return out;
  for (const WCHAR* p = text; *p; ++p) {
    const char16_t u = *p;
    if (IsHigh(u) && IsLow(p[1])) {
      Append(&out, 0x10000 + ((char32_t{u} - 0xD800) << 10) + (char32_t{p[1]} - 0xDC00));
      ++p;
    } else if (IsHigh(u) || IsLow(u)) {
      Append(&out, 0xFFFD);
    } else {
      Append(&out, u);
    }
  }
  return out;
}
