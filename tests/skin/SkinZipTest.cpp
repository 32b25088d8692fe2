// The skin check of ZIP files and the ZIP writer.
#include <gtest/gtest.h>
#include <zip.h>

#include <ctime>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "foundation/Localization.h"
#include "lib/text/Utf.h"
#include "skin/SkinPackageSource.h"
#include "skin/ZipArchiveWriter.h"
#include "support/TempDir.h"
#include "support/ZipFixtures.h"

namespace skin_zip_test {

namespace {

namespace fs = std::filesystem;

// The skin functions take UTF-16 paths, while the fixtures and libzip get the narrow string, so
// the same path is handed over in both forms; the narrow one is read as UTF-8.
std::u16string Wide(const fs::path& p) { return Utf8ToWide(p.string()); }

// The quotes are part of what is looked for: the same tag written without them does not count in
// the first test, and neither does a tag ending in 0.
constexpr char kTagged[] = "{ \"format\": \"zelvo-skin/1\" }";

// Name -> content of every entry, read back with libzip's consistency checks on.
bool ReadArchive(const fs::path& path, std::map<std::string, std::string>* out) {
  // The names come from this handle, the contents through the fixture reader, which is given the
  // path and the entry's name. The result is true only if each entry has a name and could be read.
  int err = 0;
  zip_t* za = zip_open(path.string().c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &err);
  if (!za) return false;
  bool ok = true;
  for (zip_int64_t i = 0; i < zip_get_num_entries(za, 0); ++i) {
    const char* name = zip_get_name(za, static_cast<zip_uint64_t>(i), 0);
    std::string data;
    // Once ok is false the short circuit skips further reads, so later entries still land in the
    // map, but with empty content.
    ok = ok && name && ztest::ReadZipFixtureEntry(path.string(), name, data);
    if (name) (*out)[name] = data;
  }
  // Nothing was changed, so the handle is released without writing the archive back.
  zip_discard(za);
  return ok;
}

TEST(SkinZipTest, ArchivesHoldASkinOnlyWithATaggedManifestFile) {
  ztest::TempDir dir;
  using E = ztest::ZipFixtureEntry;
  struct Case {
    const char* name;
    std::vector<E> entries;
    bool holds;
  };
  // The manifest may sit at any of these depths, in either letter case, and an untagged one does
  // not end the search. A longer name that merely contains skin.json does not match.
  const Case cases[] = {
      {"in a subfolder", {{"readme.txt", "x"}, {"Cool/Skin/skin.json", kTagged, true}}, true},
      {"upper case, after an untagged one",
       {{"old/skin.json", "{ \"format\": \"zelvo-skin/0\" }"}, {"SKIN.JSON", kTagged}},
       true},
      {"directory entry", {{"skin.json/", "", false, false, false, true}}, false},
      {"tag without quotes", {{"skin.json", "{ format: zelvo-skin/1 }"}}, false},
      {"other file name", {{"skin.json.bak", kTagged}, {"myskin.json", kTagged}}, false},
  };
  for (const Case& c : cases) {
    // The case name doubles as the file name, which gives each case its own archive in the shared
    // folder.
    const fs::path zip = dir / (std::string(c.name) + ".zip");
    ASSERT_TRUE(ztest::WriteZipFixture(zip.string(), c.entries)) << c.name;
    EXPECT_EQ(ZipHoldsSkin(Wide(zip)), c.holds) << c.name;
  }
  // A file that is no ZIP and a path with nothing behind it are both answered with plain false.
  ztest::WriteFile(dir / "text.zip", "just some text, not an archive");
  EXPECT_FALSE(ZipHoldsSkin(Wide(dir / "text.zip")));
  EXPECT_FALSE(ZipHoldsSkin(Wide(dir / "absent.zip")));
}

TEST(SkinZipTest, OutsideArchivesBeyondTheLimitsAreRefused) {
  ztest::TempDir dir;
  using E = ztest::ZipFixtureEntry;
  // For a symbolic link the entry's content is the path it points to.
  E link{"images/play.png", "../../etc/passwd"};
  // Octal 0120000 is the Unix file type of a symbolic link; 0777 are its permission bits.
  link.unixMode = 0120777;
  E plainMode{"images/play.png", "png"};
  // 0100000 marks a regular file, so this entry shows that carrying a Unix mode is not in itself a
  // reason to refuse.
  plainMode.unixMode = 0100644;
  struct Case {
    const char* name;
    std::vector<E> entries;
    bool holds;        // ZipHoldsSkin, and the loader opens it
    bool installable;  // ZipHoldsInstallableSkin
  };
  // Two degrees of strictness: a link makes the whole archive unusable, while a name that points
  // outside still lets it be opened but not installed.
  const Case cases[] = {
      {"plain", {{"skin.json", kTagged}, plainMode}, true, true},
      {"symbolic link", {{"skin.json", kTagged}, link}, false, false},
      {"parent entry", {{"skin.json", kTagged}, {"../x", "y"}}, true, false},
      {"absolute entry", {{"skin.json", kTagged}, {"/tmp/x", "y"}}, true, false},
      {"backslash parent", {{"skin.json", kTagged}, {"a\\..\\..\\x", "y"}}, true, false},
      {"drive entry", {{"skin.json", kTagged}, {"C:/x", "y"}}, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path zip = dir / (std::string(c.name) + ".zip");
    ASSERT_TRUE(ztest::WriteZipFixture(zip.string(), c.entries));
    EXPECT_EQ(ZipHoldsSkin(Wide(zip)), c.holds);
    EXPECT_EQ(ZipHoldsInstallableSkin(Wide(zip)), c.installable);
    SkinPackageSource source;
    std::u16string error;
    EXPECT_EQ(source.OpenZip(Wide(zip), &error), c.holds);
    if (!c.holds) {
      EXPECT_EQ(error, Localize("msg.skin_zip.invalid"));
    }
  }

  // libzip turns every entry's DOS time into local time; a fixed zone spares it a look at the
  // system's zone file per entry.
  ztest::ScopedEnv zone("TZ", "UTC");
  // Sized to exactly the limit, with the manifest in slot 0, so the filler names below start at 1.
  std::vector<std::pair<std::string, std::string>> many(SkinPackageSource::kMaxEntries);
  many[0] = {"skin.json", kTagged};
  for (size_t i = 1; i < many.size(); ++i) many[i] = {"f/" + std::to_string(i), "x"};
  // The order matters: the first round tests the full list, the second adds one entry to that same
  // list and writes many.zip again.
  for (const bool tooMany : {false, true}) {
    SCOPED_TRACE(tooMany ? "one entry too many" : "as many entries as allowed");
    if (tooMany) many.emplace_back("one-more", "x");
    const fs::path zip = dir / "many.zip";
    ASSERT_TRUE(ztest::WriteStoredZip(zip.string(), many));
    EXPECT_EQ(ZipHoldsSkin(Wide(zip)), !tooMany);
    EXPECT_EQ(ZipHoldsInstallableSkin(Wide(zip)), !tooMany);
    if (tooMany) {
      EXPECT_FALSE(SkinPackageSource().OpenZip(Wide(zip), nullptr));
    }
  }
}

TEST(SkinZipTest, WriterPacksOnlyNamesInsideTheArchive) {
  ztest::TempDir dir;
  const fs::path zip = dir / "new" / "folder" / "logs.zip";  // the folders do not exist yet
  // Backslashes become slashes and a leading slash is dropped. Names with a drive, an empty name
  // and names with a parent step are left out, even a/../b.txt, which would end up inside. Both
  // spellings of logs/run.log mean one entry, and the later content wins.
  const std::vector<ZipArchiveEntry> entries = {
      {"..\\secret.txt", "no"},
      {"/abs.txt", "absolute"},
      {"logs\\run.log", "first"},
      {"C:/drive.txt", "no"},
      {"", "no"},
      {"a/../b.txt", "no"},
      {"logs/run.log", "second"},
      {"big.log", std::string(200000, 'z')},
  };
  // Taken before writing, so that the entry's time can be checked from both sides.
  const time_t before = time(nullptr);
  // A marker text: success must leave the caller's string as it was.
  std::u16string error = u"untouched";
  ASSERT_TRUE(WriteZipArchive(entries, Wide(zip), &error));
  EXPECT_EQ(error, u"untouched");
  std::map<std::string, std::string> read;
  ASSERT_TRUE(ReadArchive(zip, &read));
  const std::map<std::string, std::string> want = {
      {"abs.txt", "absolute"}, {"logs/run.log", "second"}, {"big.log", std::string(200000, 'z')}};
  EXPECT_EQ(read, want);
  zip_stat_t st;
  ASSERT_TRUE(ztest::ZipFixtureEntryStat(zip.string(), "big.log", st));
  EXPECT_EQ(st.comp_method, ZIP_CM_DEFLATE);
  // Deflate shrinks a run of equal bytes by up to about 1000 to 1, so 200000 of them fit far below
  // this bound.
  EXPECT_LT(st.comp_size, 2000u);
  EXPECT_GE(st.mtime + 2, before);  // DOS times have two-second steps
  EXPECT_LE(st.mtime, time(nullptr) + 2);
  EXPECT_FALSE(fs::exists(zip.string() + ".zelvo-tmp"));

  // No usable entry: a valid empty archive replaces the old file.
  ASSERT_TRUE(WriteZipArchive({{"../x", "y"}}, Wide(zip), nullptr));
  // ReadArchive only adds to the map, so the entries of the first archive would still be there.
  read.clear();
  ASSERT_TRUE(ReadArchive(zip, &read));
  EXPECT_TRUE(read.empty());

  // A skin written this way opens as one.
  const fs::path skinZip = dir / "skin.zip";
  ASSERT_TRUE(WriteZipArchive({{"Ink\\skin.json", kTagged}, {"Ink/theme.css", "a { }"}},
                              Wide(skinZip), nullptr));
  EXPECT_TRUE(ZipHoldsSkin(Wide(skinZip)));
  SkinPackageSource source;
  std::u16string openError;
  ASSERT_TRUE(source.OpenZip(Wide(skinZip), &openError)) << WideToUtf8(openError);
  std::string css;
  // Names are relative to the folder that holds skin.json: Ink/theme.css in the archive is
  // theme.css here.
  ASSERT_TRUE(source.ReadFile("theme.css", &css));
  EXPECT_EQ(css, "a { }");

  // A target that cannot be written: the localised text, and nothing left behind.
  fs::create_directories(dir / "taken.zip");
  // A folder already has the target's name, so no file can take its place.
  EXPECT_FALSE(WriteZipArchive(entries, Wide(dir / "taken.zip"), &error));
  EXPECT_EQ(error, Localize("msg.skin_zip.write_file_fail"));
  EXPECT_TRUE(fs::is_directory(dir / "taken.zip"));
}

}  // namespace

}  // namespace skin_zip_test
