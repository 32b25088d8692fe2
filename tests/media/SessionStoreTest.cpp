/*
 * Checks that a player session is written as fixed JSON text, read back unchanged, and repaired
 * where its values are out of range. Most tests fill a SessionState, pass it through Save and Load
 * or BuildText and ParseText, and compare the result field by field or byte for byte. Others hand
 * the reader odd JSON, make file operations fail, or call the key scanners and the skin layout
 * reader directly. The round-trip tests depend on FullState holding just such values as the reader
 * does not correct, so its fields have to stay consistent with one another.
 */
#include "media/SessionStore.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <clocale>
#include <cmath>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include "foundation/DataFile.h"
#include "foundation/SessionJson.h"
#include "foundation/SessionPackedList.h"
#include "lib/text/PathBytes.h"
#include "lib/text/Utf.h"
#include "media/NetworkLocations.h"
#include "platform/fs/FaultInjector.h"
#include "support/TempDir.h"

namespace session_store_test {

namespace {

// The store takes its path as UTF-16, so the path's bytes are converted as UTF-8.
std::u16string W(const std::filesystem::path& p) { return Utf8ToWide(p.string()); }

// Gives the normalized form of a URL. The reader normalizes stream addresses as it loads them, so
// an expected value must already be in that form to compare equal.
std::u16string Url(std::u16string_view raw) {
  std::u16string out;
  EXPECT_TRUE(MediaSource::NormalizeNetworkUrl(raw, out));
  return out;
}

// Only the main window moves with base, which lets two layouts in one record be told apart. It
// keeps a size of 400 by 299, and the other rectangles have positive sizes too, because the reader
// clears the window flag of a rectangle without width.
SkinWindowLayout SampleLayout(int32_t base) {
  SkinWindowLayout l;
  l.hasWindow = true;
  l.windowLeft = base;
  l.windowTop = base + 1;
  l.windowRight = base + 400;
  l.windowBottom = base + 300;
  l.showCmd = 3;
  l.playlistVisible = false;
  l.playlistLayoutEmbedded = true;
  l.playlistDocked = true;
  l.eqVisible = true;
  l.lyricsVisible = true;
  l.lyricsLayoutEmbedded = true;
  l.playlistLibraryWidth = 220;
  // The second key holds a quote and both braces, so a reader that counts braces inside strings
  // would end the object too early.
  l.separatorBeforeSizes = {{"playlist.split", 180}, {"main.sep\"}{", 40}};
  l.regionLyricsWidth = 90;
  l.regionPlaylistTop = 12;
  l.hasPlaylistWindow = true;
  l.playlistLeft = 1;
  l.playlistTop = 2;
  l.playlistRight = 301;
  l.playlistBottom = 402;
  l.hasEqWindow = true;
  l.eqLeft = 5;
  l.eqTop = 6;
  l.eqRight = 105;
  l.eqBottom = 206;
  l.hasLyricsWindow = true;
  // Negative coordinates are legal, and the rectangle still spans 100 by 80.
  l.lyricsLeft = -50;
  l.lyricsTop = -40;
  l.lyricsRight = 50;
  l.lyricsBottom = 40;
  // Must not be zero: the field is left out of the text for a default layout, so only a set value
  // proves that it is written and read.
  l.resolutionScale = 1.25f;
  return l;
}

// A record every field of which is set to a value the reader keeps as it is.
SessionState FullState() {
  SessionState s;
  s.items = {u"/music/a b/01 - 开始.flac", u"/music/x}y/02.mp3", u"C:\\Music\\03 \"live\".ogg"};
  // A short binary fraction. Numbers are written with about six significant digits, so a longer
  // one would not compare equal after loading.
  s.mode = 3;
  s.index = 1;
  s.position = 83.5;
  s.volume = 0.75f;
  s.wasPlaying = true;
  s.wasapiExclusive = true;
  s.wasapiDeviceId = "hw:CARD=DAC,DEV=0";
  // Source 1 needs a playlist id. Without one the reader falls back to source 0 and the default
  // list name.
  s.playlistSource = 1;
  s.playlistId = "pl-42";
  s.playlistName = u"My \"Mix\" \\ 混音";
  s.hasTemporaryPlaylist = true;
  s.temporaryItems = {u"/t/1.wav", u"/t/2.wav"};
  s.temporaryIndex = 1;
  s.temporaryMode = 2;
  s.hasCdPlaylist = true;
  s.cdDiscId = "0123456789abcdef";
  // An upper-case letter, since the reader turns lower-case ones into upper case and other
  // characters into 0.
  s.cdDrive = 'E';
  s.cdName = u"Album {Live}";
  s.cdItems = {u"cd-audio://E/Track 01", u"cd-audio://E/Track 02"};
  s.cdIndex = 1;
  s.cdMode = 1;
  s.zipPlaylists = {
      {u"/z/one.zip",
       u"One",
       {u"zip-audio:///z/one.zip*a.mp3", u"zip-audio:///z/one.zip*b.mp3"},
       1,
       2},
      {u"/z/two}.zip", u"Two", {u"zip-audio:///z/two%7D.zip*c.flac"}, 0, 0},
  };
  s.zipWasActive = true;
  // The single-archive fields repeat the first entry of zipPlaylists. The writer fills them from
  // that entry, so other values here would not come back.
  s.hasZipPlaylist = true;
  s.zipArchive = s.zipPlaylists[0].archive;
  s.zipName = s.zipPlaylists[0].name;
  s.zipItems = s.zipPlaylists[0].items;
  s.zipIndex = 1;
  s.zipMode = 2;
  s.hasUrlPlaylist = true;
  s.urlItems = {Url(u"http://radio.example.com/live.mp3"), Url(u"https://b.example.org:8443/s")};
  // One title for each URL. A missing title would be written as an empty string, and the loaded
  // list would then be longer than the saved one.
  s.urlTitles = {u"Radio \"One\"", u""};
  s.urlIndex = 1;
  s.urlMode = 3;
  s.urlWasActive = true;
  s.libraryViewMode = 14;
  s.libraryNavigationCollapsed = 1;
  s.libraryCatalogViewMode = 7;
  s.libraryViewMode2 = 0;
  s.librarySelected2 = 9;
  s.libraryScroll2 = 4;
  s.libraryPlayViewMode = 3;
  s.libraryBrowseCategoryKey = "artist:Björk";
  s.libraryBrowseList = "saved:road";
  s.libraryNowPlayingView = 0;
  s.libraryPlayCategoryKey = "genre:Rock}";
  s.libraryResumePath = "/music/a b/01.flac";
  s.libraryPlayFilter.gender = {"female"};
  s.libraryPlayFilter.genre = {"Rock", "Jazz \"fusion\""};
  s.libraryPlayFilter.bitrate = {"320}"};
  // The queue fields belong together: a base size of 0 or an extra item that is no local file
  // makes the reader empty the order. Here the size is 5 and the order has five entries, with a -1
  // among them that has to survive.
  s.libraryQueueBaseSignature = "sig:abc";
  s.libraryQueueBaseSize = 5;
  s.libraryQueueOrder = {4, 0, 3, -1, 2};
  s.libraryQueueExtraItems = {u"/extra/e.flac"};
  s.libraryCategorySort = 3;
  s.browseTrackSort = 7;
  s.browseTrackSortReverse = true;
  s.skinId = "Dark \"Pro\"";
  // The layout goes both into the record's own window fields and into the map under the current
  // skin id. Saving writes the window fields as that skin's layout, and loading copies that layout
  // back into them, so the two must agree for the comparison to hold.
  SampleLayout(100).ApplyTo(s);
  s.skinLayouts.emplace(s.skinId, SampleLayout(100));
  s.skinLayouts.emplace("Light", SampleLayout(7));
  s.eqEnabled = true;
  s.eqPreamp = -3.5f;
  // Steps of a half and a quarter are exact in binary and short in decimal. With i = 9 the three
  // values are 2.5, 9 and -2.25, so no rounding can blur the comparison.
  for (size_t i = 0; i < kSessionEqBandCount; ++i) {
    s.eqBands[i] = 0.5f * static_cast<float>(i) - 2;
    s.eqSnapshotBands[0][i] = static_cast<float>(i);
    s.eqSnapshotBands[1][i] = -static_cast<float>(i) / 4;
  }
  s.eqPreset = 4;
  s.eqAutoHeadroom = false;
  s.eqLimiter = false;
  // The second snapshot is marked invalid, yet its preamp and bands are still expected to come
  // back.
  s.eqSnapshotValid = {true, false};
  s.eqSnapshotPreamp = {1.25f, -6};
  s.crossfeedEnabled = true;
  s.crossfeedStrength = 2;
  return s;
}

// Compares one archive list by field, so a failure names the part that differs.
void ExpectZipEqual(const ZipPlaylistState& a, const ZipPlaylistState& b) {
  EXPECT_EQ(a.archive, b.archive);
  EXPECT_EQ(a.name, b.name);
  EXPECT_EQ(a.items, b.items);
  EXPECT_EQ(a.index, b.index);
  EXPECT_EQ(a.mode, b.mode);
}

// Lists the fields by hand. A field added to SessionState has to be added here and given a value
// other than its default in FullState, or its loss in a save would go unnoticed.
void ExpectSessionEqual(const SessionState& a, const SessionState& b) {
// The macro compares the field of the same name in both records and prints that name on failure.
#define ZF(f) EXPECT_EQ(a.f, b.f) << #f
  ZF(version);
  ZF(items);
  ZF(mode);
  ZF(index);
  ZF(position);
  ZF(volume);
  ZF(wasPlaying);
  ZF(wasapiExclusive);
  ZF(wasapiDeviceId);
  ZF(playlistSource);
  ZF(playlistId);
  ZF(playlistName);
  ZF(hasTemporaryPlaylist);
  ZF(temporaryItems);
  ZF(temporaryIndex);
  ZF(temporaryMode);
  ZF(hasCdPlaylist);
  ZF(cdDiscId);
  ZF(cdDrive);
  ZF(cdName);
  ZF(cdItems);
  ZF(cdIndex);
  ZF(cdMode);
  ZF(zipWasActive);
  ZF(hasZipPlaylist);
  ZF(zipArchive);
  ZF(zipName);
  ZF(zipItems);
  ZF(zipIndex);
  ZF(zipMode);
  ZF(hasUrlPlaylist);
  ZF(urlItems);
  ZF(urlTitles);
  ZF(urlIndex);
  ZF(urlMode);
  ZF(urlWasActive);
  ZF(libraryViewMode);
  ZF(libraryNavigationCollapsed);
  ZF(libraryCatalogViewMode);
  ZF(libraryViewMode2);
  ZF(librarySelected2);
  ZF(libraryScroll2);
  ZF(libraryPlayViewMode);
  ZF(libraryBrowseCategoryKey);
  ZF(libraryBrowseList);
  ZF(libraryNowPlayingView);
  ZF(libraryPlayCategoryKey);
  ZF(libraryResumePath);
  ZF(libraryPlayFilter.gender);
  ZF(libraryPlayFilter.kind);
  ZF(libraryPlayFilter.genre);
  ZF(libraryPlayFilter.decade);
  ZF(libraryPlayFilter.rating);
  ZF(libraryPlayFilter.fileType);
  ZF(libraryPlayFilter.bitrate);
  ZF(libraryQueueBaseSignature);
  ZF(libraryQueueBaseSize);
  ZF(libraryQueueOrder);
  ZF(libraryQueueExtraItems);
  ZF(libraryCategorySort);
  ZF(browseTrackSort);
  ZF(browseTrackSortReverse);
  ZF(hasWindow);
  ZF(windowLeft);
  ZF(windowTop);
  ZF(windowRight);
  ZF(windowBottom);
  ZF(showCmd);
  ZF(layoutResolutionScale);
  ZF(skinId);
  ZF(skinLayouts);
  ZF(playlistVisible);
  ZF(playlistLayoutEmbedded);
  ZF(playlistDocked);
  ZF(eqVisible);
  ZF(lyricsVisible);
  ZF(lyricsLayoutEmbedded);
  ZF(playlistLibraryWidth);
  ZF(separatorBeforeSizes);
  ZF(regionLyricsWidth);
  ZF(regionPlaylistTop);
  ZF(hasPlaylistWindow);
  ZF(playlistLeft);
  ZF(playlistTop);
  ZF(playlistRight);
  ZF(playlistBottom);
  ZF(hasEqWindow);
  ZF(eqLeft);
  ZF(eqTop);
  ZF(eqRight);
  ZF(eqBottom);
  ZF(hasLyricsWindow);
  ZF(lyricsLeft);
  ZF(lyricsTop);
  ZF(lyricsRight);
  ZF(lyricsBottom);
  ZF(eqEnabled);
  ZF(eqPreamp);
  ZF(eqBands);
  ZF(eqPreset);
  ZF(eqAutoHeadroom);
  ZF(eqLimiter);
  ZF(eqSnapshotValid);
  ZF(eqSnapshotPreamp);
  ZF(eqSnapshotBands);
  ZF(crossfeedEnabled);
  ZF(crossfeedStrength);
#undef ZF
  // The size check must come first and must be an ASSERT: the loop indexes both vectors by the
  // size of the first, and a shorter second one would be read past its end.
  ASSERT_EQ(a.zipPlaylists.size(), b.zipPlaylists.size());
  for (size_t i = 0; i < a.zipPlaylists.size(); ++i)
    ExpectZipEqual(a.zipPlaylists[i], b.zipPlaylists[i]);
}

// The folder "state" is not made by the test, so Save has to create it. The temporary file must be
// gone afterwards, which shows that it was moved into place and not copied.
TEST(SessionStore, FullRecordSurvivesSaveAndLoad) {
  ztest::TempDir tmp;
  SessionStore store(W(tmp / "state" / "session.json"));
  const SessionState saved = FullState();
  ASSERT_TRUE(store.Save(saved)) << store.LastError();
  EXPECT_FALSE(std::filesystem::exists(tmp / "state" / "session.json.tmp"));
  SessionState loaded;
  ASSERT_TRUE(store.Load(loaded)) << store.LastError();
  ExpectSessionEqual(saved, loaded);
}

// A record whose temporary list is marked as its items is written byte for byte as one holding a
// copy of them.
TEST(SessionStore, TemporaryListMarkedAsItemsWritesTheSameFile) {
  // The marked record carries an empty temporary list and a flag, so the writer has to take the
  // texts from items. This spares a second copy of a long queue in memory while the file stays the
  // same.
  ztest::TempDir tmp;
  SessionState copied = FullState();
  copied.hasTemporaryPlaylist = true;
  copied.temporaryItems = copied.items;
  SessionState marked = copied;
  marked.temporaryItems.clear();
  marked.temporaryItemsAreItems = true;
  EXPECT_EQ(SessionStore::BuildText(copied), SessionStore::BuildText(marked));
  SessionStore copiedStore(W(tmp / "copied.json"));
  SessionStore markedStore(W(tmp / "marked.json"));
  ASSERT_TRUE(copiedStore.Save(copied)) << copiedStore.LastError();
  ASSERT_TRUE(markedStore.Save(marked)) << markedStore.LastError();
  // Binary mode keeps line ends as they are, so the comparison is truly one of bytes.
  const auto read = [](const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  EXPECT_EQ(read(tmp / "copied.json"), read(tmp / "marked.json"));
}

// A record whose queue list is given as a packed snapshot (its items field empty) is written byte
// for byte as one holding the list, with the temporary list as a copy, as the items or apart; a
// queue whose text is several of the pieces a save writes at a time comes out whole.
TEST(SessionStore, QueueListFromPackedSnapshotWritesTheSameFile) {
  // The three rounds differ in where the temporary list comes from. The second is the hardest: the
  // record has no items of its own and its temporary list is marked as being the items, so both
  // lists have to be drawn from the packed snapshot.
  ztest::TempDir tmp;
  const auto read = [](const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  for (const int temporary : {0, 1, 2}) {  // none, marked as the items, a list of its own
    SCOPED_TRACE(temporary);
    SessionState whole = FullState();
    // An entry takes about 50 bytes in the file with indent, quotes, comma and line end, so 50,000
    // of them make nearly 2.5 MB. The size check below confirms that this spans more than two
    // write pieces, so that text crossing from one piece into the next is covered.
    for (int i = 0; i < 50'000; ++i)
      whole.items.push_back(u"/music/a long folder name/track " + Utf8ToWide(std::to_string(i)) +
                            u".flac");
    whole.hasTemporaryPlaylist = temporary != 0;
    whole.temporaryItemsAreItems = temporary == 1;
    if (temporary == 2) whole.temporaryItems = {u"/other/a.mp3", u"/other/b.mp3"};
    SessionPackedList packed;
    packed.Assign(whole.items);
    // The record is the whole one without its queue. Passing it on without the packed list would
    // write an empty queue.
    SessionState record = whole;
    record.items.clear();
    const SkinLayoutMap layouts = whole.skinLayouts;
    // Compares the text built in memory first, then the files, because Save writes in pieces and
    // could go wrong where BuildText does not.
    EXPECT_EQ(SessionStore::BuildText(whole, layouts),
              SessionStore::BuildText(record, layouts, &packed));
    SessionStore store(W(tmp / "packed.json"));
    ASSERT_TRUE(store.Save(record, &packed)) << store.LastError();
    SessionStore wholeStore(W(tmp / "whole.json"));
    ASSERT_TRUE(wholeStore.Save(whole)) << wholeStore.LastError();
    EXPECT_GT(read(tmp / "whole.json").size(), 2 * DataFile::kSavePieceBytes);
    EXPECT_EQ(read(tmp / "packed.json"), read(tmp / "whole.json"));
    SessionState loaded;
    ASSERT_TRUE(store.Load(loaded)) << store.LastError();
    EXPECT_EQ(loaded.items, whole.items);
    // A list marked as the items is loaded as a full list of its own, so the loaded record is
    // compared with the queue itself. Without a temporary playlist the leftover texts of FullState
    // are not checked.
    if (temporary != 0) {
      EXPECT_EQ(loaded.temporaryItems, temporary == 1 ? whole.items : whole.temporaryItems);
    }
  }
}

constexpr char kListsGolden[] =
    "  \"items\": [\n"
    "    \"/m/a \\\"quoted\\\" \\\\ back.flac\",\n"
    "    \"/m/c\\u0000t\\u0001\\t\\n\\r\\u0008\\u000c\x7f.flac\",\n"
    "    \"/m/\xc3\x84rger \xe6\x9b\xb2\xe7\x9b\xae \xf0\x9f\x8e\xb5.flac\",\n"
    "    \"/m/lone \xef\xbf\xbd x.flac\",\n"
    "    \"C:\\\\m\\\\b.mp3\"\n"
    "  ],\n"
    "  \"hasTemporaryPlaylist\": true,\n"
    "  \"temporaryIndex\": -1,\n"
    "  \"temporaryMode\": 0,\n"
    "  \"temporaryItems\": [\n"
    "    \"/t/\xc3\xbc\\\"1.mp3\"\n"
    "  ],\n"
    "  \"hasCdPlaylist\": true,\n"
    "  \"cdDiscId\": \"d\",\n"
    "  \"cdDrive\": 0,\n"
    "  \"cdName\": \"\",\n"
    "  \"cdIndex\": -1,\n"
    "  \"cdMode\": 0,\n"
    "  \"cdItems\": [\n"
    "    \"cda://D/\xc3\xa9.cda\"\n"
    "  ],\n"
    "  \"zipPlaylists\": [\n"
    "    {\n"
    "      \"archive\": \"/z/\xc3\xa4.zip\",\n"
    "      \"name\": \"Z\xc3\xa9\",\n"
    "      \"index\": 0,\n"
    "      \"mode\": 0,\n"
    "      \"items\": [\n"
    "        \"zip-audio:///z/\xc3\xa4.zip*\\\"1\\\".mp3\"\n"
    "      ]\n"
    "    }\n"
    "  ],\n"
    "  \"hasZipPlaylist\": true,\n"
    "  \"zipArchive\": \"/z/\xc3\xa4.zip\",\n"
    "  \"zipName\": \"Z\xc3\xa9\",\n"
    "  \"zipIndex\": 0,\n"
    "  \"zipMode\": 0,\n"
    "  \"zipItems\": [\n"
    "    \"zip-audio:///z/\xc3\xa4.zip*\\\"1\\\".mp3\"\n"
    "  ],\n"
    "  \"hasUrlPlaylist\": true,\n"
    "  \"urlWasActive\": false,\n"
    "  \"urlIndex\": -1,\n"
    "  \"urlMode\": 0,\n"
    "  \"urlItems\": [\n"
    "    \"http://h/1?q=\\\"x\\\"\",\n"
    "    \"http://h/\xe6\x9b\xb2\"\n"
    "  ],\n"
    "  \"urlTitles\": [\n"
    "    \"Radio \\\\ \\\"Eins\\\"\\t\",\n"
    "    \"\xe9\x9b\xbb\xe5\x8f\xb0 \xf0\x9f\x93\xbb\"\n"
    "  ]\n"
    "}\n";

// The lists' texts as the writer has always made them: escapes, control bytes, non-ASCII letters,
// a surrogate pair and a lone surrogate (as U+FFFD), streams with their titles. A record holding
// its queue, its queue packed and the queue handed apart all write these bytes.
TEST(SessionStore, ListTextsAreWrittenAsTheFixedBytes) {
  SessionState s;
  // The second text needs its length of 18, since building it from the bare literal would stop at
  // the NUL after "/m/c". The fourth holds a high surrogate with no partner, which has no UTF-8
  // form and is written as the replacement character.
  s.items = {u"/m/a \"quoted\" \\ back.flac", std::u16string(u"/m/c\0t\x01\t\n\r\b\f\x7f.flac", 18),
             u"/m/Ärger 曲目 \U0001F3B5.flac", std::u16string(u"/m/lone \xD800 x.flac"),
             u"C:\\m\\b.mp3"};
  s.index = 1;
  s.hasTemporaryPlaylist = true;
  s.temporaryItems = {u"/t/ü\"1.mp3"};
  s.hasCdPlaylist = true;
  s.cdDiscId = "d";
  s.cdItems = {u"cda://D/é.cda"};
  s.zipPlaylists = {{u"/z/ä.zip", u"Zé", {u"zip-audio:///z/ä.zip*\"1\".mp3"}, 0, 0}};
  s.hasUrlPlaylist = true;
  s.urlItems = {u"http://h/1?q=\"x\"", u"http://h/曲"};
  s.urlTitles = {u"Radio \\ \"Eins\"\t", u"電台 \U0001F4FB"};
  const std::string expected = kListsGolden;
  // Cuts off the plain settings before the lists. The search includes the opening quote of the
  // key, so names that merely end in "Items" do not match, and everything up to the closing brace
  // is compared.
  const auto lists = [](const std::string& text) { return text.substr(text.find("  \"items\"")); };
  EXPECT_EQ(lists(SessionStore::BuildText(s)), expected);
  SessionPackedList packed;
  packed.Assign(s.items);
  SessionState record = s;
  record.items.clear();
  EXPECT_EQ(lists(SessionStore::BuildText(record, s.skinLayouts, &packed)), expected);
  ztest::TempDir tmp;
  SessionStore store(W(tmp / "session.json"));
  ASSERT_TRUE(store.Save(record, &packed)) << store.LastError();
  EXPECT_EQ(lists(ztest::ReadFile(tmp / "session.json")), expected);
  // This form of Save takes the queue as a plain list beside a record whose items are empty. It
  // has to give the same bytes as the packed form.
  ASSERT_TRUE(store.Save(record, s.items)) << store.LastError();
  EXPECT_EQ(lists(ztest::ReadFile(tmp / "session.json")), expected);
}

// Texts holding NUL, TAB, LF, CR and other control bytes are written escaped and read back as they
// were, in single strings and in every kind of list.
TEST(SessionStore, TextsWithNulAndControlBytesReadBackIdentical) {
  // Covers both string kinds in the record, UTF-16 for paths and names and byte strings for
  // library keys and filters, since either could be cut short at a NUL.
  ztest::TempDir tmp;
  SessionStore store(W(tmp / "session.json"));
  SessionState saved = FullState();
  // The explicit length keeps the NUL and the letter after it. The text is joined in as a string
  // object for the same reason.
  const std::u16string nul(u"a\0b", 3);
  saved.items[0] = u"/music/" + nul + u"/01\t\x01.flac";
  saved.items[1] = u"/music/line\nnext\r\x1f.mp3";
  saved.playlistName = u"Tab\there " + nul;
  saved.temporaryItems = {u"/t/\b\f.wav", u"/t/" + nul + u".wav"};
  saved.zipPlaylists[0].items[1] = u"zip-audio:///z/one.zip*b\x01" + nul + u".mp3";
  saved.zipItems = saved.zipPlaylists[0].items;
  // The second title is a single NUL, which must not be mistaken for an empty title.
  saved.urlTitles = {u"Radio\tOne\n", std::u16string(u"\0", 1)};
  // Seven characters of "artist:" and two control bytes make the length of 9.
  saved.libraryBrowseCategoryKey = std::string("artist:\x01\t", 9);
  saved.libraryPlayFilter.genre = {"Rock\x01", std::string("a\0b", 3), "\t\n\r\b\f"};
  saved.libraryQueueExtraItems = {u"/extra/\x02" + nul + u".flac"};
  ASSERT_TRUE(store.Save(saved)) << store.LastError();
  SessionState loaded;
  ASSERT_TRUE(store.Load(loaded)) << store.LastError();
  ExpectSessionEqual(saved, loaded);
}

// Paths and keys naming files whose names are not UTF-8 keep their bytes: the file stays UTF-8,
// each such byte written as the escape of its surrogate, and reads back as it was.
TEST(SessionStore, NamesThatAreNotUtf8ReadBackAsTheirBytes) {
  ztest::TempDir tmp;
  SessionStore store(W(tmp / "session.json"));
  SessionState saved = FullState();
  saved.items[0] = u"/music/caf\xDCE9.flac";
  saved.items[1] = u"/music/\xDCFF\xDCFE.flac";
  // The first name ends in E6 AD, the start of a three-byte sequence that was cut off. The second
  // holds a real é, which must stay apart from the lone byte E9 used elsewhere in the record.
  saved.temporaryItems = {u"/t/cut\xDCE6\xDCAD.flac", u"/t/caf\u00E9.flac"};
  saved.zipPlaylists[0].archive = u"/z/\xDCE9.zip";
  saved.zipPlaylists[0].name = u"\xDCE9";
  saved.zipArchive = saved.zipPlaylists[0].archive;
  saved.zipName = saved.zipPlaylists[0].name;
  saved.libraryQueueExtraItems = {u"/extra/\xDCE9.flac"};
  saved.libraryBrowseCategoryKey = "/music/d\xE9";
  saved.libraryBrowseList = "cat:/music/d\xE9";
  saved.libraryPlayCategoryKey = "/music/d\xFF";
  saved.libraryResumePath = "/music/caf\xE9.flac";
  ASSERT_TRUE(store.Save(saved)) << store.LastError();
  const std::string text = ztest::ReadFile(tmp / "session.json");
  // Raw bytes copied into the file would fail this check. The escapes are plain ASCII, so the text
  // stays valid.
  EXPECT_TRUE(IsWellFormedUtf8(text));
  for (const char* stored : {"\"/music/caf\\udce9.flac\"", "\"/music/\\udcff\\udcfe.flac\"",
                             "\"libraryResumePath\": \"/music/caf\\udce9.flac\"",
                             "\"libraryPlayCategoryKey\": \"/music/d\\udcff\""}) {
    EXPECT_NE(text.find(stored), std::string::npos) << stored;
  }
  SessionState loaded;
  ASSERT_TRUE(store.Load(loaded)) << store.LastError();
  ExpectSessionEqual(saved, loaded);
}

TEST(SessionStore, ValuesReadTheSameUnderAGermanLocale) {
  ztest::ScopedEnv env("LC_ALL", "de_DE.UTF-8");
  // The text returned by setlocale may be overwritten by the next call, so it is copied before the
  // locale changes.
  const char* before = std::setlocale(LC_ALL, nullptr);
  const std::string previous = before ? before : "C";
  std::setlocale(LC_ALL, "");  // takes effect where the locale is installed
  const std::string text = SessionStore::BuildText(FullState());
  SessionState loaded;
  std::string error;
  const bool ok = SessionStore::ParseText(text, loaded, error);
  // The locale is restored before the first ASSERT, because a failing one leaves the test at once
  // and later tests would run under the German locale.
  std::setlocale(LC_ALL, previous.c_str());
  ASSERT_TRUE(ok);
  EXPECT_EQ(loaded.position, 83.5);
  EXPECT_EQ(loaded.volume, 0.75f);
  EXPECT_EQ(loaded.eqPreamp, -3.5f);
  // A number formatted through the locale would read 83,5 here, and its comma would pass for the
  // end of the JSON value.
  EXPECT_NE(text.find("\"position\": 83.5,"), std::string::npos);
}

// The complete file for a small record, including key order, indent and the values of fields left
// unset. A change in the writer's layout has to be matched here. Empty filter groups are left out,
// and so is an unset resolution scale, while empty lists are still written.
constexpr char kSmallGolden[] =
    "{\n"
    "  \"version\": 1,\n"
    "  \"mode\": 2,\n"
    "  \"index\": 0,\n"
    "  \"position\": 83.1235,\n"
    "  \"volume\": 0.5,\n"
    "  \"wasPlaying\": true,\n"
    "  \"zipWasActive\": false,\n"
    "  \"wasapiExclusive\": false,\n"
    "  \"wasapiDeviceId\": \"\",\n"
    "  \"playlistSource\": 0,\n"
    "  \"playlistId\": \"\",\n"
    "  \"playlistName\": \"临时列表\",\n"
    "  \"libraryViewMode\": 0,\n"
    "  \"libraryNavigationCollapsed\": 0,\n"
    "  \"libraryCatalogViewMode\": 1,\n"
    "  \"libraryViewMode2\": 6,\n"
    "  \"librarySelected2\": 0,\n"
    "  \"libraryScroll2\": 0,\n"
    "  \"libraryPlayViewMode\": 0,\n"
    "  \"libraryBrowseCategoryKey\": \"\",\n"
    "  \"libraryPlayCategoryKey\": \"\",\n"
    "  \"libraryResumePath\": \"\",\n"
    "  \"libraryPlayFilter\": {\n"
    "    \"kind\": [\"band\"],\n"
    "    \"decade\": [\"1990s\", \"2000s\"]\n"
    "  },\n"
    "  \"libraryQueueBaseSignature\": \"\",\n"
    "  \"libraryQueueBaseSize\": 0,\n"
    "  \"libraryQueueOrder\": [],\n"
    "  \"libraryQueueExtraItems\": [\n"
    "  ],\n"
    "  \"libraryCategorySort\": 0,\n"
    "  \"browseTrackSort\": 0,\n"
    "  \"browseTrackSortReverse\": false,\n"
    "  \"hasWindow\": true,\n"
    "  \"windowLeft\": 10,\n"
    "  \"windowTop\": 20,\n"
    "  \"windowRight\": 410,\n"
    "  \"windowBottom\": 320,\n"
    "  \"showCmd\": 1,\n"
    "  \"skinId\": \"Dark\",\n"
    "  \"playlistVisible\": true,\n"
    "  \"playlistLayoutEmbedded\": false,\n"
    "  \"playlistDocked\": false,\n"
    "  \"playlistLibraryWidth\": 0,\n"
    "  \"separatorBeforeSizes\": {\"main.split\": 120},\n"
    "  \"regionLyricsWidth\": 0,\n"
    "  \"regionPlaylistTop\": 0,\n"
    "  \"eqVisible\": false,\n"
    "  \"lyricsVisible\": false,\n"
    "  \"lyricsLayoutEmbedded\": false,\n"
    "  \"hasPlaylistWindow\": false,\n"
    "  \"playlistLeft\": 0,\n"
    "  \"playlistTop\": 0,\n"
    "  \"playlistRight\": 0,\n"
    "  \"playlistBottom\": 0,\n"
    "  \"hasEqWindow\": false,\n"
    "  \"eqLeft\": 0,\n"
    "  \"eqTop\": 0,\n"
    "  \"eqRight\": 0,\n"
    "  \"eqBottom\": 0,\n"
    "  \"hasLyricsWindow\": false,\n"
    "  \"lyricsLeft\": 0,\n"
    "  \"lyricsTop\": 0,\n"
    "  \"lyricsRight\": 0,\n"
    "  \"lyricsBottom\": 0,\n"
    "  \"skinLayouts\": {\n"
    "    \"Dark\": {\n"
    "      \"hasWindow\": true,\n"
    "      \"windowLeft\": 10,\n"
    "      \"windowTop\": 20,\n"
    "      \"windowRight\": 410,\n"
    "      \"windowBottom\": 320,\n"
    "      \"showCmd\": 1,\n"
    "      \"playlistVisible\": true,\n"
    "      \"playlistLayoutEmbedded\": false,\n"
    "      \"playlistDocked\": false,\n"
    "      \"playlistLibraryWidth\": 0,\n"
    "      \"separatorBeforeSizes\": {\"main.split\": 120},\n"
    "      \"regionLyricsWidth\": 0,\n"
    "      \"regionPlaylistTop\": 0,\n"
    "      \"eqVisible\": false,\n"
    "      \"lyricsVisible\": false,\n"
    "      \"lyricsLayoutEmbedded\": false,\n"
    "      \"hasPlaylistWindow\": false,\n"
    "      \"playlistLeft\": 0,\n"
    "      \"playlistTop\": 0,\n"
    "      \"playlistRight\": 0,\n"
    "      \"playlistBottom\": 0,\n"
    "      \"hasEqWindow\": false,\n"
    "      \"eqLeft\": 0,\n"
    "      \"eqTop\": 0,\n"
    "      \"eqRight\": 0,\n"
    "      \"eqBottom\": 0,\n"
    "      \"hasLyricsWindow\": false,\n"
    "      \"lyricsLeft\": 0,\n"
    "      \"lyricsTop\": 0,\n"
    "      \"lyricsRight\": 0,\n"
    "      \"lyricsBottom\": 0\n"
    "    }\n"
    "  },\n"
    "  \"eqEnabled\": false,\n"
    "  \"eqPreamp\": 0,\n"
    "  \"eqPreset\": -1,\n"
    "  \"eqBands\": [0, 0, 0, 0, 0, 0, 0, 0, 0, 1.5],\n"
    "  \"eqAutoHeadroom\": true,\n"
    "  \"eqLimiter\": true,\n"
    "  \"eqSnapshotAValid\": false,\n"
    "  \"eqSnapshotAPreamp\": 0,\n"
    "  \"eqSnapshotABands\": [0, 0, 0, 0, 0, 0, 0, 0, 0, 0],\n"
    "  \"eqSnapshotBValid\": false,\n"
    "  \"eqSnapshotBPreamp\": 0,\n"
    "  \"eqSnapshotBBands\": [0, 0, 0, 0, 0, 0, 0, 0, 0, 0],\n"
    "  \"crossfeedEnabled\": false,\n"
    "  \"crossfeedStrength\": 1,\n"
    "  \"items\": [\n"
    "    \"/m/a.flac\",\n"
    "    \"C:\\\\m\\\\b.mp3\"\n"
    "  ],\n"
    "  \"hasTemporaryPlaylist\": false,\n"
    "  \"temporaryIndex\": -1,\n"
    "  \"temporaryMode\": 0,\n"
    "  \"temporaryItems\": [\n"
    "  ],\n"
    "  \"hasCdPlaylist\": false,\n"
    "  \"cdDiscId\": \"\",\n"
    "  \"cdDrive\": 0,\n"
    "  \"cdName\": \"\",\n"
    "  \"cdIndex\": -1,\n"
    "  \"cdMode\": 0,\n"
    "  \"cdItems\": [\n"
    "  ],\n"
    "  \"zipPlaylists\": [\n"
    "    {\n"
    "      \"archive\": \"/z/a.zip\",\n"
    "      \"name\": \"A\",\n"
    "      \"index\": 0,\n"
    "      \"mode\": 0,\n"
    "      \"items\": [\n"
    "        \"zip-audio:///z/a.zip*1.mp3\"\n"
    "      ]\n"
    "    }\n"
    "  ],\n"
    "  \"hasZipPlaylist\": true,\n"
    "  \"zipArchive\": \"/z/a.zip\",\n"
    "  \"zipName\": \"A\",\n"
    "  \"zipIndex\": 0,\n"
    "  \"zipMode\": 0,\n"
    "  \"zipItems\": [\n"
    "    \"zip-audio:///z/a.zip*1.mp3\"\n"
    "  ],\n"
    "  \"hasUrlPlaylist\": true,\n"
    "  \"urlWasActive\": false,\n"
    "  \"urlIndex\": 0,\n"
    "  \"urlMode\": 0,\n"
    "  \"urlItems\": [\n"
    "    \"http://h/1\",\n"
    "    \"http://h/2\"\n"
    "  ],\n"
    "  \"urlTitles\": [\n"
    "    \"T1\",\n"
    "    \"\"\n"
    "  ]\n"
    "}\n";

TEST(SessionStore, SmallRecordIsWrittenInTheFixedLayout) {
  ztest::TempDir tmp;
  SessionState s;
  s.items = {u"/m/a.flac", u"C:\\m\\b.mp3"};
  s.mode = 2;
  s.index = 0;
  // Shows the rounding: 83.123456 is written as 83.1235, and that shorter value is what a load
  // gives back.
  s.position = 83.123456;
  s.volume = 0.5f;
  s.wasPlaying = true;
  s.libraryPlayFilter.kind = {"band"};
  s.libraryPlayFilter.decade = {"1990s", "2000s"};
  s.hasWindow = true;
  s.windowLeft = 10;
  s.windowTop = 20;
  s.windowRight = 410;
  s.windowBottom = 320;
  // No layout is put into the map, yet the expected text has one under "Dark", made from the
  // window fields above.
  s.skinId = "Dark";
  // Only the first entry reaches the file: an empty key, a zero size and a negative size are
  // dropped, which leaves one entry after loading.
  s.separatorBeforeSizes = {{"main.split", 120}, {"", 5}, {"zero", 0}, {"neg", -3}};
  s.eqBands[9] = 1.5f;
  s.zipPlaylists = {{u"/z/a.zip", u"A", {u"zip-audio:///z/a.zip*1.mp3"}, 0, 0}};
  s.hasUrlPlaylist = true;
  s.urlItems = {u"http://h/1", u"http://h/2"};
  // There are two URLs but one title, so the writer adds an empty second title to keep both lists
  // the same length.
  s.urlTitles = {u"T1"};
  s.urlIndex = 0;
  SessionStore store(W(tmp / "session.json"));
  ASSERT_TRUE(store.Save(s));
  EXPECT_EQ(ztest::ReadFile(tmp / "session.json"), kSmallGolden);

  SessionState back;
  ASSERT_TRUE(store.Load(back));
  EXPECT_EQ(back.position, 83.1235);
  EXPECT_EQ(back.separatorBeforeSizes.size(), 1u);
}

// Parses into a fresh record, so whatever the text does not mention shows the reader's default. A
// failed parse is reported, but the record is still returned and its checks run.
SessionState Parse(const std::string& text) {
  SessionState s;
  std::string error;
  EXPECT_TRUE(SessionStore::ParseText(text, s, error)) << error;
  return s;
}

// The reader accepts damaged or inconsistent records and corrects them instead of failing. Each
// row gives a small JSON text without a version and a function that checks the corrected fields.
TEST(SessionStore, ReaderRepairsRangesIndicesAndLists) {
  struct Case {
    const char* name;
    std::string text;
    std::function<void(const SessionState&)> check;
  };
  const Case kCases[] = {
      {"CD source becomes temporary", R"({"playlistSource": 3})",
       [](const SessionState& s) { EXPECT_EQ(s.playlistSource, 0); }},
      {"saved playlist without id", R"({"playlistSource": 1, "playlistName": "Mine"})",
       [](const SessionState& s) {
         // A saved playlist cannot be found again without its id, so the record falls back to the
         // temporary list and that list's name, and "Mine" is discarded.
         EXPECT_EQ(s.playlistSource, 0);
         EXPECT_EQ(s.playlistName, u"临时列表");
       }},
      {"lower-case CD drive", R"({"hasCdPlaylist": true, "cdDiscId": "k", "cdDrive": 100,
           "cdItems": ["cd-audio://D/Track 01", "/not/cd.flac"], "cdIndex": 9})",
       [](const SessionState& s) {
         // 100 is the letter d and becomes 68, the letter D. The path that is no CD track is
         // dropped, which leaves one item, so index 9 is out of range and becomes 0.
         EXPECT_EQ(s.cdDrive, 68);
         EXPECT_EQ(s.cdItems.size(), 1u);
         EXPECT_EQ(s.cdIndex, 0);
       }},
      {"CD drive that is no letter", R"({"hasCdPlaylist": true, "cdDiscId": "k", "cdDrive": 49,
           "cdItems": ["cd-audio://D/Track 01"]})",
       [](const SessionState& s) { EXPECT_EQ(s.cdDrive, 0); }},
      {"CD list without disc id is dropped", R"({"hasCdPlaylist": true, "cdDrive": 69, "cdMode": 2,
           "cdItems": ["cd-audio://E/Track 01"]})",
       [](const SessionState& s) {
         // Without a disc id the flag, the items and the drive are cleared, but the play mode of 2
         // is kept.
         EXPECT_FALSE(s.hasCdPlaylist);
         EXPECT_TRUE(s.cdItems.empty());
         EXPECT_EQ(s.cdDrive, 0);
         EXPECT_EQ(s.cdMode, 2);
       }},
      {"index past the list", R"({"index": 7, "position": 12.5, "items": ["/a.mp3", "/b.mp3"]})",
       [](const SessionState& s) {
         // Index 7 does not fit a list of two. It becomes 0, and the position goes with it, since
         // 12.5 seconds belonged to another track.
         EXPECT_EQ(s.index, 0);
         EXPECT_EQ(s.position, 0);
       }},
      {"index past the list keeps position of an active ZIP list",
       R"({"index": 7, "position": 12.5, "zipWasActive": true, "items": ["/a.mp3"]})",
       [](const SessionState& s) {
         // Here the position belongs to the archive list that was playing, so correcting the index
         // of the main list must not reset it.
         EXPECT_EQ(s.index, 0);
         EXPECT_EQ(s.position, 12.5);
       }},
      {"URL list flag without URLs no longer counts as active",
       R"({"index": 7, "position": 12.5, "urlWasActive": true, "items": ["/a.mp3"]})",
       [](const SessionState& s) {
         // The flag has to be cleared before the position is judged. Were it still set, the
         // position would be kept as in the archive case.
         EXPECT_FALSE(s.urlWasActive);
         EXPECT_EQ(s.position, 0);
       }},
      {"no items", R"({"index": 1, "position": 3, "wasPlaying": true, "items": ["http://h/x"]})",
       [](const SessionState& s) {
         // A stream address is not accepted in the main list, so the list ends up empty, no track
         // is current and nothing can count as playing.
         EXPECT_EQ(s.index, -1);
         EXPECT_EQ(s.position, 0);
         EXPECT_FALSE(s.wasPlaying);
       }},
      {"library queue rebuilt from category",
       R"({"index": -4, "playlistSource": 2, "libraryPlayCategoryKey": "genre:x"})",
       [](const SessionState& s) { EXPECT_EQ(s.index, 0); }},
      {"volume above 1", R"({"volume": 1.5, "position": -2})",
       [](const SessionState& s) {
         // Too loud a volume is cut to 1, and a negative position becomes 0.
         EXPECT_EQ(s.volume, 1.0f);
         EXPECT_EQ(s.position, 0);
       }},
      {"volume below 0", R"({"volume": -0.1, "mode": 9, "crossfeedStrength": 5})",
       [](const SessionState& s) {
         // A negative volume gives full volume and not silence. Mode 9 returns to 0, whereas a
         // crossfeed strength of 5 is cut to the upper limit of 2.
         EXPECT_EQ(s.volume, 1.0f);
         EXPECT_EQ(s.mode, 0);
         EXPECT_EQ(s.crossfeedStrength, 2);
       }},
      {"view modes out of range", R"({"libraryViewMode": 15, "libraryCatalogViewMode": 0,
           "libraryViewMode2": -1, "librarySelected2": -3, "browseTrackSort": 8})",
       [](const SessionState& s) {
         // Each field returns to its own default, which is not always 0: the catalog view gives 1
         // and the second view gives 6. The values 15 and 8 lie one above those FullState uses as
         // valid, 14 and 7.
         EXPECT_EQ(s.libraryViewMode, 0);
         EXPECT_EQ(s.libraryCatalogViewMode, 1);
         EXPECT_EQ(s.libraryViewMode2, 6);
         EXPECT_EQ(s.librarySelected2, 0);
         EXPECT_EQ(s.browseTrackSort, 0);
       }},
      {"older browse key moves to play key", R"({"libraryBrowseCategoryKey": "artist:A"})",
       [](const SessionState& s) {
         // With only the browse key present, its value moves to the play key and the browse key is
         // left empty.
         EXPECT_EQ(s.libraryPlayCategoryKey, "artist:A");
         EXPECT_EQ(s.libraryBrowseCategoryKey, "");
       }},
      {"queue base size 0 empties the queue",
       R"({"libraryQueueBaseSignature": "s", "libraryQueueBaseSize": 0,
           "libraryQueueOrder": [1, 0], "libraryQueueExtraItems": ["/e.mp3"]})",
       [](const SessionState& s) {
         // The order and the extras have no meaning without a base list, so a base size of 0
         // clears them and the signature too.
         EXPECT_TRUE(s.libraryQueueOrder.empty());
         EXPECT_TRUE(s.libraryQueueExtraItems.empty());
         EXPECT_EQ(s.libraryQueueBaseSignature, "");
       }},
      {"queue extra that is no local file empties order and extras",
       R"({"libraryQueueBaseSignature": "s", "libraryQueueBaseSize": 2,
           "libraryQueueOrder": [1, 0], "libraryQueueExtraItems": ["/e.mp3", "http://h/s"]})",
       [](const SessionState& s) {
         // The order may refer to the extra items, so one unusable extra discards the order and
         // the base size and not just that item.
         EXPECT_TRUE(s.libraryQueueOrder.empty());
         EXPECT_EQ(s.libraryQueueBaseSize, 0);
       }},
      {"ZIP element of plain paths falls back to the single list",
       R"({"zipPlaylists": [{"archive": "/z.zip", "items": ["/plain.mp3"]}],
           "hasZipPlaylist": true, "zipArchive": "/y.zip", "zipName": "Y", "zipIndex": 5,
           "zipMode": 3, "zipItems": ["zip-audio:///y.zip*1.mp3"]})",
       [](const SessionState& s) {
         // The archive element has no archive paths and is passed over, so the list is rebuilt
         // from the single-archive fields. Index 5 does not fit its one item and becomes 0, while
         // mode 3 is kept.
         ASSERT_EQ(s.zipPlaylists.size(), 1u);
         EXPECT_EQ(s.zipPlaylists[0].archive, u"/y.zip");
         EXPECT_EQ(s.zipPlaylists[0].index, 0);
         EXPECT_EQ(s.zipPlaylists[0].mode, 3);
         EXPECT_TRUE(s.hasZipPlaylist);
       }},
      {"URL list keeps streams with their own titles",
       R"({"hasUrlPlaylist": true, "urlIndex": 4,
           "urlItems": ["http://a.example/1", "/local.mp3", "http:\\\\c.example\\3"],
           "urlTitles": ["A", "B", "C"]})",
       [](const SessionState& s) {
         // Dropping the local file must drop its title "B" as well, or "C" would move to the wrong
         // stream. The address written with backslashes is normalized, and index 4 becomes 0 for
         // the two that remain.
         ASSERT_EQ(s.urlItems.size(), 2u);
         EXPECT_EQ(s.urlTitles, (std::vector<std::u16string>{u"A", u"C"}));
         EXPECT_EQ(s.urlItems[1], Url(u"http://c.example/3"));
         EXPECT_EQ(s.urlIndex, 0);
       }},
      {"window flags from rectangles", R"({"hasWindow": false, "windowLeft": 1, "windowTop": 1,
           "windowRight": 5, "windowBottom": 5, "showCmd": 0, "hasEqWindow": true, "eqLeft": 3,
           "eqRight": 3, "eqTop": 0, "eqBottom": 9})",
       [](const SessionState& s) {
         // The rectangle decides and not the stored flag: 1 to 5 both ways is a real window, so
         // the flag is set. The equalizer window runs from 3 to 3 and has no width, so its flag is
         // cleared.
         EXPECT_TRUE(s.hasWindow);
         EXPECT_EQ(s.showCmd, 1);
         EXPECT_FALSE(s.hasEqWindow);
       }},
      {"equalizer bands", R"({"eqBands": [1, 2, 3], "eqSnapshotABands": [1, "x"],
           "eqPreamp": nan})",
       [](const SessionState& s) {
         // A short band list fills the front and leaves the rest at 0, but one that holds a
         // non-number is refused whole, so even its leading 1 is not taken. A preamp that is not a
         // number becomes 0.
         EXPECT_EQ(s.eqBands[2], 3.0f);
         EXPECT_EQ(s.eqBands[3], 0.0f);
         EXPECT_EQ(s.eqSnapshotBands[0][0], 0.0f);
         EXPECT_EQ(s.eqPreamp, 0.0f);
       }},
      {"braces inside strings keep later entries",
       R"({"skinId": "a}b", "skinLayouts": {"x}{\"y": {"windowLeft": 7, "separatorBeforeSizes":
           {"s}": 4}}, "a}b": {"windowLeft": 9}}, "libraryPlayFilter": {"genre": ["}{"],
           "kind": ["k"]}, "zipPlaylists": [{"archive": "/a}.zip", "items":
           ["zip-audio:///a%7D.zip*x.mp3"]}, {"archive": "/b.zip", "items":
           ["zip-audio:///b.zip*y.mp3"]}]})",
       [](const SessionState& s) {
         // Braces in skin names, filter texts and archive names must not end an object early. If
         // they did, the entries behind them, such as the second skin, the kind filter and the
         // second archive, would be lost. The layout of the current skin also sets the record's
         // window position to 9.
         ASSERT_EQ(s.skinLayouts.size(), 2u);
         EXPECT_EQ(s.skinLayouts.at("x}{\"y").windowLeft, 7);
         EXPECT_EQ(s.skinLayouts.at("x}{\"y").separatorBeforeSizes.at("s}"), 4);
         EXPECT_EQ(s.windowLeft, 9);
         EXPECT_EQ(s.libraryPlayFilter.kind, std::vector<std::string>{"k"});
         EXPECT_EQ(s.zipPlaylists.size(), 2u);
       }},
  };
  for (const auto& c : kCases) {
    // Adds the row's name to failures, as the checks sit in separate functions. An ASSERT there
    // leaves only that function, so the later rows still run.
    SCOPED_TRACE(c.name);
    c.check(Parse(c.text));
  }
}

