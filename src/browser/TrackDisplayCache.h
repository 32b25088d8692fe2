#pragma once
// The title, artist and album that the rows of the track list and of the queue pane show, kept by
// path, so that painting never reads a file or the library. A lookup answers from the cache and
// notes the paths the rows asked for; after a paint, one background task at a time
// ("SkinApp::PrefetchVisibleTrackDisplays") resolves them off the UI thread, outside the cache
// lock, merges the texts under it and posts WM_APP_TRACK_DISPLAYS_READY to the window that asked,
// whose rows then repaint. A new list moves the warm generation: its first page is resolved once
// more, filling the fields an entry lacks. The cache empties when the interface language changes,
// since the texts depend on its script, and its entries go stale when the library changes. UI
// thread, apart from the task.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "foundation/Fnv1a.h"
#include "library/MediaLibrary.h"
#include "platform/window/MessageTarget.h"

class TrackDisplayCache {
 public:
  static constexpr const char* kPrefetchTaskName = "SkinApp::PrefetchVisibleTrackDisplays";
  // At most this many paths go to one task: a page of rows, with room for two panes.
  static constexpr size_t kMaxPagePaths = 512;
  // Notes of paths that resolved to nothing come at most this often.
  static constexpr int64_t kEmptyNoteMs = 40;

  // The texts of a path without the cache, in an interface language (pool thread).
  using ResolveFn =
      std::function<MediaTrackDisplay(const std::u16string& path, const std::string& language)>;
  // Queues a named task; false when it was refused. A task dropped unrun calls onDropped instead.
  using SubmitFn = std::function<bool(const char* name, std::function<void()> task,
                                      std::function<void()> onDropped)>;
  // The interface language code now (UI thread).
  using LanguageFn = std::function<std::string()>;

  // Without a submit, the shared thread pool; without a language, the active one.
  explicit TrackDisplayCache(ResolveFn resolve, SubmitFn submit = {}, LanguageFn language = {});
  // A task still running afterwards neither writes nor posts.
  ~TrackDisplayCache();
  TrackDisplayCache(const TrackDisplayCache&) = delete;
  TrackDisplayCache& operator=(const TrackDisplayCache&) = delete;

  // The painters' lookup: the cached texts, or else the stale ones or an empty record (the row
  // shows the path's name meanwhile) with the path noted for the next prefetch.
  MediaTrackDisplay Lookup(const std::u16string& path);
  // The cached texts, else the texts resolve gives now on the calling thread, kept unless all
  // empty: the track-list filter reads every row's texts this way.
  MediaTrackDisplay Resolve(const std::u16string& path, const ResolveFn& resolve);
  // After a track's tags changed: its texts are resolved again when a row asks.
  void Invalidate(const std::u16string& path);
  // After the library changed (a scan wrote the tags of rows it had staged without them): every
  // entry is resolved again when a row asks, and shows its old texts until then.
  void InvalidateAll();
  // The interface language changed: every entry goes (logged with their number), and the
  // entries are resolved again in the new language.
  void ClearForLanguageChange();
  // The track list shows a new list, or another number of rows.
  void BumpWarmGeneration();
  // After painting the rows: resolves what they asked for in the background (the whole page for
  // a new generation, else the paths not cached) and tells window when texts changed. While a
  // task runs, none is started; that task's message brings the next paint and prefetch.
  void PrefetchVisible(const MessageTargetRef& window);

  // The paths whose texts the background resolved or changed since the last call (the rows to
  // repaint on WM_APP_TRACK_DISPLAYS_READY).
  std::unordered_set<std::u16string, Fnv1aWideKeyHash, std::equal_to<>> TakeReady();
  // The warm generation's page has not been resolved yet.
  bool PrefetchDue() const;

  // Tests.
  size_t Size() const;
  uint64_t WarmGeneration() const;
  uint64_t DoneGeneration() const;

 private:
  struct State;
  void Submit(std::shared_ptr<State> state, MessageTargetRef window, uint64_t generation,
              std::string language, std::vector<std::u16string> paths);

  std::shared_ptr<State> state_;
  SubmitFn submit_;
  LanguageFn language_;
  // The paths the rows asked for since the last prefetch, and those the cache lacked (UI thread).
  std::vector<std::u16string> page_;
  std::vector<std::u16string> missing_;
  std::unordered_set<std::u16string, Fnv1aWideKeyHash, std::equal_to<>> asked_;
};

// What a row shows of a path without the cache: a stream's display title; the media library's
// display when it holds the track; else the file's own tags by the library's rules (a file
// without tags keeps its name as the title). Any thread.
MediaTrackDisplay ResolveTrackDisplay(MediaLibrary* library, const std::u16string& path,
                                      std::string_view language);
