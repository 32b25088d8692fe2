/*
 * Checks that a font scheme from the settings rewrites the text visuals of a matching package and
 * leaves its buttons alone. The private fonts are swapped for a recording set, which shows that
 * the override's font file is added once and given back when the package is reset.
 */
#include "skin/SkinFontOverrideApply.h"

#include <gtest/gtest.h>

#include "lib/text/Utf.h"
#include "platform/text/sim/RecordingPrivateFonts.h"
#include "skin/SkinPackage.h"
#include "support/TempDir.h"

namespace {

// Each visual starts with a font source of its own, so the test can see whether the override
// clears it.
SkinRoleVisual& Add(SkinPackage& pkg, const std::string& id, SkinVisualKind kind) {
  SkinRoleVisual& v = pkg.visuals[id];
  v.id = id;
  v.kind = kind;
  v.fontSource = "fonts/own.ttf";
  return v;
}

TEST(SkinFontOverrideApplyTest, SchemeRewritesTheTextVisualsItCovers) {
  ztest::TempDir dir;
  ztest::WriteFile(dir / "over.ttf", "font");
  const std::u16string fontFile = Utf8ToWide((dir / "over.ttf").string());
  ztext::RecordingPrivateFonts fonts;
  ztext::ScopedPrivateFonts scoped(fonts);

  AppSettings settings;
  SkinFontScheme scheme;
  // Matched against "cool" below, so case does not count.
  scheme.skinIds = {u"Cool"};
  FontOverride& list = scheme.Override(FontRoleGroup::List);
  list.HasFont = true;
  list.FontFamily = u"Override Sans";
  list.FontFile = fontFile;
  list.HasColor = true;
  list.Color = 0x123456;
  list.Alpha = 200;
  settings.skinFontSchemes.push_back(scheme);

  SkinPackage pkg;
  Add(pkg, "playlist.list", SkinVisualKind::List);
  Add(pkg, "main.label", SkinVisualKind::Label);
  Add(pkg, "main.play", SkinVisualKind::Button);
  EXPECT_FALSE(SkinFontOverride::ApplyToPackage(pkg, settings, u"other"));
  EXPECT_TRUE(SkinFontOverride::ApplyToPackage(pkg, settings, u"cool"));

  const SkinRoleVisual& l = pkg.visuals["playlist.list"];
  EXPECT_EQ(l.fontFamily, u"Override Sans");
  EXPECT_TRUE(l.fontSource.empty());
  EXPECT_EQ(l.color, 0x123456u);
  EXPECT_EQ(l.colorAlpha, 200);
  // The override colour also becomes the selected title's colour, but for the list alone; the
  // label gets none.
  EXPECT_TRUE(l.hasTitleSelColor);
  EXPECT_EQ(l.titleSelColor, 0x123456u);
  const SkinRoleVisual& label = pkg.visuals["main.label"];
  EXPECT_EQ(label.fontFamily, u"Override Sans");
  EXPECT_FALSE(label.hasTitleSelColor);
  // Not covered: it keeps the default family and its own font source.
  const SkinRoleVisual& play = pkg.visuals["main.play"];
  EXPECT_EQ(play.fontFamily, u"Segoe UI");
  EXPECT_EQ(play.fontSource, "fonts/own.ttf");

  EXPECT_EQ(pkg.fontFiles, std::vector<std::u16string>{fontFile});
  EXPECT_EQ(fonts.AddCount(fontFile), 1);
  pkg.Reset();
  EXPECT_EQ(fonts.References(fontFile), 0);
}

}  // namespace
