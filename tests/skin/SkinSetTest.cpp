/*
 * Loads skins from real folders and archives in a temporary directory and checks what a SkinSet
 * holds afterwards. Load drops the state of the previous skin, reads manifest and stylesheet, and
 * then points the runtime at the package. If it fails, the set is left empty apart from loadError,
 * whose text depends on how far the load came. Font overrides are a separate step that works on
 * the loaded package, and so must follow a successful Load.
 */
#include "skin/SkinSet.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "foundation/Failure.h"
#include "foundation/Localization.h"
#include "lib/text/Utf.h"
#include "skin/DesignShortEdge.h"
#include "support/TempDir.h"
#include "support/ZipFixtures.h"

namespace skin_set_test {

namespace {

namespace fs = std::filesystem;

// The extra text is pasted in as it stands, so it must be empty or end with a comma, or the
// manifest is no longer valid JSON.
std::string Manifest(const std::string& extra) {
  return "{ \"format\": \"zelvo-skin/1\", \"id\": \"t\", " + extra +
         " \"roles\": [{ \"id\": \"main.window\", \"kind\": \"window\" }, "
         "{ \"id\": \"main.title\", \"kind\": \"label\" }] }";
}

constexpr char kSheet[] = "[data-role=\"main.title\"] { --parent: main.window; color: #102030 }";

std::u16string Wide(const fs::path& p) { return Utf8ToWide(p.string()); }

void WriteSkin(const fs::path& folder, const std::string& manifest, const std::string& sheet) {
  ztest::WriteFile(folder / "skin.json", manifest);
  ztest::WriteFile(folder / "theme.css", sheet);
}

TEST(SkinSetTest, StylesheetSkinsLoadFromFoldersAndArchives) {
  ztest::TempDir dir;
  WriteSkin(dir / "plain", Manifest("\"title\": \"Plain\", \"designShortEdge\": 1440,"), kSheet);
  // A short edge of 0 counts as not given. Loaded after the 1440 skin, this one must bring back
  // the default of 2160 instead of keeping the earlier value.
  WriteSkin(dir / "untitled", Manifest("\"designShortEdge\": 0,"), kSheet);
  // The upper-case extension shows that archives are recognised whatever the case of their name.
  const std::string zip = (dir / "zipped.ZIP").string();
  ASSERT_TRUE(ztest::WriteZipFixture(
      zip, {{"skin.json", Manifest("\"title\": \"Zipped\",")}, {"theme.css", kSheet}}));

  SkinSet set;
  // Leftovers as an earlier skin would leave them. They are keyed by visual id, so without
  // clearing they would act on visuals of the new skin that share an id.
  set.runtime.stateOverrides["main.title"] = 0;
  set.layout.paneSizes["sep"] = 40;
  set.splitDrag.sizes["main.lyrics"] = 300;
  set.splitDrag.northTop = 12;
  ASSERT_TRUE(set.Load(Wide(dir / "plain"))) << WideToUtf8(set.loadError);
  EXPECT_TRUE(set.package.loaded);
  EXPECT_TRUE(set.package.gpuImages);
  EXPECT_EQ(set.runtime.package, &set.package);
  EXPECT_TRUE(set.runtime.stateOverrides.empty());
  EXPECT_TRUE(set.layout.paneSizes.empty());
  EXPECT_TRUE(set.splitDrag.sizes.empty());
  EXPECT_EQ(set.splitDrag.northTop, 0);
  EXPECT_EQ(set.displayName, u"Plain");
  EXPECT_EQ(ReferenceShortEdge(), 1440);
  ASSERT_NE(set.package.FindVisual("main.title"), nullptr);
  EXPECT_EQ(set.package.FindVisual("main.title")->color, 0x302010u);

  ASSERT_TRUE(set.Load(Wide(dir / "untitled")));
  // A manifest without a title falls back to this name.
  EXPECT_EQ(set.displayName, u"Zelvo");
  EXPECT_EQ(ReferenceShortEdge(), 2160);

  ASSERT_TRUE(set.Load(Utf8ToWide(zip))) << WideToUtf8(set.loadError);
  EXPECT_EQ(set.displayName, u"Zipped");
  EXPECT_EQ(set.package.source.mode, SkinPackageSourceMode::Zip);
  EXPECT_TRUE(set.loadError.empty());

  // Release also clears the runtime's pointer, so the runtime no longer answers from an emptied
  // package.
  set.Release();
  EXPECT_FALSE(set.package.loaded);
  EXPECT_EQ(set.runtime.package, nullptr);
}

TEST(SkinSetTest, FailedLoadsLeaveNothingOfThePreviousSkin) {
  ztest::TempDir dir;
  WriteSkin(dir / "good", Manifest(""), kSheet);
  WriteSkin(dir / "newer", Manifest("\"engineMin\": 9,"), kSheet);
  // A second defect on purpose: if the atlas were read before the engine version is checked, its
  // error would hide the real reason.
  ztest::WriteFile(dir / "newer" / "atlas.png", "not a picture");
  // An empty stylesheet is treated like a missing one.
  WriteSkin(dir / "nocss", Manifest(""), "");
  // The format tag is not the one the loader accepts, so the folder is reported as holding no skin
  // rather than as a broken one.
  WriteSkin(dir / "untagged", "{ \"format\": \"zelvo-skin/2\" }", kSheet);
  fs::create_directories(dir / "empty");
  const std::string badZip = (dir / "bad.zip").string();
  ztest::WriteFile(badZip, "not an archive");
  const std::string noSkinZip = (dir / "noskin.zip").string();
  ASSERT_TRUE(ztest::WriteZipFixture(noSkinZip, {{"readme.txt", "hello"}}));

  // Markers for the texts that name the path: nothing there, or a folder without a skin.
  const std::u16string absent = u"\x0001";
  const std::u16string noSkin = u"\x0002";
  struct Case {
    fs::path path;
    std::u16string error;
  };
  const Case cases[] = {
      {dir / "empty", noSkin},
      {dir / "absent", absent},
      {dir / "absent.zip", absent},  // a missing archive is tried as a folder
      // A broken stylesheet skin falls through to the packs; with none, its own reason stands.
      {dir / "nocss", Utf8ToWide(MakeFailure("error.skin.stylesheet_missing", {"theme.css"}))},
      {dir / "untagged", noSkin},
      {dir / "noskin.zip", Localize("msg.skin_zip.no_skin_in_zip")},
  };
  for (const Case& c : cases) {
    SkinSet set;
    // A good skin goes in first, so that the failed load has something to clear. The cache entry
    // is added by hand because loading alone need not fill it.
    ASSERT_TRUE(set.Load(Wide(dir / "good")));
    set.runtime.visibleCache["main.title"] = true;
    EXPECT_FALSE(set.Load(Wide(c.path))) << c.path;
    const std::u16string expected =
        c.error == absent   ? LocalizeFormat1("msg.skin_not_found", Wide(c.path))
        : c.error == noSkin ? LocalizeFormat1("msg.skin_folder_holds_no_skin", Wide(c.path))
                            : c.error;
    EXPECT_EQ(set.loadError, expected) << c.path;
    EXPECT_EQ(set.runtime.package, nullptr);
    EXPECT_TRUE(set.runtime.visibleCache.empty());
    EXPECT_TRUE(set.package.visuals.empty());
    EXPECT_FALSE(set.package.loaded);
  }

  // A skin that needs a newer engine stops there: its text, not the atlas's.
  SkinSet set;
  EXPECT_FALSE(set.Load(Wide(dir / "newer")));
  // The text names the version the skin asks for first and the engine's own second.
  EXPECT_EQ(set.loadError, LocalizeFormat("msg.skin_engine_too_new", {u"9", u"1"}));
  EXPECT_FALSE(set.package.engineTooNew);  // the package was emptied after the text was taken

  // An archive that cannot be opened reports the reader's text.
  EXPECT_FALSE(set.Load(Utf8ToWide(badZip)));
  EXPECT_FALSE(set.loadError.empty());
  // The archive does exist, so calling it missing would mislead the user.
  EXPECT_NE(set.loadError, LocalizeFormat1("msg.skin_missing", Utf8ToWide(badZip)));
}

TEST(SkinSetTest, FontOverridesNeedALoadedSkinAndItsId) {
  ztest::TempDir dir;
  WriteSkin(dir / "Ink", Manifest(""), kSheet);
  AppSettings settings;
  SkinFontScheme scheme;
  // The scheme says "ink", the folder is "Ink" and the call below passes "INK": ids are compared
  // without regard to case. The manifest's own id, "t", plays no part.
  scheme.skinIds = {u"ink"};
  // Refers into the local scheme, so it must be filled in before push_back copies the scheme into
  // the settings.
  FontOverride& title = scheme.Override(FontRoleGroup::Title);
  title.HasColor = true;
  title.Color = 0x0000FF;
  title.Alpha = 200;
  settings.skinFontSchemes.push_back(scheme);

  SkinSet set;
  EXPECT_FALSE(set.ApplyFontOverrides(settings, u"ink"));  // nothing loaded yet
  ASSERT_TRUE(set.Load(Wide(dir / "Ink")));
  // An empty id matches no scheme, even with a skin loaded.
  EXPECT_FALSE(set.ApplyFontOverrides(settings, u""));
  EXPECT_TRUE(set.ApplyFontOverrides(settings, u"INK"));
  // The override replaces the 0x302010 that came from the stylesheet.
  EXPECT_EQ(set.package.FindVisual("main.title")->color, 0x0000FFu);
  EXPECT_EQ(set.package.FindVisual("main.title")->colorAlpha, 200);
}

}  // namespace

}  // namespace skin_set_test
