/*
 * Checks the vector drawing properties: switches, numbers, directions, and the colour fields of
 * fill and stroke. Styled turns a string of declarations into a finished visual, and the tests
 * read its fields. A colour field has 16 points in four rows of four, which a rule can set one by
 * one with two digits or through nine named places that are blended over the field. Which form a
 * rule uses decides how much of the field it writes.
 */
#include "skin/VectorShapes.h"

#include <gtest/gtest.h>

#include <string>

#include "skin/SkinPackage.h"
#include "skin/SkinStylesheet.h"
#include "skin/StyleResolver.h"

namespace {

// The visual after one rule of the given declarations.
SkinRoleVisual Styled(const std::string& css, SkinVisualKind kind = SkinVisualKind::Part,
                      VisualState state = VisualState::Normal) {
  // A new visual per call, so fields the rule does not reach show their defaults. Effects of
  // several rules in a row cannot be tested through this helper.
  SkinPackage package;
  SkinRoleVisual v;
  // Set first, because border-radius is accepted or ignored depending on the kind.
  v.kind = kind;
  ApplyStyleRule(package, v, ParseStyleDeclarations(css), state);
  return v;
}

TEST(VectorShapesTest, ValueHelpers) {
  struct Case {
    const char* value;
    bool on;
  };
  // Here "none" means on, unlike "no" and "off". Numbers count by value, with a unit allowed: 0.0
  // is off, -1 and 2px are on. Other unknown words are off.
  const Case cases[] = {{"none", true}, {"no", false},  {"off", false},  {"false", false},
                        {"0", false},   {"", false},    {"TRUE;", true}, {"yes", true},
                        {"2px", true},  {"0.0", false}, {"abc", false},  {"-1", true}};
  for (const Case& c : cases) EXPECT_EQ(ParseVectorBool(c.value), c.on) << c.value;
  EXPECT_EQ(NormalizeVectorValue("  Up ;; "), "up");
}

TEST(VectorShapesTest, NumbersKeywordsAndDirections) {
  struct Case {
    std::string css;
    // A pointer to member lets one table check different float fields.
    float SkinRoleVisual::*field;
    float expected;
  };
  // Sizes and speeds are held within limits, and nan or infinity gives the default. Direction
  // words are degrees from the right, with down at 90, left at 180 and up at 270. They must match
  // whole, so "upright" gives 0, and numbers are not wrapped: 400 stays 400.
  const Case cases[] = {
      {"--vector-corner-radius: 10000", &SkinRoleVisual::vectorCornerRadius, 8192},
      {"--vector-flow-speed: -5000", &SkinRoleVisual::vectorFlowSpeed, -1000},
      {"--vector-stroke-width: abc", &SkinRoleVisual::vectorStrokeWidth, 1},
      {"--vector-stroke-width: 3px", &SkinRoleVisual::vectorStrokeWidth, 3},
      {"--vector-grid-size: nan", &SkinRoleVisual::vectorGridSize, 8},
      {"--vector-dot-size: inf", &SkinRoleVisual::vectorDotSize, 8},
      {"--vector-pattern-gap: -infinity", &SkinRoleVisual::vectorPatternGap, 4},
      {"--vector-flow-direction: Up;", &SkinRoleVisual::vectorFlowDirection, 270},
      {"--vector-flow-direction: upright", &SkinRoleVisual::vectorFlowDirection, 0},
      {"--vector-flow-direction: 45deg", &SkinRoleVisual::vectorFlowDirection, 45},
      {"--vector-flow-direction: down", &SkinRoleVisual::vectorFlowDirection, 90},
      {"--vector-stroke-flow-direction: LEFT", &SkinRoleVisual::vectorStrokeFlowDirection, 180},
      {"--vector-flow-direction: 400", &SkinRoleVisual::vectorFlowDirection, 400},
      {"--vector-flow-direction: nan", &SkinRoleVisual::vectorFlowDirection, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(Styled(c.css).*c.field, c.expected) << c.css;

  EXPECT_TRUE(Styled("--vector-paint: none").vectorFillOn);
  EXPECT_FALSE(Styled("--vector-paint: on; --vector-paint: no").vectorFillOn);
  EXPECT_TRUE(Styled("--vector-shape: Circle").vectorEllipse);
  EXPECT_EQ(Styled("--vector-fill-mode: fill+stroke").vectorFillMode, 1);
  // An unknown pattern resets the field to 0 instead of keeping the earlier dots.
  EXPECT_EQ(Styled("--vector-fill-pattern: dots; --vector-fill-pattern: zigzag").vectorFillPattern,
            0);
  EXPECT_EQ(Styled("--vector-stroke-flow-mode: organic").vectorStrokeFlowMode, 1);
  EXPECT_FALSE(Styled("--vector-stroke-use-fill: off").vectorStrokeUseFill);

  // "border-radius" belongs to vector visuals only; elsewhere it is no property at all.
  EXPECT_EQ(Styled("border-radius: 6px", SkinVisualKind::Vector).vectorCornerRadius, 6);
  EXPECT_EQ(Styled("border-radius: 6px", SkinVisualKind::Button).vectorCornerRadius, 0);
  // Rules with a state never reach the vector properties.
  EXPECT_FALSE(Styled("--vector-paint: 1", SkinVisualKind::Part, VisualState::Hover).vectorFillOn);
}

TEST(VectorShapesTest, NamedPointsBlendIntoTheField) {
  const SkinRoleVisual red = Styled("--vector-color-top-left: #ff0000");
  EXPECT_EQ(red.vectorFillColors[0], 0x0000FFu);
  EXPECT_EQ(red.vectorFillColors[15], 0xFFFFFFu);
  // The nearby corner makes up about a fifth of this point: white's 255 falls by 50 to 205 in
  // green and blue, while red is 255 in both colours.
  EXPECT_EQ(red.vectorFillColors[5], 0xCDCDFFu);  // red 255, green and blue 205
  EXPECT_EQ(red.vectorFillAlphas[5], 255);
  EXPECT_TRUE(red.vectorFillPointOn[5]);

  // Direct and named points in one rule: only the direct point counts.
  const SkinRoleVisual mixed = Styled("--vector-color-12: #00ff00; --vector-color-top: #0000ff80");
  // The digits are row and column from 0, so 12 is index 1 x 4 + 2 = 6.
  EXPECT_EQ(mixed.vectorFillColors[6], 0x00FF00u);
  EXPECT_EQ(mixed.vectorFillColors[1], 0xFFFFFFu);
  EXPECT_EQ(mixed.vectorFillAlphas[1], 255);
  // An unreadable direct colour still shuts the named form out.
  EXPECT_EQ(Styled("--vector-color-00: bad; --vector-color-top-left: #ff0000").vectorFillColors[0],
            0xFFFFFFu);

  // With all nine named places off, the 16 points turn transparent and are marked off, but their
  // colour stays white.
  std::string allOff;
  for (const char* name : {"top-left", "top", "top-right", "left", "center", "right", "bottom-left",
                           "bottom", "bottom-right"}) {
    allOff += std::string("--vector-enabled-") + name + ": off;";
  }
  const SkinRoleVisual off = Styled(allOff);
  for (int i = 0; i < 16; ++i) {
    EXPECT_EQ(off.vectorFillColors[i], 0xFFFFFFu);
    EXPECT_EQ(off.vectorFillAlphas[i], 0);
    EXPECT_FALSE(off.vectorFillPointOn[i]);
  }

  // The stroke has its own field; "4x" and other endings are taken and ignored.
  const SkinRoleVisual stroke = Styled(
      "--vector-stroke-color-bottom-right: #000000; --vector-color-4x: #ff0000; "
      "--vector-stroke-enabled-33: no; --vector-color-middle: #ff0000");
  EXPECT_EQ(stroke.vectorStrokeColors[15], 0xFFFFFFu);  // the direct point cancelled the named
  // The direct switch for 33 did two things: it shut out the named black and turned its own point
  // off.
  EXPECT_FALSE(stroke.vectorStrokePointOn[15]);
  // Neither 4x nor "middle" is a known point, so the fill must equal that of an untouched visual.
  EXPECT_EQ(stroke.vectorFillColors, SkinRoleVisual().vectorFillColors);

  // Two rules on one visual: direct and named points exclude each other only within a rule, so the
  // blend of the first survives the second.
  SkinPackage package;
  SkinRoleVisual v;
  ApplyStyleRule(package, v, ParseStyleDeclarations("--vector-color-top-left: #ff0000"),
                 VisualState::Normal);
  ApplyStyleRule(package, v, ParseStyleDeclarations("--vector-color-33: #000000"),
                 VisualState::Normal);
  EXPECT_EQ(v.vectorFillColors[0], 0x0000FFu);  // a direct rule writes only its own point
  EXPECT_EQ(v.vectorFillColors[15], 0x000000u);
}

}  // namespace
