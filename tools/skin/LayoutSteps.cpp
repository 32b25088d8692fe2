/*
 * Replays a library fold and pointer drags on a loaded skin window, then reports and draws the
 * rectangles that result. ParseLayoutStepArg collects the requested moves, and RunLayoutSteps
 * applies them in a fixed order: fold, split edges, separators. Their results live in the SkinSet,
 * in its layout and splitDrag members. LayoutChain computes rectangles from that state on every
 * call, so each drag presses where the previous one left things. The pictures are built as a scene
 * of filled rectangles and written as PNG files.
 */
#include "LayoutSteps.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <map>

#include "SkinTool.h"
#include "platform/sys/System.h"
#include "render/WindowRenderScene.h"
#include "skin/MainSplitDrag.h"
#include "skin/SeparatorDrag.h"
#include "skin/SkinLayout.h"
#include "skin/SkinSet.h"
#include "skin/WindowVisualLayout.h"

namespace {

// Split edges belong to this window alone: DragSplit refuses visuals of other roles, and
// LayoutChain skips the split step for them.
constexpr std::string_view kMainRole = "main";
// Same byte order as the outline colours, as both go through MakePremultipliedColor: 0x201810 is
// blue 32, green 24, red 16.
constexpr uint32_t kBackground = 0x201810;
constexpr uint32_t kSeparatorFill = 0x40C0FF;
constexpr uint8_t kSeparatorAlpha = 96;
// Outline colours (0x00BBGGRR), picked by kind.
constexpr uint32_t kOutlineColours[] = {0x5050FF, 0x50FF50, 0xFF9050, 0x50FFFF,
                                        0xFF50FF, 0xFFFF50, 0xA0A0FF, 0xFFFFFF};
// Indexed by the edge code that HitTestMainSplitEdge returns, so the order has to follow the
// kSplitEdge values.
constexpr const char* kEdgeNames[] = {"none", "west", "east", "north"};

// "ID:+35" -> ("ID", 35).
bool ParseMove(const std::string& text, std::pair<std::string, int32_t>* out) {
  // Splitting at the last colon lets an id contain colons itself: "a:b:-40" gives "a:b" and -40. A
  // colon at position 0 would leave an empty id and is refused.
  const size_t colon = text.rfind(':');
  if (colon == std::string::npos || colon == 0) return false;
  const char* first = text.data() + colon + 1;
  const char* last = text.data() + text.size();
  // std::from_chars accepts a minus sign but not a plus, so the plus is stepped over here.
  if (first < last && *first == '+') ++first;
  int32_t value = 0;
  const auto [end, ec] = std::from_chars(first, last, value);
  // The number has to use up the whole text and fit 32 bits: "35px" and "99999999999" are both
  // refused.
  if (ec != std::errc() || end != last || first == last) return false;
  *out = {text.substr(0, colon), value};
  return true;
}

std::string Box(const RenderRect& r) {
  return std::to_string(r.left) + "," + std::to_string(r.top) + " " + std::to_string(r.Width()) +
         "x" + std::to_string(r.Height());
}

// The window's rectangles at each step, for one client size.
class LayoutChain {
 public:
  // Keeps a reference to the set, which must outlive the chain. dw and dh are the design size, cw
  // and ch the client size.
  LayoutChain(SkinSet& set, bool main, int32_t dw, int32_t dh, int32_t cw, int32_t ch)
      : set_(set), main_(main), dw_(dw), dh_(dh), cw_(cw), ch_(ch) {}

  // First step: the visual's base rectangle, adjusted by the stored split sizes only in the main
  // window.
  RenderRect Split(const SkinRoleVisual& v) const {
    const RenderRect base = BaseVisualRect(set_.runtime, v, dw_, dh_, cw_, ch_);
    return main_ ? ApplySplitSizeToRect(set_.splitDrag, v, base, dw_, cw_) : base;
  }
  // Second step: starts from the Split result and applies the layout state, which holds the
  // separator sizes and the fold.
  RenderRect Window(const SkinRoleVisual& v) const {
    return ComputeWindowVisualRect(set_.layout, v, Split(v), set_.runtime, dw_, dh_, cw_, ch_);
  }
  RectMapFn Map() const {
    // Captures this, so the returned function must not be used after the chain is gone.
    return [this](const SkinRoleVisual& v) { return Window(v); };
  }

