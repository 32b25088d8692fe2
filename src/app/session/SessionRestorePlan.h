#pragma once
// The decisions of the session restore that do not touch windows: which of the three queue cases
// applies (a library list rebuilt from the media library, a stored list, or nothing because the
// command line brought paths), the start parameters of the deferred start-up audio, and the
// library queue rebuild itself over the library's queries. The controller carries the plan out.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "foundation/SessionState.h"

enum class RestoreQueueCase { kNone, kLibrary, kStored };

struct RestoreSettings {
  bool resumeOnStartup = false;
  bool rememberPosition = true;
};

struct RestorePlan {
  RestoreQueueCase queueCase = RestoreQueueCase::kNone;
  bool resume = false;          // play at start
  double startPosition = -1.0;  // seconds; -1 none
  bool ephemeralWasActive = false;
};

RestorePlan PlanSessionRestore(const SessionState& state, bool loaded,
                               const RestoreSettings& settings, bool commandLinePaths);

// What the library answers during the rebuild.
struct LibraryQueueQueries {
  // The category value of a known track in a dimension; false when the library does not know it.
  std::function<bool(const std::u16string& path, int32_t dimension, std::u16string* value)>
      categoryOfPath;
  // The paths of a category in the view's dimension ("smart:" keys: the smart lists).
  std::function<std::vector<std::u16string>(int32_t viewMode, const std::u16string& key)>
      categoryPaths;
};

struct LibraryQueueRebuild {
  std::vector<std::u16string> paths;  // empty: the rebuild ends without a queue
  int32_t index = 0;
  int32_t playViewMode = 0;
  std::u16string categoryKey;
  bool keyKnown = false;
  // The category list that seeded the queue (its hashes become the queue base); empty when the
  // category gave nothing.
  std::vector<std::u16string> base;
};

// The rebuild of a library-backed queue from the stored key, resume path and order.
LibraryQueueRebuild RebuildLibraryQueue(const SessionState& state, int32_t catalogViewMode,
                                        const LibraryQueueQueries& queries);
