// ListPaneState's geometry: bars and chips, the find box, rows and hit tests, scroll thumbs, the
// wheel and the split between library list and track list.
#include <algorithm>

#include "foundation/MulDiv.h"
#include "skin/SkinPackage.h"
#include "skin/SkinRuntime.h"
#include "skin/UiScale.h"
#include "windows/LibraryViews.h"
#include "windows/ListPaneBrowsing.h"
#include "windows/ListPaneMetrics.h"
#include "windows/ListPaneState.h"
#include "windows/ListScrollGeometry.h"

namespace {

constexpr int32_t kBarHeight = 45;
constexpr int32_t kChipInset = 8;     // first chip from the bar's left, last chip from its right
constexpr int32_t kChipGap = 4;       // between chips
constexpr int32_t kSlowProbeGap = 8;  // plain pixels after the chip before the indicator
constexpr int32_t kMinBarSide = 8;    // a bar must be wider and taller than 7 for chips
constexpr int32_t kFindMinWidth = 28;
constexpr int32_t kFindMinSide = 12;
constexpr int32_t kFindInset = 2;
constexpr int32_t kFindPad = 4;
constexpr int32_t kFindRightInset = 6;
constexpr int32_t kFindReserveMax = 56;
constexpr int32_t kFindReserveShare = 3;
constexpr int32_t kLimitBeforeFind = 6;
constexpr int32_t kLimitBarRight = 8;
constexpr int32_t kScopePlaylistsOnly = 1;
constexpr int32_t kFindBoxMinHeight = 16;
constexpr int32_t kFindBoxRowFloor = 22;
constexpr int32_t kFindBoxInset = 4;
constexpr int32_t kFindBoxMinW = 40;
constexpr int32_t kFindBoxMinH = 16;
constexpr int32_t kRowTextInset = 4;
constexpr int32_t kNameLineExtra = 2;
constexpr int32_t kNameLineMinRest = 11;
constexpr int32_t kWheelRows = 3;
constexpr int32_t kWheelNotch = 120;
constexpr int32_t kDefaultDragRowHeight = 24;
constexpr int32_t kMinThumb = 20;
// A thumb drag packs two numbers into thumbDragMetrics: the grab offset in the low 16 bits and the
// row height above them. BeginThumbDrag writes them and ThumbDragTopRow reads them, so mask and
// shift must change together.
constexpr uint32_t kGrabMask = 0xFFFF;
constexpr int kRowHeightShift = 16;
constexpr std::string_view kMainRole = "main";
constexpr std::string_view kPlaylistRole = "playlist";

// The right and bottom edges are exclusive, so two rectangles that share an edge never both claim
// a point, and an empty rectangle contains none. The hit tests rely on this for bars, strips and
// chips that are absent.
bool Contains(const RenderRect& r, int32_t x, int32_t y) {
  return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}

RenderRect DesignRect(const SkinRoleVisual& v) {
  return {v.x, v.y, ClampToInt32(int64_t{v.x} + v.width), ClampToInt32(int64_t{v.y} + v.height)};
}

// An empty map function means that the skin's design coordinates are used as they are.
RenderRect MapVisual(const SkinRoleVisual& v, const RectMapFn& map) {
  return map ? map(v) : DesignRect(v);
}

// Cuts a chip at the limit instead of dropping it: left 50, width 30 and limit 70 give 50 to 70.
// It is empty once left reaches the limit or the width is 0, and the chips placed after it test
// for that.
RenderRect ChipFrom(const RenderRect& bar, int32_t left, int32_t width, int32_t limit) {
  const int32_t right = std::min(ClampToInt32(int64_t{left} + width), limit);
  if (left >= right) return {};
  return {left, bar.top, right, bar.bottom};
}

bool BarTooSmall(const RenderRect& bar) {
  return bar.Width() < kMinBarSide || bar.Height() < kMinBarSide;
}

}  // namespace

