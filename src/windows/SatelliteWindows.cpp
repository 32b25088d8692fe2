/*
 * Owns the playlist, equalizer and lyrics windows of a skin and decides when each is made, shown,
 * placed and destroyed. Window handles travel as an array of four with the main window in slot 0,
 * so satellite i sits in slot i + 1. A native window is made at the first Show, through Ensure,
 * which also passes the frame insets to the dock group. The placing code measures the group, fits
 * it to the work area of the main window's monitor and then calls Capture, so the dock group takes
 * in the final places.
 */
#include "windows/SatelliteWindows.h"

#include <algorithm>
#include <vector>

#include "foundation/RuntimeLog.h"
#include "platform/text/TextEngine.h"
#include "skin/SkinSet.h"
#include "windows/DockMonitor.h"
#include "windows/EqWindow.h"
#include "windows/LyricsWindow.h"
#include "windows/PlaylistWindow.h"
#include "windows/SatelliteHost.h"

namespace {

// Indexed by the DockGroup satellite index: IndexOfName returns a position here as that index, so
// the order must match the one Window uses.
constexpr const char* kNames[] = {"playlist", "eq", "lyrics"};

zwin::ScreenRect Union(const zwin::ScreenRect& a, const zwin::ScreenRect& b) {
  return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
          std::max(a.bottom, b.bottom)};
}
bool SameRect(const zwin::ScreenRect& a, const zwin::ScreenRect& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}
// The detach tip's text: the screen's sans font at this pixel height.
constexpr int32_t kTipFontPx = 13;
// Glyph advances are counted in 1/64 pixel.
constexpr int32_t kSubPixels = 64;

ztext::FontSpec TipFont() {
  ztext::FontSpec font;
  font.pixelHeight = kTipFontPx;
  return font;
}

// Sums the glyph advances and rounds up to whole pixels, so the last glyph is not cut: an advance
// of 130 gives (130 + 63) / 64 = 3. Returns false when either size is zero, as for a text without
// glyphs. It must shape with the same font as PaintTipText, or the measured box would not fit the
// painted text.
bool MeasureTipText(const std::u16string& text, int32_t* w, int32_t* h) {
  ztext::ShapedText shaped;
  ztext::TextEngine::Instance().Shape(TipFont(), text, shaped);
  int32_t advance = 0;
  for (const ztext::ShapedGlyph& g : shaped.glyphs) advance += g.advance;
  *w = (advance + kSubPixels - 1) / kSubPixels;
  *h = shaped.metrics.Height();
  return *w > 0 && *h > 0;
}

// Coverage of the text in (x, y, w, h), vertically centred, blended over the BGRA pixels.
void PaintTipText(uint8_t* bgra, int32_t width, int32_t height, int32_t stride,
                  const std::u16string& text, int32_t x, int32_t y, int32_t w, int32_t h,
                  uint32_t rgb) {
  // A negative size would turn into a huge allocation once cast to size_t below.
  if (w < 1 || h < 1) return;
  ztext::ShapedText shaped;
  ztext::TextEngine& engine = ztext::TextEngine::Instance();
  engine.Shape(TipFont(), text, shaped);
  // The mask has one byte per pixel and its own origin at the corner of the text box; x and y come
  // in only when it is blended.
  std::vector<uint8_t> coverage(static_cast<size_t>(w) * static_cast<size_t>(h), 0);
  ztext::TextMask mask{coverage.data(), w, h, w};
  const int32_t lineHeight = shaped.metrics.Height();
  // Centres the line height, not the ink: with h 20, line height 16 and ascent 12 the baseline is
  // at 2 + 12 = 14.
  const int32_t baseline = (h - lineHeight) / 2 + shaped.metrics.ascent;
  engine.DrawGlyphs(shaped, 0, shaped.glyphs.size(), 0, baseline, mask);
  // The low byte of rgb goes to the first byte of a pixel, which is blue in BGRA.
  const uint8_t color[3] = {static_cast<uint8_t>(rgb & 0xFF),
                            static_cast<uint8_t>((rgb >> 8) & 0xFF),
                            static_cast<uint8_t>((rgb >> 16) & 0xFF)};
  // The loops clip at the right and bottom edges of the target only, so x and y are expected to be
  // zero or more.
  for (int32_t row = 0; row < h && y + row < height; ++row) {
    uint8_t* line = bgra + static_cast<size_t>(y + row) * static_cast<size_t>(stride);
    for (int32_t col = 0; col < w && x + col < width; ++col) {
      const uint32_t a = coverage[static_cast<size_t>(row) * static_cast<size_t>(w) + col];
      if (a == 0) continue;
      uint8_t* p = line + static_cast<size_t>(x + col) * 4;
      // Mixes by coverage and leaves the fourth byte, alpha, as it was. Coverage 128 of colour 200
      // over 100 gives (25600 + 12700) / 255 = 150.
      for (int c = 0; c < 3; ++c)
        p[c] = static_cast<uint8_t>((color[c] * a + p[c] * (255 - a)) / 255);
    }
  }
}

}  // namespace

