/*
 * Finds the lyrics of the current track on a pool thread and keeps the result as an immutable
 * snapshot for the window to read. Request makes a new generation current, cancels the transfers
 * of the lookup before it and queues a task, which tries the local file, embedded tags, cache and
 * online sources in that order and then retries for a while. The first acceptable text is
 * published and the window is notified by message. Results of an older generation are dropped at
 * publishing. Generation, snapshot and timing offset share one mutex, which is released before
 * disk access and cancelling.
 */
#include "services/LyricsService.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <utility>
#include <vector>

#include "foundation/Localization.h"
#include "foundation/ThreadPool.h"
#include "lib/text/Utf.h"
#include "metadata/TagTextRepair.h"
#include "platform/fs/FileSystem.h"
#include "platform/sys/Clock.h"
#include "services/LrcFiles.h"
#include "services/LrcText.h"
#include "services/LyricsCache.h"
#include "services/LyricsScript.h"

namespace {

constexpr char kTaskName[] = "LyricsService::Request";
constexpr char kDefaultLanguage[] = "zh-CN";
// Stands where the script preference would be in a lyrics key, so a track keeps the same offset
// file whatever script its lyrics are looked up in.
constexpr char kOffsetVariant[] = "offset";
constexpr std::string_view kStemSeparator = " - ";
constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";
constexpr int64_t kFirstRetryMs = 800;
constexpr int64_t kMaxRetryMs = 15000;
// Retry rounds after the first search; then the track has no lyrics until it is asked again.
constexpr int kMaxRetryRounds = 5;
// Longest single sleep while waiting; after each slice the clock and the stop conditions are
// looked at again.
constexpr int64_t kWaitSliceMs = 200;
constexpr int64_t kNsPerMs = 1'000'000;
constexpr size_t kMinPlainLines = 2;
constexpr size_t kMinPlainChars = 20;
// A line becomes current this much before its time.
constexpr double kLineLeadSeconds = 0.05;

// Everything one lookup works with, fixed when it starts.
struct LookupTask {
  // Does not keep the window alive; Request tests it with expired() before queuing anything.
  MessageTargetRef window;
  uint32_t msg = 0;
  uint64_t generation = 0;
  std::u16string path;
  std::string artist;
  std::string title;
  std::string album;
  double duration = 0;
  std::string language;
  bool forceOnline = false;
  // The sources with this lookup's own transfers, ended once a newer request makes it stale.
  LyricsWeb web;

  LyricsPreference preference = LyricsPreference::Default;
  // Cache key made from the tags; stemKey is its counterpart made from the file name.
  std::string mainKey;
  std::string wholeStem;
  std::string stemArtist;
  std::string stemTitle;
  std::string stemKey;
  // True when the file name gives another artist or title than the tags; only then is stemKey
  // filled and used.
  bool pairDiffers = false;
  // A garbled title keeps the tags from being searched online at all, while a garbled artist is
  // merely left out of the query.
  bool titleGarbled = false;
  bool artistGarbled = false;
};

std::shared_ptr<const LyricsSnapshot> MakeSnapshot(uint8_t state, bool synced,
                                                   std::vector<LyricsLine> lines,
                                                   LyricsSource source) {
  auto snapshot = std::make_shared<LyricsSnapshot>();
  snapshot->state = state;
  // A source is recorded only for ready lyrics, so code that tests for CacheOrOnline never acts on
  // a loading or empty snapshot.
  snapshot->source = state == LyricsSnapshot::kReady ? source : LyricsSource::None;
  snapshot->synced = synced;
  snapshot->lines = std::move(lines);
  return snapshot;
}

// Fills the derived fields, and the order matters: the stem replaces an empty title, title and
// language feed the preference, and the preference is part of both cache keys.
void Prepare(LookupTask& t) {
  if (!t.path.empty()) t.wholeStem = WideToUtf8(PathStem(t.path));
  if (t.title.empty()) t.title = t.wholeStem;
  if (t.language.empty()) t.language = kDefaultLanguage;
  t.preference = LyricsScriptPreference(t.artist, t.title, t.album, t.language);
  const char* variant = LyricsPreferenceName(t.preference);
  t.mainKey = LyricsCacheKey(t.artist, t.title, t.duration, variant);
  if (!t.path.empty()) {
    t.stemTitle = t.wholeStem;
    const std::u16string wideStem = Utf8ToWide(t.wholeStem);
    // Splits at the first separator: "Band - Song - Live" gives artist "Band" and title "Song -
    // Live". If either side would be empty, the whole stem stays the title.
    const size_t sep = t.wholeStem.find(kStemSeparator);
    if (wideStem.size() >= 3 && sep != std::string::npos && sep >= 1 &&
        sep + kStemSeparator.size() < t.wholeStem.size()) {
      t.stemArtist = t.wholeStem.substr(0, sep);
      t.stemTitle = t.wholeStem.substr(sep + kStemSeparator.size());
    }
  }
  // A stem of "Song" with tags "Band" and "Song" also counts as different, because the stem names
  // no artist.
  t.pairDiffers = !t.stemTitle.empty() && (t.stemTitle != t.title || t.stemArtist != t.artist);
  if (t.pairDiffers) t.stemKey = LyricsCacheKey(t.stemArtist, t.stemTitle, t.duration, variant);
  t.titleGarbled = LooksLikeMojibake(Utf8ToWide(t.title));
  t.artistGarbled = !t.artist.empty() && LooksLikeMojibake(Utf8ToWide(t.artist));
}

}  // namespace