TEST(SessionStore, LoadFailuresNameTheirCause) {
  ztest::TempDir tmp;
  SessionState s;
  SessionStore missing(W(tmp / "none.json"));
  EXPECT_FALSE(missing.Load(s));
  EXPECT_EQ(missing.LastError(), "error.session.missing");

  // An empty file is reported differently from an absent one.
  ztest::WriteFile(tmp / "empty.json", "");
  SessionStore empty(W(tmp / "empty.json"));
  EXPECT_FALSE(empty.Load(s));
  EXPECT_EQ(empty.LastError(), "error.session.empty");

  ztest::WriteFile(tmp / "v2.json", R"({"version": 2, "mode": 1})");
  SessionStore v2(W(tmp / "v2.json"));
  EXPECT_FALSE(v2.Load(s));
  // No locale is loaded: the key is shown with its argument.
  EXPECT_EQ(v2.LastError(), "error.session.version: 2");
  // The version found is stored even though loading fails, but nothing after it is taken over, so
  // mode keeps its default.
  EXPECT_EQ(s.version, 2);
  EXPECT_EQ(s.mode, 0);

  // A file without a version is read as version 1. The record still holds 2 from the load before,
  // so this also shows that the old number does not linger.
  ztest::WriteFile(tmp / "nov.json", R"({"mode": 1})");
  SessionStore noVersion(W(tmp / "nov.json"));
  EXPECT_TRUE(noVersion.Load(s));
  EXPECT_EQ(s.version, 1);
  EXPECT_EQ(s.mode, 1);
}

