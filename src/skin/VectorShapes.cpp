/*
 * Turns the vector declarations of a skin rule into the shape fields of a SkinRoleVisual.
 * ApplyVectorProperty takes one declaration at a time: points addressed by row and column go
 * straight into the visual, while points addressed by position wait in the VectorColorScratch.
 * FinishVectorRule has to run after the last declaration of the rule, because only then is it
 * known whether the waiting points count, and BlendNamedVectorGrid spreads them over the 4 x 4
 * field. Keywords, switches and numbers are driven by tables that pair a property name with a
 * member of the visual.
 */
#include "skin/VectorShapes.h"

#include <algorithm>
#include <cmath>
#include <span>

#include "foundation/AsciiText.h"
#include "foundation/CssColor.h"
#include "skin/SkinRoleVisual.h"
#include "skin/SkinStylesheet.h"
#include "skin/StyleProperty.h"

namespace {

constexpr std::string_view kVectorPrefix = "--vector-";
constexpr std::string_view kBorderRadius = "border-radius";
constexpr std::string_view kStrokeColor = "--vector-stroke-color-";
constexpr std::string_view kStrokeEnabled = "--vector-stroke-enabled-";
constexpr std::string_view kFillColor = "--vector-color-";
constexpr std::string_view kFillEnabled = "--vector-enabled-";

// Row by row, three to a row: BlendNamedVectorGrid takes index / 3 as the row and index % 3 as the
// column, so a changed order would move colours to other places.
constexpr std::string_view kPositionNames[kNamedVectorPoints] = {
    "top-left", "top",         "top-right", "left",        "center",
    "right",    "bottom-left", "bottom",    "bottom-right"};

// Both limits keep the blend from dividing by a sum that is zero or nearly so.
constexpr double kMinBlendWeight = 0.000001;
constexpr double kMinWeightSum = 0.00001;
constexpr uint32_t kWhite = 0xFFFFFF;

using Visual = SkinRoleVisual;

// One keyword property: words mapped to a value, anything else to the fallback.
struct KeywordChoice {
  std::string_view word;
  uint8_t value;
};

struct VectorKeyword {
  std::string_view name;
  uint8_t Visual::*field;
  // Compared as whole words with the normalised value, so the words in the tables must be lower
  // case.
  std::span<const KeywordChoice> choices;
  uint8_t otherwise;
};

// "fill" needs no entry, since a word outside the list gives the fallback 0.
constexpr KeywordChoice kFillModeWords[] = {
    {"stroke", 2}, {"outline", 2}, {"fill-stroke", 1}, {"fill+stroke", 1}, {"both", 1}};
constexpr KeywordChoice kFillPatternWords[] = {{"grid", 1}, {"cells", 1}, {"squares", 1},
                                               {"dots", 2}, {"dot", 2},   {"circles", 2}};
constexpr KeywordChoice kFlowModeWords[] = {{"drift", 1}, {"wander", 1}, {"organic", 1}};

constexpr VectorKeyword kKeywords[] = {
    {"--vector-fill-mode", &Visual::vectorFillMode, kFillModeWords, 0},
    {"--vector-fill-pattern", &Visual::vectorFillPattern, kFillPatternWords, 0},
    {"--vector-flow-mode", &Visual::vectorFlowMode, kFlowModeWords, 0},
    {"--vector-stroke-flow-mode", &Visual::vectorStrokeFlowMode, kFlowModeWords, 0},
};

struct VectorSwitch {
  std::string_view name;
  bool Visual::*field;
};

constexpr VectorSwitch kSwitches[] = {
    {"--vector-alpha-flow", &Visual::vectorAlphaFlow},
    {"--vector-flow", &Visual::vectorFlow},
    {"--vector-stroke-use-fill", &Visual::vectorStrokeUseFill},
    {"--vector-stroke-alpha-flow", &Visual::vectorStrokeAlphaFlow},
    {"--vector-stroke-flow", &Visual::vectorStrokeFlow},
};

struct VectorNumber {
  std::string_view name;
  float Visual::*field;
  // Readable numbers are clamped to min .. max, not refused.
  double min;
  double max;
};

// The corner radius row also serves "border-radius", which ApplyVectorProperty looks up under this
// name.
constexpr VectorNumber kNumbers[] = {
    {"--vector-grid-size", &Visual::vectorGridSize, 0, 4096},
    {"--vector-dot-size", &Visual::vectorDotSize, 0, 4096},
    {"--vector-pattern-gap", &Visual::vectorPatternGap, 0, 4096},
    {"--vector-flow-speed", &Visual::vectorFlowSpeed, -1000, 1000},
    {"--vector-stroke-flow-speed", &Visual::vectorStrokeFlowSpeed, -1000, 1000},
    {"--vector-stroke-width", &Visual::vectorStrokeWidth, 0, 1024},
    {"--vector-corner-radius", &Visual::vectorCornerRadius, 0, 8192},
};

constexpr std::string_view kCornerRadius = "--vector-corner-radius";

bool IsGridDigit(char c) { return c >= '0' && c <= '3'; }

// The point index of a name that is the prefix followed by a row and a column digit; -1 otherwise.
int DirectIndex(std::string_view name, std::string_view prefix) {
  // The exact length keeps position names out: "--vector-color-12" gives row 1, column 2 and so
  // index 6, while "--vector-color-top" has three characters after the prefix and gives -1.
  if (name.size() != prefix.size() + 2 || !name.starts_with(prefix)) return -1;
  const char r = name[prefix.size()];
  const char c = name[prefix.size() + 1];
  if (!IsGridDigit(r) || !IsGridDigit(c)) return -1;
  return (r - '0') * 4 + (c - '0');
}

// The named position after the prefix; -1 for any other ending.
int PositionIndex(std::string_view name, std::string_view prefix) {
  // The caller must have checked the prefix, as substr throws when the name is shorter than it.
  const std::string_view ending = name.substr(prefix.size());
  for (int i = 0; i < kNamedVectorPoints; ++i) {
    if (ending == kPositionNames[i]) return i;
  }
  return -1;
}

// Enabled unless the value is exactly one of four words, so an empty or unknown value switches the
// point on. ParseVectorBool leans the other way and takes an empty value as false.
bool ParseEnabled(std::string_view value) {
  const std::string v = NormalizeVectorValue(value);
  return !(v == "0" || v == "false" || v == "off" || v == "no");
}

// The colour of a value into one point; an unreadable colour leaves the point.
template <size_t N>
void SetPointColor(std::string_view value, std::array<uint32_t, N>& colors,
                   std::array<uint8_t, N>& alphas, int index) {
  // Parsed into locals first, so that a failed parse changes neither the colour nor the alpha.
  uint32_t color = 0;
  uint8_t alpha = 255;
  if (!ParseCssColor(value, &color, &alpha)) return;
  colors[index] = color;
  alphas[index] = alpha;
}

// Finds the word anywhere, also inside a longer one; "to right" and "rightwards" both contain
// "right".
bool ContainsWord(std::string_view text, std::string_view word) {
  return text.size() >= word.size() && text.find(word) != std::string_view::npos;
}

// Degrees of a direction value; false leaves the field.
bool ParseDirection(std::string_view value, float* out) {
  // The words are tried in the order right, down, left, up and the first hit decides, so
  // "down-right" gives 0 and not 90 or 45.
  const std::string v = NormalizeVectorValue(value);
  if (ContainsWord(v, "right")) {
    *out = 0;
  } else if (ContainsWord(v, "down")) {
    *out = 90;
  } else if (ContainsWord(v, "left")) {
    *out = 180;
  } else if (ContainsWord(v, "up")) {
    *out = 270;
  } else {
    // A plain number is taken as degrees without being wrapped into 0 .. 360.
    double degrees = 0;
    if (!ReadStyleNumber(v, &degrees)) return false;
    *out = static_cast<float>(degrees);
  }
  return true;
}

// The three weights for k = 0, 1, 2 add up to 1 for every t. At t = 1/3 they are 4/9, 4/9 and 1/9;
// at t = 0 and t = 1 a single one is 1 and the others are 0.
double Bernstein(int k, double t) {
  switch (k) {
    case 0:
      return (1 - t) * (1 - t);
    case 1:
      return 2 * t * (1 - t);
    default:
      return t * t;
  }
}

// Adding 0.5 before the cast rounds to the nearest value, and the clamp keeps the cast within a
// byte. The weight sum must be above 0, which the caller checks.
uint8_t BlendByte(double sum, double weightSum) {
  return static_cast<uint8_t>(std::clamp(sum / weightSum + 0.5, 0.0, 255.0));
}

}  // namespace

