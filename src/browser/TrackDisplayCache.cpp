#include "browser/TrackDisplayCache.h"

#include <fmt/format.h>

#include <condition_variable>
#include <mutex>
#include <unordered_map>
#include <utility>

#include "foundation/AppMessages.h"
#include "foundation/ListTraceNotes.h"
#include "foundation/Localization.h"
#include "foundation/ThreadPool.h"
#include "media/NetworkLocations.h"
#include "metadata/DisplayTitle.h"
#include "metadata/TagService.h"
#include "platform/sys/Clock.h"

namespace {

bool AllEmpty(const MediaTrackDisplay& d) {
  return d.title.empty() && d.artist.empty() && d.album.empty();
}

bool Same(const MediaTrackDisplay& a, const MediaTrackDisplay& b) {
  return a.title == b.title && a.artist == b.artist && a.album == b.album;
}

// How long the cache's end waits for a running task to stop after its current path.
constexpr int64_t kCloseWaitNs = 2'000'000'000;

void Note(const char* event, const std::string& detail) {
  LogListArtistFlashNote(event, detail.c_str());
}

}  // namespace

struct TrackDisplayCache::State {
  ResolveFn resolve;
  std::atomic<uint64_t> warm{1};
  std::atomic<uint64_t> done{0};
  std::atomic<bool> taskExists{false};  // a prefetch task is queued or running
  std::mutex taskMutex;                 // with taskEnded: the end of a task, for the cache's end
  std::condition_variable taskEnded;
  std::atomic<bool> askedAgain{false};  // rows asked for more while it ran
  std::atomic<bool> closed{false};
  std::atomic<int64_t> lastEmptyNoteMs{0};

  std::mutex readyMutex;  // guards ready; never held with mutex
  std::unordered_set<std::u16string, Fnv1aWideKeyHash, std::equal_to<>> ready;

  using TextMap =
      std::unordered_map<std::u16string, MediaTrackDisplay, Fnv1aWideKeyHash, std::equal_to<>>;
  mutable std::mutex mutex;  // guards map, stale, language, unresolvable
  TextMap map;
  // Texts from before the library changed: shown until their path is resolved again.
  TextMap stale;
  std::string language;  // the code the entries were resolved in; empty before the first use
  // Paths that resolved to nothing in this generation: not asked for again until it moves.
  std::unordered_set<std::u16string, Fnv1aWideKeyHash, std::equal_to<>> unresolvable;

  // The pool task: resolves outside the lock, merges under it, then tells the window.
  void Run(const MessageTargetRef& window, uint64_t generation, const std::string& code,
           const std::vector<std::u16string>& paths) {
    std::vector<MediaTrackDisplay> resolved;
    resolved.reserve(paths.size());
    for (const std::u16string& path : paths) {
      if (closed.load()) break;
      resolved.push_back(resolve(path, code));
    }
    size_t changed = 0;
    uint32_t empty = 0;
    std::vector<const std::u16string*> changedPaths;
    {
      std::lock_guard<std::mutex> lock(mutex);
      if (language.empty()) language = code;
      // Texts of another language than the cache's now are dropped.
      for (size_t i = 0; i < resolved.size() && language == code && !closed.load(); ++i) {
        const MediaTrackDisplay& d = resolved[i];
        if (AllEmpty(d)) {
          unresolvable.insert(paths[i]);
          ++empty;
          continue;
        }
        const auto it = map.find(paths[i]);
        if (it == map.end()) {
          const auto old = stale.find(paths[i]);
          const bool same = old != stale.end() && Same(old->second, d);
          if (old != stale.end()) stale.erase(old);
          map.emplace(paths[i], d);
          if (!same) {
            ++changed;
            changedPaths.push_back(&paths[i]);
          }
          continue;
        }
        // A known entry only gains the fields it lacked.
        MediaTrackDisplay merged = it->second;
        if (merged.title.empty()) merged.title = d.title;
        if (merged.artist.empty()) merged.artist = d.artist;
        if (merged.album.empty()) merged.album = d.album;
        if (!Same(merged, it->second)) {
          it->second = std::move(merged);
          ++changed;
          changedPaths.push_back(&paths[i]);
        }
      }
    }
    if (!changedPaths.empty()) {
      std::lock_guard<std::mutex> lock(readyMutex);
      for (const std::u16string* p : changedPaths) ready.insert(*p);
    }
    NoteEmpty(empty, paths.empty() ? 0 : paths.front().size());
    const bool stale = warm.load() != generation;
    if (!stale) done.store(generation);
    const bool again = askedAgain.exchange(false);
    if (closed.load()) return End();
    if (changed == 0 && !stale && !again) {
      Note("prefetch_display_done_no_repaint", "");
    } else if (PostToWindow(window, WM_APP_TRACK_DISPLAYS_READY, 0, 0)) {
      Note("prefetch_display_ready",
           fmt::format("loaded={} warmGen={} stale={} changed={}", resolved.size(), generation,
                       stale ? 1 : 0, changed));
    } else {
      Note(changed ? "prefetch_display_need_repaint_no_hwnd" : "prefetch_display_done_no_repaint",
           "");
    }
    End();
  }