// The result points into the skin package, so it must not outlive it. Null covers a disabled pane,
// an empty id, no package, an unknown visual and a hidden one alike.
const SkinRoleVisual* ListPaneState::UsableVisual(std::string_view id, SkinRuntime& skin) const {
  if (!enabled || id.empty() || !skin.package) return nullptr;
  const SkinRoleVisual* v = skin.package->FindVisual(id);
  if (!v || !skin.IsVisible(id)) return nullptr;
  return v;
}

// Lays out one list for the painters' geometry and the hit tests: the bar is taken off the bottom
// first, then the visible rows are counted, then the scroll strip is taken off the right. With a
// height of 345, a bar of 45 and rows of 24, 300 pixels remain for 12 whole rows. The row count
// matters for the strip alone, so callers interested in the bar pass 0. The output is written on
// success only, and its visual is then not null.
bool ListPaneState::ListAreaOf(bool library, SkinRuntime& skin, const RectMapFn& map,
                               int32_t rowCount, ListArea* out) const {
  const SkinRoleVisual* v = UsableVisual(library ? libraryVisualId : trackVisualId, skin);
  if (!v || !out) return false;
  ListArea a;
  a.visual = v;
  a.rect = MapVisual(*v, map);
  a.rows = a.rect;
  if (v->libraryBottomBar) {
    // In a list shorter than the bar, the bar starts at the list's top and leaves no room for
    // rows.
    a.bar = {a.rect.left, std::max(a.rect.top, a.rect.bottom - PaneScaled(kBarHeight)),
             a.rect.right, a.rect.bottom};
    a.rows.bottom = a.bar.top;
  }
  a.rowHeight = ListRowHeight(v);
  a.visibleRows = a.rowHeight > 0 ? std::max(0, a.rows.Height() / a.rowHeight) : 0;
  // A strip appears only when some rows do not fit: with 12 visible rows, 12 entries give none and
  // 13 give one. This has to follow the bar's removal, which lowers the visible count.
  if (v->scrollbarWidth > 0 && a.visibleRows < rowCount) {
    a.strip = {std::max(a.rect.left, a.rect.right - v->scrollbarWidth), a.rows.top, a.rect.right,
               a.rows.bottom};
    a.rows.right = a.strip.left;
  }
  *out = a;
  return true;
}

// ---- Track bar ----

bool ListPaneState::HitTrackBar(int32_t x, int32_t y, SkinRuntime& skin,
                                const RectMapFn& map) const {
  ListArea a;
  return ListAreaOf(false, skin, map, 0, &a) && Contains(a.bar, x, y);
}

// The queue has no locate chip; its sort chip takes this first place instead.
RenderRect ListPaneState::FooterLocateChipRect(const RenderRect& bar) const {
  if (trackVisualId == kQueueId || BarTooSmall(bar)) return {};
  return ChipFrom(bar, bar.left + PaneScaled(kChipInset), BarChipWidth(bar),
                  bar.right - PaneScaled(kChipInset));
}

RenderRect ListPaneState::SortChipRect(const RenderRect& bar) const {
  const int32_t chipW = BarChipWidth(bar);
  const int32_t limit = bar.right - PaneScaled(kChipInset);
  if (trackVisualId == kQueueId) {
    return ChipFrom(bar, bar.left + PaneScaled(kChipInset), chipW, limit);
  }
  // Outside the queue the sort chip hangs on the locate chip: when that has no room, this one is
  // left out too.
  const RenderRect locate = FooterLocateChipRect(bar);
  if (locate.IsEmpty() || chipW == 0) return {};
  return ChipFrom(bar, locate.right + PaneScaled(kChipGap), chipW, limit);
}

