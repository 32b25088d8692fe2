/*
 * Sorts a list of track paths by way of one key record per path. SortBrowsePaths turns any
 * exception from SortPaths into false, and SortPaths collects the keys, probes missing durations
 * if it has to, sorts an array of indices with BrowseSortLess and finally moves the paths into
 * their new order. Records, paths and indices share the input position, which ties the steps
 * together. The probe threads work on the same record vector, so it must not grow or shrink while
 * they run.
 */
#include "browser/BrowseSort.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <numeric>
#include <vector>

#include "browser/LibraryRowOrder.h"
#include "foundation/Localization.h"
#include "foundation/Romanization.h"
#include "foundation/Text.h"
#include "lib/icu/Collator.h"
#include "library/MediaLibrary.h"
#include "library/TrackDurationCache.h"
#include "metadata/ArtistList.h"
#include "metadata/CreditChars.h"
#include "metadata/CreditText.h"
#include "metadata/DisplayTitle.h"
#include "metadata/LocationTitles.h"
#include "metadata/TagTextRepair.h"
#include "metadata/TrackArtists.h"

namespace {

constexpr int32_t kMaxPercent = 99;
constexpr int32_t kKeysPercent = 85;          // collecting keys, other sorts
// A duration sort splits the 85 percent of key collection into 45 for the lookup and 40 for
// probing.
constexpr int32_t kDurationKeysPercent = 45;  // collecting known durations
constexpr int32_t kProbePercent = 40;         // probing unknown durations, after 45
constexpr int32_t kSortingPercent = 88;       // keys done, no probing
// The first path also reports, so a list of 1000 paths reports 1 percent (0 raised to 1) and then
// 512 * 85 / 1000 = 43.
constexpr uint64_t kKeysReportEvery = 512;

std::u16string Stripped(std::u16string_view text) { return CreditChars::Trim(text); }

int Sign(int c) { return c < 0 ? -1 : (c > 0 ? 1 : 0); }

// -1, 0 or 1 by the collator of the user's locale; 0 when it cannot compare.
int Collate(std::u16string_view a, std::u16string_view b) {
  // A failed comparison counts as a tie, which hands the decision to the next tie-break and in the
  // end to the input position.
  return Sign(zicu::CollateIgnoringCase(a, b, UserCollationLocale()).value_or(0));
}

void Report(const std::function<void(int32_t)>& progress, int32_t percent) {
  if (progress) progress(percent);
}

bool Cancelled(const std::function<bool()>& cancel) { return cancel && cancel(); }

// The keys of one path for a sort other than by duration.
void FillRecord(BrowseSortRecord& r, const std::u16string& path, int32_t key,
                const BrowseSortSources& s, int32_t scriptKind, const std::string& language) {
  switch (key) {
    case kBrowseSortFileName:
      r.fileName = TrackDisplayTitle(path);
      return;
    case kBrowseSortTitle:
    case kBrowseSortArtist:
    case kBrowseSortAlbum: {
      TrackTags tags;
      MediaLibrary::TrackRecord found;
      // A path the library does not know keeps empty tags, and its title is then derived from the
      // path alone.
      if (s.library && s.library->FindTrack(path, found)) {
        tags = found.tags;
        tags.RepairMojibake();
      }
      if (key == kBrowseSortArtist) {
        r.artistKey = Stripped(SharedTextView(tags.artist));
        // Tracks without an artist tag are ordered by their album artist.
        if (r.artistKey.empty()) r.artistKey = Stripped(SharedTextView(tags.albumArtist));
      } else if (key == kBrowseSortAlbum) {
        r.albumKey = Stripped(TrimWhitespace(std::u16string(SharedTextView(tags.album))));
        r.trackNumber = tags.trackNumber;
      }
      // The tags are moved away here, so the artist and album keys have to be taken before this
      // line.
      r.title = BrowseSortTitle(path, std::move(tags), scriptKind, language);
      if (r.title.empty()) r.title = TrackTitleFromPath(path);
      r.titleSortKey = SortKeyOf(r.title);
      return;
    }
    case kBrowseSortRating:
    case kBrowseSortPlayCount: {
      const TrackStatsEntry e = s.stats ? s.stats(path) : TrackStatsEntry{};
      // A rating of 0 in the statistics counts as not set and falls back to the library's rating,
      // or to 0 without a library.
      r.rating = e.rating > 0 ? e.rating : (s.library ? s.library->GetRating(path) : 0);
      r.playCount = e.playCount;
      return;
    }
    // The custom order needs no key: BrowseSortLess then compares positions, so the list stays as
    // it is, or is turned round when reversed.
    default:
      return;
  }
}

// Probes the unknown durations on up to four threads of this sort, joined before it returns;
// false when the sort was cancelled or a probe failed. Without any thread started the calling
// thread probes.
bool ProbeUnknown(std::vector<BrowseSortRecord>& records, const std::vector<size_t>& unknown,
                  const PathList& paths, const BrowseSortSources& s,
                  const std::function<void(int32_t)>& progress,
                  const std::function<bool()>& cancel) {
  const size_t u = unknown.size();
  // Hands out the indices into unknown. Since fetch_add gives each value once, no two threads
  // write the same record and the records need no lock.
  std::atomic<size_t> next{0};
  std::atomic<size_t> done{0};
  std::atomic<bool> stop{false};
  std::atomic<bool> failed{false};
  const auto body = [&] {
    try {
      while (!stop.load()) {
        if (Cancelled(cancel)) {
          stop.store(true);
          return;
        }
        const size_t k = next.fetch_add(1);
        if (k >= u) return;
        // Asked again after claiming an entry, so that a cancel arriving in between still prevents
        // a probe from starting. The claimed record stays unknown, which does not matter because
        // the whole sort is given up.
        if (Cancelled(cancel)) {
          stop.store(true);
          return;
        }
        BrowseSortRecord& r = records[unknown[k]];
        // Without a duration cache the duration stays -1 and the track sorts among the unknown
        // ones.
        r.duration = s.durations ? s.durations->GetOrProbe(paths[r.position]) : -1;
        const size_t d = done.fetch_add(1) + 1;
        // The third of 10 probes gives 3 * 40 / 10 + 45 = 57. The first of 100 would give 45 again
        // and is raised to 46, so that probing shows at once. Threads report independently, so a
        // lower percent can arrive after a higher one.
        int32_t p = static_cast<int32_t>(d * kProbePercent / u) + kDurationKeysPercent;
        if (p <= kDurationKeysPercent) p = kDurationKeysPercent + 1;
        Report(progress, std::min(p, kMaxPercent));
      }
    } catch (...) {
      // An exception must not leave a thread's function, as that would end the process. It becomes
      // a flag, and stop makes the other threads finish after their current probe.
      failed.store(true);
      stop.store(true);
    }
  };
  const size_t want = std::min<size_t>(u, kMaxDurationProbeThreads);
  std::vector<std::thread> threads;
  // Reserved before any thread starts: if push_back had to allocate and threw, a running
  // std::thread would be destroyed unjoined, which terminates the program.
  threads.reserve(want);
  for (size_t i = 0; i < want; ++i) {
    std::thread t;
    bool started = false;
    try {
      if (s.startThread) {
        started = s.startThread(t, body);
      } else {
        t = std::thread(body);
        started = true;
      }
    } catch (...) {
      started = false;
    }
    // The first thread that fails to start ends the attempts; those already running share all the
    // entries through next.
    if (!started) break;
    threads.push_back(std::move(t));
  }
  if (threads.empty()) body();
  // The threads use this function's locals by reference, so they must all be finished before it
  // returns.
  for (std::thread& t : threads) {
    if (t.joinable()) t.join();
  }
  return !failed.load() && !stop.load();
}

bool SortPaths(PathList& paths, int32_t key, bool reverse, const BrowseSortSources& s,
               const std::function<void(int32_t)>& progress, const std::function<bool()>& cancel) {
  const size_t n = paths.size();
  // Lists of none or one path succeed without any progress report or cancel check.
  if (n < 2) return true;
  const bool byDuration = key == kBrowseSortDuration;
  if (byDuration && s.durations) s.durations->NewGeneration();
  std::vector<BrowseSortRecord> records;
  records.reserve(n);
  std::vector<size_t> unknown;
  // Room for a quarter of the list and 8 more, 258 for 1000 paths; the vector still grows if more
  // are unknown.
  if (byDuration) unknown.reserve(n / 4 + 8);
  const std::string language = CurrentUiLanguageCode();
  const int32_t scriptKind = UiScriptKind(language);
  for (size_t i = 0; i < n; ++i) {
    if (Cancelled(cancel)) return false;
    BrowseSortRecord r;
    r.position = i;
    if (byDuration) {
      // Path 500 of 1000 gives 500 * 45 / 1000 = 22. From the second path on, at least 1 is
      // reported.
      int32_t p = static_cast<int32_t>(i * kDurationKeysPercent / n);
      if (i > 0 && p == 0) p = 1;
      Report(progress, std::min(p, kMaxPercent));
      r.duration = KnownDuration(s.library, s.durations, paths[i]);
      // One record is pushed per path, so i is also the index of the record that ProbeUnknown
      // fills in later.
      if (r.duration < 0) unknown.push_back(i);
    } else {
      FillRecord(r, paths[i], key, s, scriptKind, language);
    }
    records.push_back(std::move(r));
    if (!byDuration && (i == 0 || (i + 1) % kKeysReportEvery == 0)) {
      const auto p = static_cast<int32_t>((i + 1) * kKeysPercent / n);
      Report(progress, std::clamp(p, 1, kMaxPercent));
    }
  }
  if (byDuration) Report(progress, kDurationKeysPercent);
  if (Cancelled(cancel)) return false;
  if (byDuration && !unknown.empty()) {
    if (!ProbeUnknown(records, unknown, paths, s, progress, cancel)) return false;
    Report(progress, kDurationKeysPercent + kProbePercent);
  } else {
    // Also taken by a duration sort that needed no probing, which jumps from 45 to 88.
    Report(progress, kSortingPercent);
  }
  // The last point where a cancel counts; once the sorting starts it runs to the end.
  if (Cancelled(cancel)) return false;
  // Sorting indices leaves the records, with their several strings, in place.
  std::vector<uint64_t> order(n);
  std::iota(order.begin(), order.end(), uint64_t{0});
  // The order is total (the position ends every comparison), so a stable sort gives the one
  // result; reversed operands give its exact reverse.
  std::stable_sort(order.begin(), order.end(), [&](uint64_t a, uint64_t b) {
    return reverse ? BrowseSortLess(records[b], records[a], key)
                   : BrowseSortLess(records[a], records[b], key);
  });
  Report(progress, kMaxPercent);
  PathList sorted;
  // Reserved before the first path is moved out, so a failed allocation here still leaves the
  // caller's list whole.
  sorted.reserve(n);
  // Each index occurs once in order, so no path is read after it has been moved from.
  for (const uint64_t i : order) sorted.push_back(std::move(paths[i]));
  paths = std::move(sorted);
  return true;
}

}  // namespace