// State shared by the service and its queued lookups. Each task holds a shared pointer to it, so
// it outlives the service while a lookup is still running.
class LyricsService::Impl {
 public:
  Impl(LyricsSourceUrls urls, ThreadPool* pool) : pool_(pool), urls_(std::move(urls)) {}

  ThreadPool& Pool() const { return pool_ ? *pool_ : ThreadPool::Instance(); }

  void Lookup(LookupTask& t);

  // Ends the service: nothing is current any more, waits end, transfers are cancelled, and no
  // lookup publishes or posts afterwards.
  void Close() {
    znet::TransferGroupPtr stale;
    {
      std::lock_guard lock(mutex_);
      closed_ = true;
      // Every lookup started so far now fails its generation check, and the notification wakes
      // those waiting between retries.
      ++generation_;
      current_ = MakeSnapshot(LyricsSnapshot::kEmpty, false, {}, LyricsSource::None);
      pendingOffset_ = 0;
      offsetKey_.clear();
      stale = std::exchange(transfers_, nullptr);
      changed_.notify_all();
    }
    if (stale) stale->CancelAll();
  }

  // Makes generation current (with a new snapshot) and hands the lookup that may start for it a
  // group of transfers of its own; the transfers of the lookup before, stale now, end at once.
  znet::TransferGroupPtr MakeCurrent(uint64_t generation,
                                     std::shared_ptr<const LyricsSnapshot> snapshot) {
    auto group = std::make_shared<znet::TransferGroup>();
    znet::TransferGroupPtr stale;
    {
      std::lock_guard lock(mutex_);
      generation_ = generation;
      current_ = std::move(snapshot);
      stale = std::exchange(transfers_, group);
      changed_.notify_all();
    }
    // Cancelled after the lock is released, so threads that read the snapshot do not wait for it.
    if (stale) stale->CancelAll();
    return group;
  }

  void WakeWaiters() {
    // The online switch is changed without the mutex. Taking it here closes the gap between a
    // waiter's test and its sleep, in which the wake-up would otherwise be lost.
    std::lock_guard lock(mutex_);
    changed_.notify_all();
  }

  // The caller must hold mutex_. IsCurrent locks it itself, so calling that with the mutex held
  // would deadlock.
  bool IsCurrentLocked(uint64_t generation) const { return !closed_ && generation == generation_; }
  bool IsCurrent(uint64_t generation) const {
    std::lock_guard lock(mutex_);
    return IsCurrentLocked(generation);
  }