RenderRect ListPaneState::SlowProbeChipRect(const RenderRect& bar) const {
  if (!browsing || !browsing->SlowDurationProbe()) return {};
  const int32_t chipW = BarChipWidth(bar);
  if (chipW <= 0) return {};
  const RenderRect sort = SortChipRect(bar);
  const RenderRect locate = FooterLocateChipRect(bar);
  // Takes the first free place: after the sort chip, else after the locate chip, else at the bar's
  // start. ChipFrom then cuts it at the same right limit as the others.
  const int32_t left = !sort.IsEmpty()     ? sort.right + kSlowProbeGap
                       : !locate.IsEmpty() ? locate.right + kSlowProbeGap
                                           : bar.left + PaneScaled(kChipInset);
  return ChipFrom(bar, left, chipW, bar.right - PaneScaled(kChipInset));
}

bool ListPaneState::HitLocateChip(int32_t x, int32_t y, SkinRuntime& skin,
                                  const RectMapFn& map) const {
  ListArea a;
  return ListAreaOf(false, skin, map, 0, &a) && Contains(a.bar, x, y) &&
         Contains(FooterLocateChipRect(a.bar), x, y);
}

bool ListPaneState::HitSortChip(int32_t x, int32_t y, SkinRuntime& skin,
                                const RectMapFn& map) const {
  ListArea a;
  return ListAreaOf(false, skin, map, 0, &a) && Contains(a.bar, x, y) &&
         Contains(SortChipRect(a.bar), x, y);
}

bool ListPaneState::SortChipAnchor(SkinRuntime& skin, const RectMapFn& map, PanePoint* out) const {
  ListArea a;
  if (!ListAreaOf(false, skin, map, 0, &a) || a.bar.IsEmpty()) return false;
  const RenderRect chip = SortChipRect(a.bar);
  if (chip.IsEmpty()) return false;
  if (out) *out = {chip.left, chip.top};
  return true;
}

// ---- Library bar ----

bool ListPaneState::HitLibraryBar(int32_t x, int32_t y, SkinRuntime& skin,
                                  const RectMapFn& map) const {
  ListArea a;
  return ListAreaOf(true, skin, map, 0, &a) && Contains(a.bar, x, y);
}

// Adds up the stored widths of the chips before it instead of asking for their rectangles: those
// take their right limit from this one through MenuLimit, so asking would recurse without end.
// Unlike the other chips it is not cut to fit but shown whole or not at all.
RenderRect ListPaneState::FindChipRect(const RenderRect& bar) const {
  const int32_t w = bar.Width();
  const int32_t h = bar.Height();
  if (w < kFindMinWidth || h < kMinBarSide) return {};
  // For a bar 45 high, with the minimum side at 12, this gives max(12, 43) + 4 = 47, so the chip
  // is slightly wider than the bar is high.
  const int32_t side = std::max(std::max(PaneScaled(kFindMinSide), h - kFindInset) + kFindPad, h);
  // Room kept for the bar's text. Until a text width is known, a third of the bar stands in, at
  // most 56: a width of 120 reserves 40, a width of 300 reserves 56.
  const int32_t reserve =
      barTextWidth > 0 ? barTextWidth : std::min(w / kFindReserveShare, kFindReserveMax);
  // Each chip that has a width moves the start on by itself and one gap. Unscaled, widths of 40
  // and 30 give 8 + 44 + 34 = 86 from the bar's left.
  int64_t left = int64_t{bar.left} + PaneScaled(kChipInset);
  for (const int32_t width : {menuButtonWidth, viewListChipWidth, categorySortChipWidth}) {
    if (width > 0) left += PaneScaled(kChipGap) + width;
  }
  const int64_t right = left + side;
  if (right > int64_t{bar.right} - PaneScaled(kFindRightInset) - reserve) return {};
  return {static_cast<int32_t>(left), bar.top, static_cast<int32_t>(right), bar.bottom};
}

// The right limit of the menu button and the chips after it: before the find chip, else near
// the bar's right end (returned as the rectangle's right; only that side is used).
RenderRect ListPaneState::MenuLimit(const RenderRect& bar) const {
  const RenderRect find = FindChipRect(bar);
  RenderRect limit = bar;
  limit.right = !find.IsEmpty() ? find.left - kLimitBeforeFind : bar.right - kLimitBarRight;
  return limit;
}

