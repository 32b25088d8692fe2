/*
 * Checks a store of listening statistics, one record for each path, kept in memory and saved as
 * JSON. The saving tests follow one route: Load gives the store its file, Set changes a record,
 * Save writes the file, and often a second store loads it to show what survived. Other tests write
 * the file by hand to see how odd values and similar paths are read, or fill the store and ask for
 * its sorted lists. The dirty flag links the steps: a change sets it, a successful save clears it
 * and a failed one leaves it set.
 */
#include "foundation/TrackStats.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "lib/text/Utf.h"
#include "platform/fs/FaultInjector.h"
#include "support/TempDir.h"

namespace track_stats_test {

namespace {

std::u16string W(const std::filesystem::path& p) { return Utf8ToWide(p.string()); }

// Replaces a record's values directly, so it must do by hand what goes with a change: hold the
// mutex while using the reference into the store, and set the dirty flag.
void Set(TrackStats& stats, std::u16string_view path, const TrackStatsEntry& values) {
  std::lock_guard lock(stats.mutex);
  TrackStatsEntry& e = stats.FindOrCreate(path);
  // The tests leave the path in the values empty, so the assignment would wipe the record's own.
  // It has to be a copy, since a reference would be overwritten too.
  const std::u16string kept = e.path;
  e = values;
  e.path = kept;
  stats.dirty = true;
}

TEST(TrackStats, GoldenFileAndRoundTrip) {
  ztest::TempDir tmp;
  const std::u16string path = W(tmp / "track-stats.json");
  TrackStats stats;
  // There is no file yet, which counts as a successful load of nothing. The path is kept for Save,
  // which takes none.
  ASSERT_TRUE(stats.Load(path));
  // After the path come seconds played, play count, rating, last played, favorite and the time it
  // became one. Seconds are written with three decimals, so 12.3456 becomes 12.346 and is read
  // back as that.
  Set(stats, u"C:\\Music\\a \"b\".flac", {{}, 12.3456, 2, 4, 1700000000, true, 1700000100});
  Set(stats, u"/m/zero.mp3", {});  // nothing recorded: not written
  ASSERT_TRUE(stats.Save());
  EXPECT_FALSE(stats.dirty);
  EXPECT_EQ(ztest::ReadFile(tmp / "track-stats.json"),
            "{\n"
            "  \"version\": 1,\n"
            "  \"tracks\": [\n"
            "    {\n"
            "      \"path\": \"C:\\\\Music\\\\a \\\"b\\\".flac\",\n"
            "      \"playedSeconds\": 12.346,\n"
            "      \"playCount\": 2,\n"
            "      \"rating\": 4,\n"
            "      \"lastPlayed\": 1700000000,\n"
            "      \"favorite\": true,\n"
            "      \"favoritedAt\": 1700000100\n"
            "    }\n"
            "  ]\n"
            "}\n");
  // Save writes this neighbour first and then renames it over the real file, so none may remain
  // after a success.
  EXPECT_FALSE(std::filesystem::exists(tmp / "track-stats.json.tmp"));

  TrackStats back;
  back.Load(path);
  const TrackStatsEntry e = back.Get(u"C:\\Music\\a \"b\".flac");
  EXPECT_EQ(e.path, u"C:\\Music\\a \"b\".flac");
  EXPECT_DOUBLE_EQ(e.playedSeconds, 12.346);
  EXPECT_EQ(e.playCount, 2);
  EXPECT_EQ(e.favoritedAt, 1700000100);
  // Two records were set, but the one with nothing recorded never reached the file.
  EXPECT_EQ(back.Snapshot().size(), 1u);
}

// Every control byte is written escaped (\b, \t, \n, \f, \r or \u00XX) and read back, and so is
// a byte of a name that is not UTF-8 (as the escape of its surrogate, the file staying UTF-8), so a
// path holding one keeps its statistics across a save and a load.
TEST(TrackStats, PathsWithControlBytesKeepTheirStatistics) {
  ztest::TempDir tmp;
  const std::u16string path = W(tmp / "track-stats.json");
  std::vector<std::u16string> paths;
  // Covers 1 to 0x1F, 31 paths in all; zero is left out.
  for (char16_t c = 1; c < 0x20; ++c) paths.push_back(u"/m/a" + std::u16string(1, c) + u"b.flac");
  paths.push_back(u"/m/\"q\"\\x.flac");
  // A byte that is not UTF-8 is held as a lone surrogate, 0xDC00 plus the byte: 0xE9 becomes
  // 0xDCE9.
  paths.push_back(u"/m/caf\xDCE9.flac");
  paths.push_back(u"/m/\xDCFF\xDCFE.flac");
  {
    TrackStats stats;
    stats.Load(path);
    // Each path gets its own play count, the index plus one. Two records mixed up would show, and
    // so would a lost one, which reads as 0.
    for (size_t i = 0; i < paths.size(); ++i)
      Set(stats, paths[i], {{}, 1.5, static_cast<int32_t>(i + 1), 3, 1700000000, false, 0});
    ASSERT_TRUE(stats.Save());
  }
  const std::string text = ztest::ReadFile(tmp / "track-stats.json");
  // A lone surrogate encoded directly would make the file malformed, so it has to be written as an
  // escape.
  EXPECT_TRUE(IsWellFormedUtf8(text));
  EXPECT_NE(text.find("\"/m/caf\\udce9.flac\""), std::string::npos);
  TrackStats back;
  back.Load(path);
  EXPECT_EQ(back.Snapshot().size(), paths.size());
  for (size_t i = 0; i < paths.size(); ++i) {
    const TrackStatsEntry e = back.Get(paths[i]);
    EXPECT_EQ(e.path, paths[i]) << i;
    EXPECT_EQ(e.playCount, static_cast<int32_t>(i + 1)) << i;
  }
}

TEST(TrackStats, EmptyStatisticsWriteHeaderOnly) {
  ztest::TempDir tmp;
  TrackStats stats;
  stats.Load(W(tmp / "s.json"));
  // Whether a record is empty is decided before rounding: 0.0004 is written although it prints as
  // 0.000.
  Set(stats, u"/tiny.mp3", {{}, 0.0004, 0, 0, 0, false, 0});  // kept: the value is above 0
  ASSERT_TRUE(stats.Save());
  EXPECT_NE(ztest::ReadFile(tmp / "s.json").find("\"playedSeconds\": 0.000"), std::string::npos);
  TrackStats none;
  none.Load(W(tmp / "none.json"));
  ASSERT_TRUE(none.Save());
  EXPECT_EQ(ztest::ReadFile(tmp / "none.json"),
            "{\n  \"version\": 1,\n  \"tracks\": [\n\n  ]\n}\n");
  none.Load(W(tmp / "none.json"));
  EXPECT_TRUE(none.Snapshot().empty());
}

TEST(TrackStats, ReaderCleansValues) {
  struct Case {
    const char* object;
    int32_t rating;
    int32_t playCount;
    bool favorite;
    int64_t favoritedAt;
  };
  // Ratings are held to 0 to 5 (9 becomes 5, -2 becomes 0) and a negative count becomes 0. A
  // favorite without a time gets 1, and a time without a favorite is cleared. The number 1 counts
  // as true, while text in place of a number or flag gives the default.
  const Case kCases[] = {
      {R"("rating": 9, "playCount": -3)", 5, 0, false, 0},
      {R"("rating": -2, "favorite": true, "favoritedAt": 0)", 0, 0, true, 1},
      {R"("favorite": false, "favoritedAt": 55)", 0, 0, false, 0},
      {R"("favorite": 1, "favoritedAt": 7)", 0, 0, true, 7},
      {R"("favorite": "yes")", 0, 0, false, 0},
      {R"("playCount": "x", "rating": 3)", 3, 0, false, 0},
  };
  for (const auto& c : kCases) {
    ztest::TempDir tmp;
    ztest::WriteFile(
        tmp / "s.json",
        std::string(R"({"version": 1, "tracks": [{"path": "/a.mp3", )") + c.object + "}]}");
    TrackStats stats;
    stats.Load(W(tmp / "s.json"));
    const TrackStatsEntry e = stats.Get(u"/a.mp3");
    EXPECT_EQ(e.rating, c.rating) << c.object;
    EXPECT_EQ(e.playCount, c.playCount) << c.object;
    EXPECT_EQ(e.favorite, c.favorite) << c.object;
    EXPECT_EQ(e.favoritedAt, c.favoritedAt) << c.object;
  }
}

// Each path keeps its own record: on Linux names differing in letter case, or in a backslash for
// a slash, are other files. A file written before reads the same.
TEST(TrackStats, EachPathKeepsItsOwnRecord) {
  ztest::TempDir tmp;
  ztest::WriteFile(tmp / "s.json", R"({"tracks": [
    {"path": "/Music/Song.mp3", "playCount": 1},
    {"path": "/music/SONG.mp3", "playCount": 2},
    {"path": "/music/Ärger.mp3", "playCount": 3},
    {"path": "/music/ärger.mp3", "playCount": 4},
    {"path": "\\music\\x.mp3", "playCount": 5},
    {"path": "/music/x.mp3", "playCount": 6},
    {"path": "/odd}{name.mp3", "playCount": 7},
    {"path": "/after.mp3", "playCount": 8}]})");
  TrackStats stats;
  stats.Load(W(tmp / "s.json"));
  EXPECT_EQ(stats.Snapshot().size(), 8u);
  EXPECT_EQ(stats.Get(u"/Music/Song.mp3").playCount, 1);
  EXPECT_EQ(stats.Get(u"/music/SONG.mp3").playCount, 2);
  // A spelling not in the file gives empty values, not the record of a name that differs only in
  // case.
  EXPECT_EQ(stats.Get(u"/MUSIC/song.MP3").playCount, 0);
  EXPECT_EQ(stats.Get(u"/music/Ärger.mp3").playCount, 3);
  EXPECT_EQ(stats.Get(u"/music/ärger.mp3").playCount, 4);
  EXPECT_EQ(stats.Get(u"\\music\\x.mp3").playCount, 5);
  EXPECT_EQ(stats.Get(u"/music/x.mp3").playCount, 6);
  // Braces inside a string are not structure; the record after this one shows that the reader did
  // not lose its place.
  EXPECT_EQ(stats.Get(u"/odd}{name.mp3").playCount, 7);
  EXPECT_EQ(stats.Get(u"/after.mp3").playCount, 8);

