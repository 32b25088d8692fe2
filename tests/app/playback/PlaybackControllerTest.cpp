// The playback controller against a Player fake: the skip walk and its mends (a missing drive keeps
// its tracks), the asynchronous open, the transport commands, the refresh and heartbeat, and the
// output reports.
#include "app/playback/PlaybackController.h"
#include "foundation/Localization.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "app/ManualPool.h"
#include "app/playback/SkinPlayback.h"
#include "foundation/AppMessages.h"
#include "foundation/Failure.h"
#include "lib/text/Utf.h"
#include "media/IAudioDecoder.h"
#include "output/IAudioOutput.h"
#include "support/SimAudioHarness.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;

namespace {

// What a path does in the fake: opens or not, starts or not.
struct FakeTrack {
  bool opens = true;
  bool starts = true;
  bool dsd = false;
};

class FakeTransport : public TransportPlayer {
 public:
  // --- PlayerControl
  bool TakeSwitch(std::u16string& path) override {
    if (!switchPending) return false;
    switchPending = false;
    path = switchedTo;
    return true;
  }
  void SetNextTrack(const std::u16string& path) override { staged = path; }
  int32_t OutputDsdMode() override { return outputDsdMode; }
  bool NeedsOutputReopenFor(std::u16string_view path) override {
    return reopenFor.count(std::u16string(path)) > 0;
  }
  double Duration() override { return open ? 100 : 0; }

  // --- TransportPlayer
  bool Open(const std::u16string& path) override {
    std::lock_guard<std::mutex> g(lock);
    ++opens;
    const FakeTrack t = Track(path);
    if (!t.opens) {
      error = "cannot open";
      return false;
    }
    open = true;
    current = path;
    state = 0;
    return true;
  }
  bool Play() override {
    if (!Track(current).starts) {
      error = startError;
      return false;
    }
    state = 1;
    running = true;
    ++plays;
    return true;
  }
  bool PlayPaused() override {
    if (!Play()) return false;
    state = 2;
    return true;
  }
  void Pause() override { state = 2; }
  void Resume() override { state = 1; }
  void Close() override {
    std::lock_guard<std::mutex> g(lock);
    open = false;
    current.clear();
    state = 0;
    running = false;
    ++closes;
  }
  void Halt() override {
    state = 0;
    running = false;
    position = 0;
    ++halts;
  }
  int32_t State() override { return state; }
  bool HasTrack() override { return open; }
  bool ThreadRunning() override { return running; }
  bool SeekRequested() override { return false; }
  bool IoStalled() override { return false; }
  bool SeekCrossfading() override { return false; }
  double Position() override { return position; }
  bool Seek(double seconds) override {
    seeks.push_back(seconds);
    position = seconds;
    return true;
  }
  std::u16string CurrentPath() override { return current; }
  std::string LastError() override { return error; }
  bool TakeNotice(std::string& out) override {
    if (!noticePending) return false;
    noticePending = false;
    out = notice;
    return true;
  }
  bool IsDsdTrack() override { return open && Track(current).dsd; }
  bool Unseekable() override { return false; }
  bool HandOver(const std::u16string& path) override {
    if (!gapless) return false;
    handOvers.push_back(path);
    return true;
  }
  bool PrepareDopForNext(const std::u16string& path) override {
    if (!dopSwap) return false;
    dopSwaps.push_back(path);
    return true;
  }
  bool TrackCrossfadeOption() override { return crossfadeOption; }
  bool BitPerfectDsdActive() override { return false; }
  void RequestCrossfade(const std::u16string& path) override { crossfades.push_back(path); }
  int32_t RequestedDsdMode() override { return requestedDsd; }
  void SetRequestedDsdMode(int32_t mode) override { requestedDsd = mode; }
  int32_t BackendKind() override { return backend; }
  bool Exclusive() override { return exclusive; }
  bool SetWasapiExclusive(bool on) override {
    exclusiveCalls.push_back(on);
    exclusive = on;
    backend = 0;
    return true;
  }
  bool ReopenOutputAtPosition() override { return true; }
  bool SetOutputDevice(const std::u16string& id) override {
    deviceCalls.push_back(id);
    return true;
  }
  std::u16string DeviceId() override { return {}; }
  std::u16string DeviceDisplayName() override { return u"Sim DAC"; }
  bool TakeDeviceBusy() override { return std::exchange(deviceBusy, false); }
  bool TakeRateFallbackNotice(std::string&) override { return false; }
  double Volume() override { return 1.0; }
  std::string DecoderBackendName() override { return "FFmpeg"; }
  std::string OutputBackendName() override { return "ALSA/PulseAudio"; }

  FakeTrack Track(const std::u16string& path) const {
    const auto it = tracks.find(path);
    return it == tracks.end() ? FakeTrack{} : it->second;
  }

