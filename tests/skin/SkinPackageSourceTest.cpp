/*
 * Checks how a skin's files are found and read, whether the skin is a plain folder or a zip.
 * OpenZip picks the directory that holds the manifest, indexes the entries below it under
 * lowercase keys and enforces size limits; OpenFolder records the real path and leaves the lookup
 * to each read. After either one, ReadFile and ReadFileLimited take the same relative names. The
 * archives are written on the spot, some with hand-made headers, because an ordinary zip writer
 * would not announce false sizes.
 */
#include "skin/SkinPackageSource.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <zlib.h>

#include "foundation/Localization.h"
#include "lib/text/Utf.h"
#include "support/TempDir.h"
#include "support/ZipFixtures.h"

namespace skin_package_source_test {

namespace {

namespace fs = std::filesystem;

// The format tag is enough to mark a skin here; opening a source does not ask for roles.
constexpr char kManifest[] = "{ \"format\": \"zelvo-skin/1\", \"roles\": [] }";

std::u16string Wide(const fs::path& p) { return Utf8ToWide(p.string()); }

std::u16string Text(const char* key) { return Localize(key); }

TEST(SkinPackageSourceTest, PathRules) {
  struct Case {
    const char* path;
    bool safe;
  };
  // Backslashes count as separators, and only a whole ".." segment is refused: "a..b" and "..."
  // are ordinary names.
  const Case cases[] = {
      {"../evil.png", false}, {"C:/x.png", false},   {"a/../b", false}, {"a\\..\\b", false},
      {"/abs", false},        {"\\abs", false},      {"", false},       {"a..b/c.png", true},
      {"...", true},          {"images/x.png", true}};
  for (const Case& c : cases) EXPECT_EQ(IsSafeRelativePath(c.path), c.safe) << c.path;

  // Normalizing strips leading separators and turns backslashes round but keeps the case; the key
  // also lowercases, which is what makes lookups ignore case.
  EXPECT_EQ(NormalizeZipPath("\\\\IMAGES\\Play.PNG"), "IMAGES/Play.PNG");
  EXPECT_EQ(ZipPathKey("/Images/Play.PNG"), "images/play.png");
  EXPECT_TRUE(IsZipPath(u"/skins/Cool.ZIP"));
  EXPECT_FALSE(IsZipPath(u"/skins/cool.zip.bak"));
  // A bare ".zip" has no name before the extension and does not count as a zip.
  EXPECT_FALSE(IsZipPath(u"/skins/.zip"));
}

TEST(SkinPackageSourceTest, ZipRootEntriesAndLookups) {
  ztest::TempDir dir;
  const std::string zip = (dir / "skin.zip").string();
  // Two directories could be the skin. MySkin wins because its manifest is one level deep, against
  // two for Other/deep, although Other comes first in the archive. MySkin/Old/skin.json lies
  // inside the chosen root and is then just another file.
  ASSERT_TRUE(ztest::WriteZipFixture(zip, {
                                              {"readme.txt", "outside"},
                                              {"Other/deep/skin.json", kManifest},
                                              {"MySkin/", "", false, false, false, true},
                                              {"MySkin/skin.json", kManifest, true},
                                              {"MySkin/Old/skin.json", kManifest},
                                              {"MySkin/IMAGES\\Play.PNG", "png"},
                                              {"MySkin/../evil.png", "x"},
                                              {"MySkin/a/../b", "x"},
                                              {"MySkin/a..b/c.png", "ok"},
                                              {"MySkin/.source-stamp", "stamp"},
                                              {"MySkin/sub/.source-stamp", "stamp"},
                                              {"MySkin/x.source-stamp", "kept"},
                                              {"myskin/images/play.png", "later"},
                                              {"MySkin/locked.bin", "secret", false, false, true},
                                          }));
  SkinPackageSource src;
  std::u16string error = u"untouched";
  ASSERT_TRUE(src.OpenZip(Utf8ToWide(zip), &error));
  // Success leaves the caller's error text alone, so callers must go by the return value and not
  // by the text.
  EXPECT_EQ(error, u"untouched");
  EXPECT_EQ(src.mode, SkinPackageSourceMode::Zip);
  EXPECT_EQ(src.path, Wide(fs::canonical(zip)));

  const SkinZipEntry* old = src.FindZipEntry("old/skin.json");
  ASSERT_NE(old, nullptr);
  // The lookup ignores case, but the entry keeps the spelling from the archive, with the root
  // directory removed.
  EXPECT_EQ(old->path, "Old/skin.json");

  std::string bytes;
  for (const char* name : {"images/play.png", "/Images/Play.png", "IMAGES\\PLAY.png"}) {
    ASSERT_TRUE(src.ReadFile(name, &bytes)) << name;
    EXPECT_EQ(bytes, "later") << name;  // the later entry of the same key wins
  }
  EXPECT_TRUE(src.ReadFile("a..b/c.png", &bytes));
  EXPECT_TRUE(src.ReadFile("x.source-stamp", &bytes));
  EXPECT_TRUE(src.ReadFile("locked.bin", &bytes));  // unreadable entries are kept empty
  EXPECT_TRUE(bytes.empty());
  // Entries with a ".." segment are dropped, not flattened, so "evil.png" and "b" do not exist
  // either. The stamp file is hidden at any depth by its whole name, which is why x.source-stamp
  // above stays readable.
  for (const char* name : {"evil.png", "../evil.png", "b", "a/../b", ".source-stamp",
                           "sub/.source-stamp", "readme.txt", "deep/skin.json"}) {
    EXPECT_FALSE(src.ReadFile(name, &bytes)) << name;
  }
  for (const auto& [key, entry] : src.entries) EXPECT_TRUE(IsSafeRelativePath(key)) << key;
}

TEST(SkinPackageSourceTest, ZipFailures) {
  ztest::TempDir dir;
  const std::string untagged = (dir / "untagged.zip").string();
  // The tag lacks its quotes, so it does not count as the format value, and a directory entry
  // called skin.json/ is no manifest either.
  ASSERT_TRUE(ztest::WriteZipFixture(untagged, {{"skin.json", "{ \"format\": zelvo-skin/1 }"},
                                                {"skin.json/", "", false, false, false, true}}));
  ztest::WriteFile(dir / "text.zip", "not a zip at all");
  fs::create_directories(dir / "folder.zip");

  struct Case {
    std::string path;
    const char* key;
  };
  // skin.rar does not exist, yet it is reported as not a zip: the extension is judged before the
  // file is looked for. A directory named folder.zip counts as missing.
  const Case cases[] = {
      {untagged, "msg.skin_zip.no_skin_in_zip"},
      {(dir / "text.zip").string(), "msg.skin_zip.invalid"},
      {(dir / "missing.zip").string(), "msg.skin_zip.missing"},
      {(dir / "folder.zip").string(), "msg.skin_zip.missing"},
      {(dir / "skin.rar").string(), "msg.skin_zip.not_zip"},
  };
  for (const Case& c : cases) {
    SkinPackageSource src;
    std::u16string error;
    EXPECT_FALSE(src.OpenZip(Utf8ToWide(c.path), &error)) << c.path;
    EXPECT_EQ(error, Text(c.key)) << c.path;
    // A failed open leaves the source as if it had never been opened, with no mode and no partial
    // index.
    EXPECT_EQ(src.mode, SkinPackageSourceMode::None);
    EXPECT_TRUE(src.entries.empty());
  }
}

// A stored archive whose headers announce the given sizes, whatever the data holds.
void WriteZipWithDeclaredSizes(const std::string& path,
                               const std::vector<std::pair<std::string, uint64_t>>& entries) {
  std::string out;
  std::string central;
  // Writes the low byte first, as zip requires: 0x04034b50 comes out as 50 4b 03 04.
  const auto put = [](std::string& s, uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
  };
  for (const auto& [name, declared] : entries) {
    // Every entry but the manifest holds a single byte, whatever size it announces.
    const std::string data = name == "skin.json" ? kManifest : "x";
    // The checksum matches the real data, so the announced size is the only thing that can be
    // wrong with an entry.
    const uint32_t crc = static_cast<uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
    // The manifest ignores its declared value and keeps its true size, so that it stays readable
    // and the archive still counts as a skin.
    const uint64_t size = name == "skin.json" ? data.size() : declared;
    // Taken before the local header is written, because the central record must point at the start
    // of that header.
    const size_t offset = out.size();
    put(out, 0x04034b50, 4);
    // Version 2.0, no flags, method 0 (stored), time 0 and date 0x21, which is 1 January 1980, the
    // earliest date the format can hold.
    put(out, 20, 2), put(out, 0, 2), put(out, 0, 2), put(out, 0, 2), put(out, 0x21, 2);
    // Compressed and full size are equal because nothing is compressed. Each gets four bytes, so
    // declared sizes must stay below 4 GiB.
    put(out, crc, 4), put(out, size, 4), put(out, size, 4);
    put(out, name.size(), 2), put(out, 0, 2);
    out += name + data;
    put(central, 0x02014b50, 4);
    put(central, 20, 2), put(central, 20, 2), put(central, 0, 2), put(central, 0, 2);
    put(central, 0, 2), put(central, 0x21, 2);
    put(central, crc, 4), put(central, size, 4), put(central, size, 4);
    put(central, name.size(), 2), put(central, 0, 2), put(central, 0, 2), put(central, 0, 2);
    // The last field is the offset of the local header; the attributes before it stay zero.
    put(central, 0, 2), put(central, 0, 4), put(central, offset, 4);
    central += name;
  }
  // Must be read before the directory is appended, since the end record needs the position where
  // the directory starts.
  const size_t cdOffset = out.size();
  out += central;
  put(out, 0x06054b50, 4);
  // Both disk numbers are 0, and the entry count appears twice: for this disk and for the whole
  // archive.
  put(out, 0, 2), put(out, 0, 2), put(out, entries.size(), 2), put(out, entries.size(), 2);
  put(out, central.size(), 4), put(out, cdOffset, 4), put(out, 0, 2);
  ztest::WriteFile(path, out);
}

// Archives that would make the program hold too much are refused whole, whether the headers
// announce it or the data holds it: an oversized entry, manifest or package.
TEST(SkinPackageSourceTest, OversizedArchivesAreRefused) {
  ztest::TempDir dir;
  const uint64_t sixty = 60ull << 20;
  std::vector<std::pair<std::string, uint64_t>> nine = {{"skin.json", 0}};
  // Nine entries of 60 MiB announce 540 MiB together, while the file holds one byte for each.
  for (int i = 0; i < 9; ++i) nine.emplace_back("part" + std::to_string(i), sixty);
  WriteZipWithDeclaredSizes(
      (dir / "declared-entry.zip").string(),
      {{"skin.json", 0}, {"huge.bin", SkinPackageSource::kMaxEntryBytes + 1}});
  WriteZipWithDeclaredSizes((dir / "declared-total.zip").string(), nine);
  // Real data, deflated to almost nothing.
  ASSERT_TRUE(ztest::WriteZipFixture(
      (dir / "entry.zip").string(),
      {{"skin.json", kManifest},
       {"huge.bin", std::string(SkinPackageSource::kMaxEntryBytes + 1, 'a'), true}}));
  // The nested manifest is over the manifest cap by exactly the length of kManifest.
  ASSERT_TRUE(ztest::WriteZipFixture(
      (dir / "manifest.zip").string(),
      {{"skin.json", kManifest},
       {"old/skin.json",
        std::string(kManifest) + std::string(SkinPackageSource::kMaxManifestBytes, ' '), true}}));

  for (const char* name : {"declared-entry.zip", "declared-total.zip", "entry.zip"}) {
    SkinPackageSource src;
    std::u16string error;
    EXPECT_FALSE(src.OpenZip(Wide(dir / name), &error)) << name;
    EXPECT_EQ(error, Text("msg.skin_zip.invalid")) << name;
    EXPECT_TRUE(src.entries.empty()) << name;
    // The check before an install applies the same limits: what installs loads.
    EXPECT_FALSE(ZipHoldsInstallableSkin(Wide(dir / name))) << name;
  }
  // The same layout within the limits opens, and installs.
  WriteZipWithDeclaredSizes((dir / "small.zip").string(), {{"skin.json", 0}, {"a.bin", 1}});
  // a.bin announces 1 byte and holds 1, so its header is true. This shows that the refusals above
  // come from the sizes and not from the hand-written layout.
  SkinPackageSource src;
  EXPECT_TRUE(src.OpenZip(Wide(dir / "small.zip"), nullptr));
  EXPECT_TRUE(ZipHoldsInstallableSkin(Wide(dir / "small.zip")));

  // An extra manifest above the manifest cap deeper in the archive is no manifest: the check of
  // the archive and its opening agree that the shallow one makes the skin.
  EXPECT_TRUE(ZipHoldsSkin(Wide(dir / "manifest.zip")));
  std::u16string error;
  SkinPackageSource extra;
  EXPECT_TRUE(extra.OpenZip(Wide(dir / "manifest.zip"), &error)) << WideToUtf8(error);
  EXPECT_NE(extra.FindZipEntry("skin.json"), nullptr);
}

TEST(SkinPackageSourceTest, ReadFileLimitedStopsAtOneMebibyte) {
  ztest::TempDir dir;
  // The cap is inclusive: a file of exactly this size is read, one more byte is refused.
  const std::string exact(SkinPackageSource::kMaxLimitedFileBytes, 'a');
  const std::string over(SkinPackageSource::kMaxLimitedFileBytes + 1, 'b');
  ztest::WriteFile(dir / "folder" / "shader" / "exact.hlsl", exact);
  ztest::WriteFile(dir / "folder" / "shader" / "over.hlsl", over);
  const std::string zip = (dir / "s.zip").string();
  ASSERT_TRUE(ztest::WriteZipFixture(zip, {{"skin.json", kManifest},
                                           {"shader/exact.hlsl", exact, true},
                                           {"shader/over.hlsl", over, true}}));
  SkinPackageSource folder;
  SkinPackageSource archive;
  // The folder has no skin.json and still opens; unlike a zip, a folder is not searched for a
  // manifest here.
  ASSERT_TRUE(folder.OpenFolder(Wide(dir / "folder"), nullptr));
  ASSERT_TRUE(archive.OpenZip(Utf8ToWide(zip), nullptr));
  for (const SkinPackageSource* src : {&folder, &archive}) {
    std::string bytes = "stale";
    EXPECT_TRUE(src->ReadFileLimited("shader/exact.hlsl", &bytes));
    EXPECT_EQ(bytes.size(), exact.size());
    EXPECT_FALSE(src->ReadFileLimited("shader/over.hlsl", &bytes));
    // bytes held the whole of exact.hlsl until now, so an empty string proves that the refused
    // read cleared it.
    EXPECT_TRUE(bytes.empty());
    // The same file goes through the plain read, so the refusal belongs to the limited call and
    // not to the file.
    EXPECT_TRUE(src->ReadFile("shader/over.hlsl", &bytes));
  }
}

TEST(SkinPackageSourceTest, FolderReadsStayInsideTheFolder) {
  ztest::TempDir dir;
  const fs::path skin = dir / "Skin";
  ztest::WriteFile(skin / "theme.css", "css");
  ztest::WriteFile(skin / "Images" / "Play.PNG", "png");
  ztest::WriteFile(skin / "empty.txt", "");
  ztest::WriteFile(dir / "secret.txt", "secret");
  // "up" leads to the parent directory and "leak.txt" to a file outside the skin, with no ".." in
  // either name. A check of the text alone would let both through, so links have to be resolved
  // before the read.
  fs::create_directory_symlink(dir.Path(), skin / "up");
  fs::create_symlink(dir / "secret.txt", skin / "leak.txt");
  fs::create_symlink(skin / "theme.css", skin / "alias.css");

  SkinPackageSource src;
  std::u16string error;
  ASSERT_TRUE(src.OpenFolder(Wide(dir / "." / "Skin"), &error));
  // The "." segment is gone: the stored path is the canonical one.
  EXPECT_EQ(src.path, Wide(fs::canonical(skin)));

  std::string bytes;
  struct Case {
    const char* rel;
    bool ok;
    const char* content;
  };
  // A leading slash is accepted here although IsSafeRelativePath refuses "/abs", because the read
  // drops it first. A directory is not a file, so "Images" fails.
  const Case cases[] = {
      {"theme.css", true, "css"},
      {"/theme.css", true, "css"},
      {"images/play.png", true, "png"},  // segments matched ignoring case
      {"IMAGES\\PLAY.png", true, "png"},
      {"alias.css", true, "css"},  // a link that stays inside
      {"empty.txt", true, ""},
      {"../secret.txt", false, ""},
      {"images/../../secret.txt", false, ""},
      {"up/secret.txt", false, ""},
      {"leak.txt", false, ""},
      {"C:/secret.txt", false, ""},
      {"Images", false, ""},
      {"missing.css", false, ""},
  };
  for (const Case& c : cases) {
    // Refilled for each case, so a read that fails without clearing the output is caught.
    bytes = "stale";
    EXPECT_EQ(src.ReadFile(c.rel, &bytes), c.ok) << c.rel;
    EXPECT_EQ(bytes, c.content) << c.rel;
  }

  SkinPackageSource file;
  EXPECT_FALSE(file.OpenFolder(Wide(skin / "theme.css"), &error));
  EXPECT_EQ(error, Text("msg.skin_zip.skin_dir_invalid"));
  fs::create_directories(dir / "empty");
  // The object whose open just failed can be opened again, and an empty folder is enough for it.
  EXPECT_TRUE(file.OpenFolder(Wide(dir / "empty"), nullptr));
  // Clear brings the source back to the unopened state, in which reads fail.
  file.Clear();
  EXPECT_EQ(file.mode, SkinPackageSourceMode::None);
  EXPECT_FALSE(file.ReadFile("theme.css", &bytes));
}

}  // namespace

}  // namespace skin_package_source_test
