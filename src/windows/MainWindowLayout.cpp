// The main window's layout: the fixed control rectangles of the three skin families, and the
// per-frame cache over the skin layout chain that maps a visual to client pixels.
#include <algorithm>

#include "skin/LayoutFingerprint.h"
#include "skin/MainSplitDrag.h"
#include "skin/SkinLayout.h"
#include "skin/SkinSet.h"
#include "skin/UiScale.h"
#include "skin/WindowVisualLayout.h"
#include "windows/MainSkinWindow.h"
#include "windows/MainWindowHost.h"

namespace {

// The built-in layout of image skins without a pack, in design pixels at atlas scale 1.
struct FallbackRect {
  // A pointer to member lets one loop in LayoutRoles write every slot of the table through
  // rects_.*slot.
  RenderRect MainControlRects::*slot;
  RenderRect rect;
};
// Rectangles are left, top, right, bottom. Slots without a row, such as max and lyrics, stay empty
// under this layout.
constexpr FallbackRect kFallbackLayout[] = {
    {&MainControlRects::title, {4, 4, 546, 22}},
    {&MainControlRects::lcd, {12, 28, 432, 106}},
    {&MainControlRects::seek, {12, 114, 432, 122}},
    {&MainControlRects::prev, {12, 146, 48, 178}},
    {&MainControlRects::play, {54, 146, 90, 178}},
    {&MainControlRects::stop, {138, 146, 174, 178}},
    {&MainControlRects::next, {180, 146, 216, 178}},
    {&MainControlRects::volume, {240, 158, 380, 168}},
    {&MainControlRects::close, {528, 6, 544, 20}},
    {&MainControlRects::min, {508, 6, 524, 20}},
    {&MainControlRects::menu, {488, 6, 504, 20}},
    {&MainControlRects::toggleEq, {440, 34, 468, 50}},
    {&MainControlRects::togglePlaylist, {472, 34, 500, 50}},
};
constexpr int32_t kCoverMinSide = 48;
constexpr int32_t kFallbackCoverGap = 8;
constexpr int32_t kPackCoverGap = 12;
// A visual counts as pinned right from this pinX upwards, so a value just under 1 still qualifies.
constexpr float kRightPinned = 0.99f;
constexpr uint8_t kFlexGrow = 2;

// The visualiser inside the time display when the skin places none.
RenderRect VisInsideLcd(const RenderRect& lcd) {
  // For the built-in lcd {12, 28, 432, 106} the size is 420 by 78, which gives {152, 41, 362, 80}:
  // half the width and half the height, offset by a third and a sixth.
  const int32_t w = lcd.Width();
  const int32_t h = lcd.Height();
  const int32_t left = lcd.left + w / 3;
  const int32_t top = lcd.top + h / 6;
  return {left, top, left + w / 2, top + h / 2};
}

// The cover is a square level with the top of the visualiser. With the built-in layout at scale 1
// half the lcd height is 39, so the minimum of 48 wins and the result is {370, 41, 418, 89}.
RenderRect CoverBeside(const RenderRect& vis, const RenderRect& lcd, int32_t gap) {
  const int32_t side = std::max(lcd.Height() / 2, kCoverMinSide);
  return {vis.right + gap, vis.top, vis.right + gap + side, vis.top + side};
}

bool IsRightPinnedGrower(const SkinRoleVisual& v) {
  return v.flexX == kFlexGrow && v.pinX >= kRightPinned;
}

}  // namespace

// The size refresh comes first because the role mapping in LayoutRoles reads clientWidth_ and
// clientHeight_.
void MainSkinWindow::Relayout() {
  UpdateClientSize();
  LayoutRoles();
}

