#pragma once
// The vector shape properties of skin stylesheets ("--vector-..." and "border-radius" on a vector
// visual): a rounded rectangle or circle filled from a 4 x 4 colour field, with an optional border
// that has its own field, patterns and flowing colours. A rule may also name nine colour points
// by position ("top-left" .. "bottom-right"); they are blended into the 16 points at the end of
// the rule.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

struct SkinRoleVisual;
struct StyleDeclaration;

inline constexpr int kNamedVectorPoints = 9;

// The named colour points of one normal-state rule; fresh for every such rule.
struct VectorColorScratch {
  bool directFill = false;  // the rule names a fill point by row and column
  bool namedFill = false;   // the rule names a fill point by position
  bool directStroke = false;
  bool namedStroke = false;
  std::array<uint32_t, kNamedVectorPoints> namedFillColors;
  std::array<uint8_t, kNamedVectorPoints> namedFillAlphas;
  std::array<bool, kNamedVectorPoints> namedFillEnabled;
  std::array<uint32_t, kNamedVectorPoints> namedStrokeColors;
  std::array<uint8_t, kNamedVectorPoints> namedStrokeAlphas;
  std::array<bool, kNamedVectorPoints> namedStrokeEnabled;

  VectorColorScratch();
};

// Applies one declaration of a normal-state rule when it is a vector property. True when the
// declaration was taken (also when its value was unusable); false hands it to the other styles.
bool ApplyVectorProperty(SkinRoleVisual& visual, const StyleDeclaration& declaration,
                         VectorColorScratch& scratch);
// The end of a normal-state rule: named points become the 16-point fields unless the rule also
// named direct points of the same field.
void FinishVectorRule(SkinRoleVisual& visual, const VectorColorScratch& scratch);

// Blends nine named points (row-major 3 x 3) into the 16 points of a 4 x 4 field with quadratic
// Bernstein weights; a point no enabled name reaches becomes white, alpha 0, disabled.
void BlendNamedVectorGrid(const std::array<uint32_t, kNamedVectorPoints>& colors,
                          const std::array<uint8_t, kNamedVectorPoints>& alphas,
                          const std::array<bool, kNamedVectorPoints>& enabled,
                          std::array<uint32_t, 16>& outColors, std::array<uint8_t, 16>& outAlphas,
                          std::array<bool, 16>& outEnabled);

// A-Z lower-cased, trailing white space and ';' and leading white space removed.
std::string NormalizeVectorValue(std::string_view value);
// True when the value holds "true", "on" or "yes", or its leading number is not 0 or absent; so
// "none" is true and "no", "off", "false", "0" and "" are false.
bool ParseVectorBool(std::string_view value);
