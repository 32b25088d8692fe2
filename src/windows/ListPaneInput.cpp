// ListPaneState's mouse input: chips and bars, scroll strips, the pane visuals (view tabs, icon
// lists, buttons), row presses with their arming, drags and drops, and hover feedback.
#include <algorithm>

#include "foundation/AppCommands.h"
#include "foundation/MulDiv.h"
#include "platform/window/WindowSystem.h"
#include "skin/SkinPackage.h"
#include "skin/SkinRuntime.h"
#include "windows/LibraryViews.h"
#include "windows/ListPaneMetrics.h"
#include "windows/ListPaneModel.h"
#include "windows/ListPaneState.h"
#include "windows/ListScrollGeometry.h"

namespace {

// The delay before a held track row may be dragged. It sets the arm timer's interval and is also
// compared with the press time in HandleDragMove, so both routes to arming agree.
constexpr uint32_t kArmMs = 1000;
// Compared with dx*dx + dy*dy, so no square root is needed. A move of (3, 4) gives 25 and counts
// as a drag, while (4, 2) gives 20 and does not.
constexpr int64_t kDragDistanceSquared = 25;
constexpr int32_t kPlaylistsView = 0;

// The left and top edges are inside, the right and bottom edges are not. Two rectangles that share
// an edge therefore do not both claim a point on it, and an empty rectangle contains nothing.
bool Contains(const RenderRect& r, int32_t x, int32_t y) {
  return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}

// Without a map the visual's own position and size are used. The far edges are summed in 64 bits
// and clamped, so a large width or height cannot overflow.
RenderRect MapOf(const SkinRoleVisual& v, const RectMapFn& map) {
  return map ? map(v)
             : RenderRect{v.x, v.y, ClampToInt32(int64_t{v.x} + v.width),
                          ClampToInt32(int64_t{v.y} + v.height)};
}

// Visuals of these kinds take no part in the pointer search. ClickPaneVisual and IsOverPaneControl
// step over them, so a control lying beneath one can still be found.
bool SkippedKind(SkinVisualKind k) {
  return k == SkinVisualKind::Window || k == SkinVisualKind::DigitClock ||
         k == SkinVisualKind::Part || k == SkinVisualKind::Decoration ||
         k == SkinVisualKind::PlayState || k == SkinVisualKind::Region;
}

int32_t TrackCountOf(const PaneInputContext& c) {
  return c.model ? std::max(0, c.model->TrackCount()) : 0;
}

// A missing model or a null row list counts as zero rows, so callers can pass the result on
// without a check of their own.
int32_t LibraryCountOf(const PaneInputContext& c) {
  if (!c.model) return 0;
  const std::vector<LibraryPaneRow>* rows = c.model->LibraryRows();
  return rows ? static_cast<int32_t>(std::min<size_t>(rows->size(), INT32_MAX)) : 0;
}

}  // namespace

// Puts the row press back to idle, where pressState is 0 and both rows are -1. HandleClick calls
// it before looking at a new click, and HandleButtonUp once the press has been acted on.
void ListPaneState::CancelMarquee(zwin::WindowSystem* system) {
  if (system && pressTimerWindow && system->IsWindow(pressTimerWindow))
    system->KillTimer(pressTimerWindow, kTimerRowDrag);
  sourceRow = dropRow = -1;
  // Cleared after the timer is killed, because the kill needs this window to find the timer.
  pressTimerWindow = 0;
  pressState = 0;
  libraryPress = deferredClick = armed = false;
  pressPoint = lastPoint = grabOffset = PanePoint{};
  pressTime = 0;
}

