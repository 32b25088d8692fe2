/*
 * Turns a colour text into a packed colour and an alpha byte. ParseCssColor trims the text and
 * sends a "#" form to ParseHash; an rgb or rgba form is lowered, cut to what stands between its
 * brackets and read number by number through ReadCssNumber. The outputs are written only after the
 * last check has passed, which is what keeps them unchanged on failure.
 */
#include "foundation/CssColor.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <string>

#include "foundation/AsciiText.h"

namespace {

constexpr double kMaxChannel = 255.0;
constexpr int kDoubledDigit = 17;  // "#f" means 0xff: a digit times 17 repeats it

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

uint32_t PackRgb(int r, int g, int b) {
  return static_cast<uint32_t>(r) | (static_cast<uint32_t>(g) << 8) |
         (static_cast<uint32_t>(b) << 16);
}

// "#" forms: 3 or 4 digits (each doubled) or 6 or 8 digits in pairs.
bool ParseHash(std::string_view hex, uint32_t* color, uint8_t* alpha) {
  // Alpha starts at 255 for the forms that carry none. "#f80" gives 255, 136 and 0, packed as
  // 0x000088FF.
  std::array<int, 4> channels{0, 0, 0, 255};
  int count = 0;
  if (hex.size() == 3 || hex.size() == 4) {
    count = static_cast<int>(hex.size());
    for (int i = 0; i < count; ++i) {
      const int v = HexValue(hex[i]);
      if (v < 0) return false;
      channels[i] = v * kDoubledDigit;
    }
  } else if (hex.size() == 6 || hex.size() == 8) {
    count = static_cast<int>(hex.size() / 2);
    for (int i = 0; i < count; ++i) {
      const int hi = HexValue(hex[2 * i]);
      const int lo = HexValue(hex[2 * i + 1]);
      if (hi < 0 || lo < 0) return false;
      channels[i] = hi * 16 + lo;
    }
  } else {
    return false;
  }
  *color = PackRgb(channels[0], channels[1], channels[2]);
  if (alpha) *alpha = static_cast<uint8_t>(channels[3]);
  return true;
}

int ClampRound(double v) {
  // from_chars accepts "nan", which clamp would pass on and lround cannot turn into a defined
  // value. Clamping before rounding keeps huge numbers within int.
  if (std::isnan(v)) return 0;
  return static_cast<int>(std::lround(std::clamp(v, 0.0, kMaxChannel)));
}

// Reads up to four numbers separated by white space (commas already turned into blanks).
int ReadNumbers(std::string_view text, std::array<double, 4>& out) {
  int n = 0;
  size_t pos = 0;
  while (n < 4 && ReadCssNumber(text, &pos, &out[n])) ++n;
  return n;
}

}  // namespace

bool ReadCssNumber(std::string_view text, size_t* pos, double* out) {
  size_t p = *pos;
  while (p < text.size() && IsAsciiSpace(text[p])) ++p;
  if (p >= text.size()) return false;
  const char* begin = text.data() + p;
  const char* stop = text.data() + text.size();
  if (*begin == '+') {
    ++begin;  // from_chars takes no plus sign
    // Without the second test "+-5" would be read as -5, since from_chars takes a minus sign.
    if (begin == stop || *begin == '-') return false;
  }
  double v = 0;
  const auto [end, ec] = std::from_chars(begin, stop, v);
  // A number out of double's range fails here too; v is local, so *out still has its old value.
  if (ec != std::errc()) return false;
  *out = v;
  *pos = static_cast<size_t>(end - text.data());
  return true;
}

bool ParseCssColor(std::string_view text, uint32_t* color, uint8_t* alpha) {
  if (!color) return false;
  text = TrimAsciiSpace(text);
  if (text.empty()) return false;

  if (text.front() == '#') return ParseHash(text.substr(1), color, alpha);

  const std::string lower = ToLowerAscii(text);
  const bool isRgba = lower.starts_with("rgba(");
  if (!isRgba && !lower.starts_with("rgb(")) return false;
  const size_t open = lower.find('(');
  const size_t close = lower.rfind(')');
  if (close == std::string::npos || close <= open) return false;
  std::string inner = lower.substr(open + 1, close - open - 1);
  std::replace(inner.begin(), inner.end(), ',', ' ');

  std::array<double, 4> v{};
  const int wanted = isRgba ? 4 : 3;
  if (ReadNumbers(inner, v) < wanted) return false;
  int a = 255;
  if (isRgba) {
    double alphaValue = v[3];
    // Up to 1 the alpha is a fraction: 0.5 becomes 127.5 and rounds to 128. Above 1 it counts as a
    // byte value already, so 2 stays 2.
    if (alphaValue <= 1.0) alphaValue *= kMaxChannel;
    a = ClampRound(alphaValue);
  }
  *color = PackRgb(ClampRound(v[0]), ClampRound(v[1]), ClampRound(v[2]));
  if (alpha) *alpha = static_cast<uint8_t>(a);
  return true;
}