RenderRect ListPaneState::LibraryMenuButtonRect(const RenderRect& bar,
                                                const SkinRoleVisual& library) const {
  // A library limited to saved playlists has no menu button, and so neither of the two chips that
  // are placed after it.
  if (library.libraryScope == kScopePlaylistsOnly || BarTooSmall(bar)) return {};
  const int32_t limit = MenuLimit(bar).right;
  const int32_t left = bar.left + PaneScaled(kChipInset);
  if (left >= limit) return {};
  // Uses the stored button width when there is one, otherwise the common chip width of the bar.
  const int32_t width = menuButtonWidth > 0 ? menuButtonWidth : BarChipWidth(bar);
  return ChipFrom(bar, left, width, limit);
}

RenderRect ListPaneState::ViewListChipRect(const RenderRect& bar,
                                           const SkinRoleVisual& library) const {
  // A width of 0 means the chip is not shown; the find chip skips a zero width in the same way, so
  // no gap is left for it.
  if (viewListChipWidth <= 0) return {};
  const RenderRect menu = LibraryMenuButtonRect(bar, library);
  if (menu.IsEmpty()) return {};
  return ChipFrom(bar, menu.right + PaneScaled(kChipGap), viewListChipWidth, MenuLimit(bar).right);
}

RenderRect ListPaneState::CategorySortChipRect(const RenderRect& bar,
                                               const SkinRoleVisual& library) const {
  // View mode 0 is the saved playlists, which have no category values to sort.
  if (ViewMode() == 0 || categorySortChipWidth <= 0) return {};
  const RenderRect menu = LibraryMenuButtonRect(bar, library);
  if (menu.IsEmpty()) return {};
  const RenderRect viewList = ViewListChipRect(bar, library);
  // Without a view-list chip this one moves up to the place right after the menu button.
  const int32_t after = viewList.IsEmpty() ? menu.right : viewList.right;
  return ChipFrom(bar, after + PaneScaled(kChipGap), categorySortChipWidth, MenuLimit(bar).right);
}

bool ListPaneState::HitFindChip(int32_t x, int32_t y, SkinRuntime& skin,
                                const RectMapFn& map) const {
  ListArea a;
  return ListAreaOf(true, skin, map, 0, &a) && Contains(a.bar, x, y) &&
         Contains(FindChipRect(a.bar), x, y);
}

bool ListPaneState::HitLibraryMenuButton(int32_t x, int32_t y, SkinRuntime& skin,
                                         const RectMapFn& map) const {
  ListArea a;
  // No separate test of the bar is needed, as the button's rectangle is built from the bar's own
  // edges and is empty when the bar is.
  return ListAreaOf(true, skin, map, 0, &a) &&
         Contains(LibraryMenuButtonRect(a.bar, *a.visual), x, y);
}

bool ListPaneState::HitViewListChip(int32_t x, int32_t y, SkinRuntime& skin,
                                    const RectMapFn& map) const {
  ListArea a;
  return ListAreaOf(true, skin, map, 0, &a) && Contains(ViewListChipRect(a.bar, *a.visual), x, y);
}

bool ListPaneState::HitCategorySortChip(int32_t x, int32_t y, SkinRuntime& skin,
                                        const RectMapFn& map) const {
  ListArea a;
  return ListAreaOf(true, skin, map, 0, &a) &&
         Contains(CategorySortChipRect(a.bar, *a.visual), x, y);
}

bool ListPaneState::HeaderMenuAnchor(SkinRuntime& skin, const RectMapFn& map,
                                     PanePoint* out) const {
  ListArea a;
  // An empty bar is refused here because the list may exist without a bottom bar, and the menu
  // would then have nothing to stand on.
  if (!ListAreaOf(true, skin, map, 0, &a) || a.bar.IsEmpty()) return false;
  if (out) *out = {a.bar.left + PaneScaled(kChipInset), a.bar.top};
  return true;
}

