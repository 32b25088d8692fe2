/*
 * Checks what a catalogue built from artist JSON answers to name, alias, trait, album and credit
 * queries, and what is left of it when that JSON is cut short or damaged. Small catalogues are
 * written inline and handed to ztest::TestCatalog; the long-text test packs and writes its own
 * files, and the shipped catalogue is reached through ArtistCatalog::Instance. Names are compared
 * by folded keys, so spellings that differ in case, spacing or punctuation lead to the same
 * artist. Table-driven tests stream the row's text into the failure message, since the line number
 * alone would not tell which row failed.
 */
#include "metadata/ArtistCatalog.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>

#include "lib/text/Utf.h"
#include "metadata/CatalogKey.h"
#include "support/CatalogFixture.h"

namespace {

using Names = std::vector<std::u16string>;

TEST(ArtistCatalog, IndexesNamesAliasesAndAttributes) {
  ztest::TestCatalog cat(R"({"version":1, "artists": [
    {"name":"Ada Rune","region":"EN","gender":"Female","aliases":["阿达","ADA RUNE","Rune, Ada"]},
    {"region":"zh"}, {"name":""},
    {"name":"北辰","region":"mars","kind":"Band","gender":"coed","aliases":["Bei Chen"]},
    {"name":"Ada Rune","kind":"person","aliases":["Runa"]},
    {"name":"Lara","gender":"robot","kind":"robot","albums":["Blue Hour"]},
    {"name":"Kit","albums":["Blue Hour","Live","Deep Sea"]},
    {"name":"Mo","albums":["Deep Sea","Deep Sea"]}
  ]})");
  ASSERT_TRUE(cat->IsLoaded());
  // Eight objects give five artists: two have no usable name, and the second "Ada Rune" is merged
  // into the first.
  EXPECT_EQ(cat->ArtistCount(), 5u);
  EXPECT_EQ(cat->FindCanonical(u" ada-rune "), u"Ada Rune");
  // A leading track number is skipped before the lookup, while a mere part of a name, such as
  // "Ada" below, finds nothing.
  EXPECT_EQ(cat->FindCanonical(u"03 - 阿达"), u"Ada Rune");
  EXPECT_EQ(cat->FindCanonical(u"bei chen"), u"北辰");
  EXPECT_EQ(cat->FindCanonical(u"Ada"), u"");
  // The canonical name comes first, then the aliases of both merged objects in file order. "ADA
  // RUNE" is left out because it differs from the name only in case.
  EXPECT_EQ(cat->AliasesOf(u"RUNA"), (Names{u"Ada Rune", u"阿达", u"Rune, Ada", u"Runa"}));
  // An unknown name answers with itself, trimmed, so callers get a usable list; only a blank name
  // gives an empty one.
  EXPECT_EQ(cat->AliasesOf(u"  Someone  "), Names{u"Someone"});
  EXPECT_EQ(cat->AliasesOf(u" "), Names{});

  struct Case {
    std::u16string name;
    std::string region, gender, kind;
  };
  // Raw values are folded to a small fixed set: "EN" to "en", "Female" to "f", "coed" to "mf",
  // "Band" to "group", "person" to "solo". Values outside it, such as region "mars" or kind
  // "robot", answer the same defaults as an artist that is not in the catalogue.
  const Case kCases[] = {
      {u"Ada Rune", "en", "f", "solo"},  // a later object adds its kind
      {u"ada rune", "en", "f", "solo"},
      {u"北辰", "other", "mf", "group"},
      {u"Lara", "other", "unknown", "unknown"},
      {u"Ada Rune & Nobody", "en", "f", "solo"},  // the credit's first artist
      {u"Nobody", "other", "unknown", "unknown"},
      {u"", "other", "unknown", "unknown"},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(cat->Region(c.name), c.region) << WideToUtf8(c.name);
    EXPECT_EQ(cat->Gender(c.name), c.gender) << WideToUtf8(c.name);
    EXPECT_EQ(cat->Kind(c.name), c.kind) << WideToUtf8(c.name);
  }

  EXPECT_EQ(cat->AlbumArtist(u"Blue Hour"), u"");  // claimed by two artists
  // Kit lists this album once and Mo twice; the repeat must not hand it to Mo.
  EXPECT_EQ(cat->AlbumArtist(u"deep-sea"), u"");
  EXPECT_EQ(cat->AlbumArtist(u"Live"), u"");  // a generic word is no album
  // Naming Kit in front of the title does not settle the tie either: the album still has two
  // claimants.
  EXPECT_EQ(cat->ArtistFromAlbumText(u"Kit - Deep Sea (2004) [FLAC]"), u"");
}

