/*
 * Turns playback time into a fractional line number that the lyrics view scrolls to, and a dragged
 * line number back into a time. Each tick looks up the current line and eases scrollLine toward
 * it; a drag takes scrollLine over until it is committed or the lyrics stop being timed. All of
 * this shares one LyricsScrollState, whose hasScrollLine flag and snapshot identity decide between
 * easing and jumping. The placement and hit test of the timing buttons are independent of that
 * state.
 */
#include "windows/LyricsScroll.h"

#include <algorithm>
#include <cmath>

#include "render/painters/PainterScale.h"
#include "skin/SkinRoleVisual.h"

namespace {

// Drag line pitch without a "--line-height": the font size (16 by default) plus this gap.
constexpr int32_t kDefaultDragFontSize = 16;
constexpr int32_t kDragLineGap = 10;

// Timing buttons: no buttons up to this width; their size, insets and text clearances.
constexpr int32_t kNudgeMinWidthExclusive = 48;
constexpr int32_t kNudgeMinWidthFloor = 39;
constexpr int32_t kNudgeButtonWidth = 12;
constexpr int32_t kNudgeButtonHeight = 14;
constexpr int32_t kNudgeInset = 3;
constexpr int32_t kNudgeSecondOffset = 11;  // the second button starts 11 px after the first
constexpr int32_t kNudgeTextGapRightAligned = 10;
constexpr int32_t kNudgeTextGap = 2;
constexpr int32_t kNudgeTextLeftAligned = 36;
constexpr int32_t kNudgeTextLeftOther = 28;
constexpr int32_t kNudgeMinTextWidthExclusive = 8;

int32_t ScaledAtLeastOne(int32_t length) { return std::max(1, ScalePainterLength(length)); }

// The address serves only for comparison, to notice that another snapshot is in use; it is not
// turned back into a pointer.
uint64_t IdentityOf(const LyricsSnapshot* snapshot) { return reinterpret_cast<uint64_t>(snapshot); }

// The line at the player position, at least 0.
int32_t LineAtPlayback(const LyricsTimeline& lyrics, const LyricsPlayback& playback) {
  const double position = playback.trackOpen ? playback.position : 0.0;
  return std::max(0, LyricsLineIndexAt(lyrics.snapshot.get(), position, lyrics.offsetSeconds));
}

}  // namespace

bool LyricsAreTimed(const LyricsSnapshot* snapshot) {
  return snapshot && snapshot->state == LyricsSnapshot::kPresent && snapshot->synced &&
         !snapshot->lines.empty();
}

int32_t LyricsLineIndexAt(const LyricsSnapshot* snapshot, double position, double offsetSeconds) {
  if (!snapshot || !snapshot->synced || snapshot->lines.empty()) return -1;
  // A NaN would make every comparison in the search false, so non-finite input counts as 0.
  if (!std::isfinite(position)) position = 0;
  if (!std::isfinite(offsetSeconds)) offsetSeconds = 0;
  // A positive offset makes lines start later; the lead makes them start slightly early.
  const double at = position - offsetSeconds + kLyricsLineLead;
  // Lines are sorted by time: the first line that begins later ends the search.
  const auto& lines = snapshot->lines;
  const auto after = std::upper_bound(lines.begin(), lines.end(), at,
                                      [](double t, const LyricsLine& l) { return t < l.time; });
  return static_cast<int32_t>(after - lines.begin()) - 1;
}

bool AdvanceLyricsScroll(LyricsScrollState& state, const LyricsTimeline& lyrics,
                         const LyricsPlayback& playback) {
  // A drag owns scrollLine; easing now would pull the text away from the pointer. True keeps the
  // view redrawing.
  if (state.dragging) return true;
  const LyricsSnapshot* snapshot = lyrics.snapshot.get();
  if (!LyricsAreTimed(snapshot)) {
    // Compared before the fields are reset, so untimed lyrics ask for one redraw and the next step
    // with the same snapshot returns false.
    const bool changed = state.hasScrollLine || state.snapshotIdentity != IdentityOf(snapshot);
    state.scrollLine = 0;
    state.hasScrollLine = false;
    state.snapshotIdentity = IdentityOf(snapshot);
    state.targetLine = -1;
    return changed;
  }
  const int32_t line = LineAtPlayback(lyrics, playback);
  if (state.snapshotIdentity == IdentityOf(snapshot) && state.hasScrollLine) {
    bool changed = line != state.targetLine;
    state.targetLine = line;
    if (std::fabs(state.scrollLine - line) >= kLyricsSnapDistance) {
      state.scrollLine += (line - state.scrollLine) * kLyricsEaseFactor;
      if (std::fabs(state.scrollLine - line) < kLyricsSnapDistance) state.scrollLine = line;
      changed = true;
    }
    return changed;
  }
  // The first step, or another snapshot: jump straight to the line, since easing from a position
  // in other lyrics would mean nothing.
  state.scrollLine = line;
  state.hasScrollLine = true;
  state.snapshotIdentity = IdentityOf(snapshot);
  state.targetLine = line;
  return true;
}

void ForgetLyricsScrollLine(LyricsScrollState& state) {
  // scrollLine itself stays, but the cleared flag sends the next step into the jump branch even if
  // the snapshot's address is the same.
  state.hasScrollLine = false;
  state.targetLine = -1;
}

bool LyricsDragAvailable(const LyricsTimeline& lyrics, const SkinRoleVisual* visual) {
  if (visual && !visual->lyricsDrag) return false;
  return LyricsAreTimed(lyrics.snapshot.get());
}