// Records a press in pressState 1, meaning down but not dragging; HandleDragMove raises it to 2.
// With deferredClickFlag set, the model hears of the click from HandleButtonUp, and then just if
// no drag began.
void ListPaneState::BeginRowPress(bool library, int32_t row, int32_t x, int32_t y,
                                  bool deferredClickFlag, const PaneInputContext& c) {
  pressState = 1;
  libraryPress = library;
  deferredClick = deferredClickFlag;
  armed = false;
  sourceRow = dropRow = row;
  pressPoint = lastPoint = {x, y};
  grabOffset = {};
  pressTime = c.nowMs;
  // Library rows drag on distance alone, so they need no arm timer.
  if (library) return;
  // The earlier timer is killed on the window it was set on, which need not be the window of this
  // press.
  if (c.system && pressTimerWindow && c.system->IsWindow(pressTimerWindow))
    c.system->KillTimer(pressTimerWindow, kTimerRowDrag);
  pressTimerWindow = 0;
  // With no usable window there is no timer, and the press is armed by the elapsed-time test in
  // HandleDragMove instead.
  if (c.system && c.window && c.system->IsWindow(c.window)) {
    pressTimerWindow = c.window;
    c.system->SetTimer(c.window, kTimerRowDrag, kArmMs);
  }
}

// Kills the timer first, so it fires once per press even if that press has ended meanwhile.
// Returns true only when this call armed a waiting track press; library presses, running drags and
// presses already armed give false.
bool ListPaneState::OnDragArmTimer(zwin::WindowSystem* system) {
  if (system && pressTimerWindow && system->IsWindow(pressTimerWindow))
    system->KillTimer(pressTimerWindow, kTimerRowDrag);
  if (pressState != 1 || libraryPress || armed) return false;
  armed = true;
  InvalidatePaintCache(nullptr);
  return true;
}

// Shows the chip as both hovered and pressed. HandleClick clears the pressed part after the model
// call, while the hover part stays until a later pointer move works it out again.
void ListPaneState::FlashChip(int32_t chip) {
  hoveredChrome = pressedChip = chip;
  InvalidatePaintCache(nullptr);
}

// The first match wins, with the track bar's probe chip tested before the library bar's chips. The
// row count passed is 0 because just the bar rectangle is used. HandleDragMove stores the result
// in hoveredChrome.
int32_t ListPaneState::HeaderTipKindAt(int32_t x, int32_t y, SkinRuntime& skin,
                                       const RectMapFn& map) const {
  ListArea t;
  if (ListAreaOf(false, skin, map, 0, &t) && Contains(t.bar, x, y) &&
      Contains(SlowProbeChipRect(t.bar), x, y))
    return kTipSlowProbe;
  if (HitFindChip(x, y, skin, map)) return kTipFind;
  if (HitCategorySortChip(x, y, skin, map)) return kTipCategorySort;
  if (HitViewListChip(x, y, skin, map)) return kTipViewList;
  if (HitLibraryMenuButton(x, y, skin, map)) return kTipViewMenu;
  return kTipNone;
}

// Moves the top row by one page of whole rows. With a list 205 high and rows of 20, a page is 10;
// for 100 rows with the top at 85, a click below the thumb gives min(90, 95) = 90, so the last
// page stays full.
void ListPaneState::PageByScrollBarClick(const SkinRoleVisual& visual, const RenderRect& list,
                                         int32_t count, int32_t* topRow, int32_t y) const {
  const int32_t rowH = ListRowHeight(&visual);
  if (!topRow || rowH < 1) return;
  const int32_t page = list.Height() / rowH;
  if (page < 1) return;
  const RenderRect strip{std::max(list.left, list.right - visual.scrollbarWidth), list.top,
                         list.right, list.bottom};
  const RenderRect thumb = ScrollThumbRect(strip, count, page, *topRow);
  // Any y not above the thumb pages down. ClickScrollStrip has already dealt with clicks on the
  // thumb itself.
  if (y < thumb.top) {
    *topRow = std::max(0, *topRow - page);
  } else {
    *topRow = std::min(std::max(0, count - page), ClampToInt32(int64_t{*topRow} + page));
  }
}

// A point in the strip is consumed even when the top row cannot move, so the click does not go on
// to the row beside it.
bool ListPaneState::ClickScrollStrip(bool library, int32_t x, int32_t y,
                                     const PaneInputContext& c) {
  const int32_t count = library ? LibraryCountOf(c) : TrackCountOf(c);
  ListArea a;
  if (!ListAreaOf(library, *c.skin, c.map, count, &a) || a.strip.IsEmpty() ||
      !Contains(a.strip, x, y))
    return false;
  int32_t& top = library ? topLibraryRow : topTrackRow;
  const RenderRect thumb = ScrollThumbRect(a.strip, count, a.visibleRows, top);
  // The list is cut to the bottom of the row area, so the thumb and page sizes leave out anything
  // below the rows. HandleDragMove makes the same cut, which keeps the drag in step with the
  // press.
  RenderRect list = a.rect;
  list.bottom = a.rows.bottom;
  if (Contains(thumb, x, y)) {
    BeginThumbDrag(y, *a.visual, list, count, top, library ? 2 : 1);
  } else {
    const int32_t before = top;
    PageByScrollBarClick(*a.visual, list, count, &top, y);
    if (top != before) InvalidatePaintCache(library ? "page.library" : "page.track");
  }
  return true;
}