  // The task is over: another may start, and the cache's end need not wait.
  void End() {
    {
      std::lock_guard<std::mutex> lock(taskMutex);
      taskExists.store(false);
    }
    taskEnded.notify_all();
  }

  // At most one note per kEmptyNoteMs of the paths that resolved to nothing.
  void NoteEmpty(uint32_t count, size_t sampleLength) {
    if (count == 0) return;
    const int64_t now = zsys::Clock::Instance().NowMs();
    int64_t last = lastEmptyNoteMs.load();
    if (now - last < kEmptyNoteMs || !lastEmptyNoteMs.compare_exchange_strong(last, now)) return;
    Note("resolve_display_empty", fmt::format("burst={} sample={}", count, sampleLength));
  }
};

TrackDisplayCache::TrackDisplayCache(ResolveFn resolve, SubmitFn submit, LanguageFn language)
    : state_(std::make_shared<State>()),
      submit_(std::move(submit)),
      language_(std::move(language)) {
  state_->resolve = std::move(resolve);
  if (!submit_) {
    submit_ = [](const char* name, std::function<void()> task, std::function<void()> onDropped) {
      return ThreadPool::Instance().Submit(name, std::move(task), std::move(onDropped));
    };
  }
  if (!language_) language_ = [] { return CurrentUiLanguageCode(); };
}

// The resolver may use what the cache's owner holds (its library): a running task is waited for,
// and stops after the path it is reading.
TrackDisplayCache::~TrackDisplayCache() {
  State& s = *state_;
  s.closed.store(true);
  std::unique_lock<std::mutex> lock(s.taskMutex);
  zsys::Clock& clock = zsys::Clock::Instance();
  clock.WaitUntilNs(s.taskEnded, lock, clock.NowNs() + kCloseWaitNs,
                    [&] { return !s.taskExists.load(); });
}

void TrackDisplayCache::ClearForLanguageChange() {
  State& s = *state_;
  std::lock_guard<std::mutex> lock(s.mutex);
  Note("track_display_cache_clear", fmt::format("entries={}", s.map.size()));
  s.map.clear();
  s.stale.clear();
  s.unresolvable.clear();
  s.language.clear();
}

void TrackDisplayCache::InvalidateAll() {
  // The rows asked for since the last prefetch are asked for again at the next paint, then as
  // entries to resolve.
  page_.clear();
  missing_.clear();
  asked_.clear();
  State& s = *state_;
  std::lock_guard<std::mutex> lock(s.mutex);
  Note("track_display_cache_stale", fmt::format("entries={}", s.map.size()));
  // The newer texts win over older stale ones of the same path.
  s.map.merge(s.stale);
  s.stale.swap(s.map);
  s.map.clear();
  s.unresolvable.clear();
}

MediaTrackDisplay TrackDisplayCache::Lookup(const std::u16string& path) {
  if (path.empty()) return {};
  State& s = *state_;
  const std::string code = language_();
  bool missing = false;
  MediaTrackDisplay shown;
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    if (!s.language.empty() && s.language != code) {
      Note("track_display_cache_locale_clear",
           fmt::format("old={} new={} cached={}", s.language, code, s.map.size()));
      s.map.clear();
      s.stale.clear();
      s.unresolvable.clear();
    }
    s.language = code;
    const auto it = s.map.find(path);
    if (it != s.map.end()) {
      if (!AllEmpty(it->second)) {
        if (asked_.insert(path).second) page_.push_back(path);
        return it->second;
      }
      s.map.erase(it);
    }
    missing = !s.unresolvable.contains(path);
    if (const auto old = s.stale.find(path); old != s.stale.end()) shown = old->second;
  }
  if (asked_.insert(path).second) {
    page_.push_back(path);
    if (missing) missing_.push_back(path);
  }
  return shown;
}