int CompareTitleKeys(const BrowseSortRecord& x, const BrowseSortRecord& y) {
  const int c = Collate(x.titleSortKey, y.titleSortKey);
  if (c != 0) return c;
  return Collate(x.title, y.title);
}

// Text keys and track numbers go upwards, while duration, rating and play count go downwards, so
// the longest, best rated or most played track comes first unless reversed. Each branch ends at
// the position, so two different records never tie.
bool BrowseSortLess(const BrowseSortRecord& x, const BrowseSortRecord& y, int32_t key) {
  const auto byTitle = [&] {
    const int c = CompareTitleKeys(x, y);
    return c != 0 ? c < 0 : x.position < y.position;
  };
  switch (key) {
    case kBrowseSortTitle:
      return byTitle();
    case kBrowseSortArtist: {
      const int c = CompareNoCase(x.artistKey, y.artistKey);
      return c != 0 ? c < 0 : byTitle();
    }
    case kBrowseSortAlbum: {
      const int c = CompareNoCase(x.albumKey, y.albumKey);
      if (c != 0) return c < 0;
      // Compared as numbers, so track 2 comes before track 10.
      if (x.trackNumber != y.trackNumber) return x.trackNumber < y.trackNumber;
      return byTitle();
    }
    case kBrowseSortDuration: {
      const bool xKnown = x.duration >= 0;
      const bool yKnown = y.duration >= 0;
      // Unknown durations go last, in input order: 200, -1, 300 sorts as 300, 200, -1. Reversing
      // swaps the operands in SortPaths, so there the unknown ones come first.
      if (!xKnown) return yKnown ? false : x.position < y.position;
      if (!yKnown) return true;
      if (x.duration == y.duration) return x.position < y.position;
      return x.duration > y.duration;
    }
    case kBrowseSortRating:
      return x.rating == y.rating ? x.position < y.position : x.rating > y.rating;
    case kBrowseSortPlayCount:
      return x.playCount == y.playCount ? x.position < y.position : x.playCount > y.playCount;
    case kBrowseSortFileName: {
      const int c = CompareNoCase(x.fileName, y.fileName);
      return c != 0 ? c < 0 : x.position < y.position;
    }
    default:
      return x.position < y.position;
  }
}