// The three window objects exist from here on, without native windows, so the loops below can use
// Window(i) without a null check. They receive a reference to a group that is still being built.
SatelliteWindows::SatelliteWindows(zwin::WindowSystem& system, SatelliteHost& host)
    : system_(system),
      host_(host),
      dock_(system),
      playlist_(std::make_unique<PlaylistWindow>(system, host, *this)),
      equalizer_(std::make_unique<EqWindow>(system, host, *this)),
      lyrics_(std::make_unique<LyricsWindow>(system, host, *this)) {
  dock_.SetTextMeasure(&MeasureTipText);
  dock_.SetTipTextPainter(&PaintTipText);
}

// Runs before the members go, so the windows' destroy handlers still find the group and the dock
// alive.
SatelliteWindows::~SatelliteWindows() { DestroyAll(); }

SatelliteWindow* SatelliteWindows::Window(int index) {
  switch (index) {
    case DockGroup::kPlaylist:
      return playlist_.get();
    case DockGroup::kEqualizer:
      return equalizer_.get();
    case DockGroup::kLyrics:
      return lyrics_.get();
    default:
      return nullptr;
  }
}

// The match is exact, including case. The -1 for an unknown name may be passed on to Show, which
// ignores it because Window returns null.
int SatelliteWindows::IndexOfName(std::string_view name) {
  for (int i = 0; i < kCount; ++i) {
    if (name == kNames[i]) return i;
  }
  return -1;
}

// Whether the loaded skin offers this window at all. The playlist also needs a skin that does not
// embed its panes, and the lyrics need a "lyrics.window" visual. The index is checked first, so
// the default case can only be the lyrics.
bool SatelliteWindows::Available(int index) {
  SkinSet* skin = host_.Skin();
  // Image packs and atlas skins draw nothing in these windows: they get none.
  if (!skin || !skin->package.loaded || index < 0 || index >= kCount) return false;
  SkinPackage& package = skin->package;
  switch (index) {
    case DockGroup::kPlaylist:
      return !package.embeddedPanes && !package.VisualsOfRole("playlist").empty();
    case DockGroup::kEqualizer:
      return !package.VisualsOfRole("eq").empty();
    default:
      return package.lyricsLayout != 1 && package.FindVisual("lyrics.window") != nullptr;
  }
}

// Makes the window if there is none, and may be called again at no cost. A kept handle alone is
// not enough, as its window may be gone, so the system is asked too. Availability is not looked at
// again for a living window: OnSkinChanged destroys those the new skin lacks.
bool SatelliteWindows::Ensure(int index) {
  SatelliteWindow* window = Window(index);
  if (!window) return false;
  if (window->Hwnd() && system_.IsWindow(window->Hwnd())) return true;
  if (!Available(index)) return false;
  if (!window->Create(main_)) {
    RuntimeLog::Instance().WriteLine(std::string("[satellites] the ") + kNames[index] +
                                     " window could not be made");
    return false;
  }
  // The insets must be known before Show captures the docking, which works with visible frames.
  RefreshInsets();
  ReportMissingParts(index);
  return true;
}