  // Makes a finished lookup's snapshot current unless a newer request or Clear came first.
  void Publish(uint64_t generation, uint8_t state, bool synced, std::vector<LyricsLine> lines,
               LyricsSource source);
  // Only a closed service suppresses the message. A superseded lookup still posts, and the message
  // carries that lookup's own generation, not the current one.
  void Notify(const LookupTask& t) {
    {
      std::lock_guard lock(mutex_);
      if (closed_) return;
    }
    PostToWindow(t.window, t.msg, t.generation, 0);
  }
  void PublishAndNotify(const LookupTask& t, bool synced, std::vector<LyricsLine> lines,
                        LyricsSource source) {
    // Published before the message is posted, so a window that reacts to it finds the new
    // snapshot.
    Publish(t.generation, LyricsSnapshot::kReady, synced, std::move(lines), source);
    Notify(t);
  }
  void PublishNotFound(const LookupTask& t) {
    Publish(t.generation, LyricsSnapshot::kNotFound, false, {}, LyricsSource::None);
    Notify(t);
  }

  bool TryLocalFile(const LookupTask& t);
  bool TryEmbedded(const LookupTask& t);
  // Publishes cache or online text that looks like lyrics; downloaded text (saveToCache) is
  // saved to the cache first.
  bool AcceptLyricsText(const LookupTask& t, const std::string& text, bool saveToCache = false);
  bool TryOnlineCandidates(const LookupTask& t);
  bool TryOnlineCandidate(const LookupTask& t, const std::string& artist, const std::string& title);
  bool WaitWhileCurrent(uint64_t generation, int64_t ms);
  void RetryLoop(const LookupTask& t);

  ThreadPool* pool_ = nullptr;
  std::atomic<bool> onlineEnabled_{true};
  std::atomic<int> inFlight_{0};

  mutable std::mutex mutex_;         // guards everything below
  std::condition_variable changed_;  // generation, closed or the online switch changed
  LyricsSourceUrls urls_;
  uint64_t generation_ = 0;
  // Replaced as a whole and never edited in place, because readers go on using their pointer after
  // unlocking. Null until the first request or Clear.
  std::shared_ptr<const LyricsSnapshot> current_;
  // Shift in seconds not yet contained in the line times; positive values make lines appear later.
  // LineIndexAt and BuildLrcText apply it.
  double pendingOffset_ = 0;
  std::string offsetKey_;
  znet::TransferGroupPtr transfers_;  // of the current request's lookup
  bool closed_ = false;
};

void LyricsService::Impl::Publish(uint64_t generation, uint8_t state, bool synced,
                                  std::vector<LyricsLine> lines, LyricsSource source) {
  auto snapshot = MakeSnapshot(state, synced, std::move(lines), source);
  // Lyrics from a local file or from tags start with offset 0; a stored offset belongs to cached
  // or downloaded text only.
  const bool loadsOffset = state == LyricsSnapshot::kReady && source == LyricsSource::CacheOrOnline;
  double offset = 0;
  if (loadsOffset) {
    std::string key;
    {
      std::lock_guard lock(mutex_);
      if (!IsCurrentLocked(generation)) return;
      key = offsetKey_;
    }
    // The file is read outside the lock that painters take every frame.
    if (!key.empty() && LoadLyricsOffset(key, offset)) offset = ClampLyricsOffset(offset);
  }
  std::lock_guard lock(mutex_);
  // Tested a second time because a new request may have arrived while the offset file was being
  // read; its state must not be overwritten.
  if (!IsCurrentLocked(generation)) return;
  current_ = std::move(snapshot);
  pendingOffset_ = offset;
}

// Like the other Try methods, returns false to let the next source have its turn. True ends the
// lookup, even if Publish dropped the result as stale.
bool LyricsService::Impl::TryLocalFile(const LookupTask& t) {
  std::u16string lrcPath;
  std::string text;
  std::vector<LyricsLine> lines;
  bool synced = false;
  if (!FindLocalLrc(t.path, lrcPath) || !ReadLyricsTextFile(lrcPath, text) || text.empty()) {
    return false;
  }
  if (!ParseLrcText(text, lines, synced) || !LooksLikeSyncedLyrics(lines)) return false;
  PublishAndNotify(t, true, std::move(lines), LyricsSource::LocalFile);
  return true;
}

