/*
 * Checks how a skin package opens and loads, from a folder or a ZIP archive, and what it gives
 * back on Reset. Loading goes in a fixed order: the source is opened, then Load reads the manifest
 * and the stylesheet, and after that the fonts can be registered. A failed step returns false and
 * leaves its reason in the package's error. The role lookup needs no files, so that test fills the
 * map of visuals by hand. The font tests swap in a recorder and count which files reach it.
 */
#include "skin/SkinPackage.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "lib/text/Utf.h"
#include "platform/text/sim/RecordingPrivateFonts.h"
#include "support/FailureWords.h"
#include "support/TempDir.h"
#include "support/ZipFixtures.h"

namespace skin_package_test {

namespace {

namespace fs = std::filesystem;

// Names no stylesheet, so Load falls back on theme.css, the name the errors below report.
constexpr char kManifest[] =
    "{ \"format\": \"zelvo-skin/1\", \"id\": \"t\", \"roles\": [{ \"id\": \"main.window\", "
    "\"kind\": \"window\" }] }";

std::u16string Wide(const fs::path& p) { return Utf8ToWide(p.string()); }

// Stops after Load, so the roles and rules are read but FinishLoad has not run. Reset comes first
// because it would otherwise clear the source just opened. A false result can come from either
// step; the reason is in pkg.error both times.
bool LoadFolder(SkinPackage& pkg, const fs::path& folder) {
  pkg.Reset();
  if (!pkg.source.OpenFolder(Wide(folder), &pkg.error)) return false;
  pkg.path = pkg.source.path;
  return pkg.Load();
}

TEST(SkinPackageTest, LoadReportsWhatIsMissing) {
  ztest::TempDir dir;
  // A skin.json of zero bytes is reported with the same words as an absent one.
  ztest::WriteFile(dir / "empty" / "skin.json", "");
  ztest::WriteFile(dir / "nocss" / "skin.json", kManifest);
  ztest::WriteFile(dir / "emptycss" / "skin.json", kManifest);
  ztest::WriteFile(dir / "emptycss" / "theme.css", "");
  ztest::WriteFile(dir / "named" / "skin.json",
                   "{ \"format\": \"zelvo-skin/1\", \"stylesheet\": \"../outside.css\", "
                   "\"roles\": [{ \"id\": \"a\" }] }");
  // The file named by "../outside.css" really exists and holds a usable rule, so the refusal comes
  // from the path leaving the skin folder and not from a missing file.
  ztest::WriteFile(dir / "outside.css", "[data-role=\"a\"] { color: red }");
  fs::create_directories(dir / "nothing");
  struct Case {
    std::string folder;  // or the stylesheet's text
    const char16_t* error;
  };
  const Case cases[] = {{"nothing", u"The skin has no skin.json"},
                        {"empty", u"The skin has no skin.json"},
                        {"nocss", u"The skin's stylesheet is missing: theme.css"},
                        {"emptycss", u"The skin's stylesheet is missing: theme.css"},
                        {"named", u"The skin's stylesheet is missing: ../outside.css"}};
  for (const Case& c : cases) {
    SkinPackage pkg;
    EXPECT_FALSE(LoadFolder(pkg, dir / c.folder)) << c.folder;
    // pkg.error holds a failure text rather than readable words, so EnUsWords has to turn it into
    // English before the comparison.
    EXPECT_EQ(ztest::EnUsWords(pkg.error), c.error) << c.folder;
  }

  // A sheet with text that yields no rule is refused with the first thing its parse skipped.
  const std::string utf16 = std::string("\xFF\xFE[\0d\0") + std::string(1, '\0');
  const Case refused[] = {
      {"#main.window { --corner-radius: ;;; {{{",
       u"The stylesheet theme.css yields no rule (line 1: selector names no role: #main.window)"},
      {"/* a theme\n   of two lines */\n[data-role=\"main.win",
       u"The stylesheet theme.css yields no rule (line 3: text outside a rule block)"},
      {"[data-role=main.window] { color: red }",
       u"The stylesheet theme.css yields no rule (line 1: selector names no role: "
       u"[data-role=main.window])"},
      {"\n\n{ color: red }",
       u"The stylesheet theme.css yields no rule (line 3: a block without a selector)"},
      {"@font-face { font-family: A; src: url(a.ttf) }\n@font-face { font-family: B; src: "
       "url(b.ttf)",
       u"The stylesheet theme.css yields no rule (line 2: block without its closing brace)"},
      {"/* nothing yet */\n\n", u"The stylesheet theme.css yields no rule (line 1: no rule block)"},
      {utf16, u"The stylesheet theme.css yields no rule (line 1: not UTF-8 text)"},
  };
  for (const Case& c : refused) {
    // Every case overwrites the same folder, so the sheet has to be written before the package is
    // loaded from it.
    ztest::WriteFile(dir / "refused" / "skin.json", kManifest);
    ztest::WriteFile(dir / "refused" / "theme.css", c.folder);
    SkinPackage pkg;
    EXPECT_FALSE(LoadFolder(pkg, dir / "refused")) << c.folder;
    EXPECT_EQ(WideToUtf8(ztest::EnUsWords(pkg.error)), WideToUtf8(c.error)) << c.folder;
    EXPECT_TRUE(pkg.sheet.rules.empty());
  }

  ztest::WriteFile(dir / "good" / "skin.json", kManifest);
  // The file is found although its case differs from theme.css. The :root block counts as a rule
  // too, which makes two.
  ztest::WriteFile(dir / "good" / "Theme.CSS",
                   ":root { --a: 1 } [data-role=\"main.window\"] { a: 1 }");
  SkinPackage pkg;
  ASSERT_TRUE(LoadFolder(pkg, dir / "good")) << WideToUtf8(pkg.error);
  EXPECT_EQ(pkg.sheet.rules.size(), 2u);
  EXPECT_EQ(pkg.roles.size(), 1u);

  // Reset also closes the source. The design edge goes to 2160, not to zero.
  pkg.Reset();
  EXPECT_EQ(pkg.source.mode, SkinPackageSourceMode::None);
  EXPECT_TRUE(pkg.path.empty());
  EXPECT_TRUE(pkg.roles.empty());
  EXPECT_TRUE(pkg.sheet.rules.empty());
  EXPECT_EQ(pkg.designShortEdge, 2160);
}

// Adds a visual with a parent to the package.
void AddVisual(SkinPackage& pkg, const std::string& id, const std::string& parent) {
  SkinRoleVisual v;
  v.id = id;
  v.parent = parent;
  // The parent is kept as an id, so it may name a visual that is added later, as "a" does with
  // "b". A second visual with the same id would replace the first.
  pkg.visuals[id] = v;
}

// The role is found by following parent ids up to one that ends in ".window": main.play goes to
// main.body, then main.window, and yields "main". Ids that start with "cover." need no window, and
// "cover." is answered without being in the map.
TEST(SkinPackageTest, VisualsBelongToTheRoleOfTheirWindowAncestor) {
  SkinPackage pkg;
  AddVisual(pkg, "main.window", "");
  AddVisual(pkg, "main.body", "main.window");
  AddVisual(pkg, "main.play", "main.body");
  AddVisual(pkg, "main.loose", "");
  AddVisual(pkg, "main.self", "main.self");
  AddVisual(pkg, "a", "b");
  AddVisual(pkg, "b", "a");
  AddVisual(pkg, "cover.art", "");
  // A chain of 33 visuals below "eq.window": c1 is one link below it, c33 thirty-three.
  AddVisual(pkg, "eq.window", "");
  // The walk gives up after 32 links: c32 still reaches eq.window, c33 does not. A limit of this
  // kind also lets the a and b cycle end with an empty role.
  for (int i = 1; i <= 33; ++i) {
    AddVisual(pkg, "c" + std::to_string(i), i == 1 ? "eq.window" : "c" + std::to_string(i - 1));
  }
  struct Case {
    std::string id;
    const char* role;
  };
  const Case cases[] = {{"main.window", "main"},
                        {"main.body", "main"},
                        {"main.play", "main"},
                        {"main.loose", ""},
                        {"main.self", ""},
                        {"a", ""},
                        {"b", ""},
                        {"cover.art", "cover"},
                        {"cover.", "cover"},
                        {"c32", "eq"},
                        {"c33", ""},
                        {"", ""},
                        {".window", ""},
                        {"unknown", ""}};
  for (const Case& c : cases) EXPECT_EQ(pkg.RoleOfVisual(c.id), c.role) << c.id;

  EXPECT_TRUE(pkg.VisualInRole("main.play", "main"));
  EXPECT_FALSE(pkg.VisualInRole("main.play", "Main"));
  // The role of main.loose is empty, yet asking for the empty role does not match it.
  EXPECT_FALSE(pkg.VisualInRole("main.loose", ""));
  EXPECT_EQ(ParentVisualId(&pkg, "main.play"), "main.body");
  EXPECT_EQ(ParentVisualId(&pkg, "main.window"), "");
  // A visual that names itself as parent counts as having none.
  EXPECT_EQ(ParentVisualId(&pkg, "main.self"), "");
  EXPECT_EQ(ParentVisualId(nullptr, "main.play"), "");
}

// All five faces parse; the choice between them is made when fonts are registered. The first two
// spell one file in different case. The ZIP test leaves SECRET_PATH as it is, a name with no entry
// in its archive.
constexpr char kFontSheet[] =
    "@font-face { font-family: A; src: url(fonts/a.ttf) }\n"
    "@font-face { font-family: A2; src: url('Fonts/A.TTF') }\n"
    "@font-face { font-family: Up; src: url(../../secret.ttf) }\n"
    "@font-face { font-family: Abs; src: url(SECRET_PATH) }\n"
    "@font-face { font-family: Link; src: url(fonts/link.ttf) }\n"
    "[data-role=\"main.window\"] { color: red }";

TEST(SkinPackageTest, FolderFontsRegisterOnceStayInsideAndGoWithTheSkin) {
  ztest::TempDir dir;
  // "../../secret.ttf", seen from skins/Fonty, is this very file, so that face is left out for its
  // place and not for want of a file.
  const fs::path secret = dir / "secret.ttf";
  ztest::WriteFile(secret, "outside font");
  const fs::path skin = dir / "skins" / "Fonty";
  ztest::WriteFile(skin / "skin.json", kManifest);
  std::string sheet = kFontSheet;
  // 11 is the length of "SECRET_PATH"; the face then carries an absolute path.
  sheet.replace(sheet.find("SECRET_PATH"), 11, secret.string());
  ztest::WriteFile(skin / "theme.css", sheet);
  ztest::WriteFile(skin / "fonts" / "a.ttf", "font bytes");
  // The link's name lies inside the skin folder but its target does not, so checking the text of
  // the path alone would let it through.
  fs::create_symlink(secret, skin / "fonts" / "link.ttf");

  ztext::RecordingPrivateFonts fonts;
  ztext::ScopedPrivateFonts scoped(fonts);
  // Declared after the recorder and its scope, so the package is destroyed while both still exist.
  SkinPackage pkg;
  ASSERT_TRUE(LoadFolder(pkg, skin));
  ASSERT_EQ(pkg.sheet.fontFaces.size(), 5u);
  pkg.RegisterStylesheetFonts();
  // Asking again for a registered font succeeds without a second add, which the count of 1 below
  // confirms.
  EXPECT_TRUE(pkg.RegisterSkinFont("fonts/a.ttf"));

  // The package stores the resolved path, so the expected one must be canonical as well to match
  // as a string.
  const std::u16string font = Wide(fs::canonical(skin / "fonts" / "a.ttf"));
  ASSERT_EQ(pkg.fontFiles, std::vector<std::u16string>{font});
  EXPECT_EQ(fonts.AddCount(font), 1);
  ASSERT_EQ(fonts.Calls().size(), 1u);  // nothing outside the folder was ever offered

  pkg.Reset();
  EXPECT_EQ(fonts.References(font), 0);
  EXPECT_TRUE(pkg.fontFiles.empty());
}

TEST(SkinPackageTest, ZipFontsGoThroughAPrivateFile) {
  ztest::TempDir dir;
  // Must be set before the fonts are registered, since the font from the archive is written to a
  // file below this directory.
  ztest::ScopedEnv runtime("XDG_RUNTIME_DIR", dir.Str().c_str());
  const std::string zip = (dir / "fonty.zip").string();
  ASSERT_TRUE(ztest::WriteZipFixture(
      zip, {{"skin.json", kManifest}, {"theme.css", kFontSheet}, {"fonts/a.ttf", "font bytes"}}));
  ztext::RecordingPrivateFonts fonts;
  ztext::ScopedPrivateFonts scoped(fonts);
  SkinPackage pkg;
  ASSERT_TRUE(pkg.source.OpenZip(Utf8ToWide(zip), &pkg.error));
  ASSERT_TRUE(pkg.Load());
  pkg.RegisterStylesheetFonts();

  // Faces A and A2 share one entry, under the first spelling. The other three name nothing in the
  // archive.
  ASSERT_EQ(pkg.memoryFonts.size(), 1u);
  EXPECT_EQ(pkg.memoryFonts[0].name, "fonts/a.ttf");
  // The handle serves both as the recorder's key and as the path of the written file.
  const std::string file = WideToUtf8(pkg.memoryFonts[0].handle);
  EXPECT_EQ(fonts.References(pkg.memoryFonts[0].handle), 1);
  EXPECT_EQ(ztest::ReadFile(file), "font bytes");
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  // Only the owner may read or write the file, and only the owner may enter its directory.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(fs::path(file).parent_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_TRUE(fs::path(file).string().starts_with(dir.Str()));

  // Copied because Reset empties memoryFonts, while the checks below still need the handle.
  const std::u16string handle = pkg.memoryFonts[0].handle;
  pkg.Reset();
  EXPECT_EQ(fonts.References(handle), 0);
  EXPECT_FALSE(fs::exists(file));
  EXPECT_TRUE(pkg.memoryFonts.empty());
}

}  // namespace

}  // namespace skin_package_test