// What a skin's window lacks is said once, when the window is made; the window opens all the
// same with what it has.
void SatelliteWindows::ReportMissingParts(int index) {
  SkinSet* skin = host_.Skin();
  if (!skin) return;
  const SkinPackage& package = skin->package;
  std::string line;
  if (index == DockGroup::kEqualizer) {
    const SkinRoleVisual* bands = package.FindVisual("eq.bands");
    if (!bands) {
      line = "[satellites] the skin's equalizer has no \"eq.bands\": no band sliders";
    } else if (bands->bandCount < 1 || bands->bandCount > kEqSlots) {
      line = "[satellites] the skin's \"eq.bands\" has " + std::to_string(bands->bandCount) +
             " slots: the first 11 at most take gains";
    }
  }
  const char* const windowIds[] = {"playlist.window", "eq.window", "lyrics.window"};
  // Looked at only when no line was set above, so at most one line is logged for each window made.
  // A missing window visual is not reported; only one without a size is.
  if (const SkinRoleVisual* v = package.FindVisual(windowIds[index]);
      line.empty() && v && (v->width < 1 || v->height < 1)) {
    line = std::string("[satellites] \"") + windowIds[index] +
           "\" has no size: the window takes its default size";
  }
  if (!line.empty()) RuntimeLog::Instance().WriteLine(line);
}

// Hiding never makes a window, while showing makes it on demand and gives up silently if Ensure
// fails. Capture comes after the window is shown. No place is corrected here: PlaceAskedSatellite
// does that, and as it skips hidden windows it has to be called after this.
void SatelliteWindows::Show(int index, bool show) {
  SatelliteWindow* window = Window(index);
  if (!window) return;
  if (!show) {
    window->Hide("asked");
    return;
  }
  if (!Ensure(index)) return;
  window->Show(true);
  const std::array<zwin::WindowHandle, 4> h = Handles();
  if (h[0]) dock_.Capture(h[0], h[1], h[2], h[3]);
}

namespace {

// How far a window spanning start..end moves to lie within workStart..workEnd (centred on it when
// larger).
int32_t ShiftOnto(int32_t start, int32_t end, int32_t workStart, int32_t workEnd) {
  // Work area 0..1920: a window at 1800..2100 gets -180. One at 100..2300 is too large and gets
  // 960 - 1200 = -240, which leaves 140 pixels over on each side.
  if (end - start > workEnd - workStart) return (workStart + workEnd) / 2 - (start + end) / 2;
  if (start < workStart) return workStart - start;
  if (end > workEnd) return workEnd - end;
  return 0;
}

}  // namespace

// The group moves (as one) so that it lies on the main window's work area. A group larger than
// the work area is arranged again first: each satellite that does not fit at its place goes
// beside the windows already placed (right, left, below or above one of them) where the group
// still fits, or stays hidden; only a main window larger than the work area is centred on it.
// A shown satellite apart from the group moves onto the work area of the monitor nearest to it.
void SatelliteWindows::FitGroupOnWorkArea(std::array<bool, kCount>* planned) {
  const std::array<zwin::WindowHandle, 4> h = Handles();
  zwin::ScreenRect work;
  zwin::ScreenRect mainRect;
  if (!h[0] || !system_.GetPlacedRect(h[0], &mainRect) ||
      !system_.MonitorWorkRect(system_.MonitorOfWindow(h[0]), &work)) {
    return;
  }
  std::array<bool, 4> counted{true};
  // A hidden satellite counts only when the caller plans to show it; planned may be null and has
  // no entry for the main window, hence i - 1.
  for (size_t i = 1; i < h.size(); ++i)
    counted[i] = h[i] && (system_.IsVisible(h[i]) || (planned && (*planned)[i - 1]));
  zwin::ScreenRect box = GroupBox(h, counted);
  if (RectWidth(box) > RectWidth(work) || RectHeight(box) > RectHeight(work)) {
    ArrangeWithin(h, work, counted);
    box = GroupBox(h, counted);
    // Satellites that found no room are struck from the caller's plan, so that it does not show
    // them after all.
    if (planned) {
      for (size_t i = 1; i < h.size(); ++i) (*planned)[i - 1] = (*planned)[i - 1] && counted[i];
    }
  }
  const int32_t dx = ShiftOnto(box.left, box.right, work.left, work.right);
  const int32_t dy = ShiftOnto(box.top, box.bottom, work.top, work.bottom);
  // Read after the rearrangement and before the main window moves, so both loops below judge by
  // the same grouping.
  const std::array<bool, 4> connected = dock_.ConnectedToMain(h[0], h[1], h[2], h[3]);
  std::vector<std::pair<zwin::WindowHandle, zwin::ScreenRect>> moves;
  if (dx != 0 || dy != 0) {
    // The planned satellites not shown yet move along: the main window's move takes only the
    // shown ones.
    for (size_t i = 1; i < h.size(); ++i) {
      zwin::ScreenRect r;
      if (!counted[i] || !connected[i] || system_.IsVisible(h[i]) ||
          !system_.GetPlacedRect(h[i], &r))
        continue;
      moves.emplace_back(h[i],
                         zwin::ScreenRect{r.left + dx, r.top + dy, r.right + dx, r.bottom + dy});
    }
    // The rectangles of the planned satellites were read above, before this move, and get the same
    // offset in the batch below.
    MoveMain(mainRect.left + dx, mainRect.top + dy);
  }

  const std::vector<zwin::MonitorInfo>& monitors = system_.Monitors();
  // Shown satellites apart from the group are fitted to the monitor nearest to them, not to the
  // main window's. Hidden ones are left where they are.
  for (size_t i = 1; i < h.size(); ++i) {
    zwin::ScreenRect r;
    if (connected[i] || !h[i] || !system_.IsVisible(h[i]) || !system_.GetPlacedRect(h[i], &r))
      continue;
    const int index = NearestMonitorIndex(monitors, r);
    if (index < 0) continue;
    const zwin::ScreenRect& own = monitors[static_cast<size_t>(index)].work;
    const int32_t x = ShiftOnto(r.left, r.right, own.left, own.right);
    const int32_t y = ShiftOnto(r.top, r.bottom, own.top, own.bottom);
    if (x != 0 || y != 0)
      moves.emplace_back(h[i], zwin::ScreenRect{r.left + x, r.top + y, r.right + x, r.bottom + y});
  }
  if (moves.empty()) return;
  // Planned and separate satellites move in one batch, and the docking is captured only once all
  // are in place.
  system_.SetRects(moves);
  dock_.Capture(h[0], h[1], h[2], h[3]);
}