TEST(SessionStore, SaveWithoutLayoutsKeepsStoredOnes) {
  ztest::TempDir tmp;
  const std::u16string path = W(tmp / "session.json");
  SessionState first;
  first.skinLayouts.emplace("A", SampleLayout(1));
  first.skinLayouts.emplace("B", SampleLayout(2));
  ASSERT_TRUE(SessionStore(path).Save(first));

  // This record has no layouts, as when only the current skin is known. Save then reads the
  // layouts in the existing file, replaces that of skin B with the record's window fields and
  // keeps A as it was.
  SessionState next;
  next.skinId = "B";
  next.windowLeft = 77;
  ASSERT_TRUE(SessionStore(path).Save(next));
  SessionState back;
  ASSERT_TRUE(SessionStore(path).Load(back));
  ASSERT_EQ(back.skinLayouts.size(), 2u);
  EXPECT_EQ(back.skinLayouts.at("A"), SampleLayout(1));
  EXPECT_EQ(back.skinLayouts.at("B").windowLeft, 77);
  EXPECT_EQ(back.windowLeft, 77);

  // Over a file of another version only the loaded skin's layout is written.
  ztest::WriteFile(tmp / "session.json", R"({"version": 2, "skinLayouts": {"A": {}}})");
  ASSERT_TRUE(SessionStore(path).Save(next));
  ASSERT_TRUE(SessionStore(path).Load(back));
  EXPECT_EQ(back.skinLayouts.size(), 1u);
  EXPECT_EQ(back.skinLayouts.count("B"), 1u);
}

