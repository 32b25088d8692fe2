// zelvo-skin panes SKIN [--size WxH] [--rows N] [--hit X,Y] [--out OUT.png]: lays out the window
// that holds the skin's list panes (the main window when the skin embeds them, else the playlist
// window) and prints the rectangles of each pane's lists: bar, chips, find box, rows area, the
// visible rows and the scroll thumb, every list holding N rows scrolled to the top. The bar chips
// that the painter sizes take one chip width each, in a category view. --hit answers with the pane,
// list, element and row under the point; --out draws the rectangles over the window's render.
#include <charconv>
#include <cstdio>
#include <string>
#include <vector>

#include "SkinTool.h"
#include "foundation/MulDiv.h"
#include "lib/text/Utf.h"
#include "render/WindowRenderScene.h"
#include "render/painters/PainterScale.h"
#include "render/painters/WindowSceneBuilder.h"
#include "skin/MainSplitDrag.h"
#include "skin/SkinSet.h"
#include "skin/UiScale.h"
#include "skin/WindowVisualLayout.h"
#include "windows/LibraryViewMode.h"
#include "windows/ListPaneBrowsing.h"
#include "windows/ListPaneMetrics.h"
#include "windows/ListPanes.h"
#include "windows/ListScrollGeometry.h"

namespace {

constexpr const char* kUsage =
    "usage: panes SKIN [--size WxH] [--rows N] [--hit X,Y] [--out OUT.png]";
constexpr int32_t kDefaultWidth = 700;
constexpr int32_t kDefaultHeight = 440;
constexpr int32_t kDefaultRows = 1000;
// Checked against the 64-bit parsed number, so the later cast to int32_t cannot lose digits.
constexpr int32_t kMaxRows = 100000000;
constexpr int32_t kMaxPrintedRows = 200;  // a huge rows area lists this many rows, then a count
constexpr int32_t kFallbackWidth = 800;
constexpr int32_t kFallbackHeight = 600;
constexpr int32_t kStandInHeaderHeight = 120;
constexpr uint32_t kBarColour = 0x40C0FF;
constexpr uint32_t kChipColour = 0x50FF50;
constexpr uint32_t kRowColour = 0xFFB050;
constexpr uint32_t kThumbColour = 0xFF50FF;
constexpr uint32_t kFindColour = 0x50FFFF;
constexpr uint32_t kHitColour = 0x5050FF;
// 96 of 255 is about 38 percent, so what lies under the hit marker still shows through.
constexpr uint8_t kHitAlpha = 96;

struct PanesArgs {
  std::string skin;
  int32_t width = kDefaultWidth, height = kDefaultHeight;
  int32_t rows = kDefaultRows;
  bool hasHit = false;
  int32_t hitX = 0, hitY = 0;
  std::string out;
};

// Accepts a whole decimal number and nothing else. from_chars skips no blanks and takes no plus
// sign, and the end check rejects a tail, so "12" and "-5" pass while "", " 12", "+5" and "12x"
// fail. A number too large for 64 bits fails through ec.
bool ParseInt(const std::string& text, int64_t* out) {
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), *out);
  return ec == std::errc() && end == text.data() + text.size();
}

// Splits at the first comma, so "10,-4" gives 10 and -4, while "1,2,3" fails because "2,3" is not
// a number. Both parts must parse before x and y are written; values beyond 32 bits are then
// clamped instead of wrapping.
bool ParsePoint(const std::string& text, int32_t* x, int32_t* y) {
  const size_t comma = text.find(',');
  int64_t a = 0, b = 0;
  if (comma == std::string::npos || !ParseInt(text.substr(0, comma), &a) ||
      !ParseInt(text.substr(comma + 1), &b)) {
    return false;
  }
  *x = ClampToInt32(a);
  *y = ClampToInt32(b);
  return true;
}