  std::mutex lock;
  std::map<std::u16string, FakeTrack> tracks;
  std::set<std::u16string> reopenFor;
  std::u16string current;
  std::u16string staged;
  bool switchPending = false;
  std::u16string switchedTo;
  std::string error;
  std::string startError = "start failed";
  std::string notice;
  bool noticePending = false;
  bool open = false;
  bool running = false;
  bool gapless = true;
  bool dopSwap = false;
  bool crossfadeOption = true;
  bool deviceBusy = false;
  bool exclusive = false;
  int32_t backend = 0;
  int32_t state = 0;
  int32_t outputDsdMode = 0;
  int32_t requestedDsd = 0;
  double position = 0;
  int opens = 0;
  int plays = 0;
  int closes = 0;
  int halts = 0;
  std::vector<double> seeks;
  std::vector<std::u16string> handOvers;
  std::vector<std::u16string> crossfades;
  std::vector<std::u16string> dopSwaps;
  std::vector<bool> exclusiveCalls;
  std::vector<std::u16string> deviceCalls;
};

class FakeApp : public PlaybackHost, public PlaybackBrowsing, public PlaybackDialogs {
 public:
  bool HasMainWindow() override { return mainWindow; }
  bool PlaylistWindowVisible() override { return playlistVisible; }
  void InvalidateWindows() override { ++invalidations; }
  std::string WindowSystemName() override { return "X11"; }
  std::string RendererName() override { return "llvmpipe"; }
  bool Submit(const char*, std::function<void()> task) override {
    return pool.Submit(std::move(task));
  }
  bool PostToMain(uint32_t message, uint64_t wParam, int64_t lParam) override {
    if (!mainWindow) return false;
    std::lock_guard<std::mutex> g(lock);
    posted.push_back({message, wParam, lParam});
    return true;
  }
  void Log(const std::string& line) override { log.push_back(line); }
  void TellUnplayable(const std::u16string& entry, const std::string&) override {
    told.push_back(entry);
  }
  void TellMoreUnplayable(size_t count) override { toldMore.push_back(count); }
  void CommitPlayCount(bool) override { ++commits; }
  bool CrossfadeEnabled() override { return crossfade; }
  int32_t DsdBitPerfectMode() override { return dsdSetting; }
  void ResetMainListPaint() override { ++paintResets; }
  void NotifyPlaylistChanged() override { ++playlistNotes; }
  void RemoveTracksEverywhere(const CompactPathSet& paths) override {
    removedEverywhere.insert(removedEverywhere.end(), paths.Paths().begin(), paths.Paths().end());
    // The queue's pass that let them go went over the entries left and these.
    if (queue) passedOver += queue->items.size() + paths.size();
    SaveSession();  // as the lists' own pass does
  }
  void SaveSession() override { sessionSaves += savesHeld ? 0 : 1; }
  void HoldSessionSaves(bool hold) override { savesHeld = hold; }
  void GiveBackFreedHeap() override { ++heapGiveBacks; }
  // A copy of the list that follows each removal handed over (as the session's packed copy does)
  // stays the queue's list only if every removal is handed over from the list it follows.
  void QueueEntriesRemoved(uint64_t stampBefore, std::vector<bool> removed) override {
    if (!queue || stampBefore != followedStamp || removed.size() != followed.size()) {
      followBroken = true;
      return;
    }
    removed.flip();
    followed.KeepMarked(removed);
    followedStamp = queue->items.Stamp();
  }
  void Follow(const PlayQueue& q) {
    queue = &q;
    followed = q.items;
    followedStamp = q.items.Stamp();
  }
  // Each reading moves the clock on by clockStep.
  int64_t NowMs() override { return clockMs += clockStep; }
  void ShowMessage(const std::u16string& text, const std::u16string& caption,
                   PlaybackBoxIcon) override {
    boxes.push_back({text, caption});
  }

  struct Posted {
    uint32_t message;
    uint64_t wParam;
    int64_t lParam;
  };
  std::mutex lock;
  ztest::ManualPool pool;
  std::vector<Posted> posted;
  std::vector<std::string> log;
  std::vector<std::u16string> told;  // the entries named on the terminal
  std::vector<size_t> toldMore;      // the counts of those passed over unnamed
  std::vector<std::pair<std::u16string, std::u16string>> boxes;
  bool mainWindow = true;
  bool playlistVisible = true;
  bool crossfade = false;
  int32_t dsdSetting = 1;
  int invalidations = 0;
  int commits = 0;
  int paintResets = 0;
  int playlistNotes = 0;
  std::vector<std::u16string> removedEverywhere;
  const PlayQueue* queue = nullptr;  // when set: passedOver counts the removal passes' entries
  size_t passedOver = 0;
  int sessionSaves = 0;  // not counting those asked for while held
  CompactPaths followed;
  uint64_t followedStamp = 0;
  bool followBroken = false;
  bool savesHeld = false;
  int heapGiveBacks = 0;
  int64_t clockMs = 0;
  int64_t clockStep = 0;

  // Log lines that start with prefix.
  std::vector<std::string> Lines(const std::string& prefix) const {
    std::vector<std::string> out;
    for (const std::string& l : log)
      if (l.rfind(prefix, 0) == 0) out.push_back(l);
    return out;
  }
};

// A controller of its own over a queue, a fake player and a fake application, for a table's case.
struct ControllerRig {
  PlayQueue q;
  FakeTransport p;
  FakeApp a;
  PlaybackController pc{q, p, a, a, a};
};

class PlaybackControllerTest : public ::testing::Test {
 protected:
  // The message texts are read in one known language.
  void SetUp() override { SetUiLanguage("en-US"); }
  void SetQueue(const std::vector<std::u16string>& items, int32_t index,
                PlayMode mode = PlayMode::Sequential) {
    queue.SetTemporaryList(items, index, mode);
    queue.index = index;
  }
  static std::vector<std::u16string> Names(size_t n) {
    std::vector<std::u16string> out;
    for (size_t i = 0; i < n; ++i)
      out.push_back(u"/music/t" + Utf8ToWide(std::to_string(i)) + u".flac");
    return out;
  }

