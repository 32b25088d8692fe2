#pragma once
// The pick list of the online tag lookup: one row per candidate; "fill empty fields" (the default
// button, or a double click) or "apply all" take the selected row. UI thread.

#include <functional>
#include <optional>
#include <vector>

#include "platform/window/WindowTypes.h"
#include "services/TagLookup.h"

inline constexpr int32_t kPickListId = 5360;
inline constexpr int32_t kPickHintId = 5361;
inline constexpr int32_t kPickApplyAllId = 5362;

// Shows the list over owner; true with the chosen candidate and whether it is to replace every
// field (applyAll) or only fill the empty ones. False for an empty list or when closed.
bool PickTagLookupResult(zwin::WindowHandle owner, const std::vector<TagLookupResult>& results,
                         TagLookupResult& out, bool& applyAll);

// A script answering the pick list instead of showing it (zelvo --dialog, tests): given the rows,
// the row to take and whether to apply all; nullopt closes the list. Empty removes it.
struct TagLookupPick {
  int32_t row = 0;
  bool applyAll = false;
};
using TagLookupPickScript =
    std::function<std::optional<TagLookupPick>(const std::vector<TagLookupResult>&)>;
void SetTagLookupPickScript(TagLookupPickScript script);