bool Parse(const std::vector<std::string>& args, PanesArgs* out) {
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    const bool hasValue = i + 1 < args.size();
    int64_t n = 0;
    // The skin can stand only in first place and must not begin with "--". In the branches below,
    // the value's own check is part of the condition, so a missing or bad value falls through to
    // the final else and fails the parse.
    if (i == 0 && a.rfind("--", 0) != 0) {
      out->skin = a;
    } else if (a == "--size" && hasValue && ParseToolSize(args[i + 1], &out->width, &out->height)) {
      ++i;
    } else if (a == "--rows" && hasValue && ParseInt(args[i + 1], &n) && n >= 0 && n <= kMaxRows) {
      out->rows = static_cast<int32_t>(n);
      ++i;
    } else if (a == "--hit" && hasValue && ParsePoint(args[i + 1], &out->hitX, &out->hitY)) {
      out->hasHit = true;
      ++i;
    } else if (a == "--out" && hasValue) {
      out->out = args[++i];
    } else {
      return false;
    }
  }
  return !out->skin.empty();
}

// The state the application would give: a category view, no slow probe.
class StandInBrowsing final : public ListPaneBrowsing {
 public:
  int32_t LeftPaneViewMode() const override { return kViewArtists; }
  bool SlowDurationProbe() const override { return false; }
  int32_t LibraryPaneHeaderHeight() const override { return kStandInHeaderHeight; }
};

// Writes left,top and then the size: a rectangle from 10,20 to 110,50 becomes "10,20 100x30". An
// empty one becomes "none".
std::string Box(const RenderRect& r) {
  if (r.IsEmpty()) return "none";
  return std::to_string(r.left) + "," + std::to_string(r.top) + " " + std::to_string(r.Width()) +
         "x" + std::to_string(r.Height());
}

const char* PaneName(PaneId id) {
  switch (id) {
    case PaneId::Main:
      return "main";
    case PaneId::SecondLibrary:
      return "second";
    case PaneId::Queue:
      return "queue";
    default:
      return "none";
  }
}

// The enum value is used as the index, so the names must stay in the order of ListPaneHit; a new
// value in the middle needs its name at the same place. A value past the table's end prints "?".
const char* HitName(ListPaneHit hit) {
  static const char* const kNames[] = {"outside",     "pane",           "row",
                                       "menu-button", "view-list-chip", "category-sort-chip",
                                       "locate-chip", "sort-chip"};
  const auto i = static_cast<size_t>(hit);
  return i < std::size(kNames) ? kNames[i] : "?";
}

// Collected while the lists are printed and drawn later, so the picture shows the same rectangles
// as the text.
struct Outline {
  RenderRect rect;
  uint32_t colour;
};

// Prints one list of a pane and collects its rectangles.
void PrintList(const char* pane, ListPaneState& state, bool library, SkinRuntime& runtime,
               const RectMapFn& map, int32_t rows, std::vector<Outline>* outlines) {
  ListArea a;
  // A list that has no area in this skin is left out of both the text and the outlines.
  if (!state.ListAreaOf(library, runtime, map, rows, &a)) return;
  std::printf("%s %s %s: rect %s, row height %d, visible rows %d\n", pane,
              library ? "library" : "tracks", a.visual->id.c_str(), Box(a.rect).c_str(),
              a.rowHeight, a.visibleRows);
  std::printf("  bar %s\n", Box(a.bar).c_str());
  outlines->push_back({a.bar, kBarColour});
  // The chips are placed from the bar's rectangle, so they are left out when the bar is empty. The
  // bar's own outline was added above even then; the drawing loop skips empty rectangles.
  if (!a.bar.IsEmpty()) {
    std::vector<std::pair<const char*, RenderRect>> chips;
    if (library) {
      chips = {{"menu button", state.LibraryMenuButtonRect(a.bar, *a.visual)},
               {"view-list chip", state.ViewListChipRect(a.bar, *a.visual)},
               {"category sort chip", state.CategorySortChipRect(a.bar, *a.visual)},
               {"find chip", state.FindChipRect(a.bar)}};
    } else {
      chips = {{"locate chip", state.FooterLocateChipRect(a.bar)},
               {"sort chip", state.SortChipRect(a.bar)}};
    }
    for (const auto& [name, rect] : chips) {
      std::printf("  %s %s\n", name, Box(rect).c_str());
      outlines->push_back({rect, kChipColour});
    }
  }
  if (library) {
    RenderRect find;
    const bool hasFind = state.FindBoxRect(runtime, map, &find);
    std::printf("  find box %s\n", hasFind ? Box(find).c_str() : "none");
    if (hasFind) outlines->push_back({find, kFindColour});
  }
  std::printf("  rows area %s, scroll strip %s\n", Box(a.rows).c_str(), Box(a.strip).c_str());
  const int32_t top = library ? state.topLibraryRow : state.topTrackRow;
  // Limits the rows that fit to the rows that exist from top on: with 20 visible rows, 5 rows and
  // top 0 this gives 5. The inner max keeps the count from going negative when top lies past the
  // last row.
  const int32_t shown = std::min(a.visibleRows, std::max(0, rows - top));
  for (int32_t i = 0; i < shown && i < kMaxPrintedRows; ++i) {
    // Computed in 64 bits so that the product and the sum cannot overflow before the cast. With a
    // rows area at 30 and a row height of 18, row 3 runs from 84 to 102.
    const int64_t rowTop = int64_t{a.rows.top} + int64_t{i} * a.rowHeight;
    const RenderRect r{a.rows.left, static_cast<int32_t>(rowTop), a.rows.right,
                       static_cast<int32_t>(rowTop + a.rowHeight)};
    std::printf("  row %d %s\n", top + i, Box(r).c_str());
    outlines->push_back({r, kRowColour});
  }
  // The number is the full count of shown rows, including those already printed above.
  if (shown > kMaxPrintedRows) std::printf("  ... %d rows in all\n", shown);
  const RenderRect thumb = ScrollThumbRect(a.strip, rows, a.visibleRows, top);
  std::printf("  scroll thumb %s\n", Box(thumb).c_str());
  outlines->push_back({thumb, kThumbColour});
}