// The arrays have no initialisers of their own. Names that a rule leaves out take part in the
// blend as opaque white, so a rule that names only a red "top-left" fades from red into white.
VectorColorScratch::VectorColorScratch() {
  namedFillColors.fill(kWhite);
  namedFillAlphas.fill(255);
  namedFillEnabled.fill(true);
  namedStrokeColors.fill(kWhite);
  namedStrokeAlphas.fill(255);
  namedStrokeEnabled.fill(true);
}

std::string NormalizeVectorValue(std::string_view value) {
  std::string v = ToLowerAscii(value);
  while (!v.empty() && (IsAsciiSpace(v.back()) || v.back() == ';')) v.pop_back();
  // Text of nothing but white space and ';' is already empty here, so the search fails and the
  // result is empty. "  Right ; " becomes "right".
  const size_t first = v.find_first_not_of(kAsciiSpace);
  return first == std::string::npos ? std::string() : v.substr(first);
}

bool ParseVectorBool(std::string_view value) {
  const std::string v = NormalizeVectorValue(value);
  // The words come before the number, so a text with both, such as "0 on", is true.
  if (ContainsWord(v, "true") || ContainsWord(v, "on") || ContainsWord(v, "yes")) return true;
  size_t pos = 0;
  double number = 0;
  if (!ReadCssNumber(v, &pos, &number)) return false;  // nothing read counts as 0
  return number != 0 || std::isnan(number);
}