bool ListPaneState::FindBoxRect(SkinRuntime& skin, const RectMapFn& map, RenderRect* out) const {
  ListArea a;
  if (!ListAreaOf(true, skin, map, 0, &a) || a.bar.IsEmpty()) return false;
  const int32_t barTop = a.bar.top;
  if (barTop >= a.rect.bottom) return false;
  // The box is seven tenths of a row high, with lower bounds: a row of 40 gives 28, while a row of
  // 20 counts as 22, gives 15 and is raised to 16.
  const int32_t h = std::max(kFindBoxMinHeight, std::max(kFindBoxRowFloor, a.rowHeight) * 7 / 10);
  // The box sits directly on top of the bar and covers the lowest rows. In a short list its top
  // stops at the list's top, and the size check below may then refuse it.
  const int32_t top = std::max(a.rect.top, barTop - h);
  const RenderRect box{a.rect.left + kFindBoxInset, top, a.rect.right - kFindBoxInset, barTop};
  if (box.Width() < kFindBoxMinW || box.Height() < kFindBoxMinH) return false;
  if (out) *out = box;
  return true;
}

// ---- Rows and hit tests ----

bool ListPaneState::LibraryRowRect(int32_t row, SkinRuntime& skin, const RectMapFn& map,
                                   int32_t rowCount, RenderRect* out) const {
  // Finds the rectangle of a row's name, not of the whole row. The real row count has to be
  // passed, since it decides whether a scroll strip narrows the text.
  ListArea a;
  if (row < 0 || row >= rowCount || !ListAreaOf(true, skin, map, rowCount, &a)) return false;
  if (a.rowHeight <= 0 || a.visibleRows == 0) return false;
  // The sum is in 64 bits so that a top row close to the int32 maximum cannot overflow.
  if (row < topLibraryRow || int64_t{row} >= int64_t{topLibraryRow} + a.visibleRows) return false;
  const int32_t right = a.strip.IsEmpty() ? a.rect.right : a.strip.left;
  const int64_t rowTop = a.rows.top + int64_t{row - topLibraryRow} * a.rowHeight;
  if (rowTop + a.rowHeight > a.rows.bottom) return false;
  const SkinRoleVisual& v = *a.visual;
  int32_t textLeft = a.rect.left + kRowTextInset;
  const int32_t fitted = ListFittedCoverSize(&v);
  if (ListCoverSize(&v) > 0 && fitted > 0) {
    // The text starts after the cover: a pad of 4, a gap of 6 and a fitted cover of 40 put it 50
    // pixels from the list's left. Negative pads and gaps count as 0.
    textLeft = a.rect.left + std::max(0, v.avatarPad) + std::max(0, v.avatarGap) + fitted;
  }
  const auto top = static_cast<int32_t>(rowTop);
  RenderRect r{textLeft, top, right - kRowTextInset, top + a.rowHeight};
  // The name gets three fifths of the row, or the font height plus 2 if that is more. For a font
  // of 13 pixels, a row of 48 gives max(15, 28) = 28, and since 48 is at least 28 + 11 the
  // rectangle ends there. A row of 24 gives 15, leaves less than 11 below it and keeps its full
  // height.
  const int32_t nameLine =
      std::max(ListFontPixels(v.fontSize) + kNameLineExtra, (a.rowHeight - 1) * 3 / 5);
  if (a.rowHeight >= nameLine + kNameLineMinRest) r.bottom = top + nameLine;
  if (r.IsEmpty()) return false;
  if (out) *out = r;
  return true;
}