bool LyricsService::Impl::TryEmbedded(const LookupTask& t) {
  std::string text;
  std::vector<LyricsLine> lines;
  bool synced = false;
  if (!ReadEmbeddedLyrics(t.path, text)) return false;
  // Untimed lyrics in tags are not shown.
  if (!ParseLrcText(text, lines, synced) || !LooksLikeSyncedLyrics(lines)) return false;
  PublishAndNotify(t, true, std::move(lines), LyricsSource::EmbeddedTag);
  return true;
}

bool LyricsService::Impl::AcceptLyricsText(const LookupTask& t, const std::string& text,
                                           bool saveToCache) {
  if (text.empty()) return false;
  std::vector<LyricsLine> lines;
  bool synced = false;
  // One bracketed word such as "[Chorus]" is enough to demand timed lines, so untimed lyrics
  // containing it are rejected.
  if (text.find('[') != std::string::npos && text.find(']') != std::string::npos) {
    // Bracketed text must be good LRC; it is never taken as plain text.
    if (!ParseLrcText(text, lines, synced) || !LooksLikeSyncedLyrics(lines)) return false;
  } else {
    ParsePlainLyrics(text, lines);
    size_t count = 0;
    size_t chars = 0;
    for (const LyricsLine& line : lines) {
      const std::u16string_view trimmed = TrimLyricsText(line.text);
      if (trimmed.empty()) continue;
      ++count;
      chars += trimmed.size();
    }
    // Both limits must be met, which keeps short notices out: two lines of 9 units make 18 and
    // fail, two of 10 pass.
    if (count < kMinPlainLines || chars < kMinPlainChars) return false;
  }
  // Downloaded text is in the cache before the window hears of it.
  if (saveToCache) {
    SaveCachedLyrics(t.mainKey, text);
    // Stored under the second key as well, so a later lookup whose tags agree with the file name
    // can find it. A failed save does not stop the lyrics from being shown.
    if (t.pairDiffers) SaveCachedLyrics(t.stemKey, text);
  }
  PublishAndNotify(t, synced, std::move(lines), LyricsSource::CacheOrOnline);
  return true;
}

bool LyricsService::Impl::TryOnlineCandidate(const LookupTask& t, const std::string& artist,
                                             const std::string& title) {
  if (title.empty()) return false;
  std::string text;
  bool synced = false;
  // The fetched text is parsed and judged again by AcceptLyricsText; the synced flag set by the
  // fetch goes no further.
  return FetchOnlineLyrics(t.web, artist, title, t.album, t.duration, t.preference, text, synced) &&
         !text.empty() && AcceptLyricsText(t, text, true);
}

// Goes from the most specific query to the loosest. For the stem "Band - Song" with a garbled
// title it asks for "Band" with "Song", then "Song" alone, then "Band - Song" as a title.
bool LyricsService::Impl::TryOnlineCandidates(const LookupTask& t) {
  if (!onlineEnabled_.load()) return false;
  if (!t.titleGarbled &&
      TryOnlineCandidate(t, t.artistGarbled ? std::string() : t.artist, t.title)) {
    return true;
  }
  if (t.stemTitle.empty()) return false;
  // The file name says the same as intact tags, which were searched just above, so asking again
  // would only repeat the query.
  if (t.stemTitle == t.title && t.stemArtist == t.artist && !t.titleGarbled && !t.artistGarbled) {
    return false;
  }
  if (!t.stemArtist.empty() && TryOnlineCandidate(t, t.stemArtist, t.stemTitle)) return true;
  if (TryOnlineCandidate(t, std::string(), t.stemTitle)) return true;
  return !t.wholeStem.empty() && t.wholeStem != t.stemTitle &&
         TryOnlineCandidate(t, std::string(), t.wholeStem);
}

