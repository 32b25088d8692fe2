/*
 * Checks the packed catalogue file from both ends: its header, its compressed stream and the
 * search for it on disk, then the small JSON reader that works on the unpacked text. Header and
 * Deflate build the expected bytes independently of PackCatalogJson, so damaged variants can be
 * made and the packer itself compared. A blob that is refused unpacks to an empty string, which is
 * how the tests recognise failure.
 */
#include "metadata/CatalogFile.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include "lib/text/Utf.h"
#include "metadata/CatalogJson.h"
#include "support/TempDir.h"

namespace {

const std::string kJson = R"({"artists":[{"name":"Ada Rune"}]})";

// Sixteen bytes: seven characters, a zero byte, then the text length in eight bytes, lowest first.
// A length of 10320 (0x2850) is stored as 50 28 followed by six zeros.
std::string Header(uint64_t length) {
  std::string h("ZVART01", 7);
  h.push_back('\0');
  for (int i = 0; i < 8; ++i) h.push_back(static_cast<char>((length >> (8 * i)) & 0xFF));
  return h;
}

std::string Deflate(const std::string& text) {
  // compressBound gives the worst-case size; compress2 replaces n with the size really used, and
  // the buffer is cut to it.
  uLongf n = compressBound(static_cast<uLong>(text.size()));
  std::string out(n, '\0');
  // The packer's output is compared byte for byte below, so this level has to yield the same
  // stream as the packer's.
  compress2(reinterpret_cast<Bytef*>(out.data()), &n, reinterpret_cast<const Bytef*>(text.data()),
            static_cast<uLong>(text.size()), 9);
  out.resize(n);
  return out;
}

TEST(CatalogFile, RefusesDamagedOrOutOfRangeFiles) {
  const std::string stream = Deflate(kJson);
  std::string wrongMagic = Header(kJson.size()) + stream;
  wrongMagic[6] = '2';
  struct Case {
    const char* what;
    std::string bytes;
  };
  // The claimed length must match exactly: for the 33 bytes of kJson, both 34 and 32 are refused.
  // 16,777,217 is one byte above the limit, and the truncated stream lacks only the last byte of
  // its check sum.
  const Case kCases[] = {
      {"16 bytes", Header(kJson.size())},
      {"length 0", Header(0) + stream},
      {"length 16777217", Header(16'777'217) + stream},
      {"wrong magic", wrongMagic},
      {"stream one byte short of the length", Header(kJson.size() + 1) + stream},
      {"stream longer than the length", Header(kJson.size() - 1) + stream},
      {"truncated stream", Header(kJson.size()) + stream.substr(0, stream.size() - 1)},
      {"raw text", Header(kJson.size()) + kJson},
  };
  for (const auto& c : kCases) EXPECT_EQ(UnpackCatalogBlob(c.bytes), "") << c.what;

  // 39 bytes that claim 16 MiB of text: more than 23 packed bytes can ever inflate to, refused
  // by the header before anything is sized by the claim.
  const std::string bomb = Header(kMaxCatalogJsonBytes) + Deflate(R"({"artists":[{{{{{{)");
  CatalogStream parsed;
  // 39 bytes less the 16 of the header leave 23 packed bytes, which can claim at most 23 * 1032 =
  // 23,736.
  EXPECT_LE(bomb.size(), 39u);
  EXPECT_FALSE(ParseCatalogHeader(bomb, parsed));
  EXPECT_EQ(UnpackCatalogBlob(bomb), "");
  // The most a packed length may claim is 1032 bytes per packed byte.
  const std::string packed(10, 'x');
  EXPECT_TRUE(ParseCatalogHeader(Header(10 * 1032) + packed, parsed));
  EXPECT_FALSE(ParseCatalogHeader(Header(10 * 1032 + 1) + packed, parsed));

  EXPECT_EQ(UnpackCatalogBlob(Header(kJson.size()) + stream), kJson);
  // A UTF-8 byte order mark ahead of the header is skipped.
  EXPECT_EQ(UnpackCatalogBlob("\xEF\xBB\xBF" + Header(kJson.size()) + stream), kJson);
  EXPECT_EQ(PackCatalogJson(kJson), Header(kJson.size()) + stream);
}

TEST(CatalogFile, FoundInTheDataFolderOfTheExecutableOrAnAncestor) {
  ztest::TempDir dir;
  // From "i", seven folders up is "b" and eight is "a". The depth also keeps the whole search
  // inside the temporary folder, so nothing above it can affect the result.
  const auto deep = dir / "a/b/c/d/e/f/g/h/i";
  std::filesystem::create_directories(deep);
  const std::u16string start = Utf8ToWide(deep.string());
  EXPECT_EQ(FindCatalogFileFrom(start), u"");

  // Seven folders up is the last one searched; eight is too far.
  ztest::WriteFile(dir / "a/data/catalog.dat", "x");
  EXPECT_EQ(FindCatalogFileFrom(start), u"");
  std::filesystem::create_directories(dir / "a/b/data/catalog.dat");  // any kind of entry
  EXPECT_EQ(FindCatalogFileFrom(start), Utf8ToWide((dir / "a/b/data/catalog.dat").string()));
  // The nearest data folder wins: this one beats the one found in "b" just before.
  ztest::WriteFile(deep / "data/catalog.dat", "x");
  EXPECT_EQ(FindCatalogFileFrom(start), Utf8ToWide((deep / "data/catalog.dat").string()));

  ztest::WriteFile(dir / "file.dat", PackCatalogJson(kJson));
  EXPECT_EQ(ReadCatalogBlob(Utf8ToWide((dir / "file.dat").string())), kJson);
  EXPECT_EQ(ReadCatalogBlob(Utf8ToWide((dir / "missing.dat").string())), "");
}

TEST(CatalogJson, ReadsStringsAndEscapes) {
  struct Case {
    std::string json;
    bool ok;
    std::string value;
  };
  const Case kCases[] = {
      {R"("a\"b\\c\/d")", true, "a\"b\\c/d"},
      {R"("\n\t\r\b")", true, "\n\t\rb"},
      {R"("\u5468\u0041")", true, "周A"},
      {R"("\uD83C\uDFB5")", true, "\xF0\x9F\x8E\xB5"},  // one character beyond the BMP
      {R"("\uD83Cx")", true, "\xEF\xBF\xBDx"},          // a lone high half
      {R"("\uDFB5")", true, "\xEF\xBF\xBD"},            // a lone low half
      {R"("\uD83C\u0041")", true,
       "\xEF\xBF\xBD"
       "A"},
      {R"("\uzz41")", true, "A"},  // a non-hexadecimal digit counts as 0
      {R"("\u")", true, "u"},      // too short for four digits
      {R"("open)", false, ""},
  };
  for (const auto& c : kCases) {
    size_t pos = 0;
    std::string out;
    EXPECT_EQ(JsonReadString(c.json, pos, out), c.ok) << c.json;
    if (c.ok) {
      EXPECT_EQ(out, c.value) << c.json;
    }
  }
  EXPECT_EQ(Utf8ToWide("\xF0\x9F\x8E\xB5"), u"\U0001F3B5");
}