TEST(SessionStore, FailedSaveKeepsOldFileReadable) {
  struct Case {
    zfs::FsOp op;
    const char* error;
  };
  const Case kCases[] = {
      {zfs::FsOp::Open, "error.session.temp_create"},
      {zfs::FsOp::Write, "error.session.write"},
      {zfs::FsOp::Flush, "error.session.write"},
      {zfs::FsOp::Rename, "error.session.replace"},
  };
  for (const auto& c : kCases) {
    // Each round gets its own folder, so a temporary file left by one failure cannot affect the
    // next.
    ztest::TempDir tmp;
    const std::u16string path = W(tmp / "session.json");
    SessionState old;
    old.mode = 1;
    // Saved before any fault is set, so there is a good file to lose.
    ASSERT_TRUE(SessionStore(path).Save(old));
    SessionState changed;
    changed.mode = 2;
    SessionStore store(path);
    {
      // Returning EIO makes the operation fail and 0 lets it proceed. Open, write and flush fail
      // only on the temporary file, since Save may also read the old file for its layouts. A
      // rename fails whatever path is reported for it.
      zfs::ScopedFaultInjector inject([&](zfs::FsOp op, std::u16string_view p) {
        return op == c.op && (p.ends_with(u".tmp") || op == zfs::FsOp::Rename) ? EIO : 0;
      });
      EXPECT_FALSE(store.Save(changed));
    }
    // The same store object is asked after the fault has ended. The block closes first so that the
    // load below reads through a working file system.
    EXPECT_EQ(store.LastError(), c.error);
    SessionState back;
    ASSERT_TRUE(SessionStore(path).Load(back)) << c.error;
    // Mode 1 proves that the old content is intact: the new text goes to the temporary file, and
    // the real one is touched only by the rename.
    EXPECT_EQ(back.mode, 1) << c.error;
  }
}