// Tests go from the smallest target to the largest: chips, then the bar holding them, then scroll
// strips, then pane visuals. Testing a bar before its chips would swallow their clicks.
bool ListPaneState::HandleClick(int32_t x, int32_t y, uint32_t modifiers,
                                const PaneInputContext& c) {
  if (!enabled || !c.skin || !c.skin->package) return false;
  SkinRuntime& skin = *c.skin;
  CancelMarquee(c.system);
  // Chips of the library bar: feedback, then the chip's menu or command.
  const auto chip = [&](int32_t kind) {
    FlashChip(kind);
    // Find goes out as an action carrying the library visual's id; the other library bar chips go
    // through OnBarChip.
    if (kind == kTipFind && c.model) {
      ActionContext context;
      context.roleId = libraryVisualId;
      context.action = "playlist.find";
      c.model->DispatchAction(context);
    } else if (c.model) {
      c.model->OnBarChip(kind);
    }
    // The pressed look is dropped after the model call returns, so the chip stays pressed for as
    // long as that call runs.
    if (pressedChip != 0) {
      pressedChip = 0;
      InvalidatePaintCache(nullptr);
    }
    return true;
  };
  if (HitFindChip(x, y, skin, c.map)) return chip(kTipFind);
  if (HitCategorySortChip(x, y, skin, c.map)) return chip(kTipCategorySort);
  if (HitViewListChip(x, y, skin, c.map)) return chip(kTipViewList);
  if (HitLibraryMenuButton(x, y, skin, c.map)) return chip(kTipViewMenu);
  // A click on the bar between its chips is consumed without doing anything.
  if (HitLibraryBar(x, y, skin, c.map)) return true;
  const auto trackChip = [&](bool& hover, bool& pressed, int32_t kind) {
    hover = pressed = true;
    InvalidatePaintCache(nullptr);
    if (c.model) c.model->OnBarChip(kind);
    pressed = false;
    InvalidatePaintCache(nullptr);
    return true;
  };
  if (HitLocateChip(x, y, skin, c.map))
    return trackChip(locateChipHover, locateChipPressed, kChipLocate);
  if (HitSortChip(x, y, skin, c.map)) return trackChip(sortChipHover, sortChipPressed, kChipSort);
  if (HitTrackBar(x, y, skin, c.map)) return true;
  if (ClickScrollStrip(false, x, y, c) || ClickScrollStrip(true, x, y, c)) return true;
  return ClickPaneVisual(x, y, modifiers, c);
}

