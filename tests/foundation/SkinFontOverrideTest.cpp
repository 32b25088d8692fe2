/*
 * Checks how override font files are registered and released, with a recording fake installed for
 * the private font calls. One test passes five overrides through a single list of added paths,
 * then hands that list back and sees the reference count return to zero.
 */
#include "foundation/SkinFontOverride.h"

#include <gtest/gtest.h>

#include "lib/text/Utf.h"
#include "platform/text/sim/RecordingPrivateFonts.h"
#include "support/TempDir.h"

namespace {

TEST(SkinFontOverride, FontFileSharedByTwoGroupsIsRegisteredOnce) {
  ztest::TempDir tmp;
  ztest::WriteFile(tmp / "shared.ttf", "font bytes");
  ztest::WriteFile(tmp / "bad.ttf", "not a font");
  const std::u16string shared = Utf8ToWide((tmp / "shared.ttf").string());
  const std::u16string bad = Utf8ToWide((tmp / "bad.ttf").string());
  ztext::RecordingPrivateFonts fonts;
  // The file exists on disk, so this case covers a failing registration, while the missing one
  // below covers a path with no file.
  fonts.FailPath(bad);
  ztext::ScopedPrivateFonts scope(fonts);

  const FontOverride title{true, u"Shared", shared, false, 0xFFFFFF, 255};
  const FontOverride list{true, u"Shared", shared, true, 0x0000FF, 255};
  const FontOverride broken{true, u"Bad", bad, false, 0xFFFFFF, 255};
  const FontOverride missing{true, u"Gone", u"/no/such/font.ttf", false, 0xFFFFFF, 255};
  const FontOverride familyOnly{true, u"Sans", u"", false, 0xFFFFFF, 255};

  std::vector<std::u16string> added;
  EXPECT_TRUE(SkinFontOverride::AddOverrideFontFile(title, added));
  // False means that nothing new was added: the path is already in the list, although the other
  // fields differ.
  EXPECT_FALSE(SkinFontOverride::AddOverrideFontFile(list, added));
  EXPECT_FALSE(SkinFontOverride::AddOverrideFontFile(broken, added));
  EXPECT_FALSE(SkinFontOverride::AddOverrideFontFile(missing, added));
  EXPECT_FALSE(SkinFontOverride::AddOverrideFontFile(familyOnly, added));
  EXPECT_EQ(added, std::vector<std::u16string>{shared});
  EXPECT_EQ(fonts.AddCount(shared), 1);
  EXPECT_EQ(fonts.References(shared), 1);

  SkinFontOverride::RemoveAddedFonts(added);
  EXPECT_TRUE(added.empty());
  EXPECT_EQ(fonts.References(shared), 0);
}

}  // namespace
