/*
 * Finds a quoted key by plain text search and reads the integer after its colon, without tracking
 * nesting or strings.
 */
#include "skin/JsonPositionScan.h"

#include <limits>
#include <string>

#include "foundation/AsciiText.h"

size_t FindQuotedName(std::string_view text, size_t from, std::string_view name) {
  // Testing from first keeps the unsigned subtraction from wrapping; the 2 counts the quotes.
  if (from > text.size() || text.size() - from < name.size() + 2) return std::string_view::npos;
  std::string quoted;
  quoted.reserve(name.size() + 2);
  quoted.append(1, '"').append(name).append(1, '"');
  return text.find(quoted, from);
}

bool FindJsonIntAfter(std::string_view text, size_t from, std::string_view key, int32_t& out) {
  const size_t at = FindQuotedName(text, from, key);
  if (at == std::string_view::npos) return false;
  const size_t colon = text.find(':', at + key.size() + 2);
  if (colon == std::string_view::npos) return false;
  size_t p = colon + 1;
  while (p < text.size() && IsAsciiSpace(text[p])) ++p;
  bool negative = false;
  if (p < text.size() && (text[p] == '+' || text[p] == '-')) negative = text[p++] == '-';
  constexpr int64_t kMax = std::numeric_limits<int32_t>::max();
  int64_t value = 0;
  bool digits = false;
  for (; p < text.size() && text[p] >= '0' && text[p] <= '9'; ++p) {
    digits = true;
    // Accumulation stops once past the limit, so long digit runs cannot overflow 64 bits, yet
    // their digits are still consumed.
    if (value <= kMax) value = value * 10 + (text[p] - '0');
  }
  if (!digits) {
    out = 0;
    return false;
  }
  if (negative) {
    // A magnitude of 2147483648 also lands here and gives the exact minimum.
    out = value > kMax ? std::numeric_limits<int32_t>::min() : static_cast<int32_t>(-value);
  } else {
    out = value > kMax ? std::numeric_limits<int32_t>::max() : static_cast<int32_t>(value);
  }
  return true;
}
