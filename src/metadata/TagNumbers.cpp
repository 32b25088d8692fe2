/*
 * Reads numbers at the start of tag texts and turns ratings into stars. The two integer overloads
 * share one template; both rating functions take the value from ParseRating and finish in
 * RoundedStars, differing in the scales they accept.
 */
#include "metadata/TagNumbers.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>

namespace {

constexpr double kSlack = 0.000001;
constexpr double kUnitScale = 1.0;
constexpr double kStarScale = 5.0;
constexpr double kPercentScale = 100.0;
constexpr double kByteScale = 255.0;
constexpr int kMaxStars = 5;

template <typename Unit>
int Leading(std::basic_string_view<Unit> text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  int64_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + (text[i] - '0');
    // Tested after each digit, so the 64-bit value is caught long before it could overflow:
    // "99999999999" gives INT32_MAX.
    if (value > INT32_MAX) return negative ? INT32_MIN : INT32_MAX;
  }
  return static_cast<int>(negative ? -value : value);
}

}  // namespace

int LeadingDecimal(std::u16string_view text) { return Leading(text); }
int LeadingDecimal(std::string_view text) { return Leading(text); }

namespace {

// The number at the start of the text, and whether it is written with a fraction part.
bool ParseRating(std::string_view text, double& v, bool& fraction) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
  // from_chars accepts a minus sign but no plus, so a plus is stepped over here.
  if (i < text.size() && text[i] == '+') ++i;
  const auto [end, ec] = std::from_chars(text.data() + i, text.data() + text.size(), v);
  // Written as a negated comparison so that NaN fails along with 0 and negative numbers.
  if (ec != std::errc() || end == text.data() + i || !(v > 0.0)) return false;
  fraction = std::string_view(text.data() + i, static_cast<size_t>(end - (text.data() + i)))
                 .find_first_of(".eE") != std::string_view::npos;
  return true;
}

int RoundedStars(double stars) { return std::clamp(static_cast<int>(stars + 0.5), 1, kMaxStars); }

}  // namespace

int StarsFromFraction(std::string_view text) {
  double v = 0.0;
  bool fraction = false;
  if (!ParseRating(text, v, fraction) || v > kUnitScale + kSlack) return 0;
  return RoundedStars(v * kStarScale);
}

int StarsFromRatingText(std::string_view text, bool allowByteScale) {
  double v = 0.0;
  bool fraction = false;
  if (!ParseRating(text, v, fraction)) return 0;
  double stars = 0.0;
  // The written form decides at 1: "1.0" is a fraction and gives 5 stars, "1" falls through and
  // gives 1 star.
  if (fraction && v <= kUnitScale + kSlack) {
    stars = v * kStarScale;
  } else if (v <= kStarScale + kSlack) {
    stars = v;
  } else if (v <= kPercentScale + kSlack) {
    stars = v / (kPercentScale / kStarScale);
  } else if (allowByteScale && v <= kByteScale + kSlack) {
    // Reached only above 100, so "100" stays a percentage even with bytes allowed; "128" gives 128
    // × 5 / 255 = 2.51, rounded to 3 stars.
    stars = v * kStarScale / kByteScale;
  } else {
    return 0;
  }
  return RoundedStars(stars);
}