// With no "kind" given, gender "f" implies one person and so "solo", while "mf" says nothing about
// the kind and leaves it "unknown".
TEST(ArtistCatalog, GenderMakesASoloKindAndUnknownNamesAnswerDefaults) {
  ztest::TestCatalog cat(
      R"({"artists":[{"name":"Lara","gender":"f"},{"name":"Kit","gender":"mf"}]})");
  EXPECT_EQ(cat->Kind(u"Lara"), "solo");
  EXPECT_EQ(cat->Kind(u"Kit"), "unknown");
  EXPECT_EQ(cat->Kind(u"Stranger"), "unknown");
  EXPECT_EQ(cat->Region(u"Stranger"), "other");
}

// "The Mariner" is found both with and without its article. The article counts only as a word of
// its own: "Thera" must not be cut to "ra", which would make a short key that matches by accident.
TEST(ArtistCatalog, LeadingTheIndexesTheShorterKey) {
  ztest::TestCatalog cat(R"({"artists":[{"name":"The Mariner"},{"name":"Thera"}]})");
  EXPECT_EQ(cat->FindCanonical(u"Mariner"), u"The Mariner");
  EXPECT_EQ(cat->FindByKey(u"themariner"), u"The Mariner");
  EXPECT_EQ(cat->FindByKey(u"ra"), u"");
  EXPECT_EQ(cat->FindCanonical(u"Thera"), u"Thera");
}

// Three kinds of clash. Two aliases compete for "嵐", and the first artist keeps it. "lunar" starts
// as an alias but passes to the artist whose own name gives that key. "cure" goes to "The Cure" in
// the same way, and the later alias of "Cure Band" cannot take it back. Changing the order of the
// objects changes what is tested.
TEST(ArtistCatalog, WeakKeysStayWithTheFirstArtistUnlessALaterKeyIsStrong) {
  ztest::TestCatalog cat(R"({"artists":[
    {"name":"甲","aliases":["Lunar","嵐"]},
    {"name":"乙","aliases":["Lunar","嵐","Cure"]},
    {"name":"The Lunar"},
    {"name":"The Cure"},
    {"name":"Cure Band","aliases":["Cure"]}
  ]})");
  EXPECT_EQ(cat->FindCanonical(u"嵐"), u"甲");
  EXPECT_EQ(cat->FindCanonical(u"lunar"), u"The Lunar");
  EXPECT_EQ(cat->FindCanonical(u"cure"), u"The Cure");
}

TEST(ArtistCatalog, MatchNameAtFindsTheLongestKeyOfAnyLength) {
  // Keys of 7 to 72 units; "ѡ" (U+0461) and "a" share their low bits.
  const std::string longName = "Lo" + std::string(68, 'o') + "ng";
  ztest::TestCatalog cat(
      R"({"artists":[{"name":"Adarona"},{"name":"Adams Family"},{"name":"ѡAdarona"},)"
      R"({"name":")" +
      longName + R"("}]})");
  const std::u16string longKey = CatalogKey(Utf8ToWide(longName));
  // The last rows count on exactly 72 units, so the test stops here if folding the name ever
  // changes its length.
  ASSERT_EQ(longKey.size(), 72u);
  struct Case {
    std::u16string key;
    size_t start, minLength;
    std::u16string name;
    size_t length;
  };
  // The match must begin exactly at start, and minLength is exclusive: the 11 units of
  // "adamsfamily" are found with 10 but not with 11, and the 72-unit key is refused with 72. At
  // start 0, "ѡadaronax" gives the 8-unit name, at start 1 the 7-unit one. "qadarona" fails
  // because a name further in does not count.
  const Case kCases[] = {
      {u"xxadamsfamilyyy", 2, 0, u"Adams Family", 11},
      {u"xxadamsfamilyyy", 2, 10, u"Adams Family", 11},
      {u"xxadamsfamilyyy", 2, 11, u"", 0},
      {u"xxadamsfamilyyy", 0, 0, u"", 0},
      {u"adaronax", 0, 0, u"Adarona", 7},
      {u"ѡadaronax", 0, 0, u"ѡAdarona", 8},
      {u"ѡadaronax", 1, 0, u"Adarona", 7},
      {u"qadarona", 0, 0, u"", 0},
      {longKey + u"z", 0, 0, Utf8ToWide(longName), 72},
      {longKey, 0, 72, u"", 0},
      {longKey.substr(1), 0, 0, u"", 0},
  };
  for (const auto& c : kCases) {
    // Set anew for each row, so a length left from an earlier match cannot pass for this row's
    // result.
    size_t length = 0;
    EXPECT_EQ(cat->MatchNameAt(c.key, c.start, c.minLength, false, &length), c.name)
        << WideToUtf8(c.key) << " at " << c.start;
    EXPECT_EQ(length, c.length) << WideToUtf8(c.key) << " at " << c.start;
  }
}