namespace {

// Edges that coincide still count as within.
bool Within(const zwin::ScreenRect& r, const zwin::ScreenRect& area) {
  return r.left >= area.left && r.top >= area.top && r.right <= area.right &&
         r.bottom <= area.bottom;
}

}  // namespace

// Brings a satellite that was just shown onto the main window's work area. It tries, in order, to
// shift the whole group, to dock the window beside a shown one, and to put it where it covers the
// least. Nothing happens when it is hidden or already lies within the work area.
void SatelliteWindows::PlaceAskedSatellite(int index) {
  if (index < 0 || index >= kCount) return;
  const std::array<zwin::WindowHandle, 4> h = Handles();
  const zwin::WindowHandle w = h[static_cast<size_t>(index) + 1];
  zwin::ScreenRect work;
  zwin::ScreenRect rect;
  if (!h[0] || !w || !system_.IsVisible(w) || !system_.GetPlacedRect(w, &rect) ||
      !system_.MonitorWorkRect(system_.MonitorOfWindow(h[0]), &work) || Within(rect, work)) {
    return;
  }
  // The group as one, when it fits the work area as it is arranged.
  std::array<bool, 4> counted{true};
  for (size_t i = 1; i < h.size(); ++i) counted[i] = h[i] && system_.IsVisible(h[i]);
  const zwin::ScreenRect box = GroupBox(h, counted);
  if (dock_.ConnectedToMain(h[0], h[1], h[2], h[3])[static_cast<size_t>(index) + 1] &&
      RectWidth(box) <= RectWidth(work) && RectHeight(box) <= RectHeight(work)) {
    FitGroupOnWorkArea();
    // The rectangle is read again because the group may have moved; if it still does not fit, the
    // steps below go on from the new place.
    if (system_.GetPlacedRect(w, &rect) && Within(rect, work)) return;
  }
  // Beside a shown window of the group (right, left, below, above), on the work area and
  // covering none of them.
  const DockInsets in = dock_.FrameInsets(1 + index);
  // Visible frames of the other shown windows, the main window first. Docking lines up frames, not
  // outer rectangles, so the insets have to be taken off here and added back for the final place.
  std::vector<zwin::ScreenRect> frames;
  for (size_t i = 0; i < h.size(); ++i) {
    zwin::ScreenRect r;
    if (i == static_cast<size_t>(index) + 1 || !h[i] || !system_.IsVisible(h[i]) ||
        !system_.GetPlacedRect(h[i], &r)) {
      continue;
    }
    frames.push_back(DockFrameOf(r, dock_.FrameInsets(static_cast<int>(i))));
  }
  const int32_t width = RectWidth(rect);
  const int32_t height = RectHeight(rect);
  const int32_t fw = width - in.left - in.right;
  const int32_t fh = height - in.top - in.bottom;
  for (const zwin::ScreenRect& f : frames) {
    // Each point is the top left corner of the satellite's frame. With width 300 and insets of 10
    // on both sides fw is 280, so left of a frame starting at 500 the frame begins at 220 and the
    // outer rectangle at 210.
    const std::array<zwin::Point, 4> frameAt = {
        zwin::Point{f.right, f.top}, zwin::Point{f.left - fw, f.top}, zwin::Point{f.left, f.bottom},
        zwin::Point{f.left, f.top - fh}};
    for (const zwin::Point& p : frameAt) {
      const zwin::ScreenRect r{p.x - in.left, p.y - in.top, p.x - in.left + width,
                               p.y - in.top + height};
      const zwin::ScreenRect frame = DockFrameOf(r, in);
      // The whole outer rectangle must lie on the work area, while only the frames are tested for
      // overlap.
      if (!Within(r, work) ||
          std::any_of(frames.begin(), frames.end(),
                      [&](const zwin::ScreenRect& o) { return DockFramesOverlap(frame, o); })) {
        continue;
      }
      // The first place that works is taken, so places beside the main window come before those
      // beside satellites.
      system_.SetRect(w, r);
      dock_.Capture(h[0], h[1], h[2], h[3]);
      return;
    }
  }
  // Apart from the group, onto the work area: its own place or one of those beside the others,
  // moved the least way onto it, whichever covers the least of the other windows.
  std::vector<zwin::ScreenRect> candidates{rect};
  // The places below and above each window, lined up with its left edge. Shifting them onto the
  // work area may push them over other windows, which is why the overlap is measured next.
  for (const zwin::ScreenRect& f : frames) {
    candidates.push_back({f.left - in.left, f.bottom - in.top, f.left - in.left + width,
                          f.bottom - in.top + height});
    candidates.push_back({f.left - in.left, f.top - fh - in.top, f.left - in.left + width,
                          f.top - fh - in.top + height});
  }
  zwin::ScreenRect best;
  // The -1 means nothing chosen yet, so the first candidate is always taken and best is always
  // set. Later ones must cover strictly less, so on a tie the window's own place wins.
  int64_t bestCovered = -1;
  for (const zwin::ScreenRect& c : candidates) {
    const int32_t dx = ShiftOnto(c.left, c.right, work.left, work.right);
    const int32_t dy = ShiftOnto(c.top, c.bottom, work.top, work.bottom);
    const zwin::ScreenRect r{c.left + dx, c.top + dy, c.right + dx, c.bottom + dy};
    const zwin::ScreenRect frame = DockFrameOf(r, in);
    int64_t covered = 0;
    for (const zwin::ScreenRect& o : frames) {
      // Frames apart on one axis give a negative length, cut to 0 so that the product is 0. An
      // overlap of 100 by 50 adds 5000; the sum is 64-bit, as an area can outgrow 32 bits.
      const int64_t x = std::max(0, std::min(frame.right, o.right) - std::max(frame.left, o.left));
      const int64_t y = std::max(0, std::min(frame.bottom, o.bottom) - std::max(frame.top, o.top));
      covered += x * y;
    }
    if (bestCovered < 0 || covered < bestCovered) {
      best = r;
      bestCovered = covered;
    }
  }
  system_.SetRect(w, best);
  dock_.Capture(h[0], h[1], h[2], h[3]);
}