 private:
  SkinSet& set_;
  bool main_;
  int32_t dw_, dh_, cw_, ch_;
};

// Presses on the visual's split edge, moves by delta and releases.
bool DragSplit(SkinSet& set, const LayoutChain& chain, const std::pair<std::string, int32_t>& move,
               int32_t dw, int32_t dh, int32_t cw, int32_t ch) {
  const SkinRoleVisual* v = set.package.FindVisual(move.first);
  if (!v || set.package.RoleOfVisual(v->id) != kMainRole) {
    PrintToolError("--split needs a visual of the main window: " + move.first);
    return false;
  }
  // The press point starts at the centre of the current rectangle, then one coordinate moves to
  // the split edge. With several edges flagged, west wins over east and east over north.
  const RenderRect r = chain.Window(*v);
  int32_t x = (r.left + r.right) / 2;
  int32_t y = (r.top + r.bottom) / 2;
  if (v->splitWest) {
    x = r.left;
  } else if (v->splitEast) {
    x = r.right;
  } else if (v->splitNorth) {
    y = r.top - 1;  // the grab zone lies above the band
  } else {
    PrintToolError(move.first + " has no split edge");
    return false;
  }
  const RectMapFn map = chain.Map();
  // The drag begins with the edge the hit test finds at that point, not with the flag read above,
  // so the press goes through the same test as a pointer would.
  const uint8_t edge = HitTestMainSplitEdge(x, y, set.runtime, map);
  if (!set.splitDrag.Begin(edge, x, y, set.runtime, map, dw)) {
    PrintToolError("no draggable split edge at " + std::to_string(x) + "," + std::to_string(y) +
                   " (hit: " + kEdgeNames[std::min<size_t>(edge, 3)] + ")");
    return false;
  }
  const bool north = edge == kSplitEdgeNorth;
  // Only the coordinate across the edge moves. A west edge pressed at x 300 and moved by +35 is
  // updated at x 335 with y unchanged.
  set.splitDrag.Update(north ? x : x + move.second, north ? y + move.second : y, set.runtime, dw,
                       dh, cw, ch);
  std::printf("split %s: %s edge pressed at %d,%d, moved %+d: ", move.first.c_str(),
              kEdgeNames[edge], x, y, move.second);
  // A north drag is read back from northTop, the others from the size stored under visualId. This
  // has to happen before visualId is cleared below.
  if (north) {
    std::printf("north top %d\n", set.splitDrag.northTop);
  } else {
    std::printf("size %d\n", LookupSplitSize(set.splitDrag.sizes, set.splitDrag.visualId));
  }
  set.splitDrag.edge = kSplitEdgeNone;  // the button's release
  set.splitDrag.visualId.clear();
  return true;
}

// Presses on the separator, moves by delta along its axis and releases.
bool DragSeparator(SkinSet& set, const LayoutChain& chain,
                   const std::pair<std::string, int32_t>& move, int32_t cw, int32_t ch) {
  const SkinRoleVisual* s = set.package.FindVisual(move.first);
  if (!s || s->kind != SkinVisualKind::Separator) {
    PrintToolError("--drag needs a separator: " + move.first);
    return false;
  }
  const RenderRect r = chain.Window(*s);
  const int32_t x = (r.left + r.right) / 2;
  const int32_t y = (r.top + r.bottom) / 2;
  const RectMapFn map = chain.Map();
  WindowLayoutState& state = set.layout;
  // Begin picks whichever separator lies under the point, so its id is compared with the requested
  // one. End runs on either failure so that no drag stays open.
  if (!SeparatorDrag::Begin(state, x, y, set.runtime, map, cw) ||
      state.dragSeparatorId != move.first) {
    SeparatorDrag::End(state);
    PrintToolError(move.first + " cannot be dragged at " + std::to_string(x) + "," +
                   std::to_string(y) + " (its panes must grow along its axis)");
    return false;
  }
  // Start size and axis are copied now because the report is printed after Update.
  const int32_t from = state.dragStartSize;
  const bool alongX = state.dragAlongX;
  SeparatorDrag::Update(state, alongX ? x + move.second : x, alongX ? y : y + move.second,
                        set.runtime, cw, ch);
  // Printed before End, while the drag's current size is still in the state; if that is not
  // positive, the stored size is shown instead.
  std::printf("drag %s: pressed at %d,%d, moved %+d along %s: before pane %d -> %d\n",
              move.first.c_str(), x, y, move.second, alongX ? "x" : "y", from,
              state.dragCurrentSize > 0 ? state.dragCurrentSize : state.StoredSize(move.first));
  SeparatorDrag::End(state);
  return true;
}

// Copies each table into a std::map so that lines come out in key order whatever order the source
// container has. The client width and height a size was stored with are printed only where
// recorded.
void PrintStoredSizes(const SkinSet& set) {
  const WindowLayoutState& state = set.layout;
  const std::map<std::string, int32_t> sorted(state.paneSizes.begin(), state.paneSizes.end());
  std::printf("stored pane sizes: %zu\n", sorted.size());
  for (const auto& [key, size] : sorted) {
    std::printf("  %s %d", key.c_str(), size);
    if (const auto w = state.paneSizeClientWidths.find(key); w != state.paneSizeClientWidths.end())
      std::printf(" (client width %d)", w->second);
    if (const auto h = state.paneSizeClientHeights.find(key);
        h != state.paneSizeClientHeights.end()) {
      std::printf(" (client height %d)", h->second);
    }
    std::printf("\n");
  }
  const std::map<std::string, EqualShareGroup> groups(state.equalGroups.begin(),
                                                      state.equalGroups.end());
  for (const auto& [role, group] : groups) {
    std::printf("equal-share group %s:", role.c_str());
    for (const int32_t s : group.sizes) std::printf(" %d", s);
    std::printf(" (fitted to %d)\n", group.lastAvailable);
  }
  const std::map<std::string, int32_t> splits(set.splitDrag.sizes.begin(),
                                              set.splitDrag.sizes.end());
  std::printf("split sizes:");
  for (const auto& [id, size] : splits) std::printf(" %s %d;", id.c_str(), size);
  std::printf(" north top %d\n", set.splitDrag.northTop);
}

// A dot counts as an extension only after the last slash: "out/a.png" becomes "out/a-split.png",
// but "v1.2/a" becomes "v1.2/a-split".
std::string SteppedName(const std::string& png, const char* step) {
  const size_t dot = png.rfind('.');
  const size_t slash = png.find_last_of("/\\");
  const bool hasExt = dot != std::string::npos && (slash == std::string::npos || dot > slash);
  return hasExt ? png.substr(0, dot) + "-" + step + png.substr(dot) : png + "-" + step;
}

// Four strips one pixel thick, all drawn inside the rectangle, so neighbours that share an edge do
// not paint over each other's border.
void Outline(WindowRenderScene& scene, const RenderRect& r, const RenderColorF& c) {
  const RenderRectF f = r.ToFloat();
  scene.FillRect({f.left, f.top, f.right, f.top + 1}, c, nullptr);
  scene.FillRect({f.left, f.bottom - 1, f.right, f.bottom}, c, nullptr);
  scene.FillRect({f.left, f.top, f.left + 1, f.bottom}, c, nullptr);
  scene.FillRect({f.right - 1, f.top, f.right, f.bottom}, c, nullptr);
}

}  // namespace