  PlayQueue queue;
  FakeTransport player;
  FakeApp app;
  PlaybackController controller{queue, player, app, app, app};
};

TEST_F(PlaybackControllerTest, StartFailuresAreLoggedAndTheWalkPlaysTheNextEntry) {
  const auto items = Names(5);
  SetQueue(items, 2);
  player.tracks[items[2]].starts = false;
  player.tracks[items[3]].starts = false;
  EXPECT_TRUE(controller.TryPlayCurrentOrSkip(1, -1));
  const auto failed = app.Lines("TryPlayCurrentOrSkip: Start failed");
  ASSERT_EQ(failed.size(), 2u);
  EXPECT_EQ(failed[0], "TryPlayCurrentOrSkip: Start failed index=2 path=/music/t2.flac");
  EXPECT_EQ(failed[1], "TryPlayCurrentOrSkip: Start failed index=3 path=/music/t3.flac");
  EXPECT_EQ(app.Lines("TryPlayCurrentOrSkip: playing after skip"),
            std::vector<std::string>{"TryPlayCurrentOrSkip: playing after skip index=4"});
  EXPECT_EQ(queue.index, 4);
  EXPECT_TRUE(controller.PlayIntent());
}

TEST_F(PlaybackControllerTest, TheWalkWrapsOnlyInRepeatAllAndTriesEachEntryOnce) {
  struct Case {
    PlayMode mode;
    int expectedAttempts;
  };
  for (const Case c : {Case{PlayMode::Sequential, 1}, Case{PlayMode::RepeatAll, 3}}) {
    SCOPED_TRACE(static_cast<int>(c.mode));
    ControllerRig rig;
    auto& [q, p, a, pc] = rig;
    const auto items = Names(3);
    q.SetTemporaryList(items, 2, c.mode);
    q.index = 2;
    for (const auto& i : items) p.tracks[i].starts = false;
    EXPECT_FALSE(pc.TryPlayCurrentOrSkip(1, -1));
    EXPECT_EQ(static_cast<int>(a.Lines("TryPlayCurrentOrSkip: Start failed").size()),
              c.expectedAttempts);
    EXPECT_EQ(a.Lines("TryPlayCurrentOrSkip: no playable track"),
              std::vector<std::string>{"TryPlayCurrentOrSkip: no playable track (dir=1)"});
    EXPECT_FALSE(p.open);
    EXPECT_EQ(q.items.size(), 3u);  // nothing that exists is removed
  }
}

TEST_F(PlaybackControllerTest, AStartPositionAboveAQuarterSecondSeeks) {
  for (const double start : {0.25, 0.26}) {
    SCOPED_TRACE(start);
    player.seeks.clear();
    player.Close();
    SetQueue(Names(1), 0);
    ASSERT_TRUE(controller.TryPlayCurrentOrSkip(1, start));
    EXPECT_EQ(player.seeks.size(), start > 0.25 ? 1u : 0u);
  }
}

// Deleted files go from the lists; the same files behind a folder that is gone (an unplugged
// disk, an unmounted share) are skipped and kept; an undecodable file is kept.
TEST_F(PlaybackControllerTest, OnlyFilesDeletedFromAFolderThatIsThereAreRemoved) {
  ztest::TempDir dir;
  fs::create_directories(dir / "album");
  std::vector<std::u16string> deleted;
  for (const char* name : {"a.flac", "b.flac", "c.flac"})
    deleted.push_back((dir / "album" / name).u16string());
  for (const auto& d : deleted) player.tracks[d].opens = false;
  SetQueue(deleted, 0);
  EXPECT_FALSE(controller.TryPlayCurrentOrSkip(1, -1));
  EXPECT_EQ(app.Lines("TryPlayCurrentOrSkip: skip unplayable").size(), 3u);
  EXPECT_EQ(app.Lines("TryPlayCurrentOrSkip: no playable track").size(), 1u);
  EXPECT_TRUE(queue.items.empty());

  app.log.clear();
  std::vector<std::u16string> gone;
  for (const char* name : {"a.flac", "b.flac", "c.flac"})
    gone.push_back((dir / "unplugged" / name).u16string());
  for (const auto& g : gone) player.tracks[g].opens = false;
  SetQueue(gone, 0);
  EXPECT_FALSE(controller.TryPlayCurrentOrSkip(1, -1));
  EXPECT_EQ(app.Lines("TryPlayCurrentOrSkip: skip unplayable").size(), 3u);
  EXPECT_EQ(queue.items, gone);

  const fs::path broken = dir / "album" / "broken.flac";
  ztest::WriteFile(broken, "not audio");
  player.tracks[broken.u16string()].opens = false;
  player.tracks[(dir / "album").u16string()].opens = false;
  SetQueue({broken.u16string(), (dir / "album").u16string()}, 0);
  EXPECT_FALSE(controller.TryPlayCurrentOrSkip(1, -1));
  EXPECT_EQ(queue.items.size(), 2u);  // an undecodable file and a folder stay listed
}

// A name found missing takes with it only the entries of that same file, by the one path rule:
// a.flac beside a missing A.flac plays, and names holding backslashes are files of the folder.
TEST_F(PlaybackControllerTest, AMissingNameTakesOnlyEntriesOfThatSameFile) {
  ztest::TempDir dir;
  const fs::path album = dir / "album";
  const auto at = [&](const char* name) { return (album / name).u16string(); };
  const std::u16string upper = at("A.flac"), lower = at("a.flac"), acdc = at("AC\\DC.flac"),
                       dots = at("a\\..\\b.flac"), share = at("\\\\server\\share.flac");
  for (const char* name : {"a.flac", "a\\..\\b.flac", "\\\\server\\share.flac"})
    ztest::WriteFile(album / name, "x");
  player.tracks[upper].opens = false;
  player.tracks[acdc].opens = false;
  SetQueue({upper, lower, acdc, upper, dots, share}, 0);
  EXPECT_TRUE(controller.TryPlayCurrentOrSkip(1, -1));
  EXPECT_EQ(player.current, lower);
  EXPECT_EQ(queue.items, (std::vector<std::u16string>{lower, acdc, upper, dots, share}));
  EXPECT_EQ(queue.index, 0);

  // On from a.flac: AC\DC.flac and the second A.flac are missing, a\..\b.flac plays.
  queue.index = 1;
  EXPECT_TRUE(controller.TryPlayCurrentOrSkip(1, -1));
  EXPECT_EQ(player.current, dots);
  EXPECT_EQ(queue.items, (std::vector<std::u16string>{lower, dots, share}));
}

// Deleted files in a list: files named m0.flac, m1.flac… in a folder that is there.
std::vector<std::u16string> DeletedFiles(const fs::path& folder, size_t n, FakeTransport& player) {
  std::vector<std::u16string> out;
  for (size_t i = 0; i < n; ++i) {
    out.push_back((folder / ("m" + std::to_string(i) + ".flac")).u16string());
    player.tracks[out.back()].opens = false;
  }
  return out;
}

// The walk's slices, run as the UI loop runs the messages they post; how many there were.
size_t RunWalkSlices(PlaybackController& controller, FakeApp& app) {
  size_t slices = 0;
  while (controller.SkipWalkGoesOn()) {
    const std::vector<FakeApp::Posted> posted = std::exchange(app.posted, {});
    for (const FakeApp::Posted& p : posted) {
      if (p.message != WM_APP_SKIP_WALK_ON) continue;
      controller.ContinueSkipWalk(p.wParam);
      ++slices;
    }
    if (posted.empty()) break;
  }
  return slices;
}

// What a walk names: its first entries, each on a line of the log and of the terminal.
constexpr size_t kNamedEntries = 20;

// A walk over many deleted files does the same work for each, whatever their number: each is
// opened once, the lists lose them in a few passes (not one pass each) and hear of each path once,
// each pass hands the queue's removal over as flags (the session's packed copy of the list follows
// them off the UI thread), the session is saved once at the end (not after each pass), the windows
// answer between the walk's slices, the log holds a few lines whatever their number, and the track
// after them plays at the place it has once they are gone.
TEST_F(PlaybackControllerTest, AWalkOverDeletedFilesDoesBoundedWorkForEachEntry) {
  ztest::TempDir dir;
  struct Case {
    size_t n;
    int64_t msPerLook;  // every look at the clock finds this much time gone
    size_t minSlices;   // a slice ends soon after 20 ms, after a few entries on a slow machine
  };
  for (const Case c :
       {Case{1000, 1, 1000 / 32}, Case{8000, 1, 8000 / 32}, Case{1000, 10, 1000 / 10}}) {
    const size_t n = c.n;
    SCOPED_TRACE(testing::Message() << n << " entries, " << c.msPerLook << " ms a look");
    PlayQueue q;
    FakeTransport p;
    FakeApp a;
    a.clockStep = c.msPerLook;
    PlaybackController pc(q, p, a, a, a);
    std::vector<std::u16string> items = DeletedFiles(dir.Path(), n, p);
    items.push_back(u"/music/plays.flac");
    q.SetTemporaryList(items, 0, PlayMode::Sequential);
    a.Follow(q);
    EXPECT_TRUE(pc.TryPlayCurrentOrSkip(1, -1));
    const size_t slices = RunWalkSlices(pc, a);
    EXPECT_FALSE(pc.SkipWalkGoesOn());
    EXPECT_GE(slices, c.minSlices);
    EXPECT_EQ(q.items, std::vector<std::u16string>{u"/music/plays.flac"});
    EXPECT_EQ(p.current, u"/music/plays.flac");
    EXPECT_EQ(p.state, 1);
    EXPECT_EQ(static_cast<size_t>(p.opens), n + 1);
    EXPECT_EQ(a.removedEverywhere.size(), n);
    // The removal passes (each when half the list left was found missing, and one at the end)
    // went over fewer entries than twice the list.
    EXPECT_LE(a.passedOver, 2 * (n + 1));
    EXPECT_FALSE(a.followBroken);
    EXPECT_EQ(a.followed, q.items);
    EXPECT_EQ(a.sessionSaves, 1);
    EXPECT_FALSE(a.savesHeld);
    const auto skipped = a.Lines("TryPlayCurrentOrSkip: skip unplayable");
    EXPECT_EQ(skipped.size(), kNamedEntries);
    EXPECT_EQ(
        std::count(skipped.begin(), skipped.end(), "TryPlayCurrentOrSkip: skip unplayable index=0"),
        static_cast<std::ptrdiff_t>(kNamedEntries));
    EXPECT_EQ(a.Lines("TryPlayCurrentOrSkip: passed over"),
              std::vector<std::string>{"TryPlayCurrentOrSkip: passed over " + std::to_string(n) +
                                       " entries, " + std::to_string(n - kNamedEntries) +
                                       " of them unlogged"});
    EXPECT_EQ(a.Lines("TryPlayCurrentOrSkip: playing after skip"),
              std::vector<std::string>{"TryPlayCurrentOrSkip: playing after skip index=0"});
    EXPECT_LE(a.log.size(), 2 * kNamedEntries + 3);
    // What the passes let go is given back to the system once, where a walk of many ends.
    EXPECT_EQ(a.heapGiveBacks, n > 4096 ? 1 : 0);
  }
}

// A walk names the first entries it passes over (a log line for the open, one for the skip and a
// terminal line each) and counts the rest in a line of each where it ends, before its own last line,
// whether a track then plays or none does. The next walk names its first entries again.
TEST_F(PlaybackControllerTest, AWalkNamesItsFirstEntriesAndCountsTheRest) {
  ztest::TempDir dir;
  for (const bool plays : {true, false}) {
    for (const size_t n : {size_t{0}, size_t{1}, kNamedEntries, kNamedEntries + 1, size_t{1000}}) {
      if (!plays && n == 0) continue;
      SCOPED_TRACE(testing::Message() << n << " deleted files, " << (plays ? "one plays" : "none"));
      ControllerRig rig;
      auto& [q, p, a, pc] = rig;
      std::vector<std::u16string> items = DeletedFiles(dir.Path(), n, p);
      if (plays) items.push_back(u"/music/plays.flac");
      const size_t named = std::min(n, kNamedEntries);
      const std::string end = plays ? "TryPlayCurrentOrSkip: playing after skip"
                                    : "TryPlayCurrentOrSkip: no playable track";
      for (int walk = 0; walk < 2; ++walk) {
        SCOPED_TRACE(walk);
        a.log.clear();
        a.told.clear();
        a.toldMore.clear();
        q.SetTemporaryList(items, 0, PlayMode::Sequential);
        EXPECT_EQ(pc.TryPlayCurrentOrSkip(1, -1), plays);
        EXPECT_EQ(a.Lines("OpenCurrent failed").size(), named);
        EXPECT_EQ(a.Lines("TryPlayCurrentOrSkip: skip unplayable").size(), named);
        EXPECT_EQ(a.told, std::vector<std::u16string>(items.begin(), items.begin() + named));
        const auto summary = a.Lines("TryPlayCurrentOrSkip: passed over");
        if (n > kNamedEntries) {
          EXPECT_EQ(a.toldMore, std::vector<size_t>{n - kNamedEntries});
          ASSERT_EQ(summary.size(), 1u);
          EXPECT_EQ(summary[0], "TryPlayCurrentOrSkip: passed over " + std::to_string(n) +
                                    " entries, " + std::to_string(n - kNamedEntries) +
                                    " of them unlogged");
          const auto at = [&](const std::string& prefix) {
            return std::find_if(a.log.begin(), a.log.end(), [&](const std::string& l) {
              return l.rfind(prefix, 0) == 0;
            });
          };
          EXPECT_LT(at(summary[0]), at(end));
        } else {
          EXPECT_TRUE(a.toldMore.empty());
          EXPECT_TRUE(summary.empty());
        }
        EXPECT_EQ(a.Lines(end).size(), n > 0 || !plays ? 1u : 0u);
      }
    }
  }
}

// A stop between the slices ends the walk: the files found deleted so far leave the lists and a
// slice still posted does nothing. A list edited between the slices (a batch put in front) loses
// the files found by their paths, and the walk goes on to the track after them.
TEST_F(PlaybackControllerTest, AStopOrAnEditBetweenTheSlicesOfALongWalk) {
  ztest::TempDir dir;
  app.clockStep = 1;
  std::vector<std::u16string> items = DeletedFiles(dir.Path(), 600, player);
  items.push_back(u"/music/plays.flac");
  SetQueue(items, 0);
  EXPECT_TRUE(controller.TryPlayCurrentOrSkip(1, -1));
  ASSERT_TRUE(controller.SkipWalkGoesOn());
  ASSERT_EQ(app.posted.size(), 1u);
  const uint64_t stale = app.posted.front().wParam;
  controller.StopPlayback();
  EXPECT_FALSE(controller.SkipWalkGoesOn());
  const size_t found = app.removedEverywhere.size();
  EXPECT_GT(found, 0u);
  EXPECT_EQ(queue.items.size(), items.size() - found);
  EXPECT_EQ(queue.items.front(), items[found]);
  const int opens = player.opens;
  controller.ContinueSkipWalk(stale);
  EXPECT_EQ(player.opens, opens);
  EXPECT_EQ(queue.items.size(), items.size() - found);

  app.posted.clear();
  app.removedEverywhere.clear();
  queue.index = 0;
  EXPECT_TRUE(controller.TryPlayCurrentOrSkip(1, -1));
  ASSERT_TRUE(controller.SkipWalkGoesOn());
  queue.InsertAt(0, std::vector<std::u16string>{u"/music/new.flac"});
  RunWalkSlices(controller, app);
  EXPECT_EQ(queue.items, (std::vector<std::u16string>{u"/music/new.flac", u"/music/plays.flac"}));
  EXPECT_EQ(player.current, u"/music/plays.flac");
  EXPECT_EQ(app.removedEverywhere.size(), items.size() - found - 1);
}

// While a long walk goes on, the files it found deleted are known by the one path rule (their
// rows are not opened for a length): the same name in another letter case is another file. Once
// the walk let them go, none is known.
TEST_F(PlaybackControllerTest, TheFilesALongWalkFoundAreKnownByThePathRule) {
  ztest::TempDir dir;
  app.clockStep = 1;
  std::vector<std::u16string> items;
  for (int i = 0; i < 600; ++i) {
    items.push_back((dir.Path() / ("Track " + std::to_string(i) + ".FLAC")).u16string());
    player.tracks[items.back()].opens = false;
  }
  items.push_back(u"/music/plays.flac");
  SetQueue(items, 0);
  EXPECT_TRUE(controller.TryPlayCurrentOrSkip(1, -1));
  ASSERT_TRUE(controller.SkipWalkGoesOn());
  const std::u16string lower = (dir.Path() / "track 0.flac").u16string();
  struct Case {
    std::u16string path;
    bool known;
  };
  for (const Case& c : {Case{items[0], true}, Case{items[1], true}, Case{lower, false},
                        Case{items[599], false}, Case{items[600], false}}) {
    SCOPED_TRACE(WideToUtf8(c.path));
    EXPECT_EQ(controller.FoundMissing(c.path), c.known);
  }
  RunWalkSlices(controller, app);
  EXPECT_EQ(player.current, u"/music/plays.flac");
  EXPECT_FALSE(controller.FoundMissing(items[0]));
}

TEST(IsMissingLocalFile, OnlyANameGoneFromAReachableFolder) {
  ztest::TempDir dir;
  ztest::WriteFile(dir / "here.flac", "x");
  struct Case {
    std::u16string path;
    bool missing;
  };
  const Case cases[] = {
      {(dir / "gone.flac").u16string(), true},
      {(dir / "here.flac").u16string(), false},
      {dir.Path().u16string(), false},
      {(dir / "no-folder" / "gone.flac").u16string(), false},
      {dir.Path().u16string() + u"/bad\uFFFDname.flac", false},
      {u"http://127.0.0.1/stream.mp3", false},
      {u"cd-audio://E/Track 01", false},
      {u"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(WideToUtf8(c.path));
    EXPECT_EQ(IsMissingLocalFile(c.path), c.missing);
  }
}

// Each heartbeat reads the figures as they are now: memory touched between two reads shows in
// the second.
TEST(ReadProcessMemory, EachReadGivesTheFiguresOfThatMoment) {
  uint64_t resident = 0, anonymous = 0, swapped = 0;
  ReadProcessMemory(&resident, &anonymous, &swapped);
  EXPECT_GT(resident, 0u);
  EXPECT_GT(anonymous, 0u);
  EXPECT_LE(anonymous, resident);
  constexpr size_t kTouched = size_t{64} << 20;
  std::vector<char> block(kTouched, 1);
  uint64_t residentAfter = 0, anonymousAfter = 0;
  ReadProcessMemory(&residentAfter, &anonymousAfter, &swapped);
  EXPECT_GE(anonymousAfter, anonymous + kTouched / 2) << int(block[kTouched - 1]);
  EXPECT_GE(residentAfter, resident + kTouched / 2);
}

// A start-up track that does not play is opened, moved to its saved position and held paused, a
// local file at once and a stream or CD track once its open on the pool is done.
TEST(PlaybackControllerStartUp, ATrackThatDoesNotPlayWaitsPausedAtItsPosition) {
  for (const std::u16string entry :
       {u"/music/local.flac", u"http://127.0.0.1:9/file.flac", u"cd-audio://E/Track 01"}) {
    SCOPED_TRACE(WideToUtf8(entry));
    PlayQueue queue;
    FakeTransport player;
    FakeApp app;
    PlaybackController controller{queue, player, app, app, app};
    ASSERT_TRUE(queue.SetTemporaryList({entry}, 0, PlayMode::Sequential));
    ASSERT_TRUE(controller.StartRestored(4.7, false));
    app.pool.RunAll();
    for (const FakeApp::Posted& p : app.posted) {
      if (p.message == WM_APP_ASYNC_OPEN_DONE) controller.OnCdOpenDone(p.wParam, p.lParam != 0);
    }
    EXPECT_EQ(player.current, entry);
    EXPECT_EQ(player.state, 2);
    EXPECT_DOUBLE_EQ(player.position, 4.7);
    EXPECT_FALSE(controller.OpenPending());
    EXPECT_FALSE(controller.PlayIntent());
  }
}

TEST_F(PlaybackControllerTest, AStopDuringAnAsynchronousOpenLeavesNothing) {
  SetQueue({u"cd-audio://E/Track 01", u"cd-audio://E/Track 02"}, 0);
  ASSERT_TRUE(controller.TryPlayCurrentOrSkip(1, -1));
  EXPECT_TRUE(controller.OpenPending());
  controller.StopPlayback();
  EXPECT_FALSE(controller.OpenPending());
  app.pool.RunAll();
  EXPECT_FALSE(player.open);
  EXPECT_TRUE(app.posted.empty());
}

TEST_F(PlaybackControllerTest, ARefusedOpenTaskLeavesNoPendingOpen) {
  SetQueue({u"cd-audio://E/Track 01"}, 0);
  app.pool.refuse = true;
  EXPECT_FALSE(controller.BeginAsyncCdPlay(-1));
  EXPECT_FALSE(controller.OpenPending());
  EXPECT_FALSE(controller.PlayIntent());
}

TEST_F(PlaybackControllerTest, AnOpenedTrackStartsAndAStaleResultIsDropped) {
  SetQueue({u"cd-audio://E/Track 01"}, 0);
  ASSERT_TRUE(controller.BeginAsyncCdPlay(-1));
  const uint64_t generation = controller.OpenGeneration();
  app.pool.RunAll();
  ASSERT_EQ(app.posted.size(), 1u);
  EXPECT_EQ(app.posted[0].message, WM_APP_ASYNC_OPEN_DONE);
  EXPECT_EQ(app.posted[0].wParam, generation);
  controller.OnCdOpenDone(generation - 1, true);  // stale: nothing happens
  EXPECT_EQ(player.state, 0);
  controller.OnCdOpenDone(generation, app.posted[0].lParam != 0);
  EXPECT_EQ(player.state, 1);
  EXPECT_FALSE(controller.OpenPending());
}

TEST_F(PlaybackControllerTest, AReplacedDiscClosesThePlayerAndTheWalkGoesOn) {
  SetQueue({u"cd-audio://E/Track 01", u"/music/local.flac"}, 0);
  ASSERT_TRUE(controller.BeginAsyncCdPlay(-1));
  app.pool.RunAll();
  // The queue moved on meanwhile to an entry that no longer matches the pending location.
  queue.index = 1;
  controller.OnCdOpenDone(controller.OpenGeneration(), true);
  EXPECT_EQ(player.current, u"/music/local.flac");
  EXPECT_EQ(player.state, 1);
}

TEST_F(PlaybackControllerTest, AStreamThatCannotOpenShowsOneBoxAndKeepsTheQueue) {
  const std::u16string url = u"http://127.0.0.1:9/missing.mp3";
  SetQueue({url, u"/music/b.flac"}, 0);
  player.tracks[url].opens = false;
  ASSERT_TRUE(controller.TryPlayCurrentOrSkip(1, -1));
  app.pool.RunAll();
  ASSERT_EQ(app.posted.size(), 1u);
  controller.OnCdOpenDone(app.posted[0].wParam, app.posted[0].lParam != 0);
  ASSERT_EQ(app.boxes.size(), 1u);
  EXPECT_EQ(app.boxes[0].first, u"The stream could not be opened.\ncannot open");
  EXPECT_EQ(app.boxes[0].second, u"Zelvo");
  EXPECT_EQ(queue.index, 0);
}

TEST_F(PlaybackControllerTest, PlayAtIndexOfThePlayingEntryRestartsWithoutReopening) {
  SetQueue(Names(3), 1);
  ASSERT_TRUE(controller.TryPlayCurrentOrSkip(1, -1));
  const int opens = player.opens;
  controller.PlayAtIndex(1, 1);
  EXPECT_EQ(player.opens, opens);
  EXPECT_EQ(player.plays, 2);
  EXPECT_TRUE(player.handOvers.empty());
}

TEST_F(PlaybackControllerTest, PlayAtIndexOutsideTheQueueOnlyNotesAndCommits) {
  SetQueue(Names(5), 0);
  controller.PlayAtIndex(7, 1);
  EXPECT_EQ(app.log, std::vector<std::string>{
                         "NOTE play_at_begin index=7 skipDir=1 browseMatch=1 playing=0"});
  EXPECT_EQ(app.commits, 1);
  EXPECT_EQ(player.opens, 0);
}

// The change of entry takes the cheapest way the Player allows.
TEST_F(PlaybackControllerTest, AChangeOfEntryCrossfadesHandsOverOrRestarts) {
  struct Case {
    const char* name;
    bool dop;
    bool crossfadeSetting;
    bool gapless;
    std::u16string next;
    bool reopen;
    int dopSwaps, crossfades, handOvers, opens;
  };
  const Case cases[] = {
      {"dop swap", true, true, true, u"/music/b.dsf", false, 1, 0, 0, 0},
      {"crossfade", false, true, true, u"/music/b.flac", false, 0, 1, 0, 0},
      {"gapless", false, false, true, u"/music/b.flac", false, 0, 0, 1, 0},
      {"restart", false, false, false, u"/music/b.flac", false, 0, 0, 0, 1},
      {"output change", false, true, true, u"/music/b.flac", true, 0, 0, 0, 1},
      {"cd track", false, true, true, u"cd-audio://E/Track 01", false, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ControllerRig rig;
    auto& [q, p, a, pc] = rig;
    q.SetTemporaryList({u"/music/a.flac", c.next}, 0, PlayMode::Sequential);
    ASSERT_TRUE(pc.TryPlayCurrentOrSkip(1, -1));
    a.crossfade = c.crossfadeSetting;
    p.gapless = c.gapless;
    if (c.reopen) p.reopenFor.insert(c.next);
    if (c.dop) {
      p.dopSwap = true;
      p.outputDsdMode = 2;
    }
    const int opens = p.opens;
    pc.PlayAtIndex(1, 1);
    EXPECT_EQ(static_cast<int>(p.dopSwaps.size()), c.dopSwaps);
    EXPECT_EQ(static_cast<int>(p.crossfades.size()), c.crossfades);
    EXPECT_EQ(static_cast<int>(p.handOvers.size()), c.handOvers);
    EXPECT_EQ(p.opens - opens, c.opens);
    EXPECT_EQ(q.index, 1);
  }
}

TEST_F(PlaybackControllerTest, PreviousAtTheFirstEntryWrapsOnlyInRepeatAll) {
  for (const PlayMode mode : {PlayMode::RepeatAll, PlayMode::Sequential}) {
    SCOPED_TRACE(static_cast<int>(mode));
    ControllerRig rig;
    auto& [q, p, a, pc] = rig;
    q.SetTemporaryList(Names(4), 0, mode);
    pc.PlayPrevious();
    EXPECT_EQ(q.index, mode == PlayMode::RepeatAll ? 3 : 0);
  }
}

TEST_F(PlaybackControllerTest, StopKeepsTheTrackOpenAndPlayRestartsItWithoutReopening) {
  SetQueue(Names(2), 0);
  ASSERT_TRUE(controller.TryPlayCurrentOrSkip(1, -1));
  controller.StopPlayback();
  EXPECT_TRUE(player.open);
  EXPECT_EQ(player.state, 0);
  EXPECT_FALSE(controller.PlayIntent());
  const int opens = player.opens;
  controller.Play();
  EXPECT_EQ(player.opens, opens);
  EXPECT_EQ(player.state, 1);
}

TEST_F(PlaybackControllerTest, AHiddenPlaylistWindowResetsTheMainPanesPaint) {
  for (const bool visible : {false, true}) {
    app.playlistVisible = visible;
    app.paintResets = 0;
    const int before = app.invalidations;
    controller.RefreshPlaybackUi();
    EXPECT_EQ(app.paintResets, visible ? 0 : 1);
    EXPECT_EQ(app.invalidations, before + 1);
  }
}

TEST_F(PlaybackControllerTest, AnIdleHeartbeat) {
  const HeartbeatSnapshot s = controller.Heartbeat();
  EXPECT_STREQ(s.state, "Idle");
  EXPECT_EQ(s.index, -1);
  EXPECT_EQ(s.count, 0);
  EXPECT_TRUE(s.path.empty());
  EXPECT_EQ(s.windowSystem, "X11");
  EXPECT_EQ(s.renderer, "llvmpipe");
  EXPECT_NE(s.extra.find(" backend=FFmpeg/ALSA/PulseAudio "), std::string::npos) << s.extra;
  EXPECT_GT(s.workingSet, 0u);  // VmRSS of this process
}

// The interruption and an empty text build no text, and then no box appears.
TEST_F(PlaybackControllerTest, EmptyFailureTextsShowNoBox) {
  for (const std::string& error : {std::string(), MakeFailure(kDecodeInterrupted)}) {
    SCOPED_TRACE(error);
    EXPECT_TRUE(controller.BuildOutputFailureText(error).empty());
    ControllerRig rig;
    auto& [q, p, a, pc] = rig;
    q.SetTemporaryList(Names(1), 0, PlayMode::Sequential);
    p.tracks[q.items[0]].starts = false;
    p.startError = error;
    EXPECT_FALSE(pc.TryPlayCurrentOrSkip(1, -1));
    p.notice = error;
    p.noticePending = true;
    pc.ReportPlaybackInterrupted();
    EXPECT_TRUE(a.boxes.empty());
  }
  EXPECT_EQ(controller.BuildOutputFailureText("设备忙"), u"设备忙");
}

// A device that is not connected (the output's key says so, whatever the words): the USB hints by
// the device behind the output.
TEST_F(PlaybackControllerTest, NotConnectedTextsNameTheDevice) {
  struct Case {
    const char* name;
    const char16_t* hardware;  // empty: not a USB device
    std::u16string hint;       // what the text of the case's key says
  };
  const Case cases[] = {
      {"xmos", u"USB\\VID_20B1&PID_0008", u"its manufacturer's driver has not claimed it"},
      {"usb", u"USB\\VID_1234&PID_0008", u"present but no driver has claimed it"},
      {"onboard", u"", u"The audio device is not connected."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ztest::SimAudioHarness h;
    zaudio::SimEndpointConfig cfg;
    cfg.id = u"{sim}.dac";
    cfg.name = u"The DAC";
    const std::u16string hw = c.hardware;
    const std::u16string instance = hw.empty() ? u"/sys/devices/x/card0" : hw + u"&MI_00\\7&1a2b";
    cfg.identityPaths = {instance};
    h.AddEndpoint(cfg);
    zaudio::DevNode node{instance, {}, u"", u"Interface"};
    zaudio::DevNode parent{hw.empty() ? u"PCI\\VEN_8086" : hw + u"\\SER1",
                           {hw.empty() ? u"PCI\\VEN_8086" : hw},
                           u"",
                           u"Board"};
    h.Enumerator().AddDevNodeChain(instance, {node, parent});
    const std::u16string text = controller.BuildOutputFailureText(
        MakeFailure(kOutputDeviceNotConnected, {"No device is connected\n[USB] details"}));
    EXPECT_NE(text.find(c.hint), std::u16string::npos) << WideToUtf8(text);
    // The device by name, and the failure without its USB tail.
    EXPECT_NE(text.find(u"The DAC (Interface)"), std::u16string::npos) << WideToUtf8(text);
    EXPECT_NE(text.find(u"No device is connected"), std::u16string::npos) << WideToUtf8(text);
    EXPECT_EQ(text.find(u"[USB]"), std::u16string::npos) << WideToUtf8(text);
    // The same words as plain text are no such failure: they are shown as they are.
    EXPECT_EQ(controller.BuildOutputFailureText("No device is connected"),
              u"No device is connected");
  }
}

TEST_F(PlaybackControllerTest, ABusyDeviceIsReportedOnce) {
  player.deviceBusy = true;
  controller.ReportOutputOpenFailure();
  controller.ReportOutputOpenFailure();
  ASSERT_EQ(app.boxes.size(), 1u);
  EXPECT_EQ(app.boxes[0].first, u"The audio device Sim DAC is in use by another program.");
  EXPECT_EQ(app.boxes[0].second, u"Audio output");
}

// An output the Player could not open raises the busy flag and then the notice of the same
// failure: one box, whichever ticks see the two halves; a separate failure gets its own box.
TEST_F(PlaybackControllerTest, AnOpenFailureGivesOneBoxWhicheverTicksSeeItsFlagAndNotice) {
  // The Player: F raises the busy flag, N the notice of the same failure, O a notice of another
  // failure, E ends its thread. The tick: B is its busy report, I its interruption report.
  struct Case {
    const char* steps;
    size_t boxes;
  };
  const Case cases[] = {
      {"FN BI", 1},             // both before a tick
      {"F BI N BI", 1},         // a tick between them
      {"F BI BI BI NE BI", 1},  // the notice ticks later
      {"B FN I BI", 1},         // both between the tick's two reports
      {"FNE BI FNE BI", 2},     // two failures
      {"F BI O BI", 2},         // a paused Player's busy box, then another failure
      {"F BI E BI N BI", 2},    // the thread ended without the notice: a later one is new
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.steps);
    ControllerRig rig;
    auto& [q, p, a, pc] = rig;
    p.running = true;
    for (const char* step = c.steps; *step; ++step) {
      switch (*step) {
        case 'F':
          p.error = "device busy";
          p.deviceBusy = true;
          break;
        case 'N':
        case 'O':
          p.notice = *step == 'N' ? "device busy" : "decoder failed";
          p.noticePending = true;
          break;
        case 'E':
          p.running = false;
          break;
        case 'B':
          pc.ReportOutputOpenFailure();
          break;
        case 'I':
          pc.ReportPlaybackInterrupted();
          break;
      }
    }
    EXPECT_EQ(a.boxes.size(), c.boxes);
    for (const auto& box : a.boxes) EXPECT_EQ(box.second, u"Audio output");
  }
}

TEST_F(PlaybackControllerTest, DsdModeTwoActsAsNative) {
  struct Case {
    int32_t setting;
    int32_t outputMode;
    const char16_t* path;
    bool needsChange;
  };
  const Case cases[] = {
      {1, 2, u"/a.dsf", false}, {1, 0, u"/a.dsf", true},   {3, 3, u"/a.DFF", false},
      {2, 3, u"/a.dsf", false}, {2, 4, u"/a.dsf", false},  {2, 2, u"/a.dsf", true},
      {0, 0, u"/a.dsf", false}, {1, 0, u"/a.flac", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setting * 10 + c.outputMode);
    app.dsdSetting = c.setting;
    player.outputDsdMode = c.outputMode;
    EXPECT_EQ(controller.DsdFileNeedsOutputChange(c.path), c.needsChange);
  }
}

TEST_F(PlaybackControllerTest, APcmTrackAfterDsdInDopReturnsToSharedThroughThePlayer) {
  app.dsdSetting = 1;
  SetQueue({u"/music/a.dsf", u"/music/b.flac"}, 0);
  player.tracks[u"/music/a.dsf"].dsd = true;
  player.reopenFor.insert(u"/music/b.flac");  // DSD to PCM reopens the output
  ASSERT_TRUE(controller.TryPlayCurrentOrSkip(1, -1));
  EXPECT_TRUE(controller.DsdInUse());
  EXPECT_EQ(player.requestedDsd, 1);
  EXPECT_EQ(player.exclusiveCalls, std::vector<bool>{true});
  controller.PlayAtIndex(1, 1);
  EXPECT_FALSE(controller.DsdInUse());
  EXPECT_EQ(player.requestedDsd, 0);
  EXPECT_EQ(player.exclusiveCalls, (std::vector<bool>{true, false}));
}

TEST_F(PlaybackControllerTest, SwitchingBeyondTheDeviceListFails) {
  controller.AddKsMenuEntry({u"", u"default"});
  controller.AddKsMenuEntry({u"", u"again"});  // same id: kept once
  EXPECT_EQ(controller.KsMenu().size(), 1u);
  EXPECT_FALSE(controller.SwitchKsDevice(1));
  EXPECT_TRUE(player.deviceCalls.empty());
  EXPECT_TRUE(controller.SwitchKsDevice(0));
  EXPECT_TRUE(app.log.empty());
}

}  // namespace

namespace {

// A switch the controller asked for itself (a crossfade or hand-over to the entry it made current)
// is taken by the filter, so the follower never counts the new track's fresh record as played.
TEST(SwitchFilter, TheControllersOwnSwitchDoesNotReachTheFollower) {
  FakeTransport player;
  int ownSwitches = 0;
  SwitchFilter filter(player, [&] { ++ownSwitches; });
  struct Step {
    std::u16string expected;  // empty: none
    std::u16string switched;
    bool reachesFollower;
  };
  const Step steps[] = {
      {u"/music/b.flac", u"/music/b.flac", false},  // the crossfade the user asked for
      {u"", u"/music/c.flac", true},                // the Player went on by itself
      {u"/music/d.flac", u"/music/e.flac", true},   // another track than the one asked for
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(WideToUtf8(s.switched));
    if (!s.expected.empty()) filter.Expect(s.expected);
    player.switchPending = true;
    player.switchedTo = s.switched;
    std::u16string path;
    EXPECT_EQ(filter.TakeSwitch(path), s.reachesFollower);
    EXPECT_FALSE(player.switchPending);
  }
  EXPECT_EQ(ownSwitches, 1);
}

// Asks in quick succession: the newest wins. A switch to a track asked for before it (the Player
// began or made it before the newer ask came) is taken by the filter and the newest is asked for
// again; a switch to the newest is the controller's own; one to a track never asked for goes on.
TEST(SwitchFilter, TheNewestAskWinsOverAnOlderSwitch) {
  FakeTransport player;
  int ownSwitches = 0;
  std::vector<std::u16string> askedAgain;
  SwitchFilter filter(
      player, [&] { ++ownSwitches; },
      [&](const std::u16string& newest) { askedAgain.push_back(newest); });
  filter.Expect(u"/b/1.flac");
  filter.Expect(u"/c/1.flac");
  struct Step {
    std::u16string switched;
    bool reachesFollower;
    int ownSwitches;
    size_t askedAgain;
  };
  const Step steps[] = {
      {u"/b/1.flac", false, 0, 1},  // the older ask, made by the Player: the newest again
      {u"/c/1.flac", false, 1, 1},  // the newest: the controller's own
      {u"/b/1.flac", true, 1, 1},   // nothing asked for any more: the Player went on itself
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(WideToUtf8(s.switched));
    player.switchPending = true;
    player.switchedTo = s.switched;
    std::u16string path;
    EXPECT_EQ(filter.TakeSwitch(path), s.reachesFollower);
    EXPECT_EQ(ownSwitches, s.ownSwitches);
    EXPECT_EQ(askedAgain.size(), s.askedAgain);
  }
  EXPECT_EQ(askedAgain, std::vector<std::u16string>{u"/c/1.flac"});
}

}  // namespace