// The outer rectangle around the main window and the satellites that are both connected and
// counted. The main window is included whatever counted[0] says, so h[0] must be a live window.
zwin::ScreenRect SatelliteWindows::GroupBox(const std::array<zwin::WindowHandle, 4>& h,
                                            const std::array<bool, 4>& counted) const {
  const std::array<bool, 4> connected = dock_.ConnectedToMain(h[0], h[1], h[2], h[3]);
  zwin::ScreenRect box;
  system_.GetPlacedRect(h[0], &box);
  for (size_t i = 1; i < h.size(); ++i) {
    zwin::ScreenRect r;
    if (!connected[i] || !counted[i] || !system_.GetPlacedRect(h[i], &r)) continue;
    box = Union(box, r);
  }
  return box;
}

// Places the satellites one by one in index order around the main window, which does not move.
// Only the size of the group is held to the work area here; the caller shifts the result onto it
// afterwards. On return counted is false for each satellite hidden for lack of room.
void SatelliteWindows::ArrangeWithin(const std::array<zwin::WindowHandle, 4>& h,
                                     const zwin::ScreenRect& work, std::array<bool, 4>& counted) {
  const std::array<bool, 4> connected = dock_.ConnectedToMain(h[0], h[1], h[2], h[3]);
  // Windows placed so far: their outer rectangles and visible frames, the main window first.
  std::vector<zwin::ScreenRect> outer(1);
  std::vector<zwin::ScreenRect> frames;
  system_.GetPlacedRect(h[0], &outer[0]);
  frames.push_back(DockFrameOf(outer[0], dock_.FrameInsets(DockGroup::kMainInsets)));
  zwin::ScreenRect box = outer[0];
  // Compares sizes, not positions. On a work area 1920 wide, a box of 1000 that grows to 1800
  // fits, and one that would grow to 2200 does not.
  const auto fits = [&](const zwin::ScreenRect& r) {
    const zwin::ScreenRect grown = Union(box, r);
    return RectWidth(grown) <= RectWidth(work) && RectHeight(grown) <= RectHeight(work);
  };
  std::vector<std::pair<zwin::WindowHandle, zwin::ScreenRect>> moves;
  for (int i = 0; i < kCount; ++i) {
    const zwin::WindowHandle w = h[static_cast<size_t>(i) + 1];
    zwin::ScreenRect current;
    if (!w || !connected[static_cast<size_t>(i) + 1] || !counted[static_cast<size_t>(i) + 1] ||
        !system_.GetPlacedRect(w, &current)) {
      continue;
    }
    const DockInsets in = dock_.FrameInsets(1 + i);
    const int32_t width = RectWidth(current);
    const int32_t height = RectHeight(current);
    // Its own place first, then beside each window placed: right, left, below, above.
    std::vector<zwin::ScreenRect> candidates{current};
    // Four places for each window placed so far: the first satellite has 1 + 4 = 5 candidates, and
    // the second has 9 if the first found room.
    for (const zwin::ScreenRect& f : frames) {
      const int32_t fw = width - in.left - in.right;
      const int32_t fh = height - in.top - in.bottom;
      const std::array<zwin::Point, 4> frameAt = {
          zwin::Point{f.right, f.top}, zwin::Point{f.left - fw, f.top},
          zwin::Point{f.left, f.bottom}, zwin::Point{f.left, f.top - fh}};
      for (const zwin::Point& p : frameAt) {
        const int32_t left = p.x - in.left;
        const int32_t top = p.y - in.top;
        candidates.push_back({left, top, left + width, top + height});
      }
    }
    const auto free = [&](const zwin::ScreenRect& r) {
      const zwin::ScreenRect frame = DockFrameOf(r, in);
      return std::none_of(frames.begin(), frames.end(),
                          [&](const zwin::ScreenRect& f) { return DockFramesOverlap(frame, f); });
    };
    // Takes the first match, and as the current place heads the list, a satellite that already
    // fits stays put.
    const auto chosen = std::find_if(candidates.begin(), candidates.end(),
                                     [&](const zwin::ScreenRect& r) { return fits(r) && free(r); });
    if (chosen == candidates.end()) {
      // Nowhere on the screen beside the others: it stays hidden until it is asked for.
      Window(i)->Hide("no room beside the others on the screen");
      // Its rectangle is not added to the box or the frames, so later satellites may use the room
      // it would have taken.
      counted[static_cast<size_t>(i) + 1] = false;
      continue;
    }
    if (!SameRect(*chosen, current)) moves.emplace_back(w, *chosen);
    outer.push_back(*chosen);
    // From now on later satellites can dock to this one and must not overlap it.
    frames.push_back(DockFrameOf(*chosen, in));
    box = Union(box, *chosen);
  }
  // Capture runs even without moves, since satellites may have been hidden above.
  if (!moves.empty()) system_.SetRects(moves);
  dock_.Capture(h[0], h[1], h[2], h[3]);
}

