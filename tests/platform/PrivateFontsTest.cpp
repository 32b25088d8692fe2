/*
 * Checks private font files against the real fontconfig library and against a recording double.
 * The main fontconfig test adds a copied font by path, then searches the library's own application
 * font set, so the effect is seen there and not just in return values. The double stands behind
 * the shared instance for one scope only, and its record of calls is read after that scope has
 * ended.
 */
#include "platform/text/PrivateFonts.h"

#include <fontconfig/fontconfig.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "lib/text/Utf.h"
#include "platform/text/linux/FontconfigPrivateFonts.h"
#include "platform/text/sim/RecordingPrivateFonts.h"
#include "support/TempDir.h"

namespace {

constexpr const char* kSystemFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// True when the application font set of the current configuration lists the file.
bool AppSetHolds(const std::string& file) {
  FcFontSet* set = FcConfigGetFonts(FcConfigGetCurrent(), FcSetApplication);
  if (!set) return false;
  for (int i = 0; i < set->nfont; ++i) {
    FcChar8* name = nullptr;
    // The string stays owned by the pattern, so nothing is freed here; a pattern without a file
    // name is passed over before name is read.
    if (FcPatternGetString(set->fonts[i], FC_FILE, 0, &name) == FcResultMatch &&
        file == reinterpret_cast<const char*>(name)) {
      return true;
    }
  }
  return false;
}

TEST(FontconfigPrivateFonts, FileIsInApplicationSetUntilLastReferenceGoes) {
  if (!std::filesystem::exists(kSystemFont)) GTEST_SKIP() << "no DejaVu font installed";
  ztest::TempDir tmp;
  const std::filesystem::path copy = tmp / "Private Font.ttf";
  std::filesystem::copy_file(kSystemFont, copy);
  const std::u16string path = Utf8ToWide(copy.string());

  ztext::FontconfigPrivateFonts fonts;
  EXPECT_EQ(fonts.AddFontFile(path), 1);
  EXPECT_TRUE(AppSetHolds(copy.string()));
  // A second add of the same path raises its count to 2: the first removal leaves the file listed,
  // the second unlists it and the third finds nothing to remove.
  EXPECT_EQ(fonts.AddFontFile(path), 1);
  EXPECT_TRUE(fonts.RemoveFontFile(path));
  EXPECT_TRUE(AppSetHolds(copy.string()));
  EXPECT_TRUE(fonts.RemoveFontFile(path));
  EXPECT_FALSE(AppSetHolds(copy.string()));
  EXPECT_FALSE(fonts.RemoveFontFile(path));
}

TEST(FontconfigPrivateFonts, MissingOrNonFontFileAddsNothing) {
  ztest::TempDir tmp;
  ztest::WriteFile(tmp / "not-a-font.ttf", "plain text");
  ztext::FontconfigPrivateFonts fonts;
  EXPECT_EQ(fonts.AddFontFile(Utf8ToWide((tmp / "missing.ttf").string())), 0);
  EXPECT_EQ(fonts.AddFontFile(Utf8ToWide(tmp.Str())), 0);  // a folder
}

TEST(RecordingPrivateFonts, InstanceSwapsAndRecords) {
  ztext::RecordingPrivateFonts fake;
  fake.FailPath(u"/bad.ttf");
  {
    ztext::ScopedPrivateFonts scope(fake);
    auto& fonts = ztext::PrivateFonts::Instance();
    EXPECT_EQ(fonts.AddFontFile(u"/a.ttf"), 1);
    EXPECT_EQ(fonts.AddFontFile(u"/bad.ttf"), 0);
    EXPECT_TRUE(fonts.RemoveFontFile(u"/a.ttf"));
    EXPECT_FALSE(fonts.RemoveFontFile(u"/a.ttf"));
  }
  EXPECT_NE(&ztext::PrivateFonts::Instance(), &fake);
  // Failed calls are recorded too: two adds and two removals make four.
  ASSERT_EQ(fake.Calls().size(), 4u);
  EXPECT_EQ(fake.AddCount(u"/a.ttf"), 1);
  EXPECT_EQ(fake.References(u"/a.ttf"), 0);
}

}  // namespace