// Picks one source in order of priority: a loaded package, then a photo skin with a main
// background, then the built-in table.
void MainSkinWindow::LayoutRoles() {
  // Clearing first means a control the current skin lacks ends up empty, and the transport loop
  // relies on empty slots to tell which are still free.
  rects_ = MainControlRects{};
  SkinSet* skin = host_.Skin();
  if (skin && skin->package.loaded) {
    SkinPackage& package = skin->package;
    const auto map = [&](const char* id) {
      const SkinRoleVisual* v = package.FindVisual(id);
      return v ? MapRoleRect(*v) : RenderRect{};
    };
    rects_.title = map("main.title");
    rects_.lcd = map("main.lcd");
    rects_.seek = map("main.seek");
    rects_.volume = map("main.volume");
    // The first button of the role (paint order) naming each transport action takes its slot.
    for (const SkinRoleVisual* v : package.VisualsOfRole("main")) {
      if (v->kind != SkinVisualKind::Button || v->action.empty()) continue;
      RenderRect* slot = nullptr;
      if (v->action == "transport.prev") slot = &rects_.prev;
      if (v->action == "transport.play_pause" || v->action == "transport.play") slot = &rects_.play;
      if (v->action == "transport.stop") slot = &rects_.stop;
      if (v->action == "transport.next") slot = &rects_.next;
      // A slot that is already filled keeps its first button. A button that maps to an empty
      // rectangle, for instance a hidden one, does not claim the slot, so a later button with the
      // same action can.
      if (!slot || !slot->IsEmpty()) continue;
      const RenderRect r = MapRoleRect(*v);
      if (!r.IsEmpty()) *slot = r;
    }
    rects_.close = map("main.close");
    rects_.min = map("main.min");
    rects_.max = map("main.max");
    rects_.menu = map("main.menu");
    rects_.toggleEq = map("main.toggle_eq");
    const bool lyricsEmbedded = package.lyricsLayout == 1;
    if (!lyricsEmbedded && package.FindVisual("lyrics.window"))
      rects_.toggleLyrics = map("main.toggle_lyrics");
    if (!package.embeddedPanes) rects_.togglePlaylist = map("main.toggle_playlist");
    rects_.vis = map("main.vis");
    rects_.cover = map("main.cover");
    if (lyricsEmbedded) rects_.lyrics = map("main.lyrics");
    const bool hasVis = package.FindVisual("main.vis") != nullptr;
    // The substitute applies when the skin declares no visualiser or declares a visible one that
    // maps to nothing. A declared but hidden visualiser stays empty.
    if (rects_.vis.IsEmpty() && (!hasVis || skin->runtime.IsVisible("main.vis")))
      rects_.vis = VisInsideLcd(rects_.lcd);
    return;
  }
  if (skin && skin->photo.HasMainBackground()) {
    // Converts position and size to edges: x 10, y 20, w 30, h 40 becomes {10, 20, 40, 60}. A name
    // absent from the map gives an empty rectangle.
    const auto entry = [&](const char* name) {
      const auto it = skin->photo.mainRects.find(name);
      if (it == skin->photo.mainRects.end()) return RenderRect{};
      const PhotoRect& r = it->second;
      return RenderRect{r.x, r.y, r.x + r.w, r.y + r.h};
    };
    rects_.title = entry("title");
    rects_.lcd = entry("lcd");
    rects_.seek = entry("seek");
    rects_.volume = entry("volume");
    rects_.prev = entry("prev");
    rects_.play = entry("play");
    rects_.stop = entry("stop");
    rects_.next = entry("next");
    rects_.close = entry("close");
    rects_.min = entry("min");
    rects_.menu = entry("menu");
    rects_.toggleEq = entry("chipEq");
    rects_.togglePlaylist = entry("chipPl");
    rects_.vis = VisInsideLcd(rects_.lcd);
    rects_.cover = CoverBeside(rects_.vis, rects_.lcd, kPackCoverGap);
    return;
  }
  // The scale is held at 1 or more, so a zero scale cannot collapse the table; having no skin also
  // means 1.
  const int32_t s = skin ? std::max(skin->atlas.scale, 1) : 1;
  for (const FallbackRect& f : kFallbackLayout) {
    rects_.*f.slot = {f.rect.left * s, f.rect.top * s, f.rect.right * s, f.rect.bottom * s};
  }
  rects_.vis = VisInsideLcd(rects_.lcd);
  rects_.cover = CoverBeside(rects_.vis, rects_.lcd, kFallbackCoverGap * s);
}