MediaTrackDisplay TrackDisplayCache::Resolve(const std::u16string& path, const ResolveFn& resolve) {
  if (path.empty()) return {};
  State& s = *state_;
  const std::string code = language_();
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    if (s.language == code) {
      const auto it = s.map.find(path);
      if (it != s.map.end() && !AllEmpty(it->second)) return it->second;
    }
  }
  // Resolved outside the lock, so a painter's lookup never waits for it.
  MediaTrackDisplay d = resolve(path, code);
  if (!AllEmpty(d)) {
    std::lock_guard<std::mutex> lock(s.mutex);
    if (s.language.empty()) s.language = code;
    if (s.language == code) {
      s.map.insert_or_assign(path, d);
      s.stale.erase(path);
    }
  }
  return d;
}

void TrackDisplayCache::Invalidate(const std::u16string& path) {
  if (path.empty()) return;
  std::lock_guard<std::mutex> lock(state_->mutex);
  state_->map.erase(path);
  state_->stale.erase(path);
  state_->unresolvable.erase(path);
}

void TrackDisplayCache::BumpWarmGeneration() {
  const uint64_t warm = state_->warm.fetch_add(1) + 1;
  state_->done.store(0);
  {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->unresolvable.clear();
  }
  Note("warm_gen_bump", fmt::format("gen={}", warm));
}

void TrackDisplayCache::PrefetchVisible(const MessageTargetRef& window) {
  std::vector<std::u16string> page;
  std::vector<std::u16string> missing;
  page.swap(page_);
  missing.swap(missing_);
  asked_.clear();
  State& s = *state_;
  const uint64_t warm = s.warm.load();
  std::vector<std::u16string>& paths = warm != s.done.load() ? page : missing;
  if (paths.empty()) return;
  if (paths.size() > kMaxPagePaths) paths.resize(kMaxPagePaths);
  Note("prefetch_display_begin",
       fmt::format("paths={} warmGen={} prefetch=1 scroll=-1", paths.size(), warm));
  if (s.taskExists.exchange(true)) {
    s.askedAgain.store(true);
    return;
  }
  Submit(state_, window, warm, language_(), std::move(paths));
}

void TrackDisplayCache::Submit(std::shared_ptr<State> state, MessageTargetRef window,
                               uint64_t generation, std::string language,
                               std::vector<std::u16string> paths) {
  const bool queued = submit_(
      kPrefetchTaskName,
      [state, window = std::move(window), generation, language = std::move(language),
       paths = std::move(paths)] { state->Run(window, generation, language, paths); },
      [state] { state->End(); });
  if (!queued) state->End();
}

std::unordered_set<std::u16string, Fnv1aWideKeyHash, std::equal_to<>>
TrackDisplayCache::TakeReady() {
  std::unordered_set<std::u16string, Fnv1aWideKeyHash, std::equal_to<>> taken;
  std::lock_guard<std::mutex> lock(state_->readyMutex);
  taken.swap(state_->ready);
  return taken;
}

bool TrackDisplayCache::PrefetchDue() const { return state_->warm.load() != state_->done.load(); }

size_t TrackDisplayCache::Size() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->map.size();
}

uint64_t TrackDisplayCache::WarmGeneration() const { return state_->warm.load(); }

uint64_t TrackDisplayCache::DoneGeneration() const { return state_->done.load(); }

MediaTrackDisplay ResolveTrackDisplay(MediaLibrary* library, const std::u16string& path,
                                      std::string_view language) {
  if (path.empty()) return {};
  if (MediaSource::IsNetworkStream(path))
    return {MediaSource::NetworkStreamDisplayName(path), {}, {}};
  const int32_t kind = UiScriptKind(language);
  if (library) {
    // A row stored before its file's tags were read in a library read as it is (the stub of a
    // first scan a full disk stopped, which no scan fills while it cannot be written) shows the
    // file's own tags rather than an unknown artist.
    MediaLibrary::TrackRecord record;
    if (library->FindTrack(path, record) && (record.tagsReady || !library->IsReadOnly()))
      return library->BuildTrackDisplay(path, kind, language);
  }
  TrackTags tags;
  ReadFileTags(path, tags, nullptr, false);  // a file without readable tags keeps its name
  return MediaLibrary::TrackDisplayFromTags(path, std::move(tags), kind, language);
}
