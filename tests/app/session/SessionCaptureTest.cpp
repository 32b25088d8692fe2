/*
 * Checks how CaptureSessionRecord turns the play queue and the facts around it into the
 * SessionState that is stored. The queue's source decides the form: a list is written out, reduced
 * to a category and an order, or kept in fields of its own for a CD, zip or radio queue. Each test
 * sets the list first and names its source afterwards, again after each new list. The facts hold a
 * pointer to the queue, so a later capture sees its changes without further setup.
 */
#include "app/session/SessionCapture.h"

#include <gtest/gtest.h>

#include "app/session/SessionVocabulary.h"
#include "foundation/Text.h"
#include "media/SessionStore.h"
#include "media/ZipAudio.h"

namespace session_capture_test {

namespace {

using Paths = std::vector<std::u16string>;

// The paths are distinct and in counting order: Numbered(2) gives /lib/t0.flac and /lib/t1.flac,
// and 0 gives an empty list.
Paths Numbered(int n, const char16_t* prefix = u"/lib/t") {
  Paths paths;
  for (int i = 0; i < n; ++i) paths.push_back(prefix + Utf8ToWide(std::to_string(i)) + u".flac");
  return paths;
}

// The limit is inclusive: 2048 entries are still written out, 2049 are not.
TEST(SessionCapture, LibraryQueuesOverTheLimitAreStoredAsCategoryAndOrder) {
  PlayQueue q;
  SessionCaptureFacts f;
  f.queue = &q;
  ASSERT_TRUE(q.SetTemporaryList(Numbered(2048), 3, PlayMode::Sequential));
  q.SetSourceLibrary(u"Rock");
  EXPECT_EQ(CaptureSessionRecord(f).items.size(), 2048u);
  ASSERT_TRUE(q.SetTemporaryList(Numbered(2049), 3, PlayMode::Sequential));
  q.SetSourceLibrary(u"Rock");
  SessionState s = CaptureSessionRecord(f);
  EXPECT_TRUE(s.items.empty());
  EXPECT_TRUE(s.libraryQueueOrder.empty());  // no base: the category alone comes back
  // The facts carry no category key yet, and the name given to SetSourceLibrary does not stand in
  // for it.
  EXPECT_EQ(s.libraryPlayCategoryKey, "__empty__");
  EXPECT_EQ(s.libraryResumePath, "/lib/t3.flac");

  const Paths base = Numbered(5000);
  // The base is the order the category itself would give. While the queue matches it, no order
  // needs storing, and the category key is enough to rebuild the list.
  f.queueBaseHashes = HashPathKeys(base);
  ASSERT_TRUE(q.SetTemporaryList(base, 0, PlayMode::Sequential));
  q.SetSourceLibrary(u"Rock");
  f.playCategoryKey = u"Rock";
  s = CaptureSessionRecord(f);
  EXPECT_TRUE(s.libraryQueueOrder.empty());
  EXPECT_EQ(s.libraryPlayCategoryKey, "Rock");
  // A single move is enough for the order of all 5000 entries to be stored. There are no extra
  // items, because each path is still in the base.
  ASSERT_TRUE(q.MoveItems({10}, 0));
  s = CaptureSessionRecord(f);
  EXPECT_EQ(s.libraryQueueOrder.size(), 5000u);
  EXPECT_TRUE(s.libraryQueueExtraItems.empty());
  EXPECT_EQ(s.libraryQueueBaseSize, 5000);
}

// The queue's list may be left for the caller to copy in (off the UI thread): the record is then
// what the full capture gives once items (and a playing temporary list's copy) are filled in.
TEST(SessionCapture, TheQueuesListIsLeftOutOnlyWhereTheRecordCopiesIt) {
  struct Case {
    const char* name;
    PlaylistSource source;
    int entries;
    // Whether the capture is expected to leave the list to the caller.
    bool left;
  };
  const Case cases[] = {
      {"temporary", PlaylistSource::Temporary, 3, true},
      {"empty temporary", PlaylistSource::Temporary, 0, true},
      {"saved", PlaylistSource::Saved, 3, true},
      {"short library", PlaylistSource::Category, 3, true},
      {"long library", PlaylistSource::Category, 2049, false},
      {"zip", PlaylistSource::Zip, 3, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PlayQueue q;
    // An empty list is never set, so that row captures the queue as constructed.
    if (c.entries > 0) {
      ASSERT_TRUE(q.SetTemporaryList(
          Numbered(c.entries, c.source == PlaylistSource::Zip ? u"zip-audio:///a.zip|t" : u"/lib/t"),
          0, PlayMode::Sequential));
    }
    if (c.source == PlaylistSource::Saved) q.SetSourceSavedPlaylist("id", u"List");
    if (c.source == PlaylistSource::Category) q.SetSourceLibrary(u"Rock");
    if (c.source == PlaylistSource::Zip) q.SetSourceZip(u"a");
    SessionCaptureFacts f;
    f.queue = &q;
    const SessionState full = CaptureSessionRecord(f);
    bool temporaryLeft = false;
    // Starts as the opposite of what is expected, so a capture that does not write the flag fails
    // the row.
    bool itemsLeft = !c.left;
    SessionState s = CaptureSessionRecord(f, &temporaryLeft, &itemsLeft);
    EXPECT_EQ(itemsLeft, c.left);
    if (itemsLeft) {
      EXPECT_TRUE(s.items.empty());
      // This is the caller's part of the work. The items go first, because the temporary list is
      // then copied from them.
      s.items = q.items.ToVector();
    }
    if (temporaryLeft) s.temporaryItems = s.items;
    // Comparing the stored text covers all that BuildText writes, not just the lists filled in
    // here.
    EXPECT_EQ(SessionStore::BuildText(s), SessionStore::BuildText(full));
  }
  // Without the temporary list's flag the list is always copied.
  PlayQueue q;
  ASSERT_TRUE(q.SetTemporaryList(Numbered(3), 0, PlayMode::Sequential));
  SessionCaptureFacts f;
  f.queue = &q;
  // Starts as true, so the capture has to reset it when it copies the list after all.
  bool itemsLeft = true;
  EXPECT_EQ(CaptureSessionRecord(f, nullptr, &itemsLeft).items.size(), 3u);
  EXPECT_FALSE(itemsLeft);
}

// A CD, a zip archive and radio addresses take turns as the active queue while the facts keep the
// same temporary list. That list is what the CD capture must store as the main one.
TEST(SessionCapture, EphemeralListsStoreTheTemporaryListAsTheMainOne) {
  PlayQueue q;
  SessionCaptureFacts f;
  f.queue = &q;
  f.hasPlayer = true;
  f.playing = true;
  f.position = 42;
  f.temporaryListName = u"临时列表";
  f.temporary = {true, {u"/a.flac", u"/b.flac"}, 1, 0, {}, 0};

  ASSERT_TRUE(q.SetTemporaryList({u"cd-audio://E/1", u"cd-audio://E/2"}, 1, PlayMode::Sequential));
  q.SetSourceAudioCd(u"Disc (CD)");
  f.cdDiscId = "disc-1";
  f.cdMark = u"CD";
  SessionState s = CaptureSessionRecord(f);
  // The facts say playing at 42 seconds, but that belongs to the CD, so it must not be attached to
  // the temporary list stored in its place.
  EXPECT_FALSE(s.wasPlaying);
  EXPECT_EQ(s.position, 0);
  EXPECT_EQ(s.items, (Paths{u"/a.flac", u"/b.flac"}));
  EXPECT_EQ(s.playlistSource, 0);
  EXPECT_TRUE(s.hasCdPlaylist);
  // The mark from the facts is cut off together with its brackets: "Disc (CD)" is stored as
  // "Disc".
  EXPECT_EQ(s.cdName, u"Disc");
  EXPECT_EQ(s.cdDrive, 'E');
  EXPECT_EQ(s.cdItems.size(), 2u);
  EXPECT_TRUE(s.hasTemporaryPlaylist);

  const std::u16string member = ZipAudio::MakeZipAudioUrl(u"/m/album.zip", u"01.flac");
  ASSERT_TRUE(q.SetTemporaryList({member}, 0, PlayMode::Sequential));
  q.SetSourceZip(u"album");
  // The second entry names the same archive as the active queue but lists another member, 02.flac
  // instead of 01.flac, so the result shows which of the two was kept.
  f.zipPlaylists = {
      {u"/m/old.zip", u"old", {ZipAudio::MakeZipAudioUrl(u"/m/old.zip", u"x.flac")}, 0, 0},
      {u"/m/album.zip", u"stale", {ZipAudio::MakeZipAudioUrl(u"/m/album.zip", u"02.flac")}, 0, 0},
      {u"/m/ALBUM.zip", u"other", {ZipAudio::MakeZipAudioUrl(u"/m/ALBUM.zip", u"1.flac")}, 0, 0}};
  s = CaptureSessionRecord(f);
  EXPECT_TRUE(s.zipWasActive);
  // Unlike the CD, a zip queue keeps its playing state.
  EXPECT_TRUE(s.wasPlaying);
  // The stale entry of the same archive is skipped; a name differing in letter case is another
  // archive on Linux and stays.
  ASSERT_EQ(s.zipPlaylists.size(), 3u);
  EXPECT_EQ(s.zipPlaylists[2].archive, u"/m/ALBUM.zip");
  // The active archive comes first, with the queue's current items. With old.zip and ALBUM.zip
  // behind it that makes three.
  EXPECT_EQ(s.zipPlaylists[0].items, Paths{member});
  EXPECT_EQ(s.zipArchive, s.zipPlaylists[0].archive);

  ASSERT_TRUE(q.SetTemporaryList({u"http://radio.example/a"}, 0, PlayMode::Sequential));
  q.SetSourceRadioUrls(u"urls");
  // The capture asks for titles through this callback; one address gives one stored title.
  f.urlTitle = [](const std::u16string&) { return std::u16string(u"Radio A"); };
  s = CaptureSessionRecord(f);
  EXPECT_TRUE(s.urlWasActive);
  EXPECT_EQ(s.urlTitles, Paths{u"Radio A"});
}

}  // namespace

}  // namespace session_capture_test