// True only if the whole delay has passed with the generation still current and online search
// still on.
bool LyricsService::Impl::WaitWhileCurrent(uint64_t generation, int64_t ms) {
  zsys::Clock& clock = zsys::Clock::Instance();
  const int64_t end = clock.NowNs() + ms * kNsPerMs;
  std::unique_lock lock(mutex_);
  // Reads generation_ and closed_, so it may run only while lock is held.
  auto stop = [&] { return !IsCurrentLocked(generation) || !onlineEnabled_.load(); };
  for (int64_t now = clock.NowNs(); now < end; now = clock.NowNs()) {
    if (stop()) return false;
    clock.WaitUntilNs(changed_, lock, std::min(end, now + kWaitSliceMs * kNsPerMs), stop);
  }
  return !stop();
}

void LyricsService::Impl::RetryLoop(const LookupTask& t) {
  if (!IsCurrent(t.generation)) return;
  if (!onlineEnabled_.load()) {
    PublishNotFound(t);
    return;
  }
  int64_t delay = kFirstRetryMs;
  for (int round = 0; round < kMaxRetryRounds; ++round) {
    if (!WaitWhileCurrent(t.generation, delay)) {
      // A superseded or closed lookup ends silently, since the state now belongs to someone else.
      // If only the online switch went off, the window must still be told, or it would stay at
      // loading.
      if (IsCurrent(t.generation) && !onlineEnabled_.load()) PublishNotFound(t);
      return;
    }
    // Looks for the local file again each round, so one that appears during the wait is picked up.
    // A forced online request skips it.
    if (!t.forceOnline && TryLocalFile(t)) return;
    if (TryOnlineCandidates(t)) return;
    // Grows by half each round: 800, 1200, 1800, 2700 and 4050 ms, about 10.5 s of waiting over
    // the five rounds.
    if (delay < kMaxRetryMs) delay = std::min(delay + delay / 2, kMaxRetryMs);
  }
  // Asking for ever would keep the window saying "Loading" and the services busy: the track has
  // no lyrics until the next request for it (a track change or an explicit reload).
  if (IsCurrent(t.generation)) PublishNotFound(t);
}

void LyricsService::Impl::Lookup(LookupTask& t) {
  Prepare(t);
  if (t.forceOnline) {
    // Removed before the search, so the text the user wanted replaced does not return from the
    // cache on a later request, even if this search finds nothing.
    DeleteCachedLyrics(t.mainKey);
    if (t.pairDiffers) DeleteCachedLyrics(t.stemKey);
    if (TryOnlineCandidates(t)) return;
    RetryLoop(t);
    return;
  }
  if (TryLocalFile(t) || TryEmbedded(t)) return;
  std::string text;
  // A cached text that fails the checks does not end the lookup; the next key and then the online
  // sources follow.
  if (LoadCachedLyrics(t.mainKey, text) && AcceptLyricsText(t, text)) return;
  if (t.pairDiffers && LoadCachedLyrics(t.stemKey, text) && AcceptLyricsText(t, text)) return;
  if (TryOnlineCandidates(t)) return;
  RetryLoop(t);
}

LyricsService::LyricsService(LyricsSourceUrls urls, ThreadPool* pool)
    : impl_(std::make_shared<Impl>(std::move(urls), pool)) {}

LyricsService::~LyricsService() { impl_->Close(); }

void LyricsService::Request(MessageTargetRef window, uint32_t msg, uint64_t generation,
                            const std::u16string& audioPath, const std::u16string& artist,
                            const std::u16string& title, const std::u16string& album,
                            double durationSeconds, bool forceOnline) {
  // Comes before the window check, so a request whose window is already gone still ends the lookup
  // before it.
  znet::TransferGroupPtr transfers = impl_->MakeCurrent(
      generation, MakeSnapshot(LyricsSnapshot::kLoading, false, {}, LyricsSource::None));
  if (window.expired()) return;

  auto task = std::make_shared<LookupTask>();
  task->web.transfers = std::move(transfers);
  task->window = std::move(window);
  task->msg = msg;
  task->generation = generation;
  task->path = audioPath;
  task->artist = WideToUtf8(artist);
  task->title = WideToUtf8(title);
  task->album = WideToUtf8(album);
  task->duration = durationSeconds;
  // Language, tags and URLs are copied into the task here, so later changes do not affect a lookup
  // under way.
  task->language = ActiveLanguageCode();
  task->forceOnline = forceOnline;
  {
    const std::string key =
        LyricsCacheKey(task->artist, task->title, durationSeconds, kOffsetVariant);
    std::lock_guard lock(impl_->mutex_);
    task->web.urls = impl_->urls_;
    impl_->offsetKey_ = key;
    impl_->pendingOffset_ = 0;
  }

  std::shared_ptr<Impl> impl = impl_;
  // Counted before Submit, because the task could finish and count down before Submit returns.
  impl->inFlight_.fetch_add(1);
  const bool queued = impl->Pool().Submit(
      kTaskName,
      [impl, task] {
        impl->Lookup(*task);
        impl->inFlight_.fetch_sub(1);
      },
      [impl] { impl->inFlight_.fetch_sub(1); });
  if (!queued) impl->inFlight_.fetch_sub(1);
}