ListPaneHit ListPaneState::HitTestList(bool library, int32_t x, int32_t y, SkinRuntime& skin,
                                       const RectMapFn& map, int32_t rowCount, int32_t* row) const {
  // The row is reset first, so it stays -1 for every result other than Row.
  if (row) *row = -1;
  ListArea a;
  if (!ListAreaOf(library, skin, map, rowCount, &a) || !Contains(a.rect, x, y)) {
    return ListPaneHit::Outside;
  }
  // The bar is settled before the rows. A point on it that meets none of the chips tested here is
  // plain Pane; that includes the find chip, which HitFindChip tells apart.
  if (Contains(a.bar, x, y)) {
    if (library) {
      if (Contains(CategorySortChipRect(a.bar, *a.visual), x, y)) {
        return ListPaneHit::CategorySortChip;
      }
      if (Contains(ViewListChipRect(a.bar, *a.visual), x, y)) return ListPaneHit::ViewListChip;
      if (Contains(LibraryMenuButtonRect(a.bar, *a.visual), x, y)) {
        return ListPaneHit::LibraryMenu;
      }
    } else {
      if (Contains(FooterLocateChipRect(a.bar), x, y)) return ListPaneHit::LocateChip;
      if (Contains(SortChipRect(a.bar), x, y)) return ListPaneHit::SortChip;
    }
    return ListPaneHit::Pane;
  }
  if (Contains(a.strip, x, y) || !Contains(a.rows, x, y) || a.rowHeight <= 0) {
    return ListPaneHit::Pane;
  }
  // With top row 10 and rows of 24, a point 50 pixels down gives 10 + 2 = 12. A row cut off at the
  // bottom can be hit as well, although LibraryRowRect refuses to give its rectangle.
  const int64_t hit =
      int64_t{library ? topLibraryRow : topTrackRow} + (y - a.rows.top) / a.rowHeight;
  if (hit < 0 || hit >= rowCount) return ListPaneHit::Pane;
  if (row) *row = static_cast<int32_t>(hit);
  return ListPaneHit::Row;
}

ListPaneHit ListPaneState::HitTestLibrary(int32_t x, int32_t y, SkinRuntime& skin,
                                          const RectMapFn& map, int32_t rowCount,
                                          int32_t* row) const {
  return HitTestList(true, x, y, skin, map, rowCount, row);
}

ListPaneHit ListPaneState::HitTestTracks(int32_t x, int32_t y, SkinRuntime& skin,
                                         const RectMapFn& map, int32_t rowCount,
                                         int32_t* row) const {
  return HitTestList(false, x, y, skin, map, rowCount, row);
}

// ---- Thumb drags ----

bool ListPaneState::BeginThumbDrag(int32_t y, const SkinRoleVisual& visual, const RenderRect& list,
                                   int32_t rowCount, int32_t topRow, int32_t kind) {
  const int32_t w = visual.scrollbarWidth;
  const int32_t rowH = ListRowHeight(&visual);
  const int32_t visible = rowH > 0 ? std::max(0, list.Height() / rowH) : 0;
  // Refuses before any drag state is touched, so a press on a list without a scrollbar, or with
  // all its rows in view, leaves the fields as they were.
  if (w <= 0 || visible >= rowCount) return false;
  const RenderRect strip{std::max(list.left, list.right - w), list.top, list.right, list.bottom};
  const RenderRect thumb = ScrollThumbRect(strip, rowCount, visible, topRow);
  scrollDrag = kind;
  // Remembers how far below the thumb's top the press was, so that the thumb does not jump to the
  // pointer on the first move. A press above the thumb counts as 0.
  const auto grab = static_cast<uint32_t>(std::max(0, y - thumb.top)) & kGrabMask;
  // A row height of 24 and a grab of 5 are stored as 0x00180005.
  thumbDragMetrics = (static_cast<uint32_t>(rowH) << kRowHeightShift) | grab;
  thumbDragTopRow = static_cast<uint32_t>(std::max(0, topRow));
  return true;
}