// Covers a save that was interrupted between writing the temporary file and renaming it. Only the
// temporary file exists here, and its complete record is loaded under the normal path.
TEST(SessionStore, LeftoverTemporaryIsReadWhenFileIsMissing) {
  ztest::TempDir tmp;
  SessionState s;
  s.mode = 3;
  ztest::WriteFile(tmp / "session.json.tmp", SessionStore::BuildText(s));
  SessionState back;
  EXPECT_TRUE(SessionStore(W(tmp / "session.json")).Load(back));
  EXPECT_EQ(back.mode, 3);
}

// Tests the layout reader by itself, whose corrections differ in places from those made for a
// whole session.
TEST(SessionSkinLayout, ReadRulesAndCopies) {
  SkinWindowLayout l;
  SkinWindowLayout::ReadJson(R"({"hasPlaylistWindow": true, "playlistLeft": 100,
      "playlistRight": 100, "playlistTop": 0, "playlistBottom": 50, "showCmd": 0,
      "playlistLibraryWidth": -5, "resolutionScale": -2,
      "separatorBeforeSizes": {"a": 0, "b": -1, "": 3, "c": 12}})",
                             l);
  // The playlist window runs from 100 to 100, so its flag is cleared, but the coordinates are kept
  // as read.
  EXPECT_FALSE(l.hasPlaylistWindow);
  EXPECT_EQ(l.playlistLeft, 100);
  // A stored 0 stays 0 at this level. The session reader turns it into 1, and an absent key gives
  // 1 here as well.
  EXPECT_EQ(l.showCmd, 0);
  EXPECT_TRUE(l.playlistVisible);
  EXPECT_EQ(l.playlistLibraryWidth, 0);
  EXPECT_EQ(l.resolutionScale, 0.0f);
  EXPECT_EQ(l.separatorBeforeSizes, (SeparatorSizeMap{{"c", 12}}));

  SkinWindowLayout empty;
  SkinWindowLayout::ReadJson("{}", empty);
  EXPECT_EQ(empty.showCmd, 1);

  std::string out;
  SkinWindowLayout::WriteJson(out, SkinWindowLayout{});
  EXPECT_EQ(out.find("resolutionScale"), std::string::npos);
  // The object ends at an indent of four with no comma or line end, because it is written as an
  // entry inside skinLayouts and the caller adds what follows.
  EXPECT_TRUE(out.ends_with("\"lyricsBottom\": 0\n    }"));

  const SkinWindowLayout sample = SampleLayout(3);
  SessionState s;
  // Applying a layout to a session and capturing it again must give an equal layout. A field
  // handled in only one of the two directions would be lost on a change of skin.
  sample.ApplyTo(s);
  SkinWindowLayout back;
  back.CaptureFrom(s);
  EXPECT_EQ(back, sample);
}