void SatelliteWindows::Toggle(int index) { Show(index, !Shown(index)); }

bool SatelliteWindows::Shown(int index) const {
  // Window has no const form; the cast is used only to ask for visibility and changes nothing.
  SatelliteWindow* window = const_cast<SatelliteWindows*>(this)->Window(index);
  return window && window->Visible();
}

// In the order the dock calls take their arguments. A window not made yet, or already gone, gives
// 0, so callers need only test for zero.
std::array<zwin::WindowHandle, 4> SatelliteWindows::Handles() const {
  const auto live = [this](zwin::WindowHandle w) { return system_.IsWindow(w) ? w : 0; };
  return {live(main_), live(playlist_->Hwnd()), live(equalizer_->Hwnd()), live(lyrics_->Hwnd())};
}

// Has to run again whenever a window is made or the skin changes, because the insets come from the
// skin's window visual and its scale. Slot 0 belongs to the main window and is not set here.
void SatelliteWindows::RefreshInsets() {
  for (int i = 0; i < kCount; ++i) {
    DockInsets in;
    Window(i)->FrameInsets(&in.left, &in.top, &in.right, &in.bottom);
    dock_.SetFrameInsets(1 + i, in);
  }
}

// Moves the main window through the dock, so that attached satellites follow; x and y are its new
// top left corner.
void SatelliteWindows::MoveMain(int32_t x, int32_t y) {
  const std::array<zwin::WindowHandle, 4> h = Handles();
  if (!h[0]) return;
  dock_.MoveMainWindow(h[0], h[1], h[2], h[3], x, y);
}

