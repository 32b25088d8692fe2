// The load road's cases the skin list leads to: a folder whose skin.json lacks the format tag but
// holds an image pack loads as one (keeping the previous name, no stylesheet), and a stylesheet
// skin with a broken atlas.png still loads.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "lib/text/Utf.h"
#include "skin/SkinFolders.h"
#include "skin/SkinSet.h"
#include "support/ImageFixtures.h"
#include "support/TempDir.h"

namespace skin_load_cases_test {

namespace {

namespace fs = std::filesystem;

std::u16string Wide(const fs::path& p) { return Utf8ToWide(p.string()); }

constexpr char kTagged[] =
    "{ \"format\": \"zelvo-skin/1\", \"id\": \"t\", \"title\": \"Sheet\", \"roles\": "
    "[{ \"id\": \"main.window\", \"kind\": \"window\" }] }";

TEST(SkinLoadCasesTest, UntaggedManifestWithAnImagePackAndABrokenAtlasBesideAStylesheet) {
  ztest::TempDir dir;
  const fs::path pack = dir / "pack";
  ztest::WriteFile(pack / "skin.json", "{ \"format\": \"other/1\" }");
  ztest::WriteFile(pack / "theme.css", "");
  ztest::WriteFile(
      pack / "windows" / "main_clean.png",
      ztest::EncodePng(ztest::MakeFewColours(50, 40, 4, true), ztest::PngVariant::Rgba8));
  const fs::path sheet = dir / "sheet";
  ztest::WriteFile(sheet / "skin.json", kTagged);
  ztest::WriteFile(sheet / "theme.css", "[data-role=\"main.window\"] { width: 100px }");
  ztest::WriteFile(sheet / "atlas.png", "not a picture");

  EXPECT_FALSE(ValidateSkinFolder(Wide(pack)));  // not listed as a stylesheet skin
  EXPECT_TRUE(ValidateSkinFolder(Wide(sheet)));

  SkinSet set;
  ASSERT_TRUE(set.Load(Wide(sheet))) << WideToUtf8(set.loadError);
  EXPECT_TRUE(set.package.loaded);
  EXPECT_EQ(set.displayName, u"Sheet");

  ASSERT_TRUE(set.Load(Wide(pack))) << WideToUtf8(set.loadError);
  EXPECT_FALSE(set.package.loaded);
  EXPECT_EQ(set.runtime.package, nullptr);
  EXPECT_TRUE(set.photo.HasMainBackground());
  EXPECT_EQ(set.displayName, u"Sheet");  // the previous skin's name stays
  EXPECT_EQ(set.package.FindVisual("main.window"), nullptr);
}

}  // namespace

}  // namespace skin_load_cases_test