// The returned function captures this, so it must not be called after the window object is gone.
RectMapFn MainSkinWindow::EmbeddedMapFn() {
  return [this](const SkinRoleVisual& v) { return MapRoleRect(v); };
}

// ComputeRoleRect is handed over as a callback for the cache to run. Members of a fitted
// decoration come back through here too.
RenderRect MainSkinWindow::MapRoleRect(const SkinRoleVisual& visual) {
  return roleRects_.Map(visual, [&] { return ComputeRoleRect(visual); });
}

RoleRectInputs MainSkinWindow::CurrentRectInputs(bool withVisuals) {
  // The visuals of the roles this window lays out ("playlist" for the embedded panes).
  return withVisuals ? CurrentRoleRectInputs(host_.Skin(), hwnd_, clientWidth_, clientHeight_,
                                             designWidth_, designHeight_, {"main", "playlist"})
                     : CurrentRoleRectInputs(host_.Skin(), hwnd_, clientWidth_, clientHeight_,
                                             designWidth_, designHeight_, {});
}

RenderRect MainSkinWindow::ComputeRoleRect(const SkinRoleVisual& visual) {
  SkinSet* skin = host_.Skin();
  if (!skin || !skin->package.loaded) return {};
  SkinPackage& package = skin->package;
  // Counted before the visibility and role tests, so visuals that end up empty are included.
  ++roleRectsLaidOut_;
  if (!skin->runtime.IsVisible(visual.id)) return {};
  if (package.RoleOfVisual(visual.id) != "main") return {};
  const int32_t w = std::max(clientWidth_, 1);
  const int32_t h = std::max(clientHeight_, 1);

  // The insert runs last, only for decorations with members. If mapping the members leads back to
  // this visual, the insert fails and the visual takes the ordinary chain below, which ends the
  // recursion.
  if (visual.kind == SkinVisualKind::Decoration && !visual.fitBounds.empty() &&
      fitBoundsStack_.insert(visual.id).second) {
    RenderRect u;
    bool any = false;
    for (const std::string& id : visual.fitBounds) {
      const SkinRoleVisual* member = package.FindVisual(id);
      if (!member || id == visual.id) continue;
      const RenderRect r = MapRoleRect(*member);
      if (r.IsEmpty()) continue;
      u = any ? RenderRect{std::min(u.left, r.left), std::min(u.top, r.top),
                           std::max(u.right, r.right), std::max(u.bottom, r.bottom)}
              : r;
      any = true;
    }
    fitBoundsStack_.erase(visual.id);
    // If no member has a rectangle, the decoration falls through to its own declared layout.
    if (any) {
      const auto& pad = visual.fitPadding;  // top, right, bottom, left
      // Padding below 1 is ignored. A union of {10, 10, 50, 30} with padding 4, 6, 4, 6 becomes
      // {4, 6, 56, 34}.
      if (pad[0] >= 1) u.top -= pad[0];
      if (pad[1] >= 1) u.right += pad[1];
      if (pad[2] >= 1) u.bottom += pad[2];
      if (pad[3] >= 1) u.left -= pad[3];
      return u;
    }
  }

  // The layout chain of the skin engine: design rectangle (through the parent chain), the
  // stored split size, right-pinned neighbours, then separators and pane groups.
  RenderRect r = BaseVisualRect(skin->runtime, visual, designWidth_, designHeight_, w, h);
  r = ApplySplitSizeToRect(skin->splitDrag, visual, r, designWidth_, w);
  int32_t x = r.left;
  int32_t width = r.Width();
  ClampToRightNeighbours(visual, &x, &width);
  r.left = x;
  r.right = x + width;
  r = ComputeWindowVisualRect(skin->layout, visual, r, skin->runtime, designWidth_, designHeight_,
                              w, h);
  // The previous step may have replaced the rectangle, so without a separator towards the queue
  // the list is clamped a second time.
  if (visual.id == "playlist.list" &&
      package.FindSeparatorBetween("playlist.list", "playlist.queue").empty()) {
    x = r.left;
    width = r.Width();
    ClampToRightNeighbours(visual, &x, &width);
    r.left = x;
    r.right = x + width;
  }
  return r;
}

