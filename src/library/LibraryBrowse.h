#pragma once
// What the library's browse queries hand back: one row of a dimension's value list, the orders of
// a value's sorted track list, and the outcome of the advanced filter.

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_set>

#include "foundation/Fnv1a.h"

// One value of a browse dimension.
struct CategorySummary {
  std::u16string key;          // the stored value (lower-case); may be empty
  std::u16string displayName;  // what the pane shows for it
  std::u16string samplePath;   // one track of the value
  int64_t trackCount = 0;
};

// The order of MediaLibrary::SortedPathsInCategory; any other value sorts by path.
enum CategorySortOrder : int32_t {
  kSortByPath = 0,
  kSortByTitle = 1,
  kSortByArtist = 2,
  kSortByAlbum = 3,
  kSortByRating = 4,
  kSortByDuration = 5,
};

// What MediaLibrary::DistinctCategoryValues found: no filter active (show every value), the values
// the filter lets through (possibly none), or a failed query (LastError says why; the caller keeps
// what it showed rather than showing nothing).
enum class CategoryFilterResult : int32_t {
  kInactive = 0,
  kApplied = 1,
  kFailed = 2,
};

// Dimension values and artist keys as sets of wide text.
using CategoryValueSet = std::unordered_set<std::u16string, Fnv1aWideKeyHash>;

// Progress of a sorted listing: paths so far, expected total.
using CategoryProgressFn = std::function<void(uint64_t done, uint64_t total)>;
