/*
 * Checks how SortBrowsePaths orders a list of paths in place by title, artist, album, rating, play
 * count, file name or duration. The fixture hands it three sources through sources_: a real
 * library, a duration cache whose probe is the fixture's own Probe, and a stats lookup over a map.
 * A test stores the records, stats or probe answers it needs, sorts, and compares the short names.
 * Probe can run on several threads at once, so its bookkeeping sits behind probeMutex_. A sort
 * that fails or is cancelled returns false and must leave the list as it was.
 */
#include "browser/BrowseSort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>

#include "BrowserFixture.h"
#include "library/TrackDurationCache.h"

namespace browsertest {
namespace {

// Which of the named paths lie where: the names without "/m/" and ".flac".
std::vector<std::string> Names(const PathList& paths) {
  std::vector<std::string> out;
  for (const std::u16string& p : paths) {
    std::string s = WideToUtf8(p);
    s = s.substr(s.rfind('/') + 1);
    out.push_back(s.substr(0, s.rfind('.')));
  }
  return out;
}

// AlbumTrack gives each record the same fixed title, so it is replaced here to let titles tell
// tracks apart.
MediaLibrary::TrackRecord Track(const char* name, const std::u16string& title,
                                const std::u16string& artist, const std::u16string& album = {},
                                int32_t number = 0, const std::u16string& albumArtist = {}) {
  MediaLibrary::TrackRecord r = AlbumTrack(Paths({name})[0], artist, album);
  AssignSharedText(r.tags.title, std::u16string(title));
  AssignSharedText(r.tags.albumArtist, std::u16string(albumArtist));
  r.tags.trackNumber = number;
  return r;
}

class BrowseSortTest : public BrowserTest {
 protected:
  // The probe lambda reaches members declared after durations_, so it must not run before the
  // fixture is fully built. The second callback refuses its task, so work offered to it never runs
  // in the background.
  BrowseSortTest()
      : durations_([this](const std::u16string& path) { return Probe(path); },
                   [](const char*, std::function<void()>) { return false; }) {}

  void SetUp() override {
    UseLibrary();
    durations_.Attach(&Lib(), {}, 0);
    sources_.library = &Lib();
    sources_.durations = &durations_;
    // The lookup uses find rather than [], so it adds nothing to stats_; a path without stats
    // yields a default entry.
    sources_.stats = [this](const std::u16string& path) {
      TrackStatsEntry e;
      if (const auto it = stats_.find(path); it != stats_.end()) e = it->second;
      return e;
    };
  }

  // Waiting on probeCv_ releases the mutex, which lets the other threads enter and be counted.
  // With waitForThreads_ at 0 the condition already holds and the probe returns at once. If too
  // few threads come, the wait ends after ten seconds, so the test fails on its count instead of
  // hanging. A path missing from probed_ gives 0, which the sort treats as unknown.
  double Probe(const std::u16string& path) {
    std::unique_lock lock(probeMutex_);
    probeThreads_.insert(std::this_thread::get_id());
    ++probes_;
    probeCv_.notify_all();
    // The thread is already recorded and the others notified at this point; unwinding releases the
    // lock.
    if (throwOnProbe_) throw std::runtime_error("probe failed");
    // Every probe waits until the expected threads all probe, so each of them takes a share.
    probeCv_.wait_for(lock, std::chrono::seconds(10),
                      [&] { return probeThreads_.size() >= waitForThreads_; });
    const auto it = probed_.find(path);
    return it == probed_.end() ? 0 : it->second;
  }

  void SetStats(const char* name, int32_t plays, int32_t rating) {
    TrackStatsEntry& e = stats_[Paths({name})[0]];
    e.playCount = plays;
    e.rating = rating;
  }

  std::vector<std::string> Sorted(std::initializer_list<const char*> names, int32_t key,
                                  bool reverse = false) {
    PathList paths = Paths(names);
    EXPECT_TRUE(SortBrowsePaths(paths, key, reverse, sources_, {}, {}));
    return Names(paths);
  }