void SatelliteWindows::OnMainResized() {
  const std::array<zwin::WindowHandle, 4> h = Handles();
  if (h[0]) dock_.ReattachAfterResize(h[0], h[1], h[2], h[3]);
}

void SatelliteWindows::OnSatelliteDragged(int index) {
  SatelliteWindow* window = Window(index);
  const std::array<zwin::WindowHandle, 4> h = Handles();
  if (!window || !h[0]) return;
  dock_.OnSatelliteMoving(index, window->Hwnd(), h[0], h[1], h[2], h[3]);
}

// Touches only windows that already exist. One that the new skin newly offers is not made here but
// at its next Show. The insets are refreshed last, after the windows have taken their new sizes.
void SatelliteWindows::OnSkinChanged() {
  for (int i = 0; i < kCount; ++i) {
    SatelliteWindow* window = Window(i);
    if (!window->Hwnd()) continue;
    if (!Available(i)) {
      // The new skin has no such window: it goes; the old places are kept by the others.
      system_.Destroy(window->Hwnd());
      continue;
    }
    window->ApplySkinSize();
  }
  RefreshInsets();
}

// Only the native windows go; the objects stay, so a later Ensure can make a window again.
void SatelliteWindows::DestroyAll() {
  for (int i = 0; i < kCount; ++i) {
    SatelliteWindow* window = Window(i);
    if (window && window->Hwnd() && system_.IsWindow(window->Hwnd()))
      system_.Destroy(window->Hwnd());
  }
}

void SatelliteWindows::SetMenuPresenter(zwin::MenuPresenter* presenter) {
  equalizer_->SetMenuPresenter(presenter);
}

void SatelliteWindows::SetPresentFn(
    std::function<bool(zwin::WindowHandle, WindowRenderScene&, bool)> present) {
  // Each window receives its own copy of the function.
  for (int i = 0; i < kCount; ++i) Window(i)->SetPresentFn(present);
}

void SatelliteWindows::SetFramePresented(std::function<void(int index)> fn) {
  for (int i = 0; i < kCount; ++i) {
    // An empty function is passed on as null. Wrapped in the lambda it would look set, and calling
    // it after a frame would throw.
    if (fn) {
      Window(i)->SetFramePresented([fn, i] { fn(i); });
    } else {
      Window(i)->SetFramePresented(nullptr);
    }
  }
}