void LyricsService::Clear() {
  uint64_t next = 0;
  {
    std::lock_guard lock(impl_->mutex_);
    // Differs from the generation of any lookup under way, so its result is dropped when it
    // arrives.
    next = impl_->generation_ + 1;
    impl_->pendingOffset_ = 0;
    impl_->offsetKey_.clear();
  }
  impl_->MakeCurrent(next, MakeSnapshot(LyricsSnapshot::kEmpty, false, {}, LyricsSource::None));
}

std::shared_ptr<const LyricsSnapshot> LyricsService::Snapshot() const {
  std::lock_guard lock(impl_->mutex_);
  return impl_->current_ ? impl_->current_ : LyricsSnapshotHolder::Empty();
}

int LyricsService::LineIndexAt(double positionSeconds) const {
  std::shared_ptr<const LyricsSnapshot> snapshot;
  double offset = 0;
  {
    std::lock_guard lock(impl_->mutex_);
    snapshot = impl_->current_;
    offset = impl_->pendingOffset_;
  }
  if (!snapshot || !snapshot->synced || snapshot->lines.empty()) return -1;
  // The offset is subtracted from the position instead of being added to every line. With lines at
  // 10, 15 and 20 s, position 14.96 gives 15.01 and index 1; an offset of 2 gives 13.01 and index
  // 0.
  const double threshold = positionSeconds - offset + kLineLeadSeconds;
  const auto& lines = snapshot->lines;
  const auto after =
      std::upper_bound(lines.begin(), lines.end(), threshold,
                       [](double value, const LyricsLine& line) { return value < line.time; });
  // One before the first later line: -1 ahead of the first line, and the last of several lines
  // with equal times.
  return static_cast<int>(after - lines.begin()) - 1;
}

double LyricsService::OffsetSeconds() const {
  std::lock_guard lock(impl_->mutex_);
  return impl_->pendingOffset_;
}

uint8_t LyricsService::SnapshotSource() const {
  std::lock_guard lock(impl_->mutex_);
  return impl_->current_ ? static_cast<uint8_t>(impl_->current_->source) : 0;
}

std::u16string LyricsService::BuildLrcText() const {
  std::shared_ptr<const LyricsSnapshot> snapshot;
  double offset = 0;
  {
    std::lock_guard lock(impl_->mutex_);
    snapshot = impl_->current_;
    offset = impl_->pendingOffset_;
  }
  std::u16string out;
  if (!snapshot || snapshot->state != LyricsSnapshot::kReady || snapshot->lines.empty()) {
    return out;
  }
  for (const LyricsLine& line : snapshot->lines) {
    if (snapshot->synced) {
      // Adds the pending offset, so the text matches what is shown: a line at 10 s with offset 1.5
      // is written as [00:11.50].
      FormatLrcTime(out, line.time + offset, u'[', u']');
      if (line.words.empty()) {
        out += line.text;
      } else {
        // The words take the place of line.text; writing both would double the lyrics.
        for (const TimedWord& word : line.words) {
          FormatLrcTime(out, word.time + offset, u'<', u'>');
          out += word.text;
        }
      }
    } else {
      out += line.text;
    }
    out += u'\n';
  }
  return out;
}