  TrackDurationCache durations_;
  BrowseSortSources sources_;
  std::map<std::u16string, TrackStatsEntry> stats_;
  std::map<std::u16string, double> probed_;
  std::mutex probeMutex_;
  std::condition_variable probeCv_;
  std::set<std::thread::id> probeThreads_;
  size_t waitForThreads_ = 0;
  int probes_ = 0;
  bool throwOnProbe_ = false;
};

TEST_F(BrowseSortTest, ListsOfNoneOrOnePathReturnWithoutAReport) {
  for (PathList paths : {PathList{}, Paths({"a"})}) {
    const PathList before = paths;
    int reports = 0;
    EXPECT_TRUE(SortBrowsePaths(paths, kBrowseSortDuration, false, sources_,
                                [&](int32_t) { ++reports; }, {}));
    EXPECT_EQ(paths, before);
    EXPECT_EQ(reports, 0);
  }
}

// Reversing must flip ties too: by play count the list is c, a, b, d forward and d, b, a, c in
// reverse, so sorting stably with a swapped comparison would fail here.
TEST_F(BrowseSortTest, EqualKeysKeepTheirOrderAndReverseIsTheExactReverse) {
  Store({Track("a", u"Same", u"Ann", u"One", 1), Track("b", u"Same", u"Ann", u"One", 1),
         Track("c", u"Other", u"Bo", u"Two", 2), Track("d", u"Same", u"Ann", u"One", 1)});
  SetStats("a", 2, 3);
  SetStats("b", 2, 3);
  SetStats("c", 5, 1);
  for (const int32_t key : {kBrowseSortTitle, kBrowseSortArtist, kBrowseSortAlbum,
                            kBrowseSortRating, kBrowseSortPlayCount, kBrowseSortFileName}) {
    SCOPED_TRACE(key);
    const std::vector<std::string> forward = Sorted({"a", "b", "c", "d"}, key);
    std::vector<std::string> backward = Sorted({"a", "b", "c", "d"}, key, true);
    std::reverse(backward.begin(), backward.end());
    EXPECT_EQ(backward, forward);
    // a, b and d share every key but the file name: they stay in their input order.
    if (key != kBrowseSortFileName) {
      std::vector<std::string> equal;
      for (const std::string& n : forward)
        if (n != "c") equal.push_back(n);
      EXPECT_EQ(equal, (std::vector<std::string>{"a", "b", "d"}));
    }
  }
  // The highest rating comes first. No stats were set for d, so it takes the default entry and
  // lands behind c, which has rating 1.
  EXPECT_EQ(Sorted({"a", "b", "c", "d"}, kBrowseSortRating),
            (std::vector<std::string>{"a", "b", "c", "d"}));
  EXPECT_EQ(Sorted({"a", "b", "c", "d"}, kBrowseSortPlayCount),
            (std::vector<std::string>{"c", "a", "b", "d"}));
}

// The empty album of n comes first, then Amber, Blue and M. Within Blue, x1a and x1b share track
// number 1, so the titles Aye and Bee decide, and x3 follows with number 3.
TEST_F(BrowseSortTest, AlbumOrdersByTrackNumberThenTitleAndAnAlbumNamedLikeItsFolderIsOne) {
  Store({Track("x3", u"Cee", u"Ann", u"Blue", 3), Track("x1b", u"Bee", u"Ann", u"Blue", 1),
         Track("x1a", u"Aye", u"Ann", u"Blue", 1), Track("y1", u"Zed", u"Ann", u"Amber", 9),
         // "m" is the folder of every path: the album tag "M" is still the album.
         Track("f", u"Foo", u"Ann", u"M", 4), Track("n", u"Nil", u"Ann", u"", 2)});
  EXPECT_EQ(Sorted({"x3", "x1b", "y1", "f", "n", "x1a"}, kBrowseSortAlbum),
            (std::vector<std::string>{"n", "y1", "x1a", "x1b", "x3", "f"}));
}

// Track b has no artist and sorts as its album artist Ann. The artist of c is blank space, which
// counts as none. Then bo precedes Cy, which holds only when case is ignored, as a capital C has
// the lower code point.
TEST_F(BrowseSortTest, ArtistFallsBackToTheAlbumArtistAndNoneComeFirst) {
  Store({Track("a", u"One", u"Cy", u"", 0), Track("b", u"Two", u"", u"", 0, u"Ann"),
         Track("c", u"Three", u"  ", u"", 0), Track("d", u"Four", u"bo", u"", 0)});
  EXPECT_EQ(Sorted({"a", "b", "c", "d"}, kBrowseSortArtist),
            (std::vector<std::string>{"c", "b", "d", "a"}));
}

// Each length comes from a different place: a has 120 in the library, b has 300 in the cache, c
// gets 60 from the probe and the probe of d returns 0. Reversing moves the unknown d to the front
// rather than keeping it last.
TEST_F(BrowseSortTest, DurationListsTheLongestFirstAndUnknownLast) {
  Store({Track("a", u"A", u"Ann"), Track("b", u"B", u"Ann")});
  ASSERT_TRUE(Lib().SetDuration(Paths({"a"})[0], 120));
  durations_.Store(Paths({"b"})[0], 300);
  probed_[Paths({"c"})[0]] = 60;  // probed; "d" stays unknown
  EXPECT_EQ(Sorted({"d", "a", "c", "b"}, kBrowseSortDuration),
            (std::vector<std::string>{"b", "a", "c", "d"}));
  EXPECT_EQ(Sorted({"d", "a", "c", "b"}, kBrowseSortDuration, true),
            (std::vector<std::string>{"d", "c", "a", "b"}));
}

// Three unknown paths get three threads and ten get four, none of them the calling thread. Lengths
// rise with the path number, so the last path, 002 or 009, must come first.
TEST_F(BrowseSortTest, UnknownDurationsAreProbedOnAtMostFourThreads) {
  struct Case {
    int unknown;
    size_t threads;
  };
  for (const Case c : {Case{3, 3}, Case{10, 4}}) {
    SCOPED_TRACE(c.unknown);
    // Thread ids left from the case before would count towards the wait and the final size.
    probeThreads_.clear();
    waitForThreads_ = c.threads;
    // The count is part of the prefix, so the two cases share no path, and no length from the
    // first can answer for the second.
    PathList paths = NumberedPaths("p" + std::to_string(c.unknown), c.unknown);
    for (size_t i = 0; i < paths.size(); ++i) probed_[paths[i]] = static_cast<double>(i + 1);
    std::mutex m;
    std::vector<int32_t> reports;
    ASSERT_TRUE(SortBrowsePaths(paths, kBrowseSortDuration, false, sources_,
                                [&](int32_t p) {
                                  // The report callback may be called from several probing
                                  // threads, so the vector needs its own lock.
                                  std::lock_guard lock(m);
                                  reports.push_back(p);
                                },
                                {}));
    EXPECT_EQ(probeThreads_.size(), c.threads);
    EXPECT_FALSE(probeThreads_.contains(std::this_thread::get_id()));
    EXPECT_EQ(WideToUtf8(paths.front()),
              "/m/p" + std::to_string(c.unknown) + (c.unknown == 3 ? "002" : "009") + ".flac");
    EXPECT_EQ(reports.back(), 99);
    EXPECT_TRUE(std::all_of(reports.begin(), reports.end(), [](int32_t p) { return p <= 99; }));
  }
}

TEST_F(BrowseSortTest, ProbeFailuresLeaveThePathsUnchanged) {
  PathList paths = Paths({"a", "b", "c"});
  const PathList before = paths;
  // A probe that throws fails the sort (it does not end the process).
  throwOnProbe_ = true;
  EXPECT_FALSE(SortBrowsePaths(paths, kBrowseSortDuration, false, sources_, {}, {}));
  EXPECT_EQ(paths, before);
  // Threads that cannot start: the calling thread probes.
  throwOnProbe_ = false;
  probed_[paths[1]] = 10;
  // Returning false without running the function tells the sort that no thread started. It must
  // still finish: b has length 10 and leads, while a and c are unknown and keep their input order.
  sources_.startThread = [](std::thread&, std::function<void()>) { return false; };
  EXPECT_TRUE(SortBrowsePaths(paths, kBrowseSortDuration, false, sources_, {}, {}));
  EXPECT_EQ(Names(paths), (std::vector<std::string>{"b", "a", "c"}));
  EXPECT_TRUE(probeThreads_.contains(std::this_thread::get_id()));
}

// The first two checks let the sort go on and the third stops it, so the cancel arrives after work
// has begun. The input is in reverse name order, so a partly sorted result written back would
// show.
TEST_F(BrowseSortTest, ACancelLeavesThePathsUnchanged) {
  PathList paths = Paths({"c", "b", "a"});
  const PathList before = paths;
  int checks = 0;
  EXPECT_FALSE(SortBrowsePaths(paths, kBrowseSortFileName, false, sources_, {},
                               [&] { return ++checks > 2; }));
  EXPECT_EQ(paths, before);
}

// The kana read "ai" and the Han title "beijing", which puts them before cat. Plain code point
// order would give Delta, Zebra, cat and then the other two. In the second list Élan precedes Elbe
// because a comes before b once the accent is set aside, and über precedes Uhr in the same way.
TEST_F(BrowseSortTest, KanaAndHanTitlesSortByTheirTranscription) {
  // Not in the library: each title comes from its file name.
  EXPECT_EQ(Sorted({"Zebra", "北京", "cat", "あい", "Delta"}, kBrowseSortTitle),
            (std::vector<std::string>{"あい", "北京", "cat", "Delta", "Zebra"}));
  // Accented initials sort beside their plain letters.
  EXPECT_EQ(Sorted({"Uhr", "über", "Bach", "ábaco", "Elbe", "Élan"}, kBrowseSortTitle),
            (std::vector<std::string>{"ábaco", "Bach", "Élan", "Elbe", "über", "Uhr"}));
}

}  // namespace
}  // namespace browsertest