// Walks the visuals from last to first, so a later one wins where two overlap. A break out of the
// switch does not end the search: the loop goes on to visuals further down, and false means none
// took the click.
bool ListPaneState::ClickPaneVisual(int32_t x, int32_t y, uint32_t modifiers,
                                    const PaneInputContext& c) {
  SkinRuntime& skin = *c.skin;
  const std::vector<SkinRoleVisual*>& visuals = skin.package->VisualsOfRole(c.role);
  for (auto it = visuals.rbegin(); it != visuals.rend(); ++it) {
    const SkinRoleVisual& v = **it;
    if (!v.id.starts_with("playlist.") || SkippedKind(v.kind) || !skin.IsVisible(v.id)) continue;
    const RenderRect r = MapOf(v, c.map);
    if (!Contains(r, x, y)) continue;
    switch (v.kind) {
      case SkinVisualKind::IconGrid: {
        const std::vector<LibraryViewEntry>& table = LibraryViewTable();
        for (size_t i = 0; i < table.size(); ++i) {
          RenderRect cell;
          if (LibraryViewGridCellRect(v, static_cast<int32_t>(i), r, &cell) &&
              Contains(cell, x, y) && c.model) {
            c.model->SwitchToView(table[i].viewMode);
            InvalidatePaintCache(nullptr);
            break;
          }
        }
        return true;
      }
      case SkinVisualKind::IconList: {
        // Held by reference under the visual's id, so each icon list keeps its own scroll position
        // and the paging below writes straight to it.
        int32_t& offset = scrollerOffsets[v.id];
        const IconListScroll layout = IconListScrollLayout(r, v, &offset);
        // When everything fits, maxOffset is 0 and a click in the track area is tested against the
        // entries instead.
        if (layout.maxOffset > 0 && Contains(layout.track, x, y)) {
          if (Contains(layout.thumb, x, y)) {
            scrollDrag = 3;
            scrollerDragId = v.id;
            // Remembers how far below the thumb's top it was gripped. HandleDragMove subtracts
            // this, so the thumb does not jump to the pointer on the first move.
            scrollerGrab = y - layout.thumb.top;
          } else {
            // One page is the full height of the visual. With a height of 300, an offset of 350
            // and a maxOffset of 500, paging down gives 650, clamped to 500.
            const int32_t step = r.Height();
            offset = std::clamp(y < layout.thumb.top ? offset - step : offset + step, 0,
                                layout.maxOffset);
          }
          InvalidatePaintCache(nullptr);
          return true;
        }
        const std::vector<LibraryViewEntry>& entries = LibraryViewListEntries();
        for (size_t i = 0; i < entries.size(); ++i) {
          RenderRect e;
          if (!IconListEntryRect(layout.content, v, offset, static_cast<int32_t>(i), &e) ||
              !Contains(e, x, y) || !c.model)
            continue;
          if (entries[i].nowPlaying) {
            c.model->LocateNowPlaying();
          } else {
            c.model->SwitchToView(entries[i].viewMode);
          }
          InvalidatePaintCache(nullptr);
          break;
        }
        return true;
      }
      case SkinVisualKind::Button:
      case SkinVisualKind::Toggle:
      case SkinVisualKind::PlayMode: {
        // A button or toggle without an action lets the click pass to what lies beneath. A
        // PlayMode visual without one falls back to "mode.cycle".
        if (v.action.empty() && v.kind != SkinVisualKind::PlayMode) break;
        ActionContext context;
        context.roleId = v.id;
        context.action = v.action.empty() ? std::string("mode.cycle") : v.action;
        if (c.model) c.model->DispatchAction(context);
        return true;
      }
      case SkinVisualKind::List:
        if (v.id == libraryVisualId) return ClickRow(true, x, y, modifiers, c);
        if (v.id == trackVisualId) return ClickRow(false, x, y, modifiers, c);
        break;
      default:
        break;
    }
  }
  return false;
}

// Returns true whatever was hit, so a click on the empty part of a list is consumed and does not
// reach visuals beneath it.
bool ListPaneState::ClickRow(bool library, int32_t x, int32_t y, uint32_t modifiers,
                             const PaneInputContext& c) {
  const int32_t count = library ? LibraryCountOf(c) : TrackCountOf(c);
  int32_t row = -1;
  const ListPaneHit hit = library ? HitTestLibrary(x, y, *c.skin, c.map, count, &row)
                                  : HitTestTracks(x, y, *c.skin, c.map, count, &row);
  if (hit != ListPaneHit::Row || row < 0 || !c.model) return true;
  const bool ctrlOrShift = (modifiers & (zwin::kModControl | zwin::kModShift)) != 0;
  if (library) {
    c.model->OnLibraryRowClick(row);
    InvalidatePaintCache(nullptr);
    // Rows before firstMovableLibraryRow can be clicked but not dragged, and the same limit holds
    // for the drop in UpdateDropRow. The view mode is read after the click has been handled, so a
    // view changed by that click counts.
    if (ViewMode() == kPlaylistsView && row >= firstMovableLibraryRow && !ctrlOrShift) {
      pressState = 1;
      libraryPress = true;
      deferredClick = armed = false;
      sourceRow = dropRow = row;
      pressPoint = lastPoint = {x, y};
      grabOffset = {};
      pressTime = c.nowMs;
    }
    return true;
  }
  // A click that extends or toggles the selection goes to the model at once and starts no press,
  // so it cannot turn into a drag.
  if (ctrlOrShift) {
    c.model->OnTrackRowClick(row, modifiers);
    InvalidatePaintCache(nullptr);
    return true;
  }
  // Clicking now could reduce the selection to this row before a drag of all its rows could begin.
  // The click is held back, and HandleButtonUp delivers it if no drag took place.
  if (c.model->IsInMultiSelection(row)) {
    BeginRowPress(false, row, x, y, true, c);
    return true;
  }
  BeginRowPress(false, row, x, y, false, c);
  c.model->OnTrackRowClick(row, modifiers);
  InvalidatePaintCache(nullptr);
  return true;
}