// Moves the shift into the line times and clears the pending offset. The delta is the caller's:
// with 1.5 s pending, passing 1.5 turns a line at 10 s into one at 11.5 s and leaves the display
// as it was.
bool LyricsService::ApplyOffset(double deltaSeconds) {
  if (!std::isfinite(deltaSeconds) || std::fabs(deltaSeconds) < kMinLyricsOffsetSeconds) {
    return false;
  }
  std::shared_ptr<const LyricsSnapshot> before;
  {
    std::lock_guard lock(impl_->mutex_);
    before = impl_->current_;
  }
  if (!before || before->state != LyricsSnapshot::kReady || !before->synced ||
      before->lines.empty()) {
    return false;
  }
  // Works on a copy because other threads may still be reading the published snapshot.
  auto shifted = std::make_shared<LyricsSnapshot>(*before);
  for (LyricsLine& line : shifted->lines) {
    // Stopping at 0 can make early lines equal but never reverses their order, which the binary
    // search in LineIndexAt relies on.
    line.time = std::max(0.0, line.time + deltaSeconds);
    for (TimedWord& word : line.words) word.time = std::max(0.0, word.time + deltaSeconds);
  }
  std::lock_guard lock(impl_->mutex_);
  // A lookup or Clear that replaced the lyrics meanwhile wins.
  if (impl_->current_ != before) return false;
  impl_->current_ = std::move(shifted);
  impl_->pendingOffset_ = 0;
  return true;
}

// Only rewrites a lyrics file that FindLocalLrc finds; it does not create one. The pending offset
// goes into the written times and itself stays unchanged.
bool LyricsService::SaveLocalLrc(const std::u16string& audioPath) {
  std::u16string lrcPath;
  if (!FindLocalLrc(audioPath, lrcPath)) return false;
  const std::u16string text = BuildLrcText();
  if (text.empty()) return false;
  std::string bytes(kUtf8Bom);
  AppendWideAsUtf8(bytes, text);
  zfs::CreateDirectories(zfs::ParentPath(lrcPath));
  // A temporary sibling renamed over the file: a failed write leaves the user's file whole, and
  // the file keeps the name (".lrc" or ".LRC") it was found under.
  return zfs::WriteFileAtomic(lrcPath, bytes);
}

void LyricsService::NudgeOffset(double deltaSeconds) {
  std::string key;
  double offset = 0;
  bool stores = false;
  {
    std::lock_guard lock(impl_->mutex_);
    if (std::isfinite(deltaSeconds)) {
      // The sum is clamped, not the step: 29.8 plus 0.5 gives 30. A step that is not finite leaves
      // the offset as it is.
      impl_->pendingOffset_ = ClampLyricsOffset(impl_->pendingOffset_ + deltaSeconds);
    }
    offset = impl_->pendingOffset_;
    key = impl_->offsetKey_;
    stores = impl_->current_ && impl_->current_->source == LyricsSource::CacheOrOnline;
  }
  // Written after unlocking. For lyrics from a file or from tags the offset stays in memory only
  // and is lost with the next request.
  if (stores && !key.empty()) SaveLyricsOffset(key, offset);
}

void LyricsService::ResetOffset() {
  std::string key;
  bool stores = false;
  {
    std::lock_guard lock(impl_->mutex_);
    impl_->pendingOffset_ = 0;
    key = impl_->offsetKey_;
    stores = impl_->current_ && impl_->current_->source == LyricsSource::CacheOrOnline;
  }
  // Storing 0 deletes the offset file, so the next lookup of the track starts unshifted.
  if (stores && !key.empty()) SaveLyricsOffset(key, 0);
}

void LyricsService::SetSourceUrls(LyricsSourceUrls urls) {
  std::lock_guard lock(impl_->mutex_);
  // Takes effect with the next Request, as running lookups have their own copy.
  impl_->urls_ = std::move(urls);
}

void LyricsService::SetOnlineEnabled(bool enabled) {
  // Stored before the wake-up, so woken waiters see the new value. Switching off ends waiting
  // retries as not found; switching on does not restart a lookup that has ended.
  impl_->onlineEnabled_.store(enabled);
  impl_->WakeWaiters();
}
