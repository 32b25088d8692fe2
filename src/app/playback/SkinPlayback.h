#pragma once
// The skinned front end's playback side, owned by SkinApp: the controller on the real Player, the
// listening statistics (in the application's statistics store), the following of the Player's own
// track switches, the now-playing texts and the 2000 ms list polls, with the application behind
// their interfaces: list notifications go to the application's LibraryBrowsing, message boxes to
// its AppDialogs. UI thread unless stated.

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/intake/EphemeralListPoll.h"
#include "app/playback/ListeningStats.h"
#include "app/playback/NowPlayingTexts.h"
#include "app/playback/PlaybackController.h"
#include "app/playback/PlayerTransport.h"
#include "app/playback/TrackSwitchFollower.h"
#include "foundation/TrackStats.h"
#include "platform/window/MessageTarget.h"

class Player;
class SkinApp;

// The follower's view of the Player: a switch the controller asked for itself is taken here (the
// texts are refreshed and the next track staged) and never reaches the follower, which would count
// the new track's fresh record as a finished play. The controller's newest ask wins: a switch to a
// track it asked for before that (the Player had begun it, or made it, before the newer ask came)
// is taken here too, the queue staying where the newest ask put it, and the newest is asked for
// again (onSuperseded), since the Player may have let it go when it finished the older one.
class SwitchFilter final : public PlayerControl {
 public:
  // The asks kept behind the newest.
  static constexpr size_t kSupersededKept = 8;

  SwitchFilter(PlayerControl& player, std::function<void()> onOwnSwitch,
               std::function<void(const std::u16string& newest)> onSuperseded = {})
      : player_(player),
        onOwnSwitch_(std::move(onOwnSwitch)),
        onSuperseded_(std::move(onSuperseded)) {}
  void Expect(const std::u16string& path);
  bool TakeSwitch(std::u16string& path) override;
  void SetNextTrack(const std::u16string& path) override { player_.SetNextTrack(path); }
  int32_t OutputDsdMode() override { return player_.OutputDsdMode(); }
  bool NeedsOutputReopenFor(std::u16string_view path) override {
    return player_.NeedsOutputReopenFor(path);
  }
  double Duration() override { return player_.Duration(); }

 private:
  PlayerControl& player_;
  std::function<void()> onOwnSwitch_;
  std::function<void(const std::u16string&)> onSuperseded_;
  std::u16string expected_;
  std::vector<std::u16string> superseded_;  // oldest first
};