// The tests run from the narrowest name to the widest. Row and column names must be tried before
// position names, because both share a prefix and the position branch takes whatever follows it.
bool ApplyVectorProperty(SkinRoleVisual& visual, const StyleDeclaration& declaration,
                         VectorColorScratch& scratch) {
  const std::string_view name = declaration.name;
  const std::string_view value = declaration.value;
  if (name == "--vector-paint") {
    visual.vectorFillOn = ParseVectorBool(value);
    return true;
  }
  // The kind is read at this moment, so it must be set before the declaration arrives. On another
  // kind "border-radius" is handed on to the other styles.
  const bool borderRadius = name == kBorderRadius && visual.kind == SkinVisualKind::Vector;
  if (!name.starts_with(kVectorPrefix) && !borderRadius) return false;

  if (!borderRadius) {
    if (const int i = DirectIndex(name, kStrokeColor); i >= 0) {
      // Set even when the colour cannot be read: one direct name is enough to make
      // FinishVectorRule drop the named stroke points of the rule.
      scratch.directStroke = true;
      SetPointColor(value, visual.vectorStrokeColors, visual.vectorStrokeAlphas, i);
      return true;
    }
    if (const int i = DirectIndex(name, kStrokeEnabled); i >= 0) {
      scratch.directStroke = true;
      visual.vectorStrokePointOn[i] = ParseEnabled(value);
      return true;
    }
    if (const int i = DirectIndex(name, kFillColor); i >= 0) {
      scratch.directFill = true;
      SetPointColor(value, visual.vectorFillColors, visual.vectorFillAlphas, i);
      return true;
    }
    if (const int i = DirectIndex(name, kFillEnabled); i >= 0) {
      scratch.directFill = true;
      visual.vectorFillPointOn[i] = ParseEnabled(value);
      return true;
    }
    // An unknown ending such as "-middle" is taken without effect and does not mark the rule as
    // having named points.
    if (name.starts_with(kStrokeColor)) {
      if (const int i = PositionIndex(name, kStrokeColor); i >= 0) {
        scratch.namedStroke = true;
        SetPointColor(value, scratch.namedStrokeColors, scratch.namedStrokeAlphas, i);
      }
      return true;
    }
    if (name.starts_with(kStrokeEnabled)) {
      if (const int i = PositionIndex(name, kStrokeEnabled); i >= 0) {
        scratch.namedStroke = true;
        scratch.namedStrokeEnabled[i] = ParseEnabled(value);
      }
      return true;
    }
    if (name.starts_with(kFillColor)) {
      if (const int i = PositionIndex(name, kFillColor); i >= 0) {
        scratch.namedFill = true;
        SetPointColor(value, scratch.namedFillColors, scratch.namedFillAlphas, i);
      }
      return true;
    }
    if (name.starts_with(kFillEnabled)) {
      if (const int i = PositionIndex(name, kFillEnabled); i >= 0) {
        scratch.namedFill = true;
        scratch.namedFillEnabled[i] = ParseEnabled(value);
      }
      return true;
    }
    if (name == "--vector-shape") {
      const std::string v = NormalizeVectorValue(value);
      // Any other word sets the field back to false, so a later declaration can undo an earlier
      // "circle".
      visual.vectorEllipse = v == "circle" || v == "round" || v == "ellipse";
      return true;
    }
    for (const VectorKeyword& k : kKeywords) {
      if (name != k.name) continue;
      const std::string v = NormalizeVectorValue(value);
      // An unknown word resets the field to the fallback, whereas an unreadable number or
      // direction further down leaves its field as it was.
      uint8_t result = k.otherwise;
      for (const KeywordChoice& c : k.choices) {
        if (v == c.word) {
          result = c.value;
          break;
        }
      }
      visual.*k.field = result;
      return true;
    }
    for (const VectorSwitch& s : kSwitches) {
      if (name != s.name) continue;
      visual.*s.field = ParseVectorBool(value);
      return true;
    }
    if (name == "--vector-flow-direction") {
      // The result is not needed: the declaration counts as taken even when no direction was read.
      ParseDirection(value, &visual.vectorFlowDirection);
      return true;
    }
    if (name == "--vector-stroke-flow-direction") {
      ParseDirection(value, &visual.vectorStrokeFlowDirection);
      return true;
    }
  }
  // "border-radius" skipped all the name tests above and borrows the corner radius row with its
  // limits.
  const std::string_view numberName = borderRadius ? kCornerRadius : name;
  for (const VectorNumber& n : kNumbers) {
    if (numberName != n.name) continue;
    double v = 0;
    // A flow speed of -2000 is stored as -1000; an unreadable value keeps the earlier number.
    if (ReadStyleNumber(value, &v))
      visual.*n.field = static_cast<float>(std::clamp(v, n.min, n.max));
    return true;
  }
  // Reached by "--vector-" names that match nothing above; they go on to the other styles.
  return false;
}