TEST(ArtistCatalog, WeakNames) {
  ztest::TestCatalog cat(R"({"artists":[{"name":"嵐"},{"name":"IU"}]})");
  struct Case {
    std::u16string name;
    bool weak;
  };
  // A lone ideograph, two letters, bare digits and text without any letter or digit are weak. Two
  // ideographs, three letters or a letter mixed with a digit are enough to be strong. "嵐" and "iu"
  // would be weak by length, but being names in this catalogue makes them strong.
  const Case kCases[] = {
      {u"雪", true},  {u"ab", true},    {u"12", true},   {u"b2", false},
      {u"2b", false}, {u"雪花", false}, {u"abc", false}, {u"", true},
      {u"!!", true},  {u"嵐", false},   {u"iu", false},
  };
  for (const auto& c : kCases) EXPECT_EQ(cat->IsWeakName(c.name), c.weak) << WideToUtf8(c.name);
}

// Nothing usable comes from an empty text, an empty array, a misspelt "artists" key, or a first
// object that is cut off before its closing brace although its name is complete. Queries must
// still answer as they do for unknown names.
TEST(ArtistCatalog, MissingOrEmptyFileLeavesTheCatalogueEmpty) {
  const char* kJsons[] = {"", R"({"artists":[]})", R"({"artist":[{"name":"A"}]})",
                          R"({"artists":[{"name":"Ada Rune")"};
  for (const char* json : kJsons) {
    ztest::TestCatalog cat(json);
    EXPECT_FALSE(cat->IsLoaded()) << json;
    EXPECT_EQ(cat->FindCanonical(u"Ada Rune"), u"") << json;
    EXPECT_EQ(cat->AliasesOf(u"Ada Rune"), Names{u"Ada Rune"}) << json;
    EXPECT_TRUE(cat->AnalyzeCredit(u"Ada Rune - Song").artists.empty()) << json;
  }
}

// An object counts only once its closing brace is seen, so Lara is dropped although her name could
// be read, and the object before her stays.
TEST(ArtistCatalog, ATruncatedArrayKeepsItsCompleteObjects) {
  ztest::TestCatalog cat(R"({"artists":[{"name":"Ada Rune"}, {"name":"Lara", "aliases":["})");
  EXPECT_EQ(cat->FindCanonical(u"Ada Rune"), u"Ada Rune");
  EXPECT_EQ(cat->FindCanonical(u"Lara"), u"");
}

// Texts long enough to be read behind their inflate: objects straddle the chunk ends, an object
// that never closes is waited for to the end, and a check sum found wrong at the end takes back
// what was read.
TEST(ArtistCatalog, LongTextsLoadWholeUnlessTheStreamIsDamaged) {
  std::string json = R"({"artists":[)";
  constexpr int kCount = 3000;
  for (int i = 0; i < kCount; ++i) {
    const std::string n = std::to_string(i);
    // The note holds 0 to 40 closing braces inside its string. They vary the object lengths, so
    // the chunk ends fall at different places within objects, and they would end an object early
    // if braces in strings were counted.
    json += std::string(i > 0 ? ",\n" : "") + R"({"name":"Artist )" + n + R"(","note":")" +
            std::string(i % 41, '}') + std::string(40, 'y') + R"(","aliases":["Alias )" + n +
            "\"]}";
  }
  ASSERT_GT(json.size(), 256u * 1024);  // many chunks
  // Copied before the array is closed below. Lara's note never ends, so the reader goes through
  // 200,000 more characters before it can drop her, and the 3000 objects ahead must survive.
  const std::string unclosed = json + R"(,{"name":"Lara","note":")" + std::string(200'000, 'y');
  json += "]}";

  ztest::TempDir dir;
  // Each call overwrites the same catalog.dat, so every catalogue here is queried before the next
  // one is loaded.
  const auto load = [&](const std::string& bytes) {
    ztest::WriteFile(dir / "catalog.dat", bytes);
    return std::make_unique<ArtistCatalog>(Utf8ToWide((dir / "catalog.dat").string()));
  };
  const std::string packed = PackCatalogJson(json);
  const auto whole = load(packed);
  EXPECT_EQ(whole->ArtistCount(), size_t{kCount});
  EXPECT_EQ(whole->FindCanonical(u"Alias 2999"), u"Artist 2999");

  const auto open = load(PackCatalogJson(unclosed));
  EXPECT_EQ(open->ArtistCount(), size_t{kCount});
  EXPECT_EQ(open->FindCanonical(u"Lara"), u"");

  std::string damaged = packed;
  // Flipping one bit of the last byte leaves the compressed data itself intact: all 3000 objects
  // can be read before the mismatch shows. Unlike a truncated text, this must leave no artist
  // behind.
  damaged.back() = static_cast<char>(damaged.back() ^ 1);  // the Adler-32 trailer
  const auto broken = load(damaged);
  EXPECT_FALSE(broken->IsLoaded());
  EXPECT_EQ(broken->ArtistCount(), 0u);
  EXPECT_EQ(broken->FindCanonical(u"Alias 1"), u"");
  EXPECT_EQ(broken->AliasesOf(u"Artist 1"), Names{u"Artist 1"});
}