std::u16string BrowseSortTitle(std::u16string_view path, TrackTags tags, int32_t scriptKind,
                               std::string_view uiLanguage) {
  tags.RepairMojibake();
  std::u16string t = Stripped(SharedTextView(tags.title));
  // A title that still looks garbled after the repair is dropped, leaving the file name stem to
  // supply the display title.
  if (LooksLikeMojibake(t)) t.clear();
  const std::u16string stem = TrackTitleFromPath(path);
  std::u16string d = BuildDisplayTitle(t, stem, scriptKind);
  if (d.empty()) d = stem;
  const std::vector<std::u16string> names =
      ResolveTrackArtists(SharedTextView(tags.artist), SharedTextView(tags.albumArtist), stem,
                          SharedTextView(tags.album), path);
  std::u16string a = JoinArtists(names);
  if (LooksLikeMojibake(a)) a.clear();
  if (!a.empty()) {
    if (!uiLanguage.empty()) {
      // The credit is split so that each artist is looked up by their own name, then joined again.
      std::vector<std::u16string> parts = SplitArtistList(a);
      if (parts.empty()) {
        a = LocalizedArtistName(a, uiLanguage);
      } else {
        for (std::u16string& part : parts) part = LocalizedArtistName(part, uiLanguage);
        a = JoinArtists(parts);
      }
    }
    if (!a.empty()) {
      const std::vector<std::u16string> parts = SplitArtistList(a);
      if (!parts.empty()) {
        // An empty result is ignored, so a title made up of nothing but the credit keeps its text.
        std::u16string r = StripLeadingArtist(d, parts);
        if (!r.empty()) d = std::move(r);
      }
    }
  }
  return Stripped(d);
}

double KnownDuration(MediaLibrary* library, TrackDurationCache* durations,
                     std::u16string_view path) {
  double seconds = 0;
  // A cached duration of zero or less does not count as known, and the library is asked instead.
  if (durations && durations->TryGet(path, seconds) && seconds > 0) return seconds;
  const double stored = library ? library->GetDuration(path) : 0;
  if (stored > 0) {
    if (durations) durations->Store(path, stored);
    return stored;
  }
  return -1;
}

bool SortBrowsePaths(PathList& paths, int32_t key, bool reverse, const BrowseSortSources& sources,
                     const std::function<void(int32_t percent)>& progress,
                     const std::function<bool()>& cancel) {
  // A failure (memory, a throwing source) leaves the paths as they were: they are only replaced
  // at the very end.
  try {
    return SortPaths(paths, key, reverse, sources, progress, cancel);
  } catch (...) {
    // The result is the same as for a cancel, so the caller cannot tell the two apart.
    return false;
  }
}
