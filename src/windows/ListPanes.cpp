/*
 * Treats three list panes as one unit for the pointer, the wheel, cover notices and paint marks. A
 * point is resolved by asking one list after another in a fixed order, and the first that does not
 * answer Outside wins. The wheel builds on that same hit test and hands the notch to the pane
 * found, or to the main pane. Row counts come from the caller with each call and are not kept
 * here.
 */
#include "windows/ListPanes.h"

namespace {

// One entry stands for a list, not a pane: Main appears twice because it holds both a library and
// a track list.
struct ListOf {
  PaneId pane;
  bool library;
};
// The order in which the lists answer the pointer.
constexpr ListOf kHitOrder[] = {{PaneId::SecondLibrary, true},
                                {PaneId::Queue, false},
                                {PaneId::Main, true},
                                {PaneId::Main, false}};

// The library flag matters only in the default branch; the other two panes have one list each.
int32_t CountOf(const PaneRowCounts& c, PaneId pane, bool library) {
  switch (pane) {
    case PaneId::SecondLibrary:
      return c.secondLibrary;
    case PaneId::Queue:
      return c.queue;
    default:
      return library ? c.mainLibrary : c.mainTracks;
  }
}

}  // namespace

ListPanes::ListPanes(const ListPaneBrowsing* browsing) {
  for (ListPaneState* p : {&main, &secondLibrary, &queue}) p->browsing = browsing;
  secondLibrary.hasOwnViewMode = true;
  AssignVisualIds();
}

ListPaneState& ListPanes::Pane(PaneId id) {
  switch (id) {
    case PaneId::SecondLibrary:
      return secondLibrary;
    case PaneId::Queue:
      return queue;
    // PaneId::None lands here too, so an unresolved id yields the main pane.
    default:
      return main;
  }
}

void ListPanes::AssignVisualIds() {
  secondLibrary.SetVisualIds(kSecondLibraryId, "");
  queue.SetVisualIds("", ListPaneState::kQueueId);
}

void ListPanes::SetEnabled(bool enabled) {
  for (ListPaneState* p : {&main, &secondLibrary, &queue}) p->enabled = enabled;
}

void ListPanes::DiscardPaintCaches() {
  for (ListPaneState* p : {&main, &secondLibrary, &queue}) p->fullRepaint = true;
}

PaneHitResult ListPanes::HitTest(int32_t x, int32_t y, SkinRuntime& skin, const RectMapFn& map,
                                 const PaneRowCounts& counts) const {
  PaneHitResult out;
  for (const ListOf& l : kHitOrder) {
    // Pane() has no const form. The cast only selects the member, and the const reference keeps
    // this query from changing it.
    const ListPaneState& p = const_cast<ListPanes*>(this)->Pane(l.pane);
    // Starts at -1 again for each list, so a row written by a list that missed cannot leak into
    // the next answer.
    int32_t row = -1;
    const int32_t count = CountOf(counts, l.pane, l.library);
    const ListPaneHit hit = l.library ? p.HitTestLibrary(x, y, skin, map, count, &row)
                                      : p.HitTestTracks(x, y, skin, map, count, &row);
    if (hit == ListPaneHit::Outside) continue;
    return {l.pane, l.library, hit, row};
  }
  return out;
}

bool ListPanes::DispatchWheel(int32_t x, int32_t y, int32_t delta, SkinRuntime& skin,
                              const RectMapFn& map, const PaneRowCounts& counts) {
  const PaneHitResult hit = HitTest(x, y, skin, map, counts);
  const PaneId target = hit.pane == PaneId::None ? PaneId::Main : hit.pane;
  // Both counts are passed whatever the target: for SecondLibrary the track count is the queue's,
  // and for Queue the library count is the second library's.
  const int32_t tracks = target == PaneId::Main ? counts.mainTracks : counts.queue;
  const int32_t library = target == PaneId::Main ? counts.mainLibrary : counts.secondLibrary;
  Pane(target).HandleWheel(x, y, delta, skin, map, tracks, library);
  // Reports whether a list held the point, not whether anything scrolled: the fallback to the main
  // pane still returns false.
  return hit.pane != PaneId::None;
}

bool ListPanes::OnListCoversReady(const std::vector<std::string>& keys) {
  bool any = false;
  // The call stands left of ||, so every pane gets the notice even after an earlier one returned
  // true.
  for (ListPaneState* p : {&main, &secondLibrary, &queue}) any = p->OnListCoversReady(keys) || any;
  return any;
}

bool ListPanes::NeedsPaint() const {
  for (const ListPaneState* p : {&main, &secondLibrary, &queue}) {
    if (p->fullRepaint || p->cellsDirty || p->chromeDirty) return true;
  }
  return false;
}