// Draws four one-pixel strips just inside the rectangle, so neighbouring frames do not cover each
// other's edges. The strips overlap at the corners, which makes no difference with the opaque
// colours passed here but would blend twice with a translucent one.
void Frame(WindowRenderScene& scene, const RenderRect& r, const RenderColorF& c) {
  const RenderRectF f = r.ToFloat();
  scene.FillRect({f.left, f.top, f.right, f.top + 1}, c, nullptr);
  scene.FillRect({f.left, f.bottom - 1, f.right, f.bottom}, c, nullptr);
  scene.FillRect({f.left, f.top, f.left + 1, f.bottom}, c, nullptr);
  scene.FillRect({f.right - 1, f.top, f.right, f.bottom}, c, nullptr);
}

// Returns 2 for bad arguments, 1 when loading or rendering fails and 0 on success. The rectangles
// are printed before the picture is made, so the text is there even if the PNG fails.
int RunPanes(const std::vector<std::string>& args) {
  PanesArgs a;
  if (!Parse(args, &a)) {
    PrintToolError(kUsage);
    return 2;
  }
  SkinSet set;
  if (!set.Load(Utf8ToWide(a.skin))) {
    PrintToolError(WideToUtf8(set.loadError));
    return 1;
  }
  SkinPackage& package = set.package;
  // Loading can succeed with an image pack or an atlas alone, so the stylesheet package needs its
  // own check before its visuals are used.
  if (!package.loaded) {
    PrintToolError("not a stylesheet skin: image packs and atlases have no list visuals");
    return 1;
  }
  const std::string role = package.embeddedPanes ? "main" : "playlist";
  const SkinRoleVisual* window = package.FindVisual(role + ".window");
  const int32_t designW = window && window->width > 0 ? window->width : kFallbackWidth;
  const int32_t designH = window && window->height > 0 ? window->height : kFallbackHeight;
  SkinRuntime& runtime = set.runtime;
  SetPainterScaler([](int32_t length) { return ScaleForMainWindow(length); });
  // Turns a visual's design rectangle into its place in the client area: first the base rectangle,
  // then the stored split size in the main window, then the window layout, which takes the result
  // of the step before. The listing, the hit test and the render share this one map, so their
  // positions agree.
  const RectMapFn map = [&](const SkinRoleVisual& v) {
    RenderRect r = BaseVisualRect(runtime, v, designW, designH, a.width, a.height);
    if (role == "main") r = ApplySplitSizeToRect(set.splitDrag, v, r, designW, a.width);
    return ComputeWindowVisualRect(set.layout, v, r, runtime, designW, designH, a.width, a.height);
  };

  const StandInBrowsing browsing;
  ListPanes panes(&browsing);
  // Nothing has been painted yet, so the widths the painter would leave in the pane states are
  // filled in here, ahead of the listing and the hit test. A pane whose library list has no bar
  // keeps its default widths.
  for (ListPaneState* p : {&panes.main, &panes.secondLibrary, &panes.queue}) {
    ListArea area;
    for (const bool library : {true, false}) {
      if (!p->ListAreaOf(library, runtime, map, a.rows, &area) || area.bar.IsEmpty()) continue;
      const int32_t chip = BarChipWidth(area.bar);
      if (library) p->menuButtonWidth = p->viewListChipWidth = p->categorySortChipWidth = chip;
    }
  }
  // This pane holds a view mode of its own, set here to the same category view that
  // StandInBrowsing reports.
  panes.secondLibrary.ownViewMode = kViewArtists;
  const PaneRowCounts counts{a.rows, a.rows, a.rows, a.rows};

  std::printf("panes in the %s window, client %dx%d, %d rows each\n", role.c_str(), a.width,
              a.height, a.rows);
  std::vector<Outline> outlines;
  {
    // One layout pass spans the four listings and ends with this block; the hit test and the scene
    // build below each open their own.
    const ScopedLayoutPass pass(set.layout);
    PrintList("main", panes.main, true, runtime, map, a.rows, &outlines);
    PrintList("main", panes.main, false, runtime, map, a.rows, &outlines);
    PrintList("second", panes.secondLibrary, true, runtime, map, a.rows, &outlines);
    PrintList("queue", panes.queue, false, runtime, map, a.rows, &outlines);
  }
  PaneHitResult hit;
  if (a.hasHit) {
    const ScopedLayoutPass pass(set.layout);
    hit = panes.HitTest(a.hitX, a.hitY, runtime, map, counts);
    std::printf("hit %d,%d: %s", a.hitX, a.hitY, PaneName(hit.pane));
    // A point outside the panes prints just "none". The row number follows only when the hit is a
    // row, since the other elements have none.
    if (hit.pane != PaneId::None) {
      std::printf(" %s %s", hit.library ? "library" : "tracks", HitName(hit.hit));
      if (hit.hit == ListPaneHit::Row) std::printf(" %d", hit.row);
    }
    std::printf("\n");
  }
  if (a.out.empty()) return 0;

  WindowRenderScene scene;
  {
    const ScopedLayoutPass pass(set.layout);
    BuildWindowScene(
        scene, runtime, role, a.width, a.height, map,
        [](const SkinRoleVisual&) { return GpuRoleState{}; },
        [](WindowRenderScene&, const SkinRoleVisual&, const RenderRect&, const RenderRectF*) {
          return false;
        });
  }
  // Added after the window's scene, so the frames come on top of it, and later outlines come over
  // earlier ones.
  for (const Outline& o : outlines) {
    if (!o.rect.IsEmpty()) Frame(scene, o.rect, MakePremultipliedColor(o.colour, 255));
  }
  if (a.hasHit) {
    // Five pixels square with the tested point in the middle: x 100 covers 98 up to, but not
    // including, 103. It is drawn even when the point hit no pane.
    scene.FillRect({static_cast<float>(a.hitX) - 2, static_cast<float>(a.hitY) - 2,
                    static_cast<float>(a.hitX) + 3, static_cast<float>(a.hitY) + 3},
                   MakePremultipliedColor(kHitColour, kHitAlpha), nullptr);
  }
  int32_t fw = 0, fh = 0;
  if (!RenderSceneToPng(scene, a.width, a.height, a.out, &fw, &fh)) return 1;
  std::printf("%s: %dx%d\n", a.out.c_str(), fw, fh);
  return 0;
}

// Constructed during static initialization, which is what makes the command known to the tool;
// nothing in this file refers to the object by name.
const SkinToolCommandRegistration kPanes({"panes",
                                          "panes SKIN [--size WxH] [--rows N] [--hit X,Y] "
                                          "[--out OUT.png]",
                                          "prints the list panes' bars, chips, rows and thumbs",
                                          &RunPanes});

}  // namespace