// Tries the library list first and the track list only if the point is outside it. A hit inside
// either list counts as handled, even when it is on no row.
bool ListPaneState::HandleDoubleClick(int32_t x, int32_t y, const PaneInputContext& c) {
  if (!enabled || !c.skin || !c.skin->package) return false;
  const auto list = [&](bool library) -> int32_t {  // 0 outside, 1 consumed, 2 row in *row
    const int32_t count = library ? LibraryCountOf(c) : TrackCountOf(c);
    int32_t row = -1;
    const ListPaneHit hit = library ? HitTestLibrary(x, y, *c.skin, c.map, count, &row)
                                    : HitTestTracks(x, y, *c.skin, c.map, count, &row);
    if (hit == ListPaneHit::Outside) return 0;
    if (hit == ListPaneHit::Row && row >= 0 && c.model) {
      if (library) {
        c.model->OnLibraryRowDoubleClick(row);
      } else {
        c.model->OnTrackRowDoubleClick(row);
      }
      InvalidatePaintCache(nullptr);
    }
    return 1;
  };
  return list(true) != 0 || list(false) != 0;
}

// Turns the pointer height into the gap between rows where a drop would land, from 0 to count,
// count being after the last row. With rows from y 100, height 20 and top row 5, y 152 gives dy
// 52: 5 + 2, plus 1 because 12 is past the half row, so 8.
void ListPaneState::UpdateDropRow(int32_t y, SkinRuntime& skin, const RectMapFn& map,
                                  int32_t trackCount, int32_t libraryCount) {
  const int32_t count = libraryPress ? libraryCount : trackCount;
  ListArea a;
  if (!ListAreaOf(libraryPress, skin, map, count, &a)) return;
  // Also keeps the divisions below from dividing by zero.
  if (a.rowHeight < 1 || count < 1) {
    dropRow = 0;
    return;
  }
  // A pointer above or below the rows is treated as being at their nearest edge, so a drag that
  // leaves the list still has a drop place.
  const int32_t dy = std::clamp(y - a.rows.top, 0, std::max(0, a.rows.Height()));
  const int64_t top = libraryPress ? topLibraryRow : topTrackRow;
  int64_t index = top + dy / a.rowHeight + ((dy % a.rowHeight) * 2 >= a.rowHeight ? 1 : 0);
  index = std::clamp<int64_t>(index, 0, count);
  if (libraryPress) index = std::max<int64_t>(index, firstMovableLibraryRow);
  dropRow = static_cast<int32_t>(index);
}

// Finds the track gap for a point with the same half-row rounding as UpdateDropRow, but changes no
// state. It gives -1 outside the list and 0 for an empty one. A point inside the list but above
// its first row counts as the top of the rows.
int32_t ListPaneState::DropIndexAt(int32_t x, int32_t y, SkinRuntime& skin, const RectMapFn& map,
                                   int32_t count) const {
  ListArea a;
  if (!ListAreaOf(false, skin, map, count, &a) || !Contains(a.rect, x, y)) return -1;
  if (a.rowHeight < 1 || count < 1) return 0;
  const int32_t dy = std::clamp(y - a.rows.top, 0, std::max(0, a.rows.Height()));
  const int64_t index =
      int64_t{topTrackRow} + dy / a.rowHeight + ((dy % a.rowHeight) * 2 >= a.rowHeight ? 1 : 0);
  return static_cast<int32_t>(std::clamp<int64_t>(index, 0, count));
}