// The scan looks for a quoted key anywhere in the object and judges only its first occurrence. An
// earlier value spelled like a key therefore hides the real key, as "kind" shows. Values come back
// as offsets in the order of kKeys.
TEST(CatalogJson, ScansObjectsForTheFirstQuotedOccurrenceOfEachKey) {
  const std::string_view kKeys[] = {"name", "kind", "region", "albums"};
  const JsonKeySet keys(kKeys, 4);
  const std::string text =
      R"({"x":"kind", "kind":"solo", "n":{"name":"In"}, "y":"a\"region", "s":"}{" , "albums":[]})";
  size_t values[4];
  const size_t end = JsonScanObject(text, 0, keys, values);
  // The result is the offset of the object's closing brace; the braces inside "s" are not counted.
  EXPECT_EQ(end, text.size() - 1);
  std::string out;
  size_t p = values[0];
  ASSERT_NE(p, std::string::npos);
  EXPECT_TRUE(JsonReadString(text, p, out));
  EXPECT_EQ(out, "In");                     // the nested object's key is the first
  EXPECT_EQ(values[1], std::string::npos);  // "kind" first stands as a value: no ':'
  EXPECT_EQ(values[2], std::string::npos);  // an escaped quote starts the pattern
  EXPECT_EQ(text.substr(values[3], 2), "[]");
  // The only closing brace stands inside a string, so the object never ends.
  EXPECT_EQ(JsonScanObject(R"({"a":"}")", 0, keys, values), std::string::npos);
}

TEST(CatalogJson, ReadsFieldsByTheirFirstQuotedKey) {
  const std::string object =
      R"({"name" : "A", "aliases":[ "x" , "y" ], "albums":["a", 3], "empty":[], "kind":5})";
  std::string value;
  // Starts with an old entry to show that a read replaces the list instead of adding to it.
  std::vector<std::string> list{"old"};
  EXPECT_TRUE(JsonStringField(object, "name", value));
  EXPECT_EQ(value, "A");
  EXPECT_FALSE(JsonStringField(object, "kind", value));
  EXPECT_FALSE(JsonStringField(object, "region", value));
  EXPECT_TRUE(JsonStringArrayField(object, "aliases", list));
  EXPECT_EQ(list, (std::vector<std::string>{"x", "y"}));
  // One element that is not a string fails the whole array and leaves the list empty, dropping the
  // "a" already read. An empty array, by contrast, is a success.
  EXPECT_FALSE(JsonStringArrayField(object, "albums", list));
  EXPECT_TRUE(list.empty());
  EXPECT_TRUE(JsonStringArrayField(object, "empty", list));
  EXPECT_TRUE(list.empty());
}

}  // namespace
