/*
 * Measures how long the current entry is heard, turns that into play counts in the shared
 * TrackStats, and writes the store to disk. Tick drives it: it adds the time since the last tick,
 * ends a record when the entry changes, and from time to time calls RequestSave. A save passes
 * through StartWrite to WriteSnapshot on a pool task, and one write runs at a time. The store is
 * guarded by stats_.mutex and the save state by saveMutex_; where both are held, saveMutex_ is
 * taken first. The counting fields have no lock and belong to the thread that ticks.
 */
#include "app/playback/ListeningStats.h"

#include <cmath>
#include <utility>
#include <vector>

#include "foundation/DataFile.h"
#include "foundation/RuntimeLog.h"
#include "foundation/SessionJson.h"
#include "lib/text/Utf.h"
#include "platform/fs/FileSystem.h"

namespace {

constexpr double kPlayFraction = 0.5;
constexpr double kMaxPlayThresholdSeconds = 30.0;
constexpr char kErrNotWritten[] = "error.stats.write";  // locale key

// Returns text.size() when only blanks are left, so callers compare the result with the size
// before indexing.
size_t SkipSpace(std::string_view text, size_t pos) {
  while (pos < text.size() &&
         (text[pos] == ' ' || text[pos] == '\t' || text[pos] == '\r' || text[pos] == '\n')) {
    ++pos;
  }
  return pos;
}

// Brackets outside strings balance, close in order and end with the text; strings are closed.
bool BracketsBalance(std::string_view text) {
  std::vector<char> open;
  bool inString = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (inString) {
      if (c == '\\') {
        // Skips the escaped character, so that \" does not end the string.
        ++i;
      } else if (c == '"') {
        inString = false;
      }
      continue;
    }
    if (c == '"') {
      inString = true;
    } else if (c == '{' || c == '[') {
      open.push_back(c);
    } else if (c == '}' || c == ']') {
      // A closer must match the innermost open bracket: in {"a":[1} the } meets [ and the text is
      // rejected.
      if (open.empty() || open.back() != (c == '}' ? '{' : '[')) return false;
      open.pop_back();
      // The first time the stack empties, the outer value is complete, and only blanks may follow:
      // "{} x" fails.
      if (open.empty()) return SkipSpace(text, i + 1) == text.size();
    }
  }
  // Reached when a bracket or string is still open at the end, as in a file cut short.
  return false;
}

}  // namespace

// Scans the text instead of parsing it: the outer object, its brackets, the start of the tracks
// array and the playedSeconds values are checked, other values are not looked at.
bool IsWellFormedStatsText(std::string_view text) {
  const size_t first = SkipSpace(text, 0);
  if (first >= text.size() || text[first] != '{') return false;
  if (!BracketsBalance(text.substr(first))) return false;
  const size_t tracks = SessionJson::FindValue(text, "tracks");
  if (tracks == std::string_view::npos || SkipSpace(text, tracks) >= text.size() ||
      text[SkipSpace(text, tracks)] != '[') {
    return false;
  }
  // Every playedSeconds value must be a finite number.
  size_t pos = 0;
  for (;;) {
    const size_t key = text.find("\"playedSeconds\"", pos);
    if (key == std::string_view::npos) return true;
    pos = key + 1;
    // 15 is the length of the key with both quotes: 13 letters plus 2.
    const size_t colon = SkipSpace(text, key + 15);
    if (colon >= text.size() || text[colon] != ':') return false;
    const size_t v = SkipSpace(text, colon + 1);
    if (v >= text.size()) return false;
    const char c = text[v];
    // Turns away null, quoted numbers and a leading plus before ParseDouble sees them.
    if (!(c == '-' || (c >= '0' && c <= '9'))) return false;
    double value = 0;
    if (SessionJson::ParseDouble(text.substr(v), value) == 0 || !std::isfinite(value)) return false;
  }
}

ListeningStats::ListeningStats(TrackStats& stats, ListeningHost& host, Submit submit)
    : stats_(stats), host_(host), submit_(std::move(submit)) {}

// A running task holds this object's pointer, so the object must outlive it.
ListeningStats::~ListeningStats() { WaitForSaves(); }