class SkinPlayback final : public PlaybackHost,
                           public PlaybackBrowsing,
                           public PlaybackDialogs,
                           public SwitchHost,
                           public ListeningHost,
                           public NowPlayingSource {
 public:
  // statsPath empty: the statistics file of the data folder; loadStats false leaves it unread.
  SkinPlayback(SkinApp& app, Player& player, std::u16string statsPath = {}, bool loadStats = true);
  ~SkinPlayback() override;

  Player& GetPlayer() { return player_; }
  PlaybackController& Controller() { return controller_; }
  const PlaybackController& Controller() const { return controller_; }
  ListeningStats& Listening() { return listening_; }
  TrackSwitchFollower& Follower() { return follower_; }
  TrackStats& Stats() { return stats_; }

  // Timer steps of the main window.
  void TickListening();
  // True once after a background write of the statistics failed.
  bool TakeStatsSaveFailure() { return listening_.TakeSaveFailure(); }
  void PollLists();
  bool SyncSwitch() { return follower_.SyncWithPlayerTrackSwitch(); }
  // The listening clock's total playing time (the UI script's clock reads it).
  void AddPlayingTime(int64_t ms) {
    if (ms > 0) totalPlayingMs_ += ms;
  }
  int64_t TotalPlayingMs() const { return totalPlayingMs_; }
  // The title role's text (the heartbeat's title too).
  std::u16string TitleText();
  // The window messages of the playback side; false for others.
  bool OnMessage(uint32_t message, uint64_t wParam, int64_t lParam);
  // Saves the statistics and waits for the write (shut-down).
  void FlushStats();

  // Routes message boxes elsewhere (tests); null restores the application's dialogs.
  void SetDialogs(PlaybackDialogs* dialogs) { dialogs_ = dialogs; }

  // --- PlaybackHost
  bool Resolve(const std::u16string& entry, std::u16string& out) override;
  bool HasMainWindow() override;
  bool MainWindowVisible() override;
  void InvalidateWindows() override;
  bool Submit(const char* name, std::function<void()> task) override;
  bool PostToMain(uint32_t message, uint64_t wParam, int64_t lParam) override;
  void Log(const std::string& line) override;
  void TellUnplayable(const std::u16string& entry, const std::string& failure) override;
  void TellMoreUnplayable(size_t count) override;
  void ForgetNowPlaying() override;
  void LearnFromOpenedStream() override;
  void RefreshNowPlaying() override;
  void StoreDuration(const std::u16string& entry, double seconds) override;
  void CommitPlayCount(bool force) override;
  void StartListeningRecord(const std::u16string& entry) override;
  void UpdateNextTrackPreload() override { follower_.UpdateNextTrackPreload(); }
  void ExpectPlayerSwitch(const std::u16string& path) override { switchFilter_.Expect(path); }
  void SaveSession() override;
  void HoldSessionSaves(bool hold) override;
  void QueueEntriesRemoved(uint64_t stampBefore, std::vector<bool> removed) override;
  void GiveBackFreedHeap() override;
  void UpdateOverlay() override;
  bool CrossfadeEnabled() override;
  int32_t DsdBitPerfectMode() override;
  std::string SkinId() override;
  std::string WindowSystemName() override;
  std::string RendererName() override;
  std::u16string NowPlayingTitle() override { return TitleText(); }

  // --- PlaybackBrowsing: the application's LibraryBrowsing
  void SelectPlayingTrackInBrowse() override;
  void NotifyPlaylistChanged() override;
  void NotifyPlaylistChrome() override;
  void FollowPlayingTrack() override;
  void FlushPendingListRepaint() override;
  bool BrowseMatchesPlaying() override;
  bool RemoveTrackEverywhere(const std::u16string& path) override;
  void RemoveTracksEverywhere(const CompactPathSet& paths) override;
  void RemoveTracksFromLibrary(const std::vector<std::u16string>& paths) override;
  void ResetMainListPaint() override;

  // --- PlaybackDialogs
  void ShowMessage(const std::u16string& text, const std::u16string& caption,
                   PlaybackBoxIcon icon) override;

  // --- SwitchHost
  bool GaplessEnabled() override;
  int32_t QueueSource() override;
  std::u16string CurrentEntry() override;
  bool PeekNext(std::u16string& path) override;
  void AdvanceAtTrackEnd() override;
  bool SelectFirstEntry(std::u16string_view path) override;
  bool DsdFileNeedsOutputChange(std::u16string_view path) override {
    return controller_.DsdFileNeedsOutputChange(path);
  }
  void StoreDuration(std::u16string_view path, double seconds) override {
    StoreDuration(std::u16string(path), seconds);
  }
  void RefreshTrackTexts() override { RefreshNowPlaying(); }
  void AfterSwitch() override;

  // --- ListeningHost
  double CachedDuration(std::u16string_view path) override;
  double PlayerDurationFor(std::u16string_view path) override;
  std::u16string StableTrackKey(std::u16string_view path) override;
  int64_t UnixNow() override;
  void OnPlayCommitted() override {}

  // --- NowPlayingSource
  NowPlayingFields ResolveTrackDisplay(std::u16string_view path) override;
  std::optional<TrackInfo> CurrentTrackInfo() override;
  std::u16string UrlDisplayTitle(std::u16string_view path) override;

 private:
  // The controller's newest ask again, after the Player made an older one: the queue's current
  // entry is handed over again, or opened afresh.
  void AskAgainFor(const std::u16string& newest);

  struct PollToken {
    std::mutex lock;
    bool alive = true;
  };
  // Declared first: the poll's hooks capture it.
  std::shared_ptr<PollToken> pollToken_ = std::make_shared<PollToken>();
  SkinApp& app_;
  Player& player_;
  PlayerTransport transport_;
  SwitchFilter switchFilter_;
  TrackStats& stats_;  // the application's
  ListeningStats listening_;
  TrackSwitchFollower follower_;
  PlaybackController controller_;
  NowPlayingTextCache nowPlaying_;
  EphemeralListPoll poll_;
  PlaybackDialogs* dialogs_ = nullptr;
  bool crossfadeSetting_ = true;  // crossfadeEnabled
  int32_t dsdSetting_ = 1;        // dsdBitPerfectMode
  int64_t totalPlayingMs_ = 0;
  bool tagsPending_ = false;  // the open track's tags could not be read yet
  // The durations the Player reported per entry.
  std::vector<std::pair<std::u16string, double>> durations_;

  std::mutex targetLock_;  // guards target_ (the open task posts from the pool)
  MessageTargetRef target_;
  // The drive the CD probe looks at (set on the UI thread before each poll).
  std::atomic<char16_t> cdProbeDrive_{0};
  std::mutex zipLock_;  // guards zipGone_
  std::vector<std::u16string> zipGone_;
};