// Fixes how the scanners treat malformed values. Their result says whether a usable value was
// found, but some of them change the output even when they return false, so callers cannot assume
// it is untouched.
TEST(SessionJsonScanners, EdgeCases) {
  using namespace SessionJson;
  int32_t i = 5;
  // A quoted number counts as found but yields 0, replacing the 5.
  EXPECT_TRUE(FindInt(R"({"mode": "2"})", "mode", i));
  EXPECT_EQ(i, 0);
  i = 5;
  EXPECT_FALSE(FindInt(R"({"libraryQueueExtraItems": 3})", "items", i));
  bool b = false;
  // A line break between the colon and the value is not skipped, so the value is not found. The
  // writer puts both on one line.
  EXPECT_FALSE(FindBool("{\"eqEnabled\":\n true}", "eqEnabled", b));
  // Only the beginning of the word is compared, so "trueish" reads as true.
  EXPECT_TRUE(FindBool(R"({"eqEnabled": trueish})", "eqEnabled", b));
  EXPECT_TRUE(b);
  std::string s;
  EXPECT_TRUE(FindString(R"({"k": "x\u00e9y"})", "k", s));
  EXPECT_EQ(s, "x\xC3\xA9y");
  // An escape with too few hex digits loses only its backslash, and the remaining characters are
  // taken as text.
  EXPECT_TRUE(FindString(R"({"k": "\u12"})", "k", s));
  EXPECT_EQ(s, "u12");
  // The closing quote is missing, so the call fails, yet the text read so far is left in the
  // output.
  EXPECT_FALSE(FindString(R"({"k": "open)", "k", s));
  EXPECT_EQ(s, "open");
  std::vector<std::string> list;
  // The number ends the scan with a failure, but the strings before it stay in the list.
  EXPECT_FALSE(FindStringArray(R"({"k": ["a", 5]})", "k", list));
  EXPECT_EQ(list, std::vector<std::string>{"a"});
  EXPECT_TRUE(FindStringArray(R"({"k": ["x]y"]})", "k", list));
  EXPECT_EQ(list, std::vector<std::string>{"x]y"});
  EXPECT_TRUE(FindStringArray(R"({"k": ["\u0041\n\u0000"]})", "k", list));
  EXPECT_EQ(list, std::vector<std::string>{std::string("A\n\0", 3)});
  std::vector<int32_t> ints;
  // Unlike the string list, a number list with one bad entry leaves nothing behind, so a partly
  // read queue order cannot be used.
  EXPECT_FALSE(FindIntArray(R"({"k": [3, 1, x]})", "k", ints));
  EXPECT_TRUE(ints.empty());
  EXPECT_TRUE(FindIntArray(R"({"k": [3, -1]})", "k", ints));
  EXPECT_EQ(ints, (std::vector<int32_t>{3, -1}));
  double d = 0;
  // A number too large for double is returned as infinity with success, so a caller that needs a
  // finite value has to check.
  EXPECT_TRUE(FindDouble(R"({"p": 1e999})", "p", d));
  EXPECT_TRUE(std::isinf(d));
  size_t open = 0;
  size_t close = 0;
  // The start lies beyond the one-character text and has to be refused without reading there.
  EXPECT_FALSE(FindObjectSpan("{", 5, open, close));
  // The brace at 9 is inside a string and does not count, the pair at 18 and 19 is the nested
  // object, and 20 closes the outer one. Both results are the positions of the braces themselves.
  EXPECT_TRUE(FindObjectSpan(R"(x {"a": "}", "b": {}} y)", 0, open, close));
  EXPECT_EQ(open, 2u);
  EXPECT_EQ(close, 20u);
}

}  // namespace

namespace {

// The parent of the session path is an ordinary file, so the folder cannot be made and no
// temporary file can be opened in it. The error is the same one that a failed open gives.
TEST(SessionStore, UnwritableFolderReportsTemporaryFileError) {
  ztest::TempDir tmp;
  ztest::WriteFile(tmp / "blocker", "a file, not a folder");
  SessionStore store(Utf8ToWide((tmp / "blocker" / "session.json").string()));
  EXPECT_FALSE(store.Save(SessionState{}));
  EXPECT_EQ(store.LastError(), "error.session.temp_create");
}

}  // namespace

#undef ZF

}  // namespace session_store_test
