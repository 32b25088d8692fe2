/*
 * Checks how skin.json text becomes a SkinPackage, and what can be read from a skin without
 * loading it. Most tests pass text straight to ParseManifest and look at the fields, roles, error
 * and engineTooNew flag it leaves in the package. The last test goes through ReadSkinManifest with
 * real folders and a zip, which accepts manifests that ParseManifest would refuse, since it only
 * reports what they say.
 */
#include "skin/SkinManifest.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "foundation/Failure.h"
#include "foundation/Localization.h"
#include "lib/text/Utf.h"
#include "skin/SkinPackage.h"
#include "support/TempDir.h"
#include "support/ZipFixtures.h"

namespace {

// Pastes both arguments in as raw text. A non-empty top must end with a comma because the roles
// key follows it, and roles may close the array itself to add further keys, as the Roles test
// does.
std::string Manifest(const std::string& top, const std::string& roles) {
  return "{ \"format\": \"zelvo-skin/1\", " + top + " \"roles\": [" + roles + "] }";
}

TEST(SkinManifestTest, TopLevelFields) {
  SkinPackage pkg;
  ASSERT_TRUE(pkg.ParseManifest(
      Manifest("\"id\": \"cool\", \"title\": \"酷\", \"stylesheet\": \"\", \"version\": \"1.2\", "
               "\"author\": \"Me\", \"designShortEdge\": 1440, \"engineMax\": 3, "
               "\"layout\": { \"lyrics\": \"window\" },",
               "{ \"id\": \"main.window\", \"kind\": \"window\" }")));
  EXPECT_EQ(pkg.id, "cool");
  EXPECT_EQ(pkg.title, u"酷");
  EXPECT_EQ(pkg.stylesheet, "theme.css");
  EXPECT_EQ(pkg.version, u"1.2");
  EXPECT_EQ(pkg.author, u"Me");
  EXPECT_EQ(pkg.designShortEdge, 1440);
  EXPECT_EQ(pkg.engineMin, 1);
  EXPECT_EQ(pkg.engineMax, 3);
  EXPECT_EQ(pkg.lyricsLayout, 2);
  EXPECT_TRUE(pkg.error.empty());

  struct IntCase {
    const char* top;
    int32_t edge, engineMin;
    uint8_t lyrics;
  };
  // Numbers out of range, too long for an integer or written as strings fall back to the default,
  // 2160 or 1, and are not clamped to the nearest limit. Layout words are case-sensitive: "Window"
  // counts as unknown.
  const IntCase ints[] = {
      {"\"designShortEdge\": 0, \"engineMin\": 0,", 2160, 1, 0},
      {"\"designShortEdge\": 40000, \"engineMin\": -5,", 2160, 1, 0},
      {"\"designShortEdge\": 99999999999999999999,", 2160, 1, 0},
      {"\"designShortEdge\": \"1440\",", 2160, 1, 0},
      {"\"layout\": { \"lyrics\": \"Window\" },", 2160, 1, 0},
      {"\"layout\": { \"lyrics\": \"embedded\" },", 2160, 1, 1},
  };
  for (const IntCase& c : ints) {
    // The package is reused on purpose: it still holds 1440 and lyrics layout 2 from the first
    // parse, so a field that is not reset shows up here.
    ASSERT_TRUE(pkg.ParseManifest(Manifest(c.top, "{ \"id\": \"a\" }"))) << c.top;
    EXPECT_EQ(pkg.designShortEdge, c.edge) << c.top;
    EXPECT_EQ(pkg.engineMin, c.engineMin) << c.top;
    EXPECT_EQ(pkg.lyricsLayout, c.lyrics) << c.top;
  }
  // No top-level id: the first occurrence is the first role's.
  ASSERT_TRUE(pkg.ParseManifest(Manifest("", "{ \"id\": \"main.window\" }, { \"id\": \"x\" }")));
  // The id is taken from the first "id" key in the text, wherever it stands, so reordering roles
  // can change the id of a skin without one of its own.
  EXPECT_EQ(pkg.id, "main.window");
}

TEST(SkinManifestTest, Refusals) {
  struct Case {
    std::string text;
    std::u16string error;
    bool tooNew;
  };
  // Expected errors are built with the same helpers and keys the program uses, so rewording a
  // message does not break the test. An engineMin of 2 is already too new, and the message carries
  // both 2 and 1.
  const Case cases[] = {
      {"{ \"format\": \"zelvo-skin/2\", \"roles\": [{\"id\": \"a\"}] }",
       Utf8ToWide(MakeFailure("error.skin.format_unknown")), false},
      {"{ \"roles\": [{\"id\": \"a\"}] }", Utf8ToWide(MakeFailure("error.skin.format_unknown")),
       false},
      {Manifest("\"engineMin\": 2,", "{\"id\": \"a\"}"),
       LocalizeFormat("msg.skin_engine_too_new", {u"2", u"1"}), true},
      {"{ \"format\": \"zelvo-skin/1\" }", Utf8ToWide(MakeFailure("error.skin.roles_missing")),
       false},
      {"{ \"format\": \"zelvo-skin/1\", \"roles\": {} }", u"", false},
      {Manifest("", "{ \"id\": \"\" }, { \"kind\": \"button\" }"), u"", false},
  };
  for (const Case& c : cases) {
    SkinPackage pkg;
    // Set beforehand so that the parse has to clear it; a reused package must not stay marked as
    // too new.
    pkg.engineTooNew = true;
    EXPECT_FALSE(pkg.ParseManifest(c.text)) << c.text;
    EXPECT_EQ(pkg.error, c.error) << c.text;
    EXPECT_EQ(pkg.engineTooNew, c.tooNew) << c.text;
  }
}

TEST(SkinManifestTest, Roles) {
  SkinPackage pkg;
  // The seek role puts its id after the nested parts object, so the search for a key has to go
  // past inner braces. The text after the roles closes the array early and opens another, whose
  // entry must not become a role.
  ASSERT_TRUE(pkg.ParseManifest(Manifest(
      "\"id\": \"s\",",
      "{ \"id\": \"main.time\", \"kind\": \"durationinfo\", \"action\": null },\n"
      "{ \"id\": \"main.label\", \"kind\": \"label\", \"action\": null },\n"
      "{ \"kind\": \"hslider\", \"parts\": { \"track\": \"main.track\", \"thumb\": \"main.thumb\","
      "   \"knob\": \"main.knob\", \"fill\": \"\" }, \"id\": \"main.seek\", \"action\": \"seek\" "
      "},\n"
      "{ \"id\": \"main.win\", \"kind\": \"Window\" },\n"
      "{ \"id\": \"\", \"kind\": \"button\" },\n"
      "{ \"id\": \"main.bare\" },\n"
      "{ \"id\": \"main.odd\", \"kind\": \"button\", \"action\": \"a}b\" }\n"
      "], \"after\": [{ \"id\": \"not.a.role\" }")));
  // Seven objects stand in the array; the fifth has no usable id and is skipped, which makes
  // main.bare index 4.
  ASSERT_EQ(pkg.roles.size(), 6u);
  EXPECT_EQ(pkg.roles[0].kind, SkinVisualKind::Label);
  // The kind "durationinfo" brings its own action where the manifest gives null; a plain label
  // gets none.
  EXPECT_EQ(pkg.roles[0].action, "status.duration");
  EXPECT_EQ(pkg.roles[1].action, "");
  const SkinRoleDef& seek = pkg.roles[2];
  EXPECT_EQ(seek.id, "main.seek");
  EXPECT_EQ(seek.kind, SkinVisualKind::HSlider);
  EXPECT_EQ(seek.action, "seek");
  // Part names outside the known set, such as "knob", are dropped.
  EXPECT_EQ(seek.parts,
            (std::map<std::string, std::string>{{"thumb", "main.thumb"}, {"track", "main.track"}}));
  EXPECT_EQ(pkg.roles[3].kind, SkinVisualKind::Other);
  // A role's keys come from its own braces only: no kind or action of a later role.
  EXPECT_EQ(pkg.roles[4].id, "main.bare");
  EXPECT_EQ(pkg.roles[4].kind, SkinVisualKind::Other);
  EXPECT_EQ(pkg.roles[4].action, "");

  SkinPackage odd;
  // The closing brace inside the quoted action must not end the role. Counting braces without
  // regard to strings would cut the action at "a".
  ASSERT_TRUE(
      odd.ParseManifest(Manifest("", "{ \"id\": \"x\", \"action\": \"a}b\" }, { \"id\": \"y\" }")));
  ASSERT_EQ(odd.roles.size(), 2u);
  EXPECT_EQ(odd.roles[0].action, "a}b");
}

TEST(SkinManifestTest, KindStrings) {
  struct Case {
    const char* text;
    SkinVisualKind kind;
  };
  // Several spellings lead to one kind, and matching is exact: "window" is known, "Window" is
  // Other.
  const Case cases[] = {
      {"window", SkinVisualKind::Window},          {"Window", SkinVisualKind::Other},
      {"seek_step", SkinVisualKind::SeekStep},     {"ornament", SkinVisualKind::Decoration},
      {"playmode", SkinVisualKind::PlayMode},      {"text_label", SkinVisualKind::Label},
      {"splitter", SkinVisualKind::Separator},     {"layout-region", SkinVisualKind::Region},
      {"vector_gradient", SkinVisualKind::Vector}, {"library-view-grid", SkinVisualKind::IconGrid},
      {"iconlist", SkinVisualKind::IconList},      {"", SkinVisualKind::Other}};
  for (const Case& c : cases) EXPECT_EQ(SkinVisualKindFromString(c.text), c.kind) << c.text;
}

// Malformed manifests never crash or hang.
TEST(SkinManifestTest, MalformedTextParsesSafely) {
  // Built in pieces because a string made from a plain literal would end at the zero byte.
  std::string nul = "{ \"format\": \"zelvo-skin/1\", \"roles\": [{ \"id\": \"a";
  nul += '\0';
  nul += "b\" }] }";
  const std::string cases[] = {
      Manifest("", std::string(10000, '{') + std::string(10000, '}')),
      Manifest("", std::string(10000, '{')),
      Manifest("", "{ \"id\": \"unclosed }"),
      Manifest("", std::string(20000, ',') + "{ \"id\": \"late\" }"),
      "{ \"format\": \"zelvo-skin/1\", \"roles\": [" + std::string(200000, '{') + "\xff\xfe",
      "\"format\"",
      "{ \"format\": \"zelvo-skin/1\", \"designShortEdge\":",
      nul,
  };
  // The result is ignored on purpose: some of these texts may parse, and the test only asks that
  // each call returns.
  for (const std::string& text : cases) {
    SkinPackage pkg;
    pkg.ParseManifest(text);
  }
  SkinPackage pkg;
  ASSERT_TRUE(pkg.ParseManifest(nul));
  // The explicit length 3 keeps the zero byte in the expected value; the id must not be cut to
  // "a".
  EXPECT_EQ(pkg.roles[0].id, std::string("a\0b", 3));
}

TEST(SkinManifestTest, ReadSkinManifestOfFoldersAndZips) {
  ztest::TempDir dir;
  // Has no id, so the name of the folder or zip has to supply one. Its empty role list and
  // engineMin of 3 do not stop the read.
  const std::string full =
      "{ \"format\": \"zelvo-skin/1\", \"title\": \"T\", \"version\": \"2\", "
      "\"author\": \"A\", \"engineMin\": 3, \"roles\": [] }";
  ztest::WriteFile(dir / "Folder" / "skin.json", full);
  ztest::WriteFile(dir / "Named" / "skin.json",
                   "{ \"id\": \"given\", \"format\": \"zelvo-skin/1\" }");
  ztest::WriteFile(dir / "Other" / "skin.json", "{ \"format\": \"zelvo-skin/9\" }");
  // Valid text followed by 1,048,576 spaces, so size is the only reason for refusal.
  ztest::WriteFile(dir / "Big" / "skin.json", full + std::string(1u << 20, ' '));
  ASSERT_TRUE(ztest::WriteZipFixture((dir / "Zipped.zip").string(), {{"inner/skin.json", full}}));

  SkinManifestInfo info;
  // The trailing slash must not turn the fallback id into an empty name.
  ASSERT_TRUE(ReadSkinManifest(Utf8ToWide((dir / "Folder").string() + "/"), &info));
  EXPECT_EQ(info.id, "Folder");
  EXPECT_EQ(info.title, u"T");
  EXPECT_EQ(info.version, u"2");
  EXPECT_EQ(info.author, u"A");
  EXPECT_EQ(info.engineMin, 3);  // reported, not refused
  ASSERT_TRUE(ReadSkinManifest(Utf8ToWide((dir / "Zipped.zip").string()), &info));
  EXPECT_EQ(info.id, "Zipped");
  ASSERT_TRUE(ReadSkinManifest(Utf8ToWide((dir / "Named").string()), &info));
  EXPECT_EQ(info.id, "given");
  // info still holds "given" from the read above, so a failed read that left the old id in place
  // would be noticed.
  for (const char* name : {"Other", "Big", "Missing", "Missing.zip"}) {
    EXPECT_FALSE(ReadSkinManifest(Utf8ToWide((dir / name).string()), &info)) << name;
    EXPECT_EQ(info.id, "") << name;
  }
  EXPECT_FALSE(ReadSkinManifest(u"", &info));
}

}  // namespace