// On success *i rests on the last argument used, and the caller's own loop increment moves past
// it. On failure *i is left alone.
bool ParseLayoutStepArg(const std::vector<std::string>& args, size_t* i, LayoutStepArgs* out) {
  const std::string& a = args[*i];
  if (a == "--fold") {
    out->fold = true;
    return true;
  }
  if ((a != "--drag" && a != "--split") || *i + 1 >= args.size()) return false;
  std::pair<std::string, int32_t> move;
  if (!ParseMove(args[*i + 1], &move)) return false;
  (a == "--drag" ? out->drags : out->splits).push_back(std::move(move));
  ++*i;
  return true;
}

DebugOutputToStdout::DebugOutputToStdout() {
  zsys::SetDebugOutputSink([](std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
  });
}

// Clears the sink instead of restoring an earlier one, so only one instance should be alive at a
// time.
DebugOutputToStdout::~DebugOutputToStdout() { zsys::SetDebugOutputSink(nullptr); }

// The first drag that fails ends the run with 1, before any sizes or rectangles are printed.
int RunLayoutSteps(SkinSet& set, const std::string& role, int32_t designW, int32_t designH,
                   int32_t clientW, int32_t clientH, const LayoutStepArgs& args,
                   const std::string& png) {
  const LayoutChain chain(set, role == kMainRole, designW, designH, clientW, clientH);
  if (args.fold) {
    // Set ahead of the drags so that their press points come from the folded layout.
    set.layout.libraryNavigationCollapsed = true;
    std::printf("library navigation folded\n");
  }
  for (const auto& move : args.splits) {
    if (!DragSplit(set, chain, move, designW, designH, clientW, clientH)) return 1;
  }
  for (const auto& move : args.drags) {
    if (!DragSeparator(set, chain, move, clientW, clientH)) return 1;
  }
  if (!args.drags.empty() || !args.splits.empty() || args.fold) PrintStoredSizes(set);

  const std::vector<SkinRoleVisual*>& visuals = set.package.VisualsOfRole(role);
  std::vector<RenderRect> split, window;
  std::printf("window layout (after the main split, then separators and folds):\n");
  // Opened once the drags have finished changing the layout state, and held until the function
  // returns.
  const ScopedLayoutPass pass(set.layout);
  for (const SkinRoleVisual* v : visuals) {
    split.push_back(chain.Split(*v));
    window.push_back(chain.Window(*v));
    std::printf("  %s split=%s window=%s\n", v->id.c_str(), Box(split.back()).c_str(),
                Box(window.back()).c_str());
  }
  if (png.empty()) return 0;
  // The window picture is attempted only if the split picture was written.
  const bool ok =
      WriteLayoutOutlinePng(set, visuals, split, clientW, clientH, SteppedName(png, "split")) &&
      WriteLayoutOutlinePng(set, visuals, window, clientW, clientH, SteppedName(png, "window"));
  return ok ? 0 : 1;
}

