/*
 * Exercises the playlist store against real files in a temporary folder: one index.json with the
 * summaries and one JSON file per playlist, named after its id. Most tests change a store and then
 * load a second one over the same folder, so that what they see has come from disk. Saves go
 * through a .tmp file that is then renamed, and injected file errors stop them at chosen steps to
 * check that the old files stay. Other tests write damaged, leftover or foreign files by hand and
 * check what the next load lists, rebuilds, sets aside or refuses. The work for a new or opened
 * playlist can also be split into steps, with the file access on another thread and the store
 * changed only in the last step.
 */
#include "library/PlaylistStore.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "foundation/DataFile.h"
#include "lib/text/PathBytes.h"
#include "lib/text/Utf.h"
#include "library/PlayQueue.h"
#include "platform/crypto/sim/FailingRandom.h"
#include "platform/fs/FaultInjector.h"
#include "support/TempDir.h"

namespace playlist_store_test {

namespace {

namespace fs = std::filesystem;

std::u16string W(const fs::path& p) { return PathFromBytes(p.native()); }

// The length is compared first, because the subtraction would wrap round for a text shorter than
// the suffix and substr would then throw.
bool EndsWith(std::u16string_view text, std::u16string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// "pl_", decimal digits, "_", then hexadecimal digits of one letter case.
bool HasIdShape(std::string_view id, size_t digits, size_t hexDigits, bool upperHex) {
  // The length is checked before the character at 3 + digits is read, which keeps that index
  // inside the string. With 8 digits and 16 hexadecimal digits the id has 3 + 8 + 1 + 16 = 28
  // characters.
  if (id.size() != 3 + digits + 1 + hexDigits || id.substr(0, 3) != "pl_" || id[3 + digits] != '_')
    return false;
  for (size_t i = 3; i < 3 + digits; ++i)
    if (id[i] < '0' || id[i] > '9') return false;
  const std::string_view letters = upperHex ? "0123456789ABCDEF" : "0123456789abcdef";
  for (char c : id.substr(4 + digits))
    if (letters.find(c) == std::string_view::npos) return false;
  return true;
}

// Fails one kind of file operation on paths ending with a suffix.
zfs::FaultInjector FailOn(zfs::FsOp failedOp, std::u16string suffix) {
  // Both values are captured by copy, because the returned function is called long after this
  // one's parameters are gone. A match returns EIO, and 0 lets the operation through.
  return [failedOp, suffix](zfs::FsOp op, std::u16string_view path) {
    return op == failedOp && EndsWith(path, suffix) ? EIO : 0;
  };
}

class PlaylistStoreTest : public ::testing::Test {
 protected:
  // Two levels down, so that "../../x" stays inside the temporary folder.
  fs::path Folder() const { return dir_ / "data" / "playlists"; }
  // A new store knows only what is on disk, so calling this after a change works like a restart of
  // the program. It also has to succeed when the folder does not exist yet.
  PlaylistStore Fresh() const {
    PlaylistStore store(W(Folder()));
    EXPECT_TRUE(store.Load()) << store.LastError();
    return store;
  }
  std::string Create(PlaylistStore& store, const std::u16string& name,
                     std::vector<std::u16string> items = {}) {
    std::string id;
    EXPECT_TRUE(store.Create(name, std::move(items), &id)) << store.LastError();
    return id;
  }
  std::vector<std::u16string> Names(const PlaylistStore& store) const {
    std::vector<std::u16string> names;
    for (const PlaylistSummary& s : store.Summaries()) names.push_back(s.name);
    return names;
  }
  // Writes a playlist file by hand with a chosen creation time.
  void WritePlaylist(const std::string& id, const std::u16string& name, int64_t createdAt) const {
    SavedPlaylist p;
    p.id = id;
    p.name = name;
    p.createdAt = createdAt;
    // The two times differ by one so that they cannot be mistaken for each other.
    p.modifiedAt = createdAt + 1;
    // The track path is made from the id, so a test can tell which file a cover hint was rebuilt
    // from: "pl_a" gives "/m/pl_a.flac".
    p.items = {u"/m/" + Utf8ToWide(id) + u".flac"};
    ztest::WriteFile(Folder() / (id + ".json"), PlaylistStore::PlaylistText(p));
  }

  ztest::TempDir dir_;
};

TEST_F(PlaylistStoreTest, FilesMatchTheGoldenTexts) {
  // An empty list still puts its closing bracket on a line of its own, so the text has the same
  // frame with and without entries.
  EXPECT_EQ(PlaylistStore::IndexText({}),
            "{\n"
            "  \"version\": 1,\n"
            "  \"playlists\": [\n"
            "  ]\n"
            "}\n");
  std::vector<PlaylistSummary> summaries(2);
  summaries[0] = {"pl_1", u"Best {2024}", 2, 1700000000, u"/m/a.flac"};
  summaries[1] = {"pl_2", u"Q\"B\\T\tC\x01", 0, 5, u""};
  EXPECT_EQ(PlaylistStore::IndexText(summaries),
            "{\n"
            "  \"version\": 1,\n"
            "  \"playlists\": [\n"
            "    {\n"
            "      \"id\": \"pl_1\",\n"
            "      \"name\": \"Best {2024}\",\n"
            "      \"trackCount\": 2,\n"
            "      \"modifiedAt\": 1700000000,\n"
            "      \"coverHint\": \"/m/a.flac\"\n"
            "    },\n"
            "    {\n"
            "      \"id\": \"pl_2\",\n"
            "      \"name\": \"Q\\\"B\\\\T\\tC\\u0001\",\n"
            "      \"trackCount\": 0,\n"
            "      \"modifiedAt\": 5,\n"
            "      \"coverHint\": \"\"\n"
            "    }\n"
            "  ]\n"
            "}\n");

  // The members are initialised in their own order, with the items before the times, while the
  // text puts the items last.
  SavedPlaylist p{"pl_1", u"歌单", {}, 10, 20};
  EXPECT_EQ(PlaylistStore::PlaylistText(p),
            "{\n"
            "  \"version\": 1,\n"
            "  \"id\": \"pl_1\",\n"
            "  \"name\": \"歌单\",\n"
            "  \"createdAt\": 10,\n"
            "  \"modifiedAt\": 20,\n"
            "  \"items\": [\n"
            "  ]\n"
            "}\n");
  p.items = {u"/m/a \"b\".flac", u"C:\\x.mp3"};
  // Only the end of the text is compared: a comma follows each track but the last.
  EXPECT_NE(PlaylistStore::PlaylistText(p).find("  \"items\": [\n"
                                                "    \"/m/a \\\"b\\\".flac\",\n"
                                                "    \"C:\\\\x.mp3\"\n"
                                                "  ]\n}\n"),
            std::string::npos);
}

TEST_F(PlaylistStoreTest, NamesAndTracksSurviveASaveAndAReload) {
  PlaylistStore store = Fresh();
  const std::vector<std::u16string> tracks = {u"/m/a \"b\"\\c.flac", u"http://h/s", u"/m/\x01.mp3"};
  // The names hold characters that a reader searching for quotes or braces without parsing would
  // trip over.
  const std::u16string kNames[] = {u"Best {2024}", u"Q\"B\\T\tX", u"ctl\x01"};
  for (const std::u16string& name : kNames) Create(store, name, tracks);

  PlaylistStore reloaded = Fresh();
  // The index keeps the order in which the playlists were created.
  EXPECT_EQ(Names(reloaded), std::vector<std::u16string>(std::begin(kNames), std::end(kNames)));
  SavedPlaylist p;
  ASSERT_TRUE(reloaded.ReadPlaylist(reloaded.Summaries()[1].id, p));
  EXPECT_EQ(p.items, tracks);
  EXPECT_EQ(p.name, kNames[1]);
  EXPECT_EQ(reloaded.Summaries()[1].trackCount, 3u);
  // The cover hint is the first track's path, so it goes through the same escaping in the index as
  // the track does in the playlist's file.
  EXPECT_EQ(reloaded.Summaries()[1].coverHint, tracks[0]);
}

// Tracks whose names are not UTF-8 keep their bytes: the files stay UTF-8, each such byte written
// as the escape of its surrogate, and read back the same.
TEST_F(PlaylistStoreTest, TracksWhoseNamesAreNotUtf8SurviveASaveAndAReload) {
  PlaylistStore store = Fresh();
  // A byte that is not UTF-8 is held as the code unit 0xDC00 plus the byte, so E9 becomes DCE9.
  // The third path holds the first two bytes of a three-byte character. The last has a real é and
  // must not be confused with the single byte E9 of the first.
  const std::vector<std::u16string> tracks = {u"/m/caf\xDCE9.flac", u"/m/\xDCFF\xDCFE.flac",
                                              u"/m/cut\xDCE6\xDCAD.flac", u"/m/caf\u00E9.flac"};
  const std::string id = Create(store, u"Road", tracks);
  const std::string text = ztest::ReadFile(Folder() / (id + ".json"));
  EXPECT_TRUE(IsWellFormedUtf8(text));
  EXPECT_NE(text.find("\"/m/caf\\udce9.flac\""), std::string::npos) << text;
  EXPECT_TRUE(IsWellFormedUtf8(ztest::ReadFile(Folder() / "index.json")));
  PlaylistStore reloaded = Fresh();
  SavedPlaylist p;
  ASSERT_TRUE(reloaded.ReadPlaylist(id, p));
  EXPECT_EQ(p.items, tracks);
  EXPECT_EQ(reloaded.Summaries()[0].coverHint, tracks[0]);
}

// A list whose text takes several of the save's pieces is written whole, with the same bytes as
// the text made at once; a write that fails in a later piece fails the save and keeps the old file.
TEST_F(PlaylistStoreTest, ALongListIsSavedInPiecesWholeOrNotAtAll) {
  PlaylistStore store = Fresh();
  const std::string id = Create(store, u"Long", {u"/m/old.flac"});
  const std::string oldList = ztest::ReadFile(Folder() / (id + ".json"));
  std::vector<std::u16string> tracks;
  size_t bytes = 0;
  while (bytes < 3 * DataFile::kSavePieceBytes) {
    tracks.push_back(u"/music/\u6b4c/" + Utf8ToWide(std::to_string(tracks.size())) +
                     u" \"x\".flac");
    bytes += tracks.back().size() + 8;
  }

  int writes = 0;
  {
    zfs::ScopedFaultInjector fault([&writes](zfs::FsOp op, std::u16string_view path) {
      // The counter comes last in the condition, so it counts only writes to the playlist's
      // temporary file. The first piece goes through and the second fails.
      return op == zfs::FsOp::Write && EndsWith(path, u".json.tmp") && ++writes == 2 ? EIO : 0;
    });
    EXPECT_FALSE(store.SetTracks(id, tracks));
  }
  // Exactly two writes: the save stops at the first failure and does not go on with later pieces.
  EXPECT_EQ(writes, 2);
  EXPECT_EQ(ztest::ReadFile(Folder() / (id + ".json")), oldList);
  // The half-written temporary is removed, so a later start cannot find it and take it for a
  // playlist.
  EXPECT_FALSE(fs::exists(Folder() / (id + ".json.tmp")));

  ASSERT_TRUE(store.SetTracks(id, tracks)) << store.LastError();
  SavedPlaylist p;
  ASSERT_TRUE(Fresh().ReadPlaylist(id, p));
  EXPECT_EQ(p.items, tracks);
  EXPECT_EQ(ztest::ReadFile(Folder() / (id + ".json")), PlaylistStore::PlaylistText(p));
}

// A playlist made in steps: the file is written by another thread while the index waits for
// the UI thread; one that is dropped leaves no file.
TEST_F(PlaylistStoreTest, APlaylistMadeInStepsIsListedOnlyWhenAdded) {
  PlaylistStore store = Fresh();
  Create(store, u"Taken");
  PlaylistStore::NewPlaylist refused;
  // The name is refused at this early step, after trimming and ignoring case, so no file is
  // written for a name that could not be listed.
  EXPECT_FALSE(store.PrepareNew(u" taken ", &refused));
  EXPECT_EQ(store.LastError(), kErrNameTaken);

  PlaylistStore::NewPlaylist made;
  ASSERT_TRUE(store.PrepareNew(u" Evening ", &made)) << store.LastError();
  made.playlist.items = {u"/m/a.flac", u"/m/b.flac"};
  // WriteNew is static and works on the prepared object alone, so the store is not touched from
  // the other thread. The join has to come before its results are read.
  std::thread([&made] { PlaylistStore::WriteNew(made); }).join();
  ASSERT_TRUE(made.written) << made.error;
  EXPECT_TRUE(fs::exists(WideToUtf8(made.path)));
  // The file is on disk by now, but the store lists the playlist only after AddNew.
  EXPECT_EQ(Names(store), (std::vector<std::u16string>{u"Taken"}));
  std::string id;
  ASSERT_TRUE(store.AddNew(made, &id)) << store.LastError();
  EXPECT_EQ(id, made.playlist.id);
  PlaylistStore reloaded = Fresh();
  EXPECT_EQ(Names(reloaded), (std::vector<std::u16string>{u"Taken", u"Evening"}));
  EXPECT_EQ(reloaded.Summaries()[1].trackCount, 2u);

  PlaylistStore::NewPlaylist dropped;
  ASSERT_TRUE(store.PrepareNew(u"Dropped", &dropped));
  dropped.playlist.items = {u"/m/c.flac"};
  ASSERT_TRUE(PlaylistStore::WriteNew(dropped));
  // Without this call the written file would stay in the folder with no index entry pointing to
  // it.
  PlaylistStore::DiscardNew(dropped);
  EXPECT_FALSE(fs::exists(WideToUtf8(dropped.path)));
  EXPECT_EQ(Fresh().Summaries().size(), 2u);

  // A file that could not be written is reported when it is added.
  PlaylistStore::NewPlaylist failed;
  ASSERT_TRUE(store.PrepareNew(u"Failed", &failed));
  {
    zfs::ScopedFaultInjector fail(FailOn(zfs::FsOp::Write, u".json.tmp"));
    EXPECT_FALSE(PlaylistStore::WriteNew(failed));
  }
  // AddNew sees that the file was not written and refuses, reporting the write error. The list
  // keeps its two entries, so no entry without a file comes about.
  EXPECT_FALSE(store.AddNew(failed));
  EXPECT_EQ(store.LastError(), kErrPlaylistWrite);
  EXPECT_EQ(store.Summaries().size(), 2u);
}

TEST_F(PlaylistStoreTest, APlaylistReadInStepsIsTakenOnlyWhileItIsListed) {
  PlaylistStore store = Fresh();
  const std::string id = Create(store, u"Evening", {u"/m/a.flac", u"/m/b.flac"});
  PlaylistStore::PendingRead unknown;
  EXPECT_FALSE(store.PrepareRead("pl_none", &unknown));
  EXPECT_EQ(store.LastError(), kErrNoPlaylist);

  PlaylistStore::PendingRead read;
  ASSERT_TRUE(store.PrepareRead(id, &read)) << store.LastError();
  // ReadPrepared is static too and fills only the PendingRead. FinishRead runs back on the store's
  // own thread and copies the tracks out.
  std::thread([&read] { PlaylistStore::ReadPrepared(read); }).join();
  EXPECT_EQ(read.result, PlaylistStore::FileRead::Ok);
  SavedPlaylist p;
  ASSERT_TRUE(store.FinishRead(read, p)) << store.LastError();
  EXPECT_EQ(p.id, id);
  EXPECT_EQ(p.name, u"Evening");
  EXPECT_EQ(p.items, (std::vector<std::u16string>{u"/m/a.flac", u"/m/b.flac"}));

  // Removed while its file was read: the tracks read are not handed over.
  PlaylistStore::PendingRead late;
  ASSERT_TRUE(store.PrepareRead(id, &late));
  PlaylistStore::ReadPrepared(late);
  // The file has been read by now, but the playlist leaves the list before the result is taken.
  ASSERT_TRUE(store.Remove(id));
  EXPECT_FALSE(store.FinishRead(late, p));
  EXPECT_EQ(store.LastError(), kErrNoPlaylist);
  // p still held the tracks of the earlier read, so FinishRead must have emptied it. A refused
  // read leaves no old tracks for the caller to use.
  EXPECT_TRUE(p.items.empty());

  // A damaged file found by the read is reported, and kept aside, when the read is taken.
  const std::string damaged = Create(store, u"Damaged", {u"/m/a.flac"});
  const fs::path file = Folder() / (damaged + ".json");
  ztest::WriteFile(file, "{\"items\": [1");
  PlaylistStore::PendingRead bad;
  ASSERT_TRUE(store.PrepareRead(damaged, &bad));
  PlaylistStore::ReadPrepared(bad);
  EXPECT_EQ(bad.result, PlaylistStore::FileRead::Damaged);
  // Reading on the other thread only notes the damage and leaves the file where it is. Moving it
  // aside is left to FinishRead.
  EXPECT_TRUE(fs::exists(file));
  EXPECT_FALSE(store.FinishRead(bad, p));
  EXPECT_EQ(store.LastError(), kErrPlaylistDamaged);
  EXPECT_FALSE(fs::exists(file));
}

TEST_F(PlaylistStoreTest, NamesAreTrimmedAndUniqueIgnoringCase) {
  PlaylistStore store = Fresh();
  const std::string rock = Create(store, u" Rock \t");
  EXPECT_EQ(store.FindSummary(rock)->name, u"Rock");
  const std::string jazz = Create(store, u"Jazz");

  struct Case {
    bool rename;
    std::string id;
    std::u16string name;
    const char* error;
  };
  // Blanks around a name do not count, so a name of blanks alone is empty. A new playlist and a
  // renamed one are held to the same rules, and renaming an unknown id has an error of its own.
  const Case kCases[] = {
      {false, "", u"rock", "error.playlist.name_taken"},
      {false, "", u" \r\n", "error.playlist.name_empty"},
      {true, jazz, u"ROCK", "error.playlist.name_taken"},
      {true, rock, u"  ", "error.playlist.name_empty"},
      {true, "pl_missing", u"X", "error.playlist.missing"},
  };
  for (const Case& c : kCases) {
    const bool ok = c.rename ? store.Rename(c.id, c.name) : store.Create(c.name, {}, nullptr);
    EXPECT_FALSE(ok);
    EXPECT_EQ(store.LastError(), c.error) << WideToUtf8(c.name);
  }
  ASSERT_TRUE(store.Rename(rock, u"ROCK")) << store.LastError();  // its own name in another case
  EXPECT_EQ(Fresh().FindSummary(rock)->name, u"ROCK");
  SavedPlaylist p;
  // The new name must be in the playlist's own file as well as in the index, because a lost index
  // is rebuilt from those files.
  ASSERT_TRUE(store.ReadPlaylist(rock, p));
  EXPECT_EQ(p.name, u"ROCK");
}

TEST_F(PlaylistStoreTest, MoveReordersAndPersists) {
  struct Case {
    size_t from;
    size_t to;
    std::vector<std::u16string> expected;
  };
  // The target is a gap in the list before the move. Moving 1 to 3 takes B out and puts it before
  // D, which gives A C B D. Targets 2 and 3 both leave item 2 where it is, and 99 is treated as
  // the end.
  const Case kCases[] = {
      {2, 3, {u"A", u"B", u"C", u"D"}}, {2, 2, {u"A", u"B", u"C", u"D"}},
      {0, 4, {u"B", u"C", u"D", u"A"}}, {0, 99, {u"B", u"C", u"D", u"A"}},
      {3, 0, {u"D", u"A", u"B", u"C"}}, {1, 3, {u"A", u"C", u"B", u"D"}},
  };
  for (const Case& c : kCases) {
    // Each case starts from an empty folder, since the playlists of the case before would make the
    // same names taken.
    fs::remove_all(Folder());
    PlaylistStore store = Fresh();
    for (const char16_t* n : {u"A", u"B", u"C", u"D"}) Create(store, n);
    ASSERT_TRUE(store.Move(c.from, c.to));
    EXPECT_EQ(Names(store), c.expected) << c.from << "->" << c.to;
    EXPECT_EQ(Names(Fresh()), c.expected) << c.from << "->" << c.to;
    // With four entries 4 is no valid source and is refused, although a target that is too large
    // is clamped.
    EXPECT_FALSE(store.Move(4, 0));
    EXPECT_EQ(store.LastError(), "error.playlist.bad_index");
  }
}

TEST_F(PlaylistStoreTest, TrackUpdatesRewriteTheFileAndTheSummary) {
  PlaylistStore store = Fresh();
  const std::string id = Create(store, u"List", {u"/m/a.flac"});
  // With its file gone the playlist can still be given new tracks, because SetTracks replaces the
  // whole list and needs nothing from the old one.
  fs::remove(Folder() / (id + ".json"));
  ASSERT_TRUE(store.SetTracks(id, {u"/m/b.flac", u"/m/c.flac"}));
  SavedPlaylist p;
  ASSERT_TRUE(store.ReadPlaylist(id, p));
  // The creation time was in the deleted file, so the new file takes the time of this change for
  // both.
  EXPECT_EQ(p.createdAt, p.modifiedAt);
  EXPECT_GT(p.createdAt, 0);

  ASSERT_TRUE(store.AppendTracks(id, {u"/m/b.flac"}));  // no de-duplication
  PlaylistStore reloaded = Fresh();
  const PlaylistSummary* s = reloaded.FindSummary(id);
  ASSERT_NE(s, nullptr);
  // The summary in the index follows the tracks: three after the append, and the first track as
  // cover hint in place of the old one.
  EXPECT_EQ(s->trackCount, 3u);
  EXPECT_EQ(s->coverHint, u"/m/b.flac");
  ASSERT_TRUE(reloaded.ReadPlaylist(id, p));
  EXPECT_EQ(p.items, (std::vector<std::u16string>{u"/m/b.flac", u"/m/c.flac", u"/m/b.flac"}));

  ASSERT_TRUE(reloaded.Remove(id));
  EXPECT_FALSE(fs::exists(Folder() / (id + ".json")));
  EXPECT_TRUE(Fresh().Summaries().empty());
}

TEST_F(PlaylistStoreTest, IndexEntriesAreReadLeniently) {
  // Two of these entries may be listed. The others have no name, an id with path parts, the id
  // "index", whose file would be index.json itself, or an id of 65 characters.
  ztest::WriteFile(Folder() / "index.json",
                   "{\"playlists\": [\n"
                   "  {\"id\": \"pl_noname\", \"trackCount\": 3},\n"
                   "  {\"trackCount\": -5, \"name\": \"Neg\", \"id\": \" pl_neg \"},\n"
                   "  {\"id\": \"../../x\", \"name\": \"Escape\"},\n"
                   "  {\"id\": \"a/b\", \"name\": \"Slash\"},\n"
                   "  {\"id\": \"index\", \"name\": \"Index\"},\n"
                   "  {\"id\": \"" +
                       std::string(65, 'a') +
                       "\", \"name\": \"Long\"},\n"
                       "  {\"id\": \"pl_ok\", \"name\": \"Ok }\", \"modifiedAt\": 1700000000123}\n"
                       "]}");
  PlaylistStore store = Fresh();
  ASSERT_EQ(store.Summaries().size(), 2u);
  // The blanks around the id are trimmed, and its track count of -5 is read as 0.
  EXPECT_EQ(store.Summaries()[0].id, "pl_neg");
  EXPECT_EQ(store.Summaries()[0].trackCount, 0u);
  EXPECT_EQ(store.Summaries()[1].name, u"Ok }");
  // This value does not fit in 32 bits, so it also shows that the time is kept in a 64-bit number
  // all the way.
  EXPECT_EQ(store.Summaries()[1].modifiedAt, 1700000000123);

  // An index without entries, and even an empty file, loads without an error and lists nothing,
  // since the folder holds no playlist files.
  for (const char* text : {"{}", "", "{\"playlists\": []}"}) {
    ztest::WriteFile(Folder() / "index.json", text);
    EXPECT_TRUE(Fresh().Summaries().empty()) << text;
  }
}

TEST_F(PlaylistStoreTest, LoadIntoQueueMakesThePlaylistTheQueue) {
  PlaylistStore store = Fresh();
  const std::string empty = Create(store, u"Empty");
  const std::string full = Create(store, u"Full", {u"/m/a.flac", u"/m/b.flac"});

  PlayQueue queue;
  ASSERT_TRUE(queue.SetTemporaryList({u"/x.mp3"}, 0, PlayMode::Sequential));
  queue.history = {0};
  // Unlike SetTemporaryList, loading an empty playlist succeeds: it clears the items and the
  // history and sets the index to -1. The mode comes as a number, and 3 gives RepeatAll as 2 below
  // gives Shuffle.
  ASSERT_TRUE(store.LoadIntoQueue(empty, queue, 3));
  EXPECT_TRUE(queue.items.empty());
  EXPECT_EQ(queue.index, -1);
  EXPECT_TRUE(queue.history.empty());
  EXPECT_EQ(queue.mode, PlayMode::RepeatAll);
  EXPECT_EQ(queue.sourceKind, PlaylistSource::Saved);
  EXPECT_EQ(queue.sourceId, empty);
  EXPECT_EQ(queue.sourceName, u"Empty");

  ASSERT_TRUE(store.LoadIntoQueue(full, queue, 2));
  EXPECT_EQ(queue.items.size(), 2u);
  EXPECT_EQ(queue.mode, PlayMode::Shuffle);
  EXPECT_EQ(queue.sourceId, full);
  EXPECT_EQ(queue.sourceName, u"Full");

  // The playlist stays listed while its file is gone, so loading it reports a read error. An id
  // that is not listed is reported as missing instead.
  fs::remove(Folder() / (full + ".json"));
  EXPECT_FALSE(store.LoadIntoQueue(full, queue, 0));
  EXPECT_EQ(store.LastError(), "error.playlist.read");
  EXPECT_FALSE(store.LoadIntoQueue("pl_none", queue, 0));
  EXPECT_EQ(store.LastError(), "error.playlist.missing");
}

TEST_F(PlaylistStoreTest, IdsTakeTheRandomFormOrTheClockFallback) {
  PlaylistStore store = Fresh();
  const std::string random = Create(store, u"R");
  EXPECT_TRUE(HasIdShape(random, 8, 16, true)) << random;
  zcrypto::FailingRandom failing;
  // Set up only after the first playlist, so that the first id comes from the working random
  // source and the second from the failing one. The source is declared first and so outlives its
  // scope object.
  zcrypto::ScopedRandomSource scoped(failing);
  const std::string fallback = Create(store, u"F");
  EXPECT_TRUE(HasIdShape(fallback, 14, 4, false)) << fallback;
  // One call shows that a failed random source is asked once and not tried again before the
  // fallback.
  EXPECT_EQ(failing.Calls(), 1);
  EXPECT_TRUE(PlaylistStore::IsValidId(random) && PlaylistStore::IsValidId(fallback));
}

TEST_F(PlaylistStoreTest, FailedSavesReportTheStepAndKeepTheOldFiles) {
  PlaylistStore store = Fresh();
  const std::string id = Create(store, u"Keep", {u"/m/a.flac"});
  const std::string oldIndex = ztest::ReadFile(Folder() / "index.json");
  const std::string oldList = ztest::ReadFile(Folder() / (id + ".json"));

  {  // Create rolls back when the index cannot be saved.
    // At this point the new playlist's file has been written and only the index is left to save.
    // Create must take that file back, or it would lie in the folder without an entry.
    zfs::ScopedFaultInjector fault(FailOn(zfs::FsOp::Open, u"index.json.tmp"));
    EXPECT_FALSE(store.Create(u"New", {u"/m/n.flac"}, nullptr));
    EXPECT_EQ(store.LastError(), "error.playlist.index_temp");
  }
  EXPECT_EQ(Names(store), std::vector<std::u16string>{u"Keep"});
  size_t files = 0;
  for (const auto& e : fs::directory_iterator(Folder()))
    files += e.path().extension() == ".json" ? 1 : 0;
  EXPECT_EQ(files, 2u);  // index.json and Keep's file

  {
    zfs::ScopedFaultInjector fault(FailOn(zfs::FsOp::Write, u"index.json.tmp"));
    EXPECT_FALSE(store.Remove(id));
    EXPECT_EQ(store.LastError(), "error.playlist.index_write");
  }
  EXPECT_EQ(Names(store), std::vector<std::u16string>{u"Keep"});  // reloaded from the index
  {
    // The suffix is the final name without .tmp, so the new text is written in full and only
    // putting it in place fails.
    zfs::ScopedFaultInjector fault(FailOn(zfs::FsOp::Rename, Utf8ToWide(id) + u".json"));
    EXPECT_FALSE(store.SetTracks(id, {u"/m/other.flac"}));
    EXPECT_EQ(store.LastError(), "error.playlist.replace");
  }
  // After three failed changes both files still hold their old bytes, not just an equal list.
  EXPECT_EQ(ztest::ReadFile(Folder() / "index.json"), oldIndex);
  EXPECT_EQ(ztest::ReadFile(Folder() / (id + ".json")), oldList);
}

TEST_F(PlaylistStoreTest, HostileIdsTouchNothingOutsideTheFolder) {
  const std::string hostile = "../../x";
  // From the playlists folder, two levels up leads to x.json directly in the temporary folder,
  // which a path built without checks would reach.
  const fs::path outside = Folder() / (hostile + ".json");
  ztest::WriteFile(outside, "outside");
  ztest::WriteFile(Folder() / "index.json",
                   "{\"playlists\": [{\"id\": \"" + hostile + "\", \"name\": \"Evil\"}]}");
  PlaylistStore store = Fresh();
  EXPECT_TRUE(store.Summaries().empty());
  // An id that is not valid gets an empty path, so callers have no file name to work with.
  EXPECT_TRUE(store.PlaylistFilePath(hostile).empty());

  SavedPlaylist p;
  PlayQueue queue;
  EXPECT_FALSE(store.ReadPlaylist(hostile, p));
  EXPECT_FALSE(store.SetTracks(hostile, {u"/m/a.flac"}));
  EXPECT_FALSE(store.AppendTracks(hostile, {u"/m/a.flac"}));
  EXPECT_FALSE(store.Rename(hostile, u"Evil"));
  EXPECT_FALSE(store.Remove(hostile));
  EXPECT_FALSE(store.LoadIntoQueue(hostile, queue, 0));
  EXPECT_EQ(store.LastError(), "error.playlist.missing");
  EXPECT_EQ(ztest::ReadFile(outside), "outside");

  // A playlist file that claims another id is still written under its own name.
  const std::string id = Create(store, u"Mine", {u"/m/a.flac"});
  std::string text = ztest::ReadFile(Folder() / (id + ".json"));
  // The first place where the id occurs in the text is its "id" field, so the file now claims the
  // path outside the folder.
  text.replace(text.find(id), id.size(), hostile);
  ztest::WriteFile(Folder() / (id + ".json"), text);
  // Rename reads this file and writes it again. The target must come from the id asked for, not
  // from the one in the text.
  ASSERT_TRUE(store.Rename(id, u"Renamed"));
  EXPECT_EQ(ztest::ReadFile(outside), "outside");
  ASSERT_TRUE(store.ReadPlaylist(id, p));
  EXPECT_EQ(p.name, u"Renamed");
}

TEST_F(PlaylistStoreTest, ALostOrDamagedIndexOrphansNoPlaylist) {
  fs::create_directories(Folder());
  // Two playlists share the creation time 200 and are written in the order b, a. Listing a before
  // b therefore shows that equal times are ordered by id.
  WritePlaylist("pl_b", u"Second", 200);
  WritePlaylist("pl_c", u"", 100);  // a file without a name is listed under its id
  WritePlaylist("pl_a", u"Third", 200);
  ztest::WriteFile(Folder() / "stray.txt", "x");
  // The blank makes this no valid id, so the file is passed over in the rebuild just like the text
  // file.
  ztest::WriteFile(Folder() / "bad id.json", "{}");

  // Lost index: rebuilt from the files by creation time, then id, and written again.
  PlaylistStore store = Fresh();
  EXPECT_EQ(Names(store), (std::vector<std::u16string>{u"pl_c", u"Third", u"Second"}));
  EXPECT_EQ(store.Summaries()[1].coverHint, u"/m/pl_a.flac");
  EXPECT_TRUE(fs::exists(Folder() / "index.json"));
  ASSERT_TRUE(store.Move(0, 3));

  // Damaged index: still reported, yet nothing is lost.
  ztest::WriteFile(Folder() / "index.json", "{\"playlists\": [ {\"id\": \"pl_a\", ");
  // Built by hand because Fresh expects Load to succeed, and here it has to return false.
  PlaylistStore damaged(W(Folder()));
  EXPECT_FALSE(damaged.Load());
  EXPECT_EQ(damaged.LastError(), "error.playlist.index_format");
  EXPECT_EQ(Names(damaged).size(), 3u);
  EXPECT_EQ(Names(Fresh()).size(), 3u);  // the index was written again

  // A complete leftover temporary wins over the files; a cut-off one does not.
  std::vector<PlaylistSummary> order(2);
  // The order leaves out pl_c on purpose: a result of two names can come only from this leftover
  // text, as a rebuild from the files would give three.
  order[0] = {"pl_b", u"Second", 1, 0, u""};
  order[1] = {"pl_a", u"Third", 1, 0, u""};
  const std::string complete = PlaylistStore::IndexText(order);
  fs::remove(Folder() / "index.json");
  ztest::WriteFile(Folder() / "index.json.tmp", complete);
  EXPECT_EQ(Names(Fresh()), (std::vector<std::u16string>{u"Second", u"Third"}));
  fs::remove(Folder() / "index.json");
  // The first entry starts at offset 35, so a search from 40 finds the second. The text is cut
  // just before it and lacks its closing brackets, so it is not used and the three files are
  // listed instead.
  ztest::WriteFile(Folder() / "index.json.tmp", complete.substr(0, complete.find("    {", 40)));
  EXPECT_EQ(Names(Fresh()).size(), 3u);
}

TEST_F(PlaylistStoreTest, ADamagedPlaylistFileIsKeptAsideAndNeverWrittenOver) {
  const std::string whole = [&] {
    SavedPlaylist p{"pl_x", u"X", {u"/m/a.flac", u"/m/b.flac"}, 10, 20};
    return PlaylistStore::PlaylistText(p);
  }();
  struct Case {
    const char* name;
    std::string text;
  };
  // The second case drops only the last two characters, the closing brace and the line end, so all
  // tracks are still readable. The damage must be noticed even so, as a cut list could otherwise
  // pass for a shorter one.
  const Case cases[] = {
      {"cut in half", whole.substr(0, whole.size() / 2)},
      {"cut before the end", whole.substr(0, whole.size() - 2)},
      {"garbage", "\x7f\x01garbage"},
      {"items not strings", "{\"id\": \"pl_x\", \"items\": [\"/m/a.flac\", 3]}"},
      {"trailing text", whole + "x"},
  };
  for (const Case& c : cases) {
    fs::remove_all(Folder());
    PlaylistStore store = Fresh();
    const std::string id = Create(store, u"Keep", {u"/m/a.flac"});
    const fs::path file = Folder() / (id + ".json");
    // The damaged file is expected beside its old place with ".bad" added to its full name.
    const fs::path aside = file.string() + ".bad";
    ztest::WriteFile(file, c.text);

    SavedPlaylist p;
    EXPECT_FALSE(store.ReadPlaylist(id, p)) << c.name;
    EXPECT_EQ(store.LastError(), kErrPlaylistDamaged) << c.name;
    EXPECT_TRUE(p.items.empty()) << c.name;
    EXPECT_FALSE(fs::exists(file)) << c.name;
    EXPECT_EQ(ztest::ReadFile(aside), c.text) << c.name;
    // Every edit is refused while the damaged file is aside, and nothing takes its place.
    EXPECT_FALSE(store.SetTracks(id, {u"/m/d.flac"})) << c.name;
    // SetTracks recreates a file that was simply deleted, but here the copy set aside makes it
    // refuse. Writing a new list would hide that the old one may still be recovered.
    EXPECT_EQ(store.LastError(), kErrPlaylistDamaged) << c.name;
    EXPECT_FALSE(store.AppendTracks(id, {u"/m/d.flac"})) << c.name;
    EXPECT_FALSE(store.Rename(id, u"Other")) << c.name;
    EXPECT_FALSE(fs::exists(file)) << c.name;
    EXPECT_EQ(ztest::ReadFile(aside), c.text) << c.name;
  }
  // A readable file in its place again: the list is read and edited as before.
  PlaylistStore store = Fresh();
  // The folder is as the last case left it: the playlist is listed, its file is gone and the
  // damaged copy lies beside it.
  const std::string id = store.Summaries()[0].id;
  SavedPlaylist restored{id, u"Keep", {u"/m/r.flac"}, 1, 2};
  ztest::WriteFile(Folder() / (id + ".json"), PlaylistStore::PlaylistText(restored));
  ASSERT_TRUE(store.AppendTracks(id, {u"/m/d.flac"})) << store.LastError();
  SavedPlaylist p;
  ASSERT_TRUE(store.ReadPlaylist(id, p));
  EXPECT_EQ(p.items, (std::vector<std::u16string>{u"/m/r.flac", u"/m/d.flac"}));

  // A file that is there but cannot be read (a folder in its place) is not written over either.
  fs::remove(Folder() / (id + ".json"));
  // A folder under the file's name makes the read fail without showing damaged text, so the error
  // is the one for reading, and both kinds of edit refuse to replace it.
  fs::create_directories(Folder() / (id + ".json"));
  EXPECT_FALSE(store.AppendTracks(id, {u"/m/e.flac"}));
  EXPECT_EQ(store.LastError(), kErrPlaylistRead);
  EXPECT_FALSE(store.SetTracks(id, {u"/m/e.flac"}));
  EXPECT_TRUE(fs::is_directory(Folder() / (id + ".json")));
}

TEST_F(PlaylistStoreTest, AnIndexThatDoesNotParseWholeIsKeptAsideAndRebuilt) {
  PlaylistStore store = Fresh();
  Create(store, u"One", {u"/m/a.flac"});
  Create(store, u"Two", {u"/m/b.flac"});
  // Each damage is kept under a name of its own: an earlier copy is never replaced.
  const std::vector<std::string> texts = {"garbage", "{\"playlists\": [] x", "[]"};
  const std::vector<std::string> copies = {"index.json.bad", "index.json.bad.1",
                                           "index.json.bad.2"};
  for (size_t i = 0; i < texts.size(); ++i) {
    const std::string& text = texts[i];
    ztest::WriteFile(Folder() / "index.json", text);
    PlaylistStore damaged(W(Folder()));
    EXPECT_FALSE(damaged.Load()) << text;
    EXPECT_EQ(damaged.LastError(), kErrIndexFormat) << text;
    // All copies made so far are read again in each round, so a later damage that replaced an
    // earlier copy would show.
    for (size_t k = 0; k <= i; ++k) EXPECT_EQ(ztest::ReadFile(Folder() / copies[k]), texts[k]);
    EXPECT_EQ(Names(Fresh()).size(), 2u) << text;  // rebuilt from the playlist files
  }
}

// A byte-order mark, as an editor may save before the text, is no damage: the index and the
// list are read whole and nothing is kept aside.
TEST_F(PlaylistStoreTest, AByteOrderMarkBeforeTheTextIsPassedOver) {
  std::string id;
  {
    PlaylistStore store = Fresh();
    id = Create(store, u"Marked", {u"/m/a.flac", u"/m/b.flac"});
  }
  // The three bytes EF BB BF are the UTF-8 form of the byte-order mark, put before the text the
  // store itself wrote.
  for (const fs::path& file : {Folder() / "index.json", Folder() / (id + ".json")})
    ztest::WriteFile(file, "\xEF\xBB\xBF" + ztest::ReadFile(file));
  PlaylistStore store = Fresh();
  EXPECT_EQ(Names(store), std::vector<std::u16string>{u"Marked"});
  SavedPlaylist p;
  ASSERT_TRUE(store.ReadPlaylist(id, p)) << store.LastError();
  EXPECT_EQ(p.items, (std::vector<std::u16string>{u"/m/a.flac", u"/m/b.flac"}));
  // An edit reads the file before writing it, so it would be refused if the mark counted as
  // damage.
  ASSERT_TRUE(store.AppendTracks(id, {u"/m/c.flac"})) << store.LastError();
  EXPECT_EQ(Fresh().Summaries()[0].trackCount, 3u);
  for (const auto& e : fs::directory_iterator(Folder()))
    EXPECT_EQ(e.path().string().find(".bad"), std::string::npos) << e.path();
}

// A list removed just before the program stopped stays removed at the next start, wherever the
// removal was cut; a removal whose index cannot be saved puts the file back.
TEST_F(PlaylistStoreTest, ARemovedListStaysRemovedWhereverTheRemovalStopped) {
  // A directory is listed in no fixed order, so the names are sorted before they are compared.
  const auto remaining = [&] {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(Folder())) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  };
  for (const bool beforeIndex : {false, true}) {
    SCOPED_TRACE(beforeIndex ? "stopped before the index" : "stopped before the delete");
    fs::remove_all(Folder());
    std::string gone, kept;
    {
      PlaylistStore store = Fresh();
      gone = Create(store, u"Gone", {u"/m/a.flac"});
      kept = Create(store, u"Kept", {u"/m/b.flac"});
      if (beforeIndex) {
        // The state a kill leaves between marking the file and saving the index.
        const std::string index = ztest::ReadFile(Folder() / "index.json");
        // The removal is carried out in full and then partly undone by hand: the old index comes
        // back and a file marked ".removed" stands where the playlist's file was.
        ASSERT_TRUE(store.Remove(gone));
        ztest::WriteFile(Folder() / "index.json", index);
        ztest::WriteFile(Folder() / (gone + ".json.removed"), "{}");
      } else {
        // The delete after the index's save never happens.
        zfs::ScopedFaultInjector fault([&](zfs::FsOp op, std::u16string_view path) {
          return op == zfs::FsOp::Remove && path.find(Utf8ToWide(gone)) != path.npos ? EIO : 0;
        });
        // Removing still succeeds, because the saved index already leaves the playlist out. Only
        // the deletion of its file failed.
        ASSERT_TRUE(store.Remove(gone)) << store.LastError();
      }
    }
    // The next start, as the application makes it.
    PlaylistStore next = Fresh();
    // The removed playlist's leftover must not be taken for one that lost its index entry, or the
    // start would bring it back.
    EXPECT_TRUE(next.RelistUnlisted().empty());
    EXPECT_EQ(Names(next), std::vector<std::u16string>{u"Kept"});
    EXPECT_TRUE(next.UnlistedPlaylistFiles().empty());
    EXPECT_EQ(Names(Fresh()), std::vector<std::u16string>{u"Kept"});
    // The next start also clears the leftover away: only the index and the kept playlist's file
    // remain, with no marked file.
    EXPECT_EQ(remaining(), (std::vector<std::string>{"index.json", kept + ".json"}));
  }

  PlaylistStore store = Fresh();
  const std::string id = store.Summaries()[0].id;
  {
    zfs::ScopedFaultInjector fault(FailOn(zfs::FsOp::Open, u"index.json.tmp"));
    // The index cannot be opened for saving, so the removal is undone as a whole: the entry is
    // listed again and its file is readable under its own name.
    EXPECT_FALSE(store.Remove(id));
  }
  EXPECT_EQ(Names(store), std::vector<std::u16string>{u"Kept"});
  SavedPlaylist p;
  ASSERT_TRUE(store.ReadPlaylist(id, p)) << store.LastError();
  EXPECT_EQ(p.items, std::vector<std::u16string>{u"/m/b.flac"});
}

// A create or import stopped before its rename leaves a temporary without its list: written whole,
// it is listed at the next start as a create stopped before its index; cut short, it goes. Nothing
// else is touched.
TEST_F(PlaylistStoreTest, ALeftoverTemporaryWithoutItsFileIsListedOrRemoved) {
  fs::create_directories(Folder());
  SavedPlaylist whole{"pl_whole", u"Whole", {u"/m/a.flac", u"/m/b.flac"}, 10, 20};
  const std::string text = PlaylistStore::PlaylistText(whole);
  ztest::WriteFile(Folder() / "pl_whole.json.tmp", text);
  // Half of the text cannot be read as a playlist, so this temporary has nothing to offer and is
  // expected to go.
  ztest::WriteFile(Folder() / "pl_cut.json.tmp", text.substr(0, text.size() / 2));
  // The first name has a blank in its id and the second is no playlist file at all, so neither may
  // be listed or deleted.
  const std::vector<std::string> foreign = {"bad id.json.tmp", "notes.txt.tmp"};
  for (const std::string& name : foreign) ztest::WriteFile(Folder() / name, "keep");

  {
    // A new list whose rename fails leaves its complete temporary, as a kill before it would.
    PlaylistStore store = Fresh();
    zfs::ScopedFaultInjector fault([](zfs::FsOp op, std::u16string_view path) {
      // Only renames of paths with "pl_" in them fail, so the index can still be saved while this
      // fault is active.
      return op == zfs::FsOp::Rename && path.find(u"pl_") != path.npos ? EIO : 0;
    });
    EXPECT_FALSE(store.Create(u"Renamed", {u"/m/c.flac"}));
  }

  PlaylistStore store = Fresh();
  EXPECT_EQ(store.RelistUnlisted(), (std::vector<std::u16string>{u"Renamed", u"Whole"}));
  SavedPlaylist p;
  ASSERT_TRUE(store.ReadPlaylist("pl_whole", p)) << store.LastError();
  EXPECT_EQ(p.items, whole.items);
  EXPECT_EQ(Names(Fresh()), (std::vector<std::u16string>{u"Renamed", u"Whole"}));
  size_t temps = 0;
  for (const auto& e : fs::directory_iterator(Folder()))
    temps += e.path().string().ends_with(".tmp") ? 1 : 0;
  // As many temporaries are left as there were foreign ones: those of the two listed playlists and
  // the cut one are gone.
  EXPECT_EQ(temps, foreign.size());
  for (const std::string& name : foreign) EXPECT_EQ(ztest::ReadFile(Folder() / name), "keep");
}

}  // namespace

}  // namespace playlist_store_test