TEST(ArtistCatalog, FirstQueriesFromManyThreadsShareOneLoad) {
  // No query is made before the threads start, because an earlier one would do the loading and
  // leave them nothing to compete for.
  ztest::TestCatalog cat(R"({"artists":[{"name":"Ada Rune","aliases":["阿达"]}]})");
  std::vector<std::thread> threads;
  std::vector<std::u16string> found(8);
  // The vector already has its full size and each thread writes only its own element, with i
  // captured by value, so the results need no lock. They are read after the joins.
  for (size_t i = 0; i < found.size(); ++i)
    threads.emplace_back([&, i] { found[i] = cat->FindCanonical(u"阿达"); });
  for (auto& t : threads) t.join();
  for (const auto& f : found) EXPECT_EQ(f, u"Ada Rune");
}

// This depends on the shipped data: an alias that resolves to another artist, or a canonical name
// that changes, fails here without any change to the code.
TEST(ArtistCatalog, ShippedCatalogueResolvesEveryAliasOfItsArtists) {
  const ArtistCatalog& shipped = ArtistCatalog::Instance();
  ASSERT_TRUE(shipped.IsLoaded()) << "data/catalog.dat beside the test executable";
  EXPECT_GE(shipped.ArtistCount(), 500u);
  struct Case {
    std::u16string name;
    std::string region;
  };
  const Case kCases[] = {
      {u"周杰伦", "zh"},          {u"五月天", "zh"},      {u"张惠妹", "zh"},
      {u"宇多田ヒカル", "ja"},    {u"米津玄師", "ja"},    {u"방탄소년단", "ko"},
      {u"소녀시대", "ko"},        {u"The Beatles", "en"}, {u"Taylor Swift", "en"},
      {u"Michael Jackson", "en"},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(shipped.Region(c.name), c.region) << WideToUtf8(c.name);
    const Names names = shipped.AliasesOf(c.name);
    // At least one alias besides the canonical name, or the loop below would prove nothing.
    ASSERT_GE(names.size(), 2u) << WideToUtf8(c.name);
    EXPECT_EQ(names.front(), c.name);
    for (const auto& alias : names) {
      EXPECT_EQ(shipped.FindCanonical(alias), c.name) << WideToUtf8(alias);
      EXPECT_EQ(shipped.AliasesOf(alias).front(), c.name) << WideToUtf8(alias);
    }
  }
}

}  // namespace

// A thread keeps its last answers about credits: a text asked again gets the same answer, and the
// same text asked of a later catalogue (made where an earlier one stood, without that artist) is
// answered from that catalogue.
TEST(ArtistCatalog, ACreditAskedAgainOrOfAnotherCatalogueGetsThatCataloguesAnswer) {
  // The same characters at the same address serve all catalogues, so neither the text nor its
  // pointer can tell a remembered answer from a fresh one.
  const std::u16string_view credit = u"Ada Rune - Song";
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    {
      ztest::TestCatalog cat(R"({"artists":[{"name":"Ada Rune"},{"name":"Lara"}]})");
      // The second pass may be answered from what the thread remembers and must equal the first.
      for (int again = 0; again < 2; ++again) {
        const CreditAnalysis a = cat->AnalyzeCredit(credit);
        EXPECT_EQ(a.artists, std::vector<std::u16string>{u"Ada Rune"});
        EXPECT_EQ(a.remainder, u"Song");
      }
    }
    {
      // The earlier catalogue is destroyed by now, so this one may occupy its storage; an answer
      // remembered by address alone would still name Ada Rune.
      ztest::TestCatalog cat(R"({"artists":[{"name":"Lara"}]})");
      EXPECT_TRUE(cat->AnalyzeCredit(credit).artists.empty());
    }
    ztest::TestCatalog empty("");
    EXPECT_TRUE(empty->AnalyzeCredit(credit).artists.empty());
  }
}