void BeginLyricsDrag(LyricsScrollState& state, int32_t y, const LyricsTimeline& lyrics,
                     const LyricsPlayback& playback, const SkinRoleVisual* visual) {
  if (!LyricsDragAvailable(lyrics, visual)) return;
  // A drag can begin before any step has set a position; it then starts from the line at playback.
  if (!state.hasScrollLine) {
    state.scrollLine = LineAtPlayback(lyrics, playback);
    state.hasScrollLine = true;
  }
  state.dragging = true;
  state.dragStartY = y;
  state.dragStartLine = state.scrollLine;
}

int32_t LyricsDragLinePitch(const SkinRoleVisual* visual) {
  if (visual && visual->lineHeight >= 1) return ScaledAtLeastOne(visual->lineHeight);
  const int32_t font = visual && visual->fontSize > 0 ? visual->fontSize : kDefaultDragFontSize;
  // Font size and gap are scaled separately, each to at least 1, so the pitch used as a divisor is
  // never below 2. Unscaled the default is 16 + 10 = 26.
  return ScaledAtLeastOne(font) + ScaledAtLeastOne(kDragLineGap);
}

std::optional<double> DragLyricsTo(LyricsScrollState& state, int32_t y, bool commit,
                                   const LyricsTimeline& lyrics, const LyricsPlayback& playback,
                                   const SkinRoleVisual* visual) {
  if (!state.dragging) return std::nullopt;
  const LyricsSnapshot* snapshot = lyrics.snapshot.get();
  // The lyrics can be replaced during a drag. Ending it here also keeps the code below from
  // computing size() - 1 on an empty list.
  if (!LyricsAreTimed(snapshot)) {
    state.dragging = false;
    return std::nullopt;
  }
  const auto& lines = snapshot->lines;
  const double last = static_cast<double>(lines.size() - 1);
  const double pitch = LyricsDragLinePitch(visual);
  state.scrollLine = std::clamp(state.dragStartLine - (y - state.dragStartY) / pitch, 0.0, last);
  state.hasScrollLine = true;
  if (!commit) return std::nullopt;

  std::optional<double> seek;
  if (playback.trackOpen && playback.duration > 0) {
    const double h = std::clamp(state.scrollLine, 0.0, last);
    const size_t t = static_cast<size_t>(std::floor(h));
    double target = lines[t].time;
    // Between two lines the time is interpolated: 2.5 with lines at 10 and 14 s gives 12 s. The
    // last line has no successor and uses its own time.
    if (t + 1 < lines.size()) target += (lines[t + 1].time - lines[t].time) * (h - t);
    const double offset = std::isfinite(lyrics.offsetSeconds) ? lyrics.offsetSeconds : 0.0;
    // The lookup subtracts the offset from the position, so seeking to a line must add it back.
    target += offset;
    if (!std::isfinite(target)) target = 0;
    seek = std::clamp(target, 0.0, playback.duration);
  }
  // The drag ends even when there is nothing to seek to; later steps then ease back toward the
  // playback line.
  state.dragging = false;
  state.targetLine = static_cast<int32_t>(std::lround(state.scrollLine));
  return seek;
}

LyricsNudgeLayout ComputeNudgeButtons(const RenderRect& rect, int32_t side, int32_t align,
                                      bool adjustText) {
  LyricsNudgeLayout out;
  out.textArea = rect;
  if (rect.Width() <= kNudgeMinWidthFloor || rect.Height() <= 0 ||
      rect.Width() <= kNudgeMinWidthExclusive) {
    return out;
  }
  const bool bottom = side == 1 || side == 3;
  const bool right = side == 2 || side == 3;
  const int32_t top =
      bottom ? rect.bottom - kNudgeInset - kNudgeButtonHeight : rect.top + kNudgeInset;
  const auto button = [&](int32_t left) {
    return RenderRect{left, top, left + kNudgeButtonWidth, top + kNudgeButtonHeight};
  };
  if (right) {
    out.second = button(rect.right - kNudgeInset - kNudgeButtonWidth);
    // Placed from the right edge inward. For a right edge of 200, second spans 185 to 197 and
    // first 174 to 186, so they overlap in column 185.
    out.first = button(out.second.left - kNudgeSecondOffset);
    if (adjustText) {
      out.textArea.right =
          out.first.left - (align == 2 ? kNudgeTextGapRightAligned : kNudgeTextGap);
    }
  } else {
    out.first = button(rect.left + kNudgeInset);
    out.second = button(out.first.left + kNudgeSecondOffset);
    if (adjustText) {
      out.textArea.left = rect.left + (align != 0 ? kNudgeTextLeftOther : kNudgeTextLeftAligned);
    }
  }
  // Text that makes room for the buttons must keep more than 8 px of width; otherwise the buttons
  // give way. Without adjustText they lie over the text and this does not apply.
  out.visible = !adjustText || out.textArea.left + kNudgeMinTextWidthExclusive < out.textArea.right;
  if (!out.visible) {
    out.first = {};
    out.second = {};
  }
  return out;
}

int32_t HitTestNudgeButton(const LyricsNudgeLayout& nudge, int32_t x, int32_t y) {
  if (!nudge.visible) return -1;
  const auto inside = [x, y](const RenderRect& r) {
    return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
  };
  if (inside(nudge.first)) return 0;
  if (inside(nudge.second)) return 1;
  return -1;
}

int32_t NudgeAlignOf(const SkinRoleVisual& visual) {
  switch (visual.textAlign) {
    case 2:
      return 1;
    case 3:
      return 2;
    default:
      return 0;
  }
}