// Malformed text makes this load twice: the first load settles which file is meant, the second
// comes after the damaged one was put aside.
void LoadCheckedStats(TrackStats& stats, std::u16string path) {
  stats.Load(path);  // settles the default path
  const std::u16string file = stats.Path();
  std::string text;
  if (DataFile::Read(file, &text) && !IsWellFormedStatsText(text)) {
    // Kept aside whole, so that the first save does not destroy what a person may still rescue,
    // and named in the start-up message.
    const std::u16string& damaged = zfs::IsRegularFile(file) ? file : DataFile::TempPath(file);
    DataFile::NoteUnreadable(damaged);
    const bool moved = DataFile::KeepAside(damaged, "track statistics");
    stats.Load(file);
    if (!moved) {
      // The bad file stays where it is; counting starts empty either way.
      std::lock_guard lock(stats.mutex);
      stats.dirty = false;
    }
  }
}

void ListeningStats::Load(std::u16string path) {
  LoadCheckedStats(stats_, std::move(path));
  // Makes the next tick a first tick, which only sets the baseline, so the time before it is not
  // counted as listening.
  lastTickMs_ = -1;
}

// Feeds two sums: the track's lasting total in the store, and listenedSeconds_, which decides
// whether the current record counts as a play.
void ListeningStats::AddSeconds(std::u16string_view path, double seconds) {
  std::u16string key = host_.StableTrackKey(path);
  if (key.empty()) key = std::u16string(path);
  if (!key.empty()) {
    std::lock_guard lock(stats_.mutex);
    stats_.FindOrCreate(key).playedSeconds += seconds;
    stats_.dirty = true;
  }
  listenedSeconds_ += seconds;
}

void ListeningStats::Tick(bool playing, std::u16string_view currentEntry) {
  // The clock is monotonic: a suspended machine or a held-up process shows as a long gap, and a
  // gap of 2 s or more, or one that is not positive, counts nothing.
  const int64_t now = zsys::Clock::Instance().NowMs();
  const int64_t previous = lastTickMs_;
  // Moved on at every tick, paused ones too, so a pause is not added when playing resumes.
  lastTickMs_ = now;
  if (previous < 0) {
    lastSaveCheckMs_ = now;
    return;
  }
  if (playing && !currentEntry.empty()) {
    if (currentEntry != recordPath_) {
      // Must come before StartRecord, which overwrites the path and seconds the commit reads.
      if (!recordPath_.empty() && listenedSeconds_ > 0) CommitPlayCount(false);
      StartRecord(currentEntry);
    }
    const int64_t dtMs = now - previous;
    if (dtMs > 0 && dtMs < kMaxCountedGapMs) {
      AddSeconds(currentEntry, static_cast<double>(dtMs) / 1000.0);
    }
  }
  // Runs while paused as well, so changes left dirty by a failed or refused write get another try.
  if (now - lastSaveCheckMs_ >= kSaveIntervalMs) {
    lastSaveCheckMs_ = now;
    RequestSave();
  }
}

// Drops what the previous record had gathered; a caller that wants it counted calls
// CommitPlayCount first.
void ListeningStats::StartRecord(std::u16string_view path) {
  recordPath_ = std::u16string(path);
  listenedSeconds_ = 0;
}

// Ends the record whether or not it counts, so a second call in a row adds nothing. If the same
// entry plays on, the next tick starts a new record for it.
void ListeningStats::CommitPlayCount(bool force) {
  if (recordPath_.empty()) {
    listenedSeconds_ = 0;
    return;
  }
  double d = host_.CachedDuration(recordPath_);
  // Written as !(d > 0) so that NaN counts as unknown too.
  if (!(d > 0)) d = host_.PlayerDurationFor(recordPath_);
  // Half the track, at most 30 s: a 40 s track needs 20 s, a 200 s track 30 s, and one of unknown
  // length 30 s.
  const double threshold =
      d > 0 ? std::min(d * kPlayFraction, kMaxPlayThresholdSeconds) : kMaxPlayThresholdSeconds;
  if (force || listenedSeconds_ >= threshold) {
    std::u16string key = host_.StableTrackKey(recordPath_);
    if (key.empty()) key = recordPath_;
    const int64_t unixNow = host_.UnixNow();
    std::lock_guard lock(stats_.mutex);
    TrackStatsEntry& e = stats_.FindOrCreate(key);
    ++e.playCount;
    e.lastPlayed = unixNow;
    stats_.dirty = true;
  }
  listenedSeconds_ = 0;
  recordPath_.clear();
  // Only marked dirty here: the periodic check writes it off the UI thread.
  host_.OnPlayCommitted();
}