// Fill and stroke are decided apart, so a rule may use direct fill points together with named
// stroke points. A blend replaces all 16 points of its field, including those an earlier rule had
// set.
void FinishVectorRule(SkinRoleVisual& visual, const VectorColorScratch& scratch) {
  if (scratch.namedFill && !scratch.directFill) {
    BlendNamedVectorGrid(scratch.namedFillColors, scratch.namedFillAlphas, scratch.namedFillEnabled,
                         visual.vectorFillColors, visual.vectorFillAlphas,
                         visual.vectorFillPointOn);
  }
  if (scratch.namedStroke && !scratch.directStroke) {
    BlendNamedVectorGrid(scratch.namedStrokeColors, scratch.namedStrokeAlphas,
                         scratch.namedStrokeEnabled, visual.vectorStrokeColors,
                         visual.vectorStrokeAlphas, visual.vectorStrokePointOn);
  }
}

// Each of the 16 points is a weighted mean of the enabled names. Colour and alpha are averaged
// separately, so a name with alpha 0 still tints the colour of its neighbours.
void BlendNamedVectorGrid(const std::array<uint32_t, kNamedVectorPoints>& colors,
                          const std::array<uint8_t, kNamedVectorPoints>& alphas,
                          const std::array<bool, kNamedVectorPoints>& enabled,
                          std::array<uint32_t, 16>& outColors, std::array<uint8_t, 16>& outAlphas,
                          std::array<bool, 16>& outEnabled) {
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) {
      // The steps 0, 1/3, 2/3, 1 make the outermost points hit the corners exactly: point 0 takes
      // its colour from "top-left" alone.
      const double a = i / 3.0;
      const double b = j / 3.0;
      double weightSum = 0;
      double sum[4] = {};  // red, green, blue, alpha
      for (int k = 0; k < kNamedVectorPoints; ++k) {
        // A disabled name drops out and the division by weightSum shares its weight among the
        // rest. Point 1 weighs top-left 4/9, top 4/9 and top-right 1/9; without "top" the sum is
        // 5/9 and the result is 80 % top-left and 20 % top-right.
        if (!enabled[k]) continue;
        const double w = Bernstein(k / 3, a) * Bernstein(k % 3, b);
        if (w <= kMinBlendWeight) continue;
        weightSum += w;
        for (int ch = 0; ch < 3; ++ch) sum[ch] += w * ((colors[k] >> (8 * ch)) & 0xFF);
        sum[3] += w * alphas[k];
      }
      const int p = 4 * i + j;
      if (weightSum > kMinWeightSum) {
        uint32_t color = 0;
        for (int ch = 0; ch < 3; ++ch) color |= uint32_t{BlendByte(sum[ch], weightSum)} << (8 * ch);
        outColors[p] = color;
        outAlphas[p] = BlendByte(sum[3], weightSum);
        outEnabled[p] = true;
      } else {
        // Happens where every name with weight here is disabled, for instance at point 0 when
        // "top-left" is off.
        outColors[p] = kWhite;
        outAlphas[p] = 0;
        outEnabled[p] = false;
      }
    }
  }
}
