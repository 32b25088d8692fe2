#pragma once
// Listening time and play counts of the playing queue entry, kept in TrackStats, and the store's
// periodic save. Tick and commit run on the UI thread; the save writes a snapshot on a pool task,
// so a large store never holds up a window tick.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

#include "foundation/TrackStats.h"
#include "platform/sys/Clock.h"

// What the counting needs from the rest of the program.
class ListeningHost {
 public:
  virtual ~ListeningHost() = default;
  // The cached duration of a path in seconds; 0 or less when unknown.
  virtual double CachedDuration(std::u16string_view path) = 0;
  // The Player's duration when it has a track open and the queue's current entry is path; else 0.
  virtual double PlayerDurationFor(std::u16string_view path) = 0;
  // The stable statistics key of a path; empty to use the path itself.
  virtual std::u16string StableTrackKey(std::u16string_view path) = 0;
  // Seconds since 1970.
  virtual int64_t UnixNow() = 0;
  // After every commit, counted or not (rebuilds the left pane in the most / recently played
  // views).
  virtual void OnPlayCommitted() = 0;
};

class ListeningStats {
 public:
  // Runs a task on a pool thread; false when refused (the task is then dropped).
  using Submit = std::function<bool(std::function<void()>)>;

  static constexpr int64_t kSaveIntervalMs = 30000;
  static constexpr int64_t kMaxCountedGapMs = 2000;

  ListeningStats(TrackStats& stats, ListeningHost& host, Submit submit);
  // Waits for a save in flight.
  ~ListeningStats();
  ListeningStats(const ListeningStats&) = delete;
  ListeningStats& operator=(const ListeningStats&) = delete;

  // Loads the store as LoadCheckedStats does.
  void Load(std::u16string path = {});

  // One listening step of the timer. playing: the Player plays (state 1) and currentEntry is the
  // queue's current entry (empty when the index is outside the queue).
  void Tick(bool playing, std::u16string_view currentEntry);
  // Ends the listening record, counting a play when forced or when enough was heard.
  void CommitPlayCount(bool force);
  // Starts a new record for path (after a track change).
  void StartRecord(std::u16string_view path);

  const std::u16string& RecordPath() const { return recordPath_; }
  double ListenedSeconds() const { return listenedSeconds_; }

  // Writes a snapshot on a pool task when the store is dirty. While a write runs, a request only
  // asks for one more write after it.
  void RequestSave();
  // Blocks until no save is in flight (shutdown and tests).
  void WaitForSaves();
  // Whether a save is in flight (its write and flush may still be on the disk's way).
  bool SaveRunning();
  // Completed writes, failed ones included.
  int SaveCount();
  std::string LastSaveError();
  // True once after a write failed (until the next failure); for telling the user.
  bool TakeSaveFailure();

 private:
  void AddSeconds(std::u16string_view path, double seconds);
  void StartWrite();  // saveMutex_ held by the caller
  void WriteSnapshot();

  TrackStats& stats_;
  ListeningHost& host_;
  Submit submit_;

  std::u16string recordPath_;
  double listenedSeconds_ = 0;
  int64_t lastTickMs_ = -1;  // -1 before the first tick
  int64_t lastSaveCheckMs_ = 0;

  std::mutex saveMutex_;
  std::condition_variable saveDone_;
  bool saveRunning_ = false;
  bool saveAgain_ = false;
  int saveCount_ = 0;
  std::string lastSaveError_;
  bool failureUntold_ = false;  // guarded by saveMutex_
};

// Whether a statistics file text has the store's shape: one object holding a "tracks" array of
// objects, with balanced brackets and finite numbers.
bool IsWellFormedStatsText(std::string_view text);
// Loads the store (empty path: the default file); a file whose text is not of that shape is noted
// for the start-up message and renamed to "<file>.bad" first, so the next save cannot overwrite it.
void LoadCheckedStats(TrackStats& stats, std::u16string path = {});