void ListeningStats::RequestSave() {
  {
    std::lock_guard lock(stats_.mutex);
    if (!stats_.dirty) return;
  }
  // The store's lock is already released here; the two are taken one after the other.
  std::lock_guard lock(saveMutex_);
  if (saveRunning_) {
    saveAgain_ = true;
    return;
  }
  StartWrite();
}

// submit_ must not run the task on the calling thread: WriteSnapshot locks saveMutex_, which is
// held here.
void ListeningStats::StartWrite() {
  saveRunning_ = true;
  saveAgain_ = false;
  if (!submit_([this] { WriteSnapshot(); })) {
    // Refused: stays dirty, the next check tries again.
    saveRunning_ = false;
    saveDone_.notify_all();
  }
}

void ListeningStats::WriteSnapshot() {
  // The dirty flag is cleared before the copy: a change after it marks the store dirty again and
  // gives one more write.
  std::u16string path;
  {
    std::lock_guard lock(stats_.mutex);
    stats_.dirty = false;
  }
  path = stats_.Path();
  std::vector<TrackStatsEntry> snapshot = stats_.Snapshot();
  std::vector<std::u16string> keys;
  // These point into snapshot and keys, pairing entry and key by index, so neither vector may
  // change until the text is built.
  std::vector<const TrackStatsEntry*> entries;
  std::vector<const std::u16string*> keyPtrs;
  keys.reserve(snapshot.size());
  for (const TrackStatsEntry& e : snapshot) keys.push_back(TrackStats::KeyOf(e.path));
  for (size_t i = 0; i < snapshot.size(); ++i) {
    entries.push_back(&snapshot[i]);
    keyPtrs.push_back(&keys[i]);
  }
  std::string error;
  // Runs with neither mutex held by this function, so counting goes on while the disk is busy.
  const bool ok = DataFile::Save(path, TrackStats::BuildText(entries, keyPtrs),
                                 {.tempNotCreated = kErrNotWritten,
                                  .notWritten = kErrNotWritten,
                                  .notReplaced = kErrNotWritten},
                                 error);
  if (!ok) {
    std::lock_guard lock(stats_.mutex);
    stats_.dirty = true;  // the next check retries
  }
  std::lock_guard lock(saveMutex_);
  ++saveCount_;
  if (!ok) {
    // Only a failure sets these; a later good write leaves the last error readable.
    lastSaveError_ = error;
    failureUntold_ = true;
  }
  if (saveAgain_) {
    bool dirty = false;
    {
      std::lock_guard statsLock(stats_.mutex);
      dirty = stats_.dirty;
    }
    // The flag may be clear although a write was asked for, when this snapshot already took the
    // change in. After a failure the retry waits for the next check instead of following at once.
    if (dirty && ok) {
      StartWrite();
      // Falling through would clear saveRunning_ with the new task in flight, and WaitForSaves
      // would return too early.
      return;
    }
  }
  saveRunning_ = false;
  saveAgain_ = false;
  saveDone_.notify_all();
}

// Follow-up writes are waited for too, since saveRunning_ stays set between them. Starts no write
// itself: unsaved changes need RequestSave first.
void ListeningStats::WaitForSaves() {
  std::unique_lock lock(saveMutex_);
  saveDone_.wait(lock, [this] { return !saveRunning_; });
}

bool ListeningStats::SaveRunning() {
  std::lock_guard lock(saveMutex_);
  return saveRunning_;
}

int ListeningStats::SaveCount() {
  std::lock_guard lock(saveMutex_);
  return saveCount_;
}

std::string ListeningStats::LastSaveError() {
  std::lock_guard lock(saveMutex_);
  return lastSaveError_;
}

bool ListeningStats::TakeSaveFailure() {
  std::lock_guard lock(saveMutex_);
  return std::exchange(failureUntold_, false);
}