// One gesture at a time gets the move, in this order: icon list thumb, splitter, list thumb, row
// press, and hover when none of these is active.
bool ListPaneState::HandleDragMove(int32_t x, int32_t y, const PaneInputContext& c) {
  if (!enabled || !c.skin || !c.skin->package) return false;
  SkinRuntime& skin = *c.skin;
  if (scrollDrag == 3) {
    for (const SkinRoleVisual* v : skin.package->VisualsOfRole(c.role)) {
      if (v->id != scrollerDragId) continue;
      const RenderRect r = MapOf(*v, c.map);
      int32_t& offset = scrollerOffsets[v->id];
      const IconListScroll layout = IconListScrollLayout(r, *v, &offset);
      const int32_t room = layout.track.Height() - layout.thumb.Height();
      // A thumb as tall as its track leaves no room to move and would mean dividing by zero. With
      // a track of 200, a thumb of 50 and maxOffset 400, room is 150, so a thumb 75 down gives
      // offset 200.
      if (room > 0) {
        offset = std::clamp(MulDiv(y - scrollerGrab - layout.track.top, layout.maxOffset, room), 0,
                            layout.maxOffset);
      }
      InvalidatePaintCache(nullptr);
      return true;
    }
    // The dragged visual is no longer among those of this role, so the drag ends here.
    scrollDrag = 0;
    return true;
  }
  if (splitDrag) {
    DragLibrarySplitter(x, skin);
    if (hoveredChrome != 0 || pressedChip != 0) {
      hoveredChrome = pressedChip = 0;
      InvalidatePaintCache(nullptr);
    }
    return true;
  }
  if (scrollDrag == 1 || scrollDrag == 2) {
    const bool library = scrollDrag == 2;
    const int32_t count = library ? LibraryCountOf(c) : TrackCountOf(c);
    ListArea a;
    if (!ListAreaOf(library, skin, c.map, count, &a)) return false;
    RenderRect list = a.rect;
    list.bottom = a.rows.bottom;
    int32_t& top = library ? topLibraryRow : topTrackRow;
    const int32_t before = top;
    ThumbDragTopRow(y, list, count, &top);
    if (top != before) InvalidatePaintCache(library ? "drag.library" : "drag.track");
    return true;
  }
  if (pressState == 1 || pressState == 2) {
    lastPoint = {x, y};
    if (pressState == 1) {
      // Arms the press when the time is up but the timer has not done so. It comes before the
      // distance test so that this same move can start the drag.
      if (!libraryPress && !armed && c.nowMs >= pressTime + kArmMs) OnDragArmTimer(c.system);
      const int64_t dx = int64_t{x} - pressPoint.x, dy = int64_t{y} - pressPoint.y;
      // Distance is measured from the press point, not the previous move. A track row pulled away
      // too early therefore starts dragging on the first move after it is armed.
      if (dx * dx + dy * dy >= kDragDistanceSquared && (libraryPress || armed)) {
        pressState = 2;
        dropRow = sourceRow;
        if (!libraryPress) {
          ListArea a;
          if (ListAreaOf(false, skin, c.map, TrackCountOf(c), &a) && a.rowHeight > 0) {
            // Finds where the pointer sits within the dragged row. With rows from y 100, height
            // 20, top row 5 and source row 7, the row starts at 140, so y 152 gives a grab offset
            // of 12.
            const int64_t rowTop = a.rows.top + int64_t{sourceRow - topTrackRow} * a.rowHeight;
            grabOffset.x = std::max(0, x - a.rect.left);
            grabOffset.y = std::max<int32_t>(0, ClampToInt32(y - rowTop));
            // The pointer may have left the row before the drag began; the offset then falls back
            // to the middle of the row.
            if (grabOffset.y >= a.rowHeight) grabOffset.y = a.rowHeight / 2;
          }
        }
      }
    }
    // A separate test rather than an else, so the move that starts the drag also sets its drop
    // row.
    if (pressState == 2) {
      UpdateDropRow(y, skin, c.map, TrackCountOf(c), LibraryCountOf(c));
      InvalidatePaintCache("drag.move");
      return true;
    }
    if (!libraryPress && armed) {
      InvalidatePaintCache("drag.ghost");
      return true;
    }
    return false;
  }
  // Hover: the five hover values from the pointer; a repaint only when one changed.
  const bool oldTrackThumb = trackThumbHover, oldLibraryThumb = libraryThumbHover;
  const bool oldLocate = locateChipHover, oldSort = sortChipHover;
  const int32_t oldChrome = hoveredChrome;
  // Cleared first because a list that is not usable or has no strip is skipped in the loop, and
  // its thumb must then read as not hovered.
  trackThumbHover = libraryThumbHover = locateChipHover = sortChipHover = false;
  for (const bool library : {false, true}) {
    const int32_t count = library ? LibraryCountOf(c) : TrackCountOf(c);
    ListArea a;
    if (!ListAreaOf(library, skin, c.map, count, &a) || a.strip.IsEmpty()) continue;
    const RenderRect thumb =
        ScrollThumbRect(a.strip, count, a.visibleRows, library ? topLibraryRow : topTrackRow);
    (library ? libraryThumbHover : trackThumbHover) = Contains(thumb, x, y);
  }
  locateChipHover = HitLocateChip(x, y, skin, c.map);
  sortChipHover = HitSortChip(x, y, skin, c.map);
  hoveredChrome = HeaderTipKindAt(x, y, skin, c.map);
  if (oldTrackThumb == trackThumbHover && oldLibraryThumb == libraryThumbHover &&
      oldLocate == locateChipHover && oldSort == sortChipHover && oldChrome == hoveredChrome)
    return false;
  InvalidatePaintCache("hoverChrome");
  return true;
}