  std::lock_guard lock(stats.mutex);
  // Addresses are compared because one spelling must lead to the same record each time, and
  // another spelling to a different one.
  EXPECT_NE(&stats.FindOrCreate(u"/MUSIC/SONG.MP3"), &stats.FindOrCreate(u"/music/song.mp3"));
  EXPECT_EQ(&stats.FindOrCreate(u"/music/song.mp3"), &stats.FindOrCreate(u"/music/song.mp3"));
}

TEST(TrackStats, ListsAreCappedAndOrdered) {
  TrackStats stats;
  // 250 records exceed the limit of 200. Play counts cycle from 1 to 5, the last play time rises
  // with i, and even numbers are favorites with the same time.
  for (int i = 0; i < 250; ++i) {
    const std::u16string p = u"/t/" + Utf8ToWide(std::to_string(i)) + u".mp3";
    Set(stats, p, {{}, 1, 1 + i % 5, 0, 1000 + i, i % 2 == 0, i % 2 == 0 ? 10 : 0});
  }
  const auto most = stats.MostPlayed();
  ASSERT_EQ(most.size(), 200u);
  // Play count 5 first; among equal counts the more recently played first.
  EXPECT_EQ(most[0], u"/t/249.mp3");
  EXPECT_EQ(most[1], u"/t/244.mp3");
  const auto recent = stats.RecentlyPlayed();
  ASSERT_EQ(recent.size(), 200u);
  EXPECT_EQ(recent[0], u"/t/249.mp3");
  // The list runs down from 249, so its 200th entry is 249 - 199 = 50.
  EXPECT_EQ(recent[199], u"/t/50.mp3");
  const auto favorites = stats.Favorites();
  ASSERT_EQ(favorites.size(), 125u);
  // The favorite times are all equal, so the tie goes to 248, the one played latest.
  EXPECT_EQ(favorites[0], u"/t/248.mp3");
}

