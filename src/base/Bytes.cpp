#include "base/Bytes.h"

#include "base/Errors.h"

namespace qorv {

namespace {
constexpr char kDigits[] = "0123456789ABCDEF";

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}
} // namespace

std::string ToHex(const uint8_t* p, size_t n, char sep) {
  std::string s;
  s.reserve(n * (sep ? 3 : 2));
  for (size_t i = 0; i < n; ++i) {
    s += kDigits[p[i] >> 4];
    s += kDigits[p[i] & 0x0F];
    if (sep) s += sep;
  }
  return s;
}

bool TryParseHex(std::string_view text, Bytes& out) {
  Bytes result;
  result.reserve(text.size() / 2);
  int high = -1;
  for (char c : text) {
    if (c == '|' || c == ' ' || c == '\t' || c == '\r' || c == '\n') continue;
    int v = HexValue(c);
    if (v < 0) return false;
    if (high < 0) {
      high = v;
    } else {
      result.push_back(static_cast<uint8_t>(high << 4 | v));
      high = -1;
    }
  }
  if (high >= 0) return false;
  out = std::move(result);
  return true;
}

Bytes ParseHex(std::string_view text) {
  Bytes b;
  if (!TryParseHex(text, b))
    throw TLocalException(TExceptionMess("DataParserError", "Invalid hexadecimal text", {}, TExceptions::eUnknown));
  return b;
}

std::string HexNumber(uint64_t v) {
  if (v == 0) return "0";
  std::string s;
  while (v) {
    s.insert(s.begin(), kDigits[v & 0x0F]);
    v >>= 4;
  }
  return s;
}

} // namespace qorv
