/*
 * Checks how the title, artist and album of the playing track are chosen, cached and laid out as
 * display texts. Fields come from the library first, then from the file's tags, and the title at
 * last from the file name; garbled text is repaired or passed over on the way. NowPlayingTextCache
 * keeps the result for one entry, so that repeated calls need no new lookup, and the title
 * functions read through it. A fake source supplies the library's fields and the tags, and counts
 * the lookups.
 */
#include "app/playback/NowPlayingTexts.h"

#include <gtest/gtest.h>

#include <map>

#include "lib/text/Utf.h"

namespace {

class FakeNowPlayingSource : public NowPlayingSource {
 public:
  NowPlayingFields ResolveTrackDisplay(std::u16string_view) override {
    ++displayCalls;
    return display;
  }
  std::optional<TrackInfo> CurrentTrackInfo() override { return info; }
  std::u16string UrlDisplayTitle(std::u16string_view) override { return u"Radio"; }

  // Even an empty list sets info, which means the tags were read and there are none. Until this is
  // called info stays empty, as before the player has the file's tags.
  void SetTags(std::vector<std::pair<std::string, std::string>> tags) {
    info = TrackInfo{};
    for (auto& [k, v] : tags) info->tags.push_back({k, k, v});
  }

  NowPlayingFields display;
  std::optional<TrackInfo> info;
  int displayCalls = 0;
};

// The stem "01 Song" is the last resort for the title, and the folder "Blue" is what an album name
// is compared with.
constexpr char16_t kPath[] = u"/music/Blue/01 Song.flac";

TEST(NowPlayingTextsTest, ResolvesFromLibraryTagsAndStemWithTheGarbleGuard) {
  struct Case {
    const char* name;
    NowPlayingFields display;
    std::vector<std::pair<std::string, std::string>> tags;
    NowPlayingFields want;
  };
  // The GBK bytes C4 E3 BA C3, each taken for one Latin-1 character and then stored as UTF-8.
  const std::string gbkAsLatin1 = WideToUtf8(u"\u00C4\u00E3\u00BA\u00C3");  // "你好" as Latin-1
  // "锟斤拷" is what UTF-8 replacement characters turn into when read as GBK, so it marks text that
  // is lost for good. The album is compared with the folder without regard to letter case ("blue"
  // and "Blue"), and so are tag names. A tag with a bad byte is dropped whole: "A\xc3" does not
  // become "A". An empty first Artist tag still decides, so "Second" is not used.
  const Case cases[] = {
      {"marker title falls back to the stem", {}, {{"title", "锟斤拷"}}, {u"01 Song", u"", u""}},
      {"latin-1 gbk repaired", {}, {{"TITLE", gbkAsLatin1}}, {u"你好", u"", u""}},
      {"library wins", {u"Lib", u"Art", u"Alb"}, {{"title", "Tag"}, {"album", "TagAlb"}},
       {u"Lib", u"Art", u"Alb"}},
      {"folder-named album gives way", {u"", u"", u"Blue"}, {{"album", "Real Album"}},
       {u"01 Song", u"", u"Real Album"}},
      {"folder-named album without tag is empty", {u"", u"", u"blue"}, {},
       {u"01 Song", u"", u""}},
      {"invalid utf-8 dropped", {}, {{"title", "\xff\xfe bad"}, {"artist", "A\xc3"}},
       {u"01 Song", u"", u""}},
      {"nul byte dropped", {}, {{"title", std::string("a\0b", 3)}}, {u"01 Song", u"", u""}},
      {"first matching tag decides", {}, {{"Artist", ""}, {"artist", "Second"}},
       {u"01 Song", u"", u""}},
  };
  for (const Case& c : cases) {
    FakeNowPlayingSource source;
    source.display = c.display;
    source.SetTags(c.tags);
    const NowPlayingFields got = ResolveNowPlayingFields(source, kPath);
    EXPECT_EQ(got.title, c.want.title) << c.name;
    EXPECT_EQ(got.artist, c.want.artist) << c.name;
    EXPECT_EQ(got.album, c.want.album) << c.name;
  }
  // Before the player has the file's tags, the library's album (read from the file) shows, also
  // when it is named like its folder.
  FakeNowPlayingSource before;
  before.display = {u"", u"", u"Blue"};
  EXPECT_EQ(ResolveNowPlayingFields(before, kPath).album, u"Blue");
}

TEST(NowPlayingTextsTest, LongTagsAreCut) {
  FakeNowPlayingSource source;
  // Plain ASCII gives one UTF-16 unit per byte, so 65,536 and 70,000 characters must both come out
  // at exactly the limit.
  source.SetTags({{"title", std::string(64 * 1024, 'x')}, {"artist", std::string(70000, 'y')}});
  const NowPlayingFields got = ResolveNowPlayingFields(source, kPath);
  EXPECT_EQ(got.title.size(), kMaxNowPlayingFieldChars);
  EXPECT_EQ(got.artist.size(), kMaxNowPlayingFieldChars);
}

TEST(NowPlayingTextsTest, CacheFastPathAndStaleFieldsKeepTheirText) {
  FakeNowPlayingSource source;
  source.display = {u"T", u"Artist", u"Album"};
  NowPlayingTextCache cache;
  cache.Ensure(source, kPath);
  cache.Ensure(source, kPath);  // same entry: no lookup
  EXPECT_EQ(source.displayCalls, 1);
  cache.Ensure(source, u"/MUSIC/blue/01 song.flac");  // another file on Linux: looked up
  EXPECT_EQ(source.displayCalls, 2);
  // The cache holds one entry only, so going back to the first path takes a third lookup.
  cache.Ensure(source, kPath);
  EXPECT_EQ(source.displayCalls, 3);
  source.display.artist.clear();  // the library lost the artist
  cache.MarkStale(u"/MUSIC/blue/01 song.flac");  // another file: the fields stay
  cache.Ensure(source, kPath);
  EXPECT_EQ(source.displayCalls, 3);
  cache.MarkStale(kPath);
  cache.Ensure(source, kPath);
  EXPECT_EQ(source.displayCalls, 4);
  // The stale fields were looked up again, but the artist came back empty and the old text stays,
  // so the display does not go blank.
  EXPECT_EQ(cache.Fields().artist, u"Artist");
  cache.Refresh(source, kPath);  // an immediate refresh starts from nothing
  EXPECT_EQ(cache.Fields().artist, u"");
  // An empty entry leaves the cache without a valid track.
  cache.Ensure(source, {});
  EXPECT_FALSE(cache.Valid());
}

TEST(NowPlayingTextsTest, TitleRoleTexts) {
  struct Case {
    const char* name;
    int32_t state;
    std::u16string entry;
    std::optional<std::u16string> lyrics;
    std::u16string single, first, second;
  };
  // The idle text shows only when there is no entry; an entry that is stopped gives empty texts
  // instead. A lyrics line takes the title's place and leaves the artist and album alone, while
  // one made only of white space counts as none.
  const Case cases[] = {
      {"playing", 1, kPath, std::nullopt, u"T", u"T", u"A - B"},
      {"paused", 2, kPath, std::nullopt, u"T", u"T", u"A - B"},
      {"stopped but open", 0, kPath, std::nullopt, u"", u"", u""},
      {"no entry", 1, u"", std::nullopt, u"idle", u"idle", u""},
      {"lyrics line", 1, kPath, u"la la", u"la la", u"la la", u"A - B"},
      {"blank lyrics line", 1, kPath, u" \t\r\n", u"T", u"T", u"A - B"},
  };
  for (const Case& c : cases) {
    FakeNowPlayingSource source;
    source.display = {u"T", u"A", u"B"};
    NowPlayingTextCache cache;
    const TitleRoleInput in{c.state, c.entry, c.lyrics, u"idle"};
    EXPECT_EQ(NowPlayingTitleText(in, cache, source), c.single) << c.name;
    // Filled beforehand, so a text the function failed to set or clear would show up.
    std::u16string first = u"x", second = u"x";
    TitleAndArtistTexts(in, cache, source, first, second);
    EXPECT_EQ(first, c.first) << c.name;
    EXPECT_EQ(second, c.second) << c.name;
  }
}

TEST(NowPlayingTextsTest, Helpers) {
  EXPECT_EQ(JoinWithDash(u"a", u"b"), u"a - b");
  // With one side empty the dash goes too, so no text starts or ends with it.
  EXPECT_EQ(JoinWithDash(u"", u"b"), u"b");
  EXPECT_EQ(JoinWithDash(u"a", u""), u"a");
  EXPECT_EQ(JoinWithDash(u"", u""), u"");
  // Space, tab and space take 0 to 2, so x is at 3; -1 stands for blank and empty text alike.
  EXPECT_EQ(FirstNonBlankIndex(u" \t x"), 3);
  EXPECT_EQ(FirstNonBlankIndex(u" \r\n"), -1);
  EXPECT_EQ(FirstNonBlankIndex(u""), -1);
}

}  // namespace