void ListPaneState::ThumbDragTopRow(int32_t y, const RenderRect& list, int32_t rowCount,
                                    int32_t* topRow) const {
  if (!topRow) return;
  // The row height is the one stored at the press, so the scale of the drag stays the same until
  // it ends; a stored 0 falls back to 24.
  int32_t rowH = static_cast<int32_t>(thumbDragMetrics >> kRowHeightShift);
  if (rowH == 0) rowH = kDefaultDragRowHeight;
  const auto grab = static_cast<int32_t>(thumbDragMetrics & kGrabMask);
  const int32_t h = list.Height();
  // A list with no height leaves the caller's top row unchanged, whereas the cases below set it to
  // 0.
  if (h < 1) return;
  const int32_t visible = std::max(0, h / rowH);
  // Past this check rowCount - visible is at least 1, which the clamp at the end needs for a valid
  // range.
  if (visible == 0 || visible >= rowCount) {
    *topRow = 0;
    return;
  }
  // The thumb's share of the track equals the visible share of the rows: 240 pixels with 10 of 100
  // rows visible give 24. It is at least 20 pixels but no higher than the list.
  const int32_t th = std::min(h, std::max(kMinThumb, MulDiv(h, visible, rowCount)));
  // A thumb that fills the list has no way to travel; returning here also avoids a division by
  // zero below.
  if (h - th <= 0) {
    *topRow = 0;
    return;
  }
  // Maps the thumb's travel to the range of top rows. With a list of 240 and a thumb of 24 the
  // travel is 216, so a thumb 108 pixels down gives 108 * 90 / 216 = row 45 of 0 to 90.
  const int32_t thumbTop = std::clamp(ClampToInt32(int64_t{y} - grab), list.top, list.bottom - th);
  *topRow =
      std::clamp(MulDiv(thumbTop - list.top, rowCount - visible, h - th), 0, rowCount - visible);
}

// ---- Wheel ----

bool ListPaneState::WheelIconLists(int32_t x, int32_t y, int32_t delta, SkinRuntime& skin,
                                   const RectMapFn& map) {
  SkinPackage* package = skin.package;
  if (!package) return false;
  const std::string_view role = package->embeddedPanes ? kMainRole : kPlaylistRole;
  // The first visible icon list under the pointer takes the wheel, in the order the package gives
  // them.
  for (const SkinRoleVisual* v : package->VisualsOfRole(role)) {
    if (v->kind != SkinVisualKind::IconList || !skin.IsVisible(v->id)) continue;
    const RenderRect r = MapVisual(*v, map);
    if (!Contains(r, x, y)) continue;
    // The lookup creates an offset of 0 for a list not scrolled before. It is a reference, so the
    // assignment below updates the stored value.
    int32_t& offset = scrollerOffsets[v->id];
    const IconListScroll layout = IconListScrollLayout(r, *v, &offset);
    // A full notch of 120 moves three rows with their gaps: rows of 22 and gaps of 4 make 78
    // pixels, and a delta of 60 moves 39. A positive delta lowers the offset, towards the start of
    // the list.
    const int32_t step = kWheelRows * IconListGap(*v) + kWheelRows * IconListRowHeight(*v);
    offset = std::clamp(ClampToInt32(int64_t{offset} - MulDiv(delta, step, kWheelNotch)), 0,
                        layout.maxOffset);
    InvalidatePaintCache(nullptr);
    // The wheel counts as handled even when the offset was already at its end, so it does not pass
    // on to the library or track list.
    return true;
  }
  return false;
}

