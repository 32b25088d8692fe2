/*
 * Tests the way of the artist table from tab-separated text to a packed catalogue. Most tests work
 * in process: they parse small tables, look for expected errors and warnings, and follow one table
 * through JSON and packing to lookups in an ArtistCatalog. The last one runs the catalog-pack
 * program itself, found through ZELVO_TEST_BIN, on the table under ZELVO_SOURCE_DIR.
 */
#include "catalog-pack/ArtistTable.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>

#include "lib/text/Utf.h"
#include "metadata/ArtistCatalog.h"
#include "metadata/CatalogFile.h"
#include "support/TempDir.h"

namespace {

const std::string kHeader = "name\tregion\tgender\tkind\taliases\talbums\n";

std::string Joined(const std::vector<std::string>& messages) {
  std::string out;
  for (const auto& m : messages) out += m + "\n";
  return out;
}

TEST(ArtistTable, RefusesRowsOutsideTheRules) {
  struct Case {
    std::string rows;
    std::string error;
  };
  // Each expected message opens with the line it blames; for a repeat that is the later row. Alias
  // "b" clashes with "B", and "a | A" with the name "A", so names are matched without regard to
  // case.
  const Case kCases[] = {
      {"A\tzh\tm\tsolo\t\t\nA\ten\t\t\t\t\n", "3: name \"A\" repeated"},
      {"A\tzh\t\t\tB\t\nC\tzh\t\t\tb\t\n", "3: alias \"b\" already belongs to \"A\" (line 2)"},
      {"A\tzh\t\t\ta | A\t\n", "2: alias \"A\" repeats a name of the same artist"},
      {"\tzh\t\t\t\t\n", "2: empty name"},
      {"A\tmars\t\t\t\t\n", "2: unknown region \"mars\""},
      {"A\t\trobot\t\t\t\n", "2: unknown gender \"robot\""},
      {"A\t\t\tcrowd\t\t\n", "2: unknown kind \"crowd\""},
      {"A\tzh\n", "2: expected 6 columns, found 2"},
      {"A\x01\t\t\t\t\t\n", "2: name holds a control character"},
      {"A\t\t\t\tx |  | y\t\n", "2: empty alias in the list"},
      {"A\t\t\t\t\t\xff\n", "2: album is not valid UTF-8"},
      {" A\t\t\t\t\t\n", "2: name \" A\" has surrounding blanks"},
      {"name\t\t\t\t\t\n", "2: name \"name\" is a reserved word"},
  };
  for (const auto& c : kCases) {
    const ArtistTable table = ParseArtistTable(kHeader + c.rows);
    // Looks for the message within all the errors, so a row may raise others as well.
    EXPECT_NE(Joined(table.errors).find(c.error), std::string::npos) << c.rows << "\n"
                                                                     << Joined(table.errors);
  }
  EXPECT_FALSE(ParseArtistTable("A\tzh\t\t\t\t\n").errors.empty());  // no header
  // Upper case, the long words Female and Band, and a blank last line are all accepted.
  EXPECT_TRUE(ParseArtistTable(kHeader + "A\tZH\tFemale\tBand\t\t\n\n").errors.empty());
}

TEST(ArtistTable, ReportsAlbumsClaimedTwiceAndSharedKeys) {
  // The two rows differ only in case and punctuation, in alias and album alike. Such clashes must
  // come out as warnings and leave the errors empty.
  const ArtistTable table = ParseArtistTable(
      kHeader + "A\t\t\t\tRune\tBlue Hour | Live\nB\t\t\t\tRUNE!\tblue-hour | Live\n");
  EXPECT_TRUE(table.errors.empty()) << Joined(table.errors);
  const std::string w = Joined(table.warnings);
  EXPECT_NE(w.find("3: album \"blue-hour\" is also claimed by \"A\" (line 2)"), std::string::npos)
      << w;
  EXPECT_NE(w.find("3: weak key of \"RUNE!\" is shared with \"A\" (line 2)"), std::string::npos)
      << w;
  EXPECT_EQ(w.find("Live"), std::string::npos) << w;  // a generic word names no album
}

TEST(ArtistTable, JsonKeepsRawUtf8AndEscapesQuotesAndBackslashes) {
  const ArtistTable table = ParseArtistTable(
      kHeader + "周杰伦\tzh\tm\tsolo\t周杰倫 | Jay \"J\" Chou\t叶惠美 | A\\B\nLara\t\t\t\t\t\n");
  ASSERT_TRUE(table.errors.empty()) << Joined(table.errors);
  const std::string json = ArtistTableJson(table);
  // Comparing the whole text also pins the key order, the line breaks and the leaving out of empty
  // columns: Lara has nothing but a name.
  EXPECT_EQ(json,
            "{\"artists\":[\n"
            "{\"name\":\"周杰伦\",\"region\":\"zh\",\"gender\":\"m\",\"kind\":\"solo\","
            "\"aliases\":[\"周杰倫\",\"Jay \\\"J\\\" Chou\"],\"albums\":[\"叶惠美\",\"A\\\\B\"]},\n"
            "{\"name\":\"Lara\"}\n"
            "]}\n");

  // Loads the packed JSON back to show that the escapes are undone: the lookups use the plain
  // quote and backslash. Lara's missing kind reads as "unknown".
  ztest::TempDir dir;
  ztest::WriteFile(dir / "catalog.dat", PackCatalogJson(json));
  const ArtistCatalog catalog(Utf8ToWide((dir / "catalog.dat").string()));
  EXPECT_EQ(catalog.FindCanonical(u"Jay \"J\" Chou"), u"周杰伦");
  EXPECT_EQ(catalog.AlbumArtist(u"A\\B"), u"周杰伦");
  EXPECT_EQ(catalog.Kind(u"Lara"), "unknown");
}

// Gives the tool's exit code, or -1 when it did not exit normally. The double quotes keep paths
// with spaces whole in the shell.
int RunTool(const std::string& table, const std::filesystem::path& out) {
  const char* bin = std::getenv("ZELVO_TEST_BIN");
  const std::filesystem::path tool = std::filesystem::path(bin ? bin : ".") / "bin/catalog-pack";
  const std::string cmd =
      "\"" + tool.string() + "\" \"" + table + "\" \"" + out.string() + "\" 2>/dev/null";
  const int status = std::system(cmd.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(ArtistTable, ToolPacksTheShippedTableToTheSameBytesEveryRun) {
  const char* source = std::getenv("ZELVO_SOURCE_DIR");
  if (!source) GTEST_SKIP() << "ZELVO_SOURCE_DIR not set";
  const std::string table = std::string(source) + "/data/artists.tsv";
  ztest::TempDir dir;
  // The test does not create the folder "one", so this run also needs the tool to make it.
  ASSERT_EQ(RunTool(table, dir / "one/catalog.dat"), 0);
  ASSERT_EQ(RunTool(table, dir / "two.dat"), 0);
  const std::string one = ztest::ReadFile(dir / "one/catalog.dat");
  // Without this check, two equally empty or unreadable outputs would pass the comparison below.
  EXPECT_FALSE(UnpackCatalogBlob(one).empty());
  EXPECT_EQ(one, ztest::ReadFile(dir / "two.dat"));

  // A refused table must give exit code 1 and leave no output file behind.
  ztest::WriteFile(dir / "bad.tsv", kHeader + "A\tmars\t\t\t\t\n");
  EXPECT_EQ(RunTool((dir / "bad.tsv").string(), dir / "bad.dat"), 1);
  EXPECT_FALSE(std::filesystem::exists(dir / "bad.dat"));
}

}  // namespace
