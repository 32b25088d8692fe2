// Finding tracks in the lists, the left pane's keys (type-ahead, Alt and Ctrl with the arrows),
// and M3U files as saved playlists.

#include <gtest/gtest.h>

#include "browser/BrowseVocabulary.h"
#include "browser/BrowserFixture.h"
#include "foundation/Localization.h"
#include "platform/window/WindowTypes.h"

namespace browsertest {
namespace {

class BrowserFindTest : public BrowserTest {
 protected:
  BrowserFindTest() {
    // Each path shows the title given here, else its own path.
    browser_.SetDisplaySource([this](const std::u16string& path) {
      MediaTrackDisplay d;
      const auto found = titles_.find(path);
      d.title = found != titles_.end() ? found->second : path;
      return d;
    });
  }
  int32_t SelectedTrack() const {
    const BrowseState& b = browser_.Browse();
    return b.selectedRows.size() == 1 ? *b.selectedRows.begin() : -1;
  }
  std::map<std::u16string, std::u16string> titles_;
};

TEST_F(BrowserFindTest, FindMatchesAWholeTextIgnoringCase) {
  titles_ = {{u"/m/1.flac", u"ab"}, {u"/m/2.flac", u"xxABCxx"}};
  const std::string id = SavePlaylist(u"Mix", {u"/m/1.flac", u"/m/2.flac"});
  browser_.RebuildLibraryPaneRows(false);
  browser_.SelectLibraryRow(browser_.FindSavedPlaylistRow(id));
  EXPECT_FALSE(browser_.FindInLibrary(u"", false));
  EXPECT_TRUE(browser_.FindInLibrary(u"abc", false));
  EXPECT_EQ(SelectedTrack(), 1);
  EXPECT_FALSE(browser_.FindMatchesTrack(u"/m/1.flac", u"abc"));
}

TEST_F(BrowserFindTest, ACategoryViewCyclesItsOwnList) {
  UseLibrary();
  Store({libtest::Record(u"/m/a.flac", u"Blue", u"Kit Lane"),
         libtest::Record(u"/m/b.flac", u"Red", u"Kit Lane")});
  titles_ = {{u"/m/a.flac", u"Blue"}, {u"/m/b.flac", u"Red"}};
  browser_.SetLibraryViewMode(kViewArtists);
  browser_.SelectLibraryRow(0);
  ASSERT_EQ(browser_.Browse().RowCount(), 2);
  ASSERT_TRUE(browser_.FindInLibrary(u"red", false));
  const int32_t hit = SelectedTrack();
  EXPECT_TRUE(browser_.FindInLibrary(u"red", true));
  EXPECT_EQ(SelectedTrack(), hit);
  EXPECT_FALSE(browser_.FindInLibrary(u"green", true));
}

TEST_F(BrowserFindTest, APathTwiceInAPlaylistIsFoundAtBothPlaces) {
  titles_ = {{u"/m/a.flac", u"Needle"}};
  const std::string id = SavePlaylist(u"Mix", {u"/m/a.flac", u"/m/b.flac", u"/m/a.flac"});
  browser_.RebuildLibraryPaneRows(false);
  ASSERT_TRUE(browser_.FindInLibrary(u"needle", false));
  EXPECT_EQ(browser_.Browse().savedId, id);
  EXPECT_EQ(SelectedTrack(), 0);
  ASSERT_TRUE(browser_.FindInLibrary(u"needle", true));
  EXPECT_EQ(SelectedTrack(), 2);
}

TEST_F(BrowserFindTest, AStreamMatchesOnItsStoredTitle) {
  const std::u16string url = u"http://radio.example/live";
  browser_.SetUrlTitle(url, u"Jazz Corner", true);
  PlayTemporary({url});
  browser_.BrowsePlayingList();
  EXPECT_TRUE(browser_.FindMatchesTrack(url, u"JAZZ"));
  EXPECT_TRUE(browser_.FindInLibrary(u"corner", false));
}

class BrowserKeysTest : public BrowserTest {
 protected:
  void StoreArtists() {
    UseLibrary();
    Store({libtest::Record(u"/m/1.flac", u"T", u"Zed"),
           libtest::Record(u"/m/2.flac", u"T", u"\u5468\u6770\u4f26"),  // zhou jie lun
           libtest::Record(u"/m/3.flac", u"T", u"Jam"),
           libtest::Record(u"/m/4.flac", u"T", u"Lark")});
    browser_.SetLibraryViewMode(kViewArtists);
    ASSERT_EQ(browser_.Rows().size(), 4u);
  }
  // The names of the rows each typed character (UTF-8) selects, gapMs apart.
  std::vector<std::u16string> Type(const std::string& keys, uint64_t gapMs) {
    std::vector<std::u16string> out;
    for (const char16_t k : Utf8ToWide(keys)) out.push_back(TypeText(std::u16string(1, k), gapMs));
    return out;
  }
  // The name of the row a typed text (a word an input method gives at once) selects, "-" none.
  std::u16string TypeText(const std::u16string& text, uint64_t gapMs) {
    now_ += gapMs;
    if (!browser_.TypeAheadLibraryRow(text, now_)) return u"-";
    return browser_.Rows()[static_cast<size_t>(browser_.SelectedRow())].displayName;
  }
  uint64_t now_ = 5000;
};

TEST_F(BrowserKeysTest, TypeAheadFollowsInitialsOrIndexLetters) {
  StoreArtists();
  const std::u16string zjl = u"\u5468\u6770\u4f26";
  struct Case {
    std::string keys;
    uint64_t gapMs;
    std::vector<std::u16string> want;
  };
  const Case cases[] = {
      {"ZJL", 100, {u"Zed", zjl, zjl}},          // initials typed quickly
      {"ZJL", 2000, {u"Zed", u"Jam", u"Lark"}},  // pauses: index letters
      {"ZZZ", 2000, {u"Zed", zjl, u"Zed"}},      // the same letter cycles and wraps
      {"M", 2000, {u"Zed"}},                     // no M: the next letter
      {"LA", 100, {u"Lark", u"Lark"}},           // a name's beginning
      {"ZZZ", 100, {u"Zed", zjl, u"Zed"}},       // quickly, no name: the letter cycles alike
      {"JM", 100, {u"Jam", u"Zed"}},             // quickly, no name, no M: the next letter
  };
  for (const Case& c : cases) {
    now_ += 5000;
    EXPECT_EQ(Type(c.keys, c.gapMs), c.want) << c.keys << " " << c.gapMs;
  }
  // Name descending: a letter without rows goes to the letters before it.
  browser_.SetCategorySortMode(1);
  browser_.RebuildLibraryPaneRows(false);
  now_ += 5000;
  EXPECT_EQ(Type("M", 2000), std::vector<std::u16string>{u"Lark"});
  EXPECT_EQ(browser_.Pane().jumpText, u"M");
  now_ += 5000;
  EXPECT_EQ(Type("JM", 100), (std::vector<std::u16string>{u"Jam", u"Lark"}));
  // Count order: no jump to other letters.
  browser_.SetCategorySortMode(3);
  browser_.RebuildLibraryPaneRows(false);
  EXPECT_EQ(Type("M", 2000), std::vector<std::u16string>{u"-"});
}

// Names with accented initials list and are found under their plain letters.
TEST_F(BrowserKeysTest, AccentedInitialsSortAndAreTypedAsTheirPlainLetters) {
  UseLibrary();
  std::vector<MediaLibrary::TrackRecord> records;
  const std::u16string names[] = {u"Uhr",  u"über",  u"Bach",  u"ábaco", u"Elbe",
                                  u"Élan", u"Ölung", u"Äpfel", u"Zed",   u"Straße"};
  for (size_t i = 0; i < std::size(names); ++i) {
    records.push_back(libtest::Record(
        u"/m/" + std::u16string(1, static_cast<char16_t>(u'a' + i)) + u".flac", u"T", names[i]));
  }
  Store(records);
  browser_.SetLibraryViewMode(kViewArtists);
  std::vector<std::u16string> shown;
  std::u16string letters;
  for (const LibraryPaneRow& row : browser_.Rows()) {
    shown.push_back(row.displayName);
    letters += row.indexLetter;
  }
  EXPECT_EQ(shown, (std::vector<std::u16string>{u"ábaco", u"Äpfel", u"Bach", u"Élan", u"Elbe",
                                                u"Ölung", u"Straße", u"über", u"Uhr", u"Zed"}));
  EXPECT_EQ(letters, u"AABEEOSUUZ");
  struct Case {
    std::string keys;
    uint64_t gapMs;
    std::vector<std::u16string> want;
  };
  const Case cases[] = {
      {"UU", 2000, {u"über", u"Uhr"}},  // by index letter
      {"UB", 100, {u"über", u"über"}},  // by the plain spelling
      {"STRASS", 100, {u"Straße", u"Straße", u"Straße", u"Straße", u"Straße", u"Straße"}},
      {"OA", 2000, {u"Ölung", u"ábaco"}},
  };
  for (const Case& c : cases) {
    now_ += 5000;
    EXPECT_EQ(Type(c.keys, c.gapMs), c.want) << c.keys << " " << c.gapMs;
  }
}

// Type-ahead takes the character a keyboard layout types, of any script, folded as the names are:
// 'ü', 'ö', 'é' and 'ç' find the rows of their plain letters, a Greek, Cyrillic or Arabic letter
// the rows that begin with it, marks or not; a word an input method gives at once is searched as
// a whole; punctuation and spaces are no search.
TEST_F(BrowserKeysTest, TypedCharactersOfEveryScriptFindTheirRows) {
  UseLibrary();
  std::vector<MediaLibrary::TrackRecord> records;
  const std::u16string arabic = u"قائمتي 2024 Mix";
  const std::u16string zjl = u"周杰伦";
  const std::u16string names[] = {u"Über", u"Ölung", u"Éclair", u"Elbe", u"Çava", u"2Pac",
                                  u"Άλφα", u"Βήτα",  u"Ёлка",   arabic,  zjl,     u"Zed"};
  for (size_t i = 0; i < std::size(names); ++i) {
    records.push_back(libtest::Record(
        u"/m/" + std::u16string(1, static_cast<char16_t>(u'a' + i)) + u".flac", u"T", names[i]));
  }
  Store(records);
  browser_.SetLibraryViewMode(kViewArtists);
  ASSERT_EQ(browser_.Rows().size(), std::size(names));
  struct Case {
    std::string keys;
    uint64_t gapMs;
    std::vector<std::u16string> want;
  };
  const Case cases[] = {
      {"ü", 2000, {u"Über"}},
      {"ö", 2000, {u"Ölung"}},
      {"é", 2000, {u"Éclair"}},
      {"ç", 2000, {u"Çava"}},
      {"2", 2000, {u"2Pac"}},
      {"üb", 100, {u"Über", u"Über"}},  // the text goes on from the folded letter
      {"ec", 100, {u"Éclair", u"Éclair"}},
      {"él", 100, {u"Éclair", u"Elbe"}},
      {"α", 2000, {u"Άλφα"}},  // the tonos makes no letter of its own
      {"ά", 2000, {u"Άλφα"}},
      {"β", 2000, {u"Βήτα"}},
      {"е", 2000, {u"Ёлка"}},  // nor does the diaeresis
      {"ё", 2000, {u"Ёлка"}},
      {"ق", 2000, {arabic}},  // its own letter, not the 2 inside it
      {",", 2000, {u"-"}},
      {" ", 2000, {u"-"}},
  };
  for (const Case& c : cases) {
    now_ += 5000;
    EXPECT_EQ(Type(c.keys, c.gapMs), c.want) << c.keys << " " << c.gapMs;
  }
  // A word from an input method, and its characters one by one.
  now_ += 5000;
  EXPECT_EQ(TypeText(zjl, 2000), zjl);
  EXPECT_EQ(browser_.Pane().jumpText, u"ZHOUJIELUN");
  now_ += 5000;
  EXPECT_EQ(TypeText(zjl.substr(0, 1), 2000), zjl);
  EXPECT_EQ(TypeText(zjl.substr(1, 1), 100), zjl);
  EXPECT_EQ(TypeText(u"a,", 2000), u"-");
}

// A Cyrillic, Hebrew or Arabic name sorts under its own index letter, not by a Latin word or
// digit inside it; a typed letter without rows goes to the next letter that has some, not to the
// top of the list; a name of such a script is found by its own letters typed on.
TEST_F(BrowserKeysTest, NamesOfOtherScriptsSortUnderTheirIndexLetterAndTypingFollowsIt) {
  UseLibrary();
  const std::u16string privet = u"\u041F\u0440\u0438\u0432\u0435\u0442 2024";
  const std::u16string shalom = u"\u05E9\u05DC\u05D5\u05DD Band";
  const std::u16string marhaba = u"\u0645\u0631\u062D\u0628\u0627 7";
  const std::u16string names[] = {marhaba, u"Zed", shalom, u"Abba", privet, u"Wolf", u"Yes"};
  std::vector<MediaLibrary::TrackRecord> records;
  for (size_t i = 0; i < std::size(names); ++i) {
    records.push_back(libtest::Record(
        u"/m/" + std::u16string(1, static_cast<char16_t>(u'a' + i)) + u".flac", u"T", names[i]));
  }
  Store(records);
  browser_.SetLibraryViewMode(kViewArtists);
  std::vector<std::u16string> shown;
  std::u16string letters;
  for (const LibraryPaneRow& row : browser_.Rows()) {
    shown.push_back(row.displayName);
    letters += row.indexLetter;
  }
  EXPECT_EQ(shown,
            (std::vector<std::u16string>{u"Abba", u"Wolf", u"Yes", u"Zed", privet, shalom, marhaba}));
  EXPECT_EQ(letters, u"AWYZ\u041F\u05E9\u0645");
  struct Case {
    std::string keys;
    uint64_t gapMs;
    std::vector<std::u16string> want;
  };
  const Case cases[] = {
      {"v", 2000, {u"Wolf"}},  // no V: the next letter
      {"x", 2000, {u"Yes"}},
      {"\u00DF", 2000, {u"Wolf"}},  // typed as its letter, S, which has no rows either
      {"\u043F", 2000, {privet}},
      {"\u043F\u0440", 100, {privet, privet}},  // its own letters typed on
      {"\u05E9", 2000, {shalom}},
      {"2", 2000, {u"Abba"}},  // the digits inside the names have no say: the next letter
  };
  for (const Case& c : cases) {
    now_ += 5000;
    EXPECT_EQ(Type(c.keys, c.gapMs), c.want) << c.keys << " " << c.gapMs;
  }
}

TEST_F(BrowserKeysTest, TheArrowKeysMoveTheSelectionAndStepTheTabs) {
  StoreArtists();
  browser_.SetSelectedRow(-1);
  EXPECT_TRUE(browser_.StepLibrarySelection(-1));
  EXPECT_EQ(browser_.SelectedRow(), 3);
  EXPECT_TRUE(browser_.StepLibrarySelection(+1));
  EXPECT_EQ(browser_.SelectedRow(), 3);

  // The now-playing tab is the first: Ctrl+Up there changes nothing and is still handled.
  browser_.SetNowPlayingView(true);
  const int32_t mode = browser_.ViewMode();
  EXPECT_TRUE(browser_.StepViewTab(-1));
  EXPECT_EQ(browser_.ViewMode(), mode);
  EXPECT_TRUE(browser_.StepViewTab(+1));
  EXPECT_EQ(browser_.ViewMode(), kViewPlaylists);

  // A letter in the playlists view jumps to nothing that lacks it.
  EXPECT_FALSE(browser_.TypeAheadLibraryRow(u"Q", 100));
}

class BrowserM3uTest : public BrowserTest {};

TEST_F(BrowserM3uTest, AnImportedFileBecomesASavedPlaylistNamedAfterIt) {
  SavePlaylist(u"Mix", {});
  const std::u16string url = u"http://radio.example/one";
  M3uPathList read;
  read.paths = {u"/m/a.flac", url};
  read.titles = {{0, u"Tagged"}, {1, u"Radio One"}};
  browser_.RebuildLibraryPaneRows(false);
  ASSERT_TRUE(browser_.ImportM3uPlaylist(u"/lists/Mix.m3u8", read));
  ASSERT_EQ(store_.Summaries().size(), 2u);
  EXPECT_EQ(store_.Summaries()[1].name, u"Mix 2");
  EXPECT_EQ(StoredItems(store_.Summaries()[1].id), (PathList{u"/m/a.flac", url}));
  EXPECT_EQ(browser_.Browse().savedId, store_.Summaries()[1].id);
  EXPECT_EQ(browser_.Browse().rows, (PathList{u"/m/a.flac", url}));
  // A stream keeps the file's title; a local file's title is not stored.
  EXPECT_EQ(browser_.UrlDisplayTitle(url), u"Radio One");
  EXPECT_EQ(lists_.urlTitles.size(), 1u);

  struct Case {
    M3uPathList read;
    const char* message;
  };
  M3uPathList hls;
  hls.isHls = true;
  M3uPathList unreadable;
  unreadable.error = u"read";
  const Case refused[] = {
      {hls, "msg.m3u_hls"}, {unreadable, "msg.m3u_read_fail"}, {M3uPathList(), "msg.m3u_empty"}};
  for (const Case& c : refused) {
    EXPECT_FALSE(browser_.ImportM3uPlaylist(u"/lists/x.m3u8", c.read));
    ASSERT_FALSE(host_.messages.empty());
    EXPECT_EQ(host_.messages.back().text, Localize(c.message));
  }
  EXPECT_EQ(store_.Summaries().size(), 2u);
  // A path the file cannot keep as it is shows as the file gives it back.
  M3uPathList odd;
  odd.paths = {std::u16string(u"/m/b\xD800.flac")};
  ASSERT_TRUE(browser_.ImportM3uPlaylist(u"/lists/Odd.m3u8", odd));
  EXPECT_EQ(browser_.Browse().rows, StoredItems(browser_.Browse().savedId));
  EXPECT_NE(browser_.Browse().rows, odd.paths);
}

// A long imported list is held once, as it was read: compactly, the track list paging its rows
// from it (no wide copy of its paths), the playlist file written whole from it; a row played makes
// the whole list the queue, whose list the track list then pages; an edit loads it whole.
TEST_F(BrowserM3uTest, ALongImportedListIsShownPagedFromItsEntriesAsTheyAreHeld) {
  const size_t n = BrowseState::kQueuePagingRows;
  M3uPathList read;
  read.paths.reserve(n);
  for (size_t i = 0; i < n; ++i)
    read.paths.push_back(u"/m/t" + Utf8ToWide(std::to_string(i)) + u".flac");
  const CompactPaths entries = read.paths;
  browser_.RebuildLibraryPaneRows(false);
  ASSERT_TRUE(browser_.ImportM3uPlaylist(u"/lists/Long.m3u8", std::move(read)));
  const std::string id = browser_.Browse().savedId;
  const BrowseState& b = browser_.Browse();
  EXPECT_TRUE(b.pagesHeld);
  EXPECT_EQ(b.heldList.size(), n);
  EXPECT_TRUE(b.baseRows.empty());
  EXPECT_LT(b.rows.size(), 1000u);
  EXPECT_EQ(b.RowCount(), static_cast<int64_t>(n));
  EXPECT_EQ(browser_.BrowsePathAt(n - 1), entries[n - 1]);
  EXPECT_EQ(browser_.BrowsePathAt(12345), entries[12345]);
  EXPECT_EQ(StoredItems(id), entries.ToVector());

  browser_.PlayBrowseTrackAt(7);
  EXPECT_EQ(queue_.items, entries);
  EXPECT_EQ(queue_.index, 7);
  EXPECT_EQ(queue_.sourceId, id);
  EXPECT_TRUE(browser_.Browse().pagesQueue);
  EXPECT_FALSE(browser_.Browse().pagesHeld);
}

TEST_F(BrowserM3uTest, ExportNamesAndPaths) {
  struct Case {
    std::u16string in;
    std::u16string out;
  };
  const Case names[] = {{u" a:b ", u"a_b"}, {u"\t", u"playlist"}, {u"x/y?*|", u"x_y___"}};
  for (const Case& c : names) EXPECT_EQ(LibraryBrowser::SuggestedM3uFileName(c.in), c.out);
  const Case paths[] = {{u"/t/a.txt", u"/t/a.txt.m3u8"},
                        {u"/t/a.M3U", u"/t/a.M3U"},
                        {u"/t/a.m3u8", u"/t/a.m3u8"},
                        {u"/t/a", u"/t/a.m3u8"}};
  for (const Case& c : paths) EXPECT_EQ(LibraryBrowser::WithM3uExtension(c.in), c.out);
}

TEST_F(BrowserM3uTest, AFilteredPlaylistExportsAllItsTracks) {
  const std::string id = SavePlaylist(u"Mix", Paths({"alpha", "omega"}));
  browser_.RebuildLibraryPaneRows(false);
  browser_.SelectLibraryRow(browser_.FindSavedPlaylistRow(id));
  browser_.SetDisplaySource([](const std::u16string& path) {
    MediaTrackDisplay d;
    d.title = path;
    return d;
  });
  browser_.SetBrowseFindText(u"omega");
  std::u16string name;
  PathList tracks;
  ASSERT_TRUE(browser_.ExportableSelectedList(&name, &tracks));
  EXPECT_EQ(name, u"Mix");
  EXPECT_EQ(tracks, Paths({"alpha", "omega"}));
  // The temporary list exports under its own name; empty, it has nothing to export.
  browser_.SelectLibraryRow(RowOf(PlaylistSource::Temporary));
  EXPECT_FALSE(browser_.ExportableSelectedList(&name, &tracks));
  EXPECT_EQ(host_.messages.back().text, Localize("msg.m3u_empty"));
  PlayTemporary(Paths({"t"}));
  browser_.BrowsePlayingList();
  EXPECT_TRUE(browser_.ExportableSelectedList(&name, &tracks));
  EXPECT_EQ(name, Localize("name.temp_playlist"));
}

}  // namespace
}  // namespace browsertest