TEST(TrackStats, FailedSaveKeepsFileAndDirtyMark) {
  struct Case {
    zfs::FsOp op;
    bool openError;
  };
  const Case kCases[] = {
      {zfs::FsOp::Open, true}, {zfs::FsOp::Write, false}, {zfs::FsOp::Rename, false}};
  for (const auto& c : kCases) {
    ztest::TempDir tmp;
    const std::u16string path = W(tmp / "track-stats.json");
    TrackStats stats;
    stats.Load(path);
    Set(stats, u"/a.mp3", {{}, 1, 3, 0, 5, false, 0});
    ASSERT_TRUE(stats.Save());
    Set(stats, u"/a.mp3", {{}, 1, 4, 0, 6, false, 0});
    {
      // Returning an error code makes the operation fail and 0 lets it through. Opens and writes
      // fail only for the temporary file, a rename whatever its path.
      zfs::ScopedFaultInjector inject([&](zfs::FsOp op, std::u16string_view p) {
        return op == c.op && (p.ends_with(u".tmp") || op == zfs::FsOp::Rename) ? ENOSPC : 0;
      });
      EXPECT_FALSE(stats.Save());
    }
    // The change is still unsaved, so the mark has to stay for a later save.
    EXPECT_TRUE(stats.dirty);
    // Only a failed open sets the error key; a failed write or rename shows in the return value
    // alone.
    EXPECT_EQ(stats.LastError(), c.openError ? "error.stats.write" : "");
    TrackStats back;
    back.Load(path);
    // The count of 3 comes from the first save; the 4 never replaced it.
    EXPECT_EQ(back.Get(u"/a.mp3").playCount, 3);
  }
}

}  // namespace

}  // namespace track_stats_test
