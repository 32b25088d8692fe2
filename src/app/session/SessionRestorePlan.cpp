/*
 * Decides from a loaded record how start-up playback begins and where the queue comes from,
 * leaving the record unchanged. The plan reads only flags, keys and list sizes. The rebuild
 * settles a view mode, then a category key, then a path list, then an index, each step using the
 * one before. The library is reached through two callbacks, and a step whose callback is unset is
 * skipped.
 */
#include "app/session/SessionRestorePlan.h"

#include "app/session/SessionVocabulary.h"
#include "foundation/PathText.h"
#include "foundation/Text.h"
#include "lib/text/PathBytes.h"
#include "media/LocationText.h"

RestorePlan PlanSessionRestore(const SessionState& s, bool loaded, const RestoreSettings& settings,
                               bool commandLinePaths) {
  RestorePlan plan;
  plan.resume = loaded && s.wasPlaying && settings.resumeOnStartup;
  plan.startPosition = loaded && settings.rememberPosition ? s.position : -1.0;
  plan.ephemeralWasActive = loaded && (s.zipWasActive || s.urlWasActive);
  // Command-line paths suppress only the queue case; the playback values set above are still
  // returned.
  if (commandLinePaths || !loaded) return plan;
  // With source 2, an empty key and a resume path, one stored item still means the library, while
  // two items mean the stored list.
  const bool libraryCase =
      s.playlistSource == 2 &&
      (s.items.empty() || IsEmptyCategoryMarker(s.libraryPlayCategoryKey) ||
       (s.libraryPlayCategoryKey.empty() && s.items.size() <= 1 && !s.libraryResumePath.empty()));
  if (libraryCase) {
    plan.queueCase = RestoreQueueCase::kLibrary;
  } else if (!s.items.empty()) {
    plan.queueCase = RestoreQueueCase::kStored;
  }
  return plan;
}

LibraryQueueRebuild RebuildLibraryQueue(const SessionState& s, int32_t catalogViewMode,
                                        const LibraryQueueQueries& queries) {
  LibraryQueueRebuild out;
  const int32_t stored = s.libraryPlayViewMode != 0 ? s.libraryPlayViewMode : s.libraryViewMode;
  out.playViewMode = NormalizeLibraryViewMode(stored);
  if (out.playViewMode == 0) out.playViewMode = catalogViewMode;

  bool realKey = false;
  if (!s.libraryPlayCategoryKey.empty()) {
    out.categoryKey = CategoryKeyToWide(s.libraryPlayCategoryKey);
    out.keyKnown = true;
    realKey = !IsEmptyCategoryMarker(s.libraryPlayCategoryKey);
  }
  const std::u16string resume = PathFromBytes(s.libraryResumePath);
  // An empty-category marker is a known key but not a real one, so the resume track's own category
  // replaces it when the library finds one.
  if (!realKey && !resume.empty() && queries.categoryOfPath) {
    std::u16string value;
    if (queries.categoryOfPath(resume, LibraryDimensionOfViewMode(out.playViewMode), &value)) {
      out.categoryKey = value;
      out.keyKnown = true;
    }
  }

  std::vector<std::u16string> paths;
  if (out.keyKnown && queries.categoryPaths) {
    paths = queries.categoryPaths(out.playViewMode, out.categoryKey);
  }
  if (!paths.empty()) {
    // Copied before the replay, so base keeps the category's order even when paths is reordered.
    out.base = paths;
    QueueOrderEncoding encoding;
    encoding.order = s.libraryQueueOrder;
    encoding.extras = s.libraryQueueExtraItems;
    encoding.baseSize = s.libraryQueueBaseSize;
    encoding.baseSignature = s.libraryQueueBaseSignature;
    std::vector<std::u16string> replayed;
    if (ReplayQueueOrder(paths, encoding, &replayed)) paths = std::move(replayed);
  }
  if (paths.empty() && !resume.empty()) paths = {resume};
  if (paths.empty()) paths = s.items;
  if (paths.empty()) return out;

  int32_t index = -1;
  if (!resume.empty()) {
    for (size_t i = 0; i < paths.size(); ++i) {
      if (SamePath(paths[i], resume)) {
        index = static_cast<int32_t>(i);
        break;
      }
    }
  }
  // The stored index counts only when the resume path is not in the list.
  if (index < 0) {
    index = s.index >= 0 && s.index < static_cast<int32_t>(paths.size()) ? s.index : 0;
  }
  out.paths = std::move(paths);
  out.index = index;
  return out;
}
