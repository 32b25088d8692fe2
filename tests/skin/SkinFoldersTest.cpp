// Skin folders: which names are listed, in which order, what an id resolves to, and that outside
// ids and links never lead out of the two folders.

#include "skin/SkinFolders.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "lib/text/Utf.h"
#include "support/TempDir.h"
#include "support/ZipFixtures.h"

namespace skin_folders_test {

namespace {

namespace fs = std::filesystem;

// Each skin written with this manifest says the id "t", so the differing names the tests expect
// can come only from the folder or archive name.
constexpr char kManifest[] = "{ \"format\": \"zelvo-skin/1\", \"id\": \"t\" }";

std::u16string Wide(const fs::path& p) { return Utf8ToWide(p.string()); }

// Writes the least that counts as a skin: a tagged manifest and the default stylesheet, which may
// be empty.
void WriteFolderSkin(const fs::path& folder) {
  ztest::WriteFile(folder / "skin.json", kManifest);
  ztest::WriteFile(folder / "theme.css", "");
}

// ASSERT_TRUE needs a function that returns void, and a failure leaves just this helper: the
// calling test is marked failed but runs on.
void WriteZipSkin(const fs::path& zip) {
  ASSERT_TRUE(
      ztest::WriteZipFixture(zip.string(), {{"skin.json", kManifest}, {"theme.css", "/* */"}}));
}

// Both skins folders lie inside one temporary folder, so a test can put things beside them that
// must stay out of reach. dir has to be declared first, since the two paths are built from it.
struct Folders {
  ztest::TempDir dir;
  fs::path user = dir / "user";
  fs::path builtIn = dir / "builtin";
  Folders() {
    fs::create_directories(user);
    fs::create_directories(builtIn);
  }
  SkinFolders Get() const { return {Wide(user), Wide(builtIn)}; }
};

TEST(SkinFoldersTest, ListsUserThenShippedSkinsOnceInCodeUnitOrder) {
  Folders f;
  // The user's Foo hides the shipped foo and Foo.zip, so case does not count between the two
  // folders. Within the shipped folder, A and a.zip are both listed.
  WriteFolderSkin(f.user / "Foo");
  WriteFolderSkin(f.builtIn / "foo");
  WriteFolderSkin(f.builtIn / "b");
  WriteFolderSkin(f.builtIn / "A");
  WriteZipSkin(f.builtIn / "a.zip");
  WriteZipSkin(f.builtIn / "Foo.zip");
  // Neither a folder without a skin, an archive without one, a nested skin nor an empty stem.
  fs::create_directories(f.user / "empty");
  ASSERT_TRUE(ztest::WriteZipFixture((f.user / "plain.zip").string(), {{"a.txt", "x"}}));
  WriteFolderSkin(f.user / "outer" / "inner");
  WriteZipSkin(f.user / ".zip");
  // Code unit order puts capitals ahead of small letters, hence Foo before a.
  EXPECT_EQ(ListAvailableSkins(f.Get()), (std::vector<std::u16string>{u"A", u"Foo", u"a", u"b"}));
}

TEST(SkinFoldersTest, ResolvesUserBeforeShippedAndFolderBeforeArchive) {
  Folders f;
  WriteFolderSkin(f.user / "Both");
  WriteFolderSkin(f.builtIn / "Both");
  // Must not shadow the X.zip beside it, although a folder goes before an archive.
  fs::create_directories(f.user / "X");  // a folder without a skin
  WriteZipSkin(f.user / "X.zip");
  WriteZipSkin(f.builtIn / "Z.zip");
  WriteFolderSkin(f.builtIn / "Ice");
  ASSERT_TRUE(ztest::WriteZipFixture((f.user / "Plain.zip").string(), {{"a.txt", "x"}}));
  // An id without a skin still resolves to a path in the shipped folder: Gone exists nowhere, and
  // the user's Plain.zip holds no skin. "ice" finds Ice by ignoring case and gives the path as
  // spelled on disk.
  struct Case {
    std::u16string id;
    fs::path expected;
  } const kCases[] = {
      {u"Both", f.user / "Both"},  {u"X", f.user / "X.zip"},        {u"Z", f.builtIn / "Z.zip"},
      {u"ice", f.builtIn / "Ice"}, {u"Plain", f.builtIn / "Plain"}, {u"Gone", f.builtIn / "Gone"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(WideToUtf8(c.id));
    EXPECT_EQ(ResolveSkinPath(f.Get(), c.id), Wide(c.expected));
  }
  // Listing is stricter than resolving: Plain and Gone got a path above but are not listed. Both
  // appears once.
  EXPECT_EQ(ListAvailableSkins(f.Get()),
            (std::vector<std::u16string>{u"Both", u"Ice", u"X", u"Z"}));
}

TEST(SkinFoldersTest, OutsideIdsAndLinksNeverLeaveTheSkinsFolders) {
  Folders f;
  // From either skins folder "../x" would reach this real skin, so the empty result below comes
  // from refusing the id and not from a missing target.
  WriteFolderSkin(f.dir / "x");  // beside the skins folders
  WriteFolderSkin(f.dir / "elsewhere");
  WriteZipSkin(f.dir / "far.zip");
  fs::create_directory_symlink(f.dir / "elsewhere", f.user / "Linked");
  fs::create_symlink(f.dir / "far.zip", f.builtIn / "Far.zip");
  fs::create_symlink(f.dir / "missing", f.user / "Dangling");
  WriteFolderSkin(f.dir / "inner");
  fs::create_directory_symlink(f.dir / "inner", f.builtIn / "Linked2");
  WriteFolderSkin(f.user / "Own");
  fs::create_directory_symlink(f.user / "Own", f.builtIn / "Alias");  // inside: allowed

  // The length 3 keeps the null inside "a\0b"; built from the pointer alone, the string would end
  // after the a. Control characters are refused too, including DEL (7f) and the C1 range (85).
  const std::u16string kUnsafe[] = {u"../x",   u"/abs",     u"a/b",   std::u16string(u"a\0b", 3),
                                    u"..",     u".",        u"a\\b",  u"",
                                    u"tab\tx", u"del\x7fx", u"nl\nx", u"c1\x85x"};
  for (const std::u16string& id : kUnsafe) {
    SCOPED_TRACE(WideToUtf8(id));
    EXPECT_FALSE(IsSafeSkinId(id));
    EXPECT_TRUE(ResolveSkinPath(f.Get(), id).empty());
  }
  // A dot within a name is fine, as are spaces and letters outside ASCII.
  for (const char16_t* id : {u"Ink", u"a.b", u"皮肤 1", u"é"}) EXPECT_TRUE(IsSafeSkinId(id));
  // A link out is no skin: the id falls to the shipped folder's path, which either does not
  // exist (the load then fails with its message) or leads out and resolves to nothing.
  EXPECT_EQ(ResolveSkinPath(f.Get(), u"Linked"), Wide(f.builtIn / "Linked"));
  // The archive link Far.zip is passed over, so the answer names a folder Far that does not exist.
  EXPECT_EQ(ResolveSkinPath(f.Get(), u"Far"), Wide(f.builtIn / "Far"));
  EXPECT_EQ(ResolveSkinPath(f.Get(), u"Dangling"), Wide(f.builtIn / "Dangling"));
  EXPECT_TRUE(ResolveSkinPath(f.Get(), u"Linked2").empty());
  // The answer is the path of the link itself, not of user/Own behind it.
  EXPECT_EQ(ResolveSkinPath(f.Get(), u"Alias"), Wide(f.builtIn / "Alias"));
  EXPECT_EQ(ListAvailableSkins(f.Get()), (std::vector<std::u16string>{u"Alias", u"Own"}));
}

TEST(SkinFoldersTest, ValidateFollowsTheStylesheetKey) {
  ztest::TempDir dir;
  // A stylesheet key replaces theme.css entirely: neither a missing named sheet nor an empty name
  // falls back to it, although theme.css lies in the folder in both cases. The untagged case has
  // its sheet as well and fails on the format value alone.
  struct Case {
    const char* name;
    std::string manifest;
    std::vector<std::string> files;
    bool valid;
  } const kCases[] = {
      {"default", kManifest, {"theme.css"}, true},
      {"no-sheet", kManifest, {}, false},
      {"named", "{\"format\": \"zelvo-skin/1\", \"stylesheet\": \"look.css\"}", {"look.css"}, true},
      {"named-missing",
       "{\"format\": \"zelvo-skin/1\", \"stylesheet\": \"look.css\"}",
       {"theme.css"},
       false},
      {"untagged", "{\"format\": \"zelvo-skin/2\"}", {"theme.css"}, false},
      {"outside", "{\"format\": \"zelvo-skin/1\", \"stylesheet\": \"../theme.css\"}", {}, false},
      {"empty-name", "{\"format\": \"zelvo-skin/1\", \"stylesheet\": \"\"}", {"theme.css"}, false},
  };
  ztest::WriteFile(dir / "theme.css", "");  // what "../theme.css" would reach
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const fs::path folder = dir / c.name;
    ztest::WriteFile(folder / "skin.json", c.manifest);
    for (const std::string& file : c.files) ztest::WriteFile(folder / file, "");
    EXPECT_EQ(ValidateSkinFolder(Wide(folder)), c.valid);
  }
  // The path exists but is a folder, so it cannot serve as the manifest.
  fs::create_directories(dir / "manifest-folder" / "skin.json");
  EXPECT_FALSE(ValidateSkinFolder(Wide(dir / "manifest-folder")));
}

TEST(SkinFoldersTest, BrokenEntriesAndManyEntriesAreSkippedNotFatal) {
  Folders f;
  WriteFolderSkin(f.user / "Good");
  // Begins with the signature of a ZIP end record and then breaks off.
  ztest::WriteFile(f.user / "Torn.zip", "PK\x05\x06 truncated central directory");
  fs::create_directories(f.user / "Locked");
  ztest::WriteFile(f.user / "Locked" / "skin.json", kManifest);
  ztest::WriteFile(f.user / "Locked" / "theme.css", "");
  // Taken away only after the files are written, since nothing could be created in the folder
  // afterwards.
  fs::permissions(f.user / "Locked", fs::perms::none);
  for (int i = 0; i < 10000; ++i) ztest::WriteFile(f.builtIn / ("n" + std::to_string(i)), "");
  const std::vector<std::u16string> list = ListAvailableSkins(f.Get());
  // Given back before the first assertion, which may end the test, so that the temporary folder
  // can still be cleared.
  fs::permissions(f.user / "Locked", fs::perms::owner_all);
  // Root reads a locked folder anyway; anyone else skips it.
  ASSERT_FALSE(list.empty());
  EXPECT_EQ(list.front(), u"Good");
  // Good and, for root, Locked; none of the 10000 plain files may show up.
  EXPECT_LE(list.size(), 2u);
  EXPECT_TRUE(ResolveSkinPath(f.Get(), u"Torn") == Wide(f.builtIn / "Torn"));
}

}  // namespace

}  // namespace skin_folders_test