bool WriteLayoutOutlinePng(SkinSet& set, const std::vector<SkinRoleVisual*>& visuals,
                           const std::vector<RenderRect>& rects, int32_t clientW, int32_t clientH,
                           const std::string& png) {
  WindowRenderScene scene;
  scene.Reset(clientW, clientH, 255);
  scene.FillRect({0, 0, static_cast<float>(clientW), static_cast<float>(clientH)},
                 MakePremultipliedColor(kBackground, 255), nullptr);
  // Rectangles match visuals by index, and later visuals are drawn over earlier ones.
  for (size_t i = 0; i < visuals.size() && i < rects.size(); ++i) {
    const SkinRoleVisual& v = *visuals[i];
    // Hidden visuals and empty rectangles leave no mark in the picture.
    if (!set.runtime.IsVisible(v.id) || rects[i].IsEmpty()) continue;
    if (v.kind == SkinVisualKind::Separator) {
      // At alpha 96 of 255 the fill is about 38 percent opaque, so what was drawn beneath a
      // separator stays visible.
      scene.FillRect(rects[i].ToFloat(), MakePremultipliedColor(kSeparatorFill, kSeparatorAlpha),
                     nullptr);
    }
    // The remainder keeps the index inside the eight colours; a kind numbered 9 would share colour
    // 1.
    const uint32_t colour =
        kOutlineColours[static_cast<size_t>(v.kind) % std::size(kOutlineColours)];
    Outline(scene, rects[i], MakePremultipliedColor(colour, 255));
  }
  int32_t fw = 0, fh = 0;
  if (!RenderSceneToPng(scene, clientW, clientH, png, &fw, &fh)) return false;
  std::printf("%s: %dx%d\n", png.c_str(), fw, fh);
  return true;
}