// Adjusts x and width in place so that v ends before the right-pinned growers beside it.
// Neighbours are applied one after another, each to the result of the last.
void MainSkinWindow::ClampToRightNeighbours(const SkinRoleVisual& v, int32_t* x, int32_t* width) {
  // These visuals are the anchors the others are measured against, so they are left unchanged.
  if (IsRightPinnedGrower(v)) return;
  SkinSet* skin = host_.Skin();
  if (!skin) return;
  SkinPackage& package = skin->package;
  const int32_t w = std::max(clientWidth_, 1);
  int32_t inset = 0;
  if (const SkinRoleVisual* win = package.FindVisual("main.window"))
    inset = ScaleForWindow(win->nineSlice[1], hwnd_);
  const int32_t limit = std::max(w - inset, 0);
  // Design rectangles as declared.
  const auto design = [](const SkinRoleVisual& visual) {
    return skinlayout::LayoutBox{visual.x, visual.y, visual.width, visual.height};
  };
  const skinlayout::LayoutBox vd = design(v);
  const bool grows = v.flexX == kFlexGrow;
  // Followers track the neighbour's edge in both directions; other visuals are moved only when
  // they would overlap it.
  const bool follows = grows || v.pinX >= kRightPinned;
  for (const char* role : {"main", "playlist"}) {
    for (const SkinRoleVisual* n : package.VisualsOfRole(role)) {
      if (n == &v || !IsRightPinnedGrower(*n) || n->width <= 0) continue;
      if (!skin->runtime.IsVisible(n->id)) continue;
      const skinlayout::LayoutBox nd = design(*n);
      // The neighbour must start at or beyond v's right edge, with an overlap of 2 design units
      // tolerated: for a right edge of 300, 298 counts and 297 does not.
      if (nd.x + 2 < vd.x + vd.w) continue;
      // Only visuals sharing some vertical extent are neighbours; merely touching edges do not
      // count.
      if (nd.y >= vd.y + vd.h || vd.y >= nd.y + nd.h) continue;
      // A visible separator between the two exempts the pair from this clamp; a hidden one does
      // not.
      const std::string sep = package.FindSeparatorBetween(v.id, n->id);
      if (!sep.empty() && skin->runtime.IsVisible(sep)) continue;
      const int32_t left = ScaledVisualLeft(skin->splitDrag.sizes, *n, designWidth_, w);
      // The library is only ever narrowed against the list: its left edge stays put and no design
      // gap is kept.
      if (v.id == "playlist.library" && n->id == "playlist.list") {
        const int32_t u = std::min(limit, left);
        if (u < *x + *width) *width = std::max(1, u - *x);
        continue;
      }
      // Followers keep the declared design gap, scaled for the window. Others may sit flush
      // against the neighbour.
      const int32_t gap =
          follows ? std::max(ScaleForWindow(std::max(nd.x - (vd.x + vd.w), 0), hwnd_), 0) : 0;
      const int32_t u = std::min(limit, left - gap);
      if (!follows && u >= *x + *width) continue;
      // A grower keeps its left edge and changes width: x 100 with u 340 gives width 240, whether
      // it was wider or narrower before.
      if (grows) {
        *width = std::max(1, u - *x);
      } else {
        *x = u - *width;
        // Others keep their width and slide left until there is no room: with u 150, width 80
        // gives x 70, while width 200 would give -50 and becomes x 0, width 150.
        if (*x < 0) {
          *x = 0;
          *width = std::max(1, u);
        }
      }
    }
  }
}