// Ends whichever gesture is running and returns true if there was one. A finished drag becomes a
// drop, and a press that never became a drag delivers its held-back click, if it has one.
bool ListPaneState::HandleButtonUp(const PaneInputContext& c) {
  bool any = false;
  if (scrollDrag != 0 || splitDrag) {
    scrollDrag = 0;
    splitDrag = false;
    any = true;
  }
  if (pressState == 2 && c.model) {
    if (libraryPress) {
      // A library row dropped at its own index is left alone, while a track drop goes to the model
      // whatever the two indexes are.
      if (dropRow != sourceRow) c.model->DropLibraryRowAt(sourceRow, dropRow);
    } else {
      c.model->DropTracksAt(sourceRow, dropRow);
    }
    any = true;
  } else if (pressState == 1 && deferredClick && !libraryPress && c.model) {
    c.model->OnTrackRowClick(sourceRow, 0);
    any = true;
  } else if (pressState != 0) {
    any = true;
  }
  // Must follow the model calls above, since it resets sourceRow and dropRow to -1.
  if (pressState != 0) CancelMarquee(c.system);
  if (any) InvalidatePaintCache(nullptr);
  return any;
}

// Tells whether the point is on something that takes clicks, using the same search order and
// filters as ClickPaneVisual but without acting on it. The whole scroll strip counts, not just the
// thumb.
bool ListPaneState::IsOverPaneControl(int32_t x, int32_t y, const PaneInputContext& c) {
  if (!enabled || !c.skin || !c.skin->package) return false;
  SkinRuntime& skin = *c.skin;
  if (HitLibraryBar(x, y, skin, c.map) || HitTrackBar(x, y, skin, c.map)) return true;
  for (const bool library : {false, true}) {
    ListArea a;
    if (ListAreaOf(library, skin, c.map, library ? LibraryCountOf(c) : TrackCountOf(c), &a) &&
        Contains(a.strip, x, y))
      return true;
  }
  const std::vector<SkinRoleVisual*>& visuals = skin.package->VisualsOfRole(c.role);
  for (auto it = visuals.rbegin(); it != visuals.rend(); ++it) {
    const SkinRoleVisual& v = **it;
    if (!v.id.starts_with("playlist.") || SkippedKind(v.kind) || !skin.IsVisible(v.id)) continue;
    if (!Contains(MapOf(v, c.map), x, y)) continue;
    switch (v.kind) {
      case SkinVisualKind::Button:
      case SkinVisualKind::Toggle:
      case SkinVisualKind::List:
      case SkinVisualKind::PlayMode:
      case SkinVisualKind::IconGrid:
      case SkinVisualKind::IconList:
        return true;
      // Other kinds do not end the search, so a control beneath one is still found.
      default:
        break;
    }
  }
  return false;
}