void ListPaneState::HandleWheel(int32_t x, int32_t y, int32_t delta, SkinRuntime& skin,
                                const RectMapFn& map, int32_t trackCount, int32_t libraryCount) {
  if (!enabled || WheelIconLists(x, y, delta, skin, map)) return;
  const auto scroll = [&](const ListArea& a, int32_t count, int32_t* top, const char* reason) {
    // A list without one whole visible row does not scroll.
    if (a.rowHeight < 1 || a.visibleRows < 1) return;
    // In 64 bits: a top row near INT32_MAX plus a notch must not overflow.
    const int64_t moved = int64_t{*top} + (delta <= 0 ? kWheelRows : -kWheelRows);
    // The last top row is the one that still fills the list: 100 rows with 10 visible stop at 90,
    // and a list that fits entirely stays at 0. Only the sign of delta counts here, so 240 moves
    // three rows just as 120 does, and 0 moves down.
    const int32_t next = static_cast<int32_t>(
        std::clamp<int64_t>(moved, 0, std::max<int64_t>(0, int64_t{count} - a.visibleRows)));
    // At either end nothing changes, so the paint cache is kept.
    if (next == *top) return;
    *top = next;
    InvalidatePaintCache(reason);
  };
  ListArea lib;
  // A negative library count leaves the library list out, and the wheel goes straight to the track
  // list.
  if (libraryCount >= 0 && ListAreaOf(true, skin, map, libraryCount, &lib) &&
      Contains(lib.rect, x, y)) {
    // Over the library's bar or scroll strip the wheel does nothing, but it still ends here and
    // does not move the tracks.
    if (Contains(lib.rows, x, y)) scroll(lib, libraryCount, &topLibraryRow, "wheel.library");
    return;
  }
  ListArea track;
  if (!ListAreaOf(false, skin, map, trackCount, &track)) return;
  // The track list also scrolls when the pointer is outside its rectangle, as long as no icon list
  // or library list took the wheel. Only its own bar and scroll strip ignore it.
  if (Contains(track.rows, x, y) || !Contains(track.rect, x, y)) {
    scroll(track, trackCount, &topTrackRow, "wheel.track");
  }
}

// ---- Split ----

void ListPaneState::DragLibrarySplitter(int32_t x, SkinRuntime& skin) {
  const SkinRoleVisual* lib = UsableVisual(libraryVisualId, skin);
  const SkinRoleVisual* track = UsableVisual(trackVisualId, skin);
  // Both visuals are needed, and having them also proves that skin.package is not null for the
  // lookup below.
  if (!lib || !track) return;
  // The space between the two lists as the visuals give it: a library at 10 with width 290 and
  // tracks at 310 leave 10. Overlapping lists count as 0.
  const int32_t gap = std::max(0, ClampToInt32(int64_t{track->x} - lib->width - lib->x));
  // The value is used as a width here, whatever the method's name says; without a browsing object
  // the minimum is 1.
  const int32_t minLibrary = browsing ? std::max(1, browsing->LibraryPaneHeaderHeight()) : 1;
  int32_t minTrack = 1;
  if (const SkinRoleVisual* list = skin.package->FindVisual(kMainTrackId)) {
    // The track list's minimum is the first positive value of its split minimum and its minimum
    // width, else half its design width, so a list 400 wide keeps 200 before scaling.
    const int32_t t = list->splitHMin > 0  ? list->splitHMin
                      : list->minWidth > 0 ? list->minWidth
                                           : std::max(1, list->width / 2);
    minTrack = std::max(1, ScaleForMainWindow(t));
  }
  // A right limit of 800, a library at 10, a gap of 10 and a track minimum of 200 allow up to 580.
  // When both minimums do not fit, the library's wins, which also keeps the upper bound from
  // falling below the lower one in the clamp.
  const int32_t upper =
      std::max(minLibrary, ClampToInt32(int64_t{splitRightLimit} - lib->x - gap - minTrack));
  // Measured from the start of the drag and not from the last move, so a pointer that overshoots a
  // limit and returns meets the splitter where it left it. A start width of 290 at x 300 gives 330
  // at x 340.
  const int32_t width =
      std::clamp(ClampToInt32(int64_t{splitStartWidth} + x - splitStartX), minLibrary, upper);
  if (width == libraryWidth) return;
  libraryWidth = width;
  InvalidatePaintCache(nullptr);
}
