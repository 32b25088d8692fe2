#pragma once
// The scroll behaviour shared by the lyrics views of the main window and the lyrics window: one
// easing step per frame tick toward the line being sung, dragging the text to another line and
// seeking there on release, and the placement of the two timing-offset buttons. The state is the
// LyricsScrollState record the lyrics painter reads (scrollLine = scroll, hasScrollLine =
// initialised, snapshotIdentity = snapshot, targetLine = current line, dragStartLine = scroll at
// the drag start). Nothing here touches the player: the caller passes what it knows and seeks
// to the time DragTo returns. UI thread.

#include <cstdint>
#include <memory>
#include <optional>

#include "render/LyricsSnapshot.h"
#include "render/LyricsViewRecords.h"
#include "image/RenderRect.h"

struct SkinRoleVisual;

// The fraction of the remaining distance one easing step closes, and the distance that snaps.
inline constexpr double kLyricsEaseFactor = 0.28;
inline constexpr double kLyricsSnapDistance = 0.001;
// Matching tolerance of the line lookup (seconds).
inline constexpr double kLyricsLineLead = 0.05;

// What the player tells the lyrics views.
struct LyricsPlayback {
  bool trackOpen = false;
  double position = 0;  // seconds
  double duration = 0;  // seconds; 0 when unknown
};

// What the lyrics source tells them.
struct LyricsTimeline {
  std::shared_ptr<const LyricsSnapshot> snapshot;  // null: none
  double offsetSeconds = 0;                        // the pending user offset
};

// A snapshot that exists, holds lyrics, is synced and has at least one line.
bool LyricsAreTimed(const LyricsSnapshot* snapshot);
// The last line whose time is at most position - offset + 0.05 s; -1 when the lyrics are not
// synced or empty, or no line has begun.
int32_t LyricsLineIndexAt(const LyricsSnapshot* snapshot, double position, double offsetSeconds);

// One animation step; true when the view must redraw.
bool AdvanceLyricsScroll(LyricsScrollState& state, const LyricsTimeline& lyrics,
                         const LyricsPlayback& playback);
// The lyrics changed (the lyrics-ready message): the next step jumps to the new line.
void ForgetLyricsScrollLine(LyricsScrollState& state);

// False when a visual is given that turns "--lyrics-drag" off; otherwise whether the lyrics are
// timed.
bool LyricsDragAvailable(const LyricsTimeline& lyrics, const SkinRoleVisual* visual);
void BeginLyricsDrag(LyricsScrollState& state, int32_t y, const LyricsTimeline& lyrics,
                     const LyricsPlayback& playback, const SkinRoleVisual* visual);
// Moves the dragged text; with commit ends the drag and returns the time to seek to (none when
// no track with a positive duration is open).
std::optional<double> DragLyricsTo(LyricsScrollState& state, int32_t y, bool commit,
                                   const LyricsTimeline& lyrics, const LyricsPlayback& playback,
                                   const SkinRoleVisual* visual);
// The pixel distance between lines that a drag maps to one line.
int32_t LyricsDragLinePitch(const SkinRoleVisual* visual);

// Where the timing buttons go (side: 0 top-left, 1 bottom-left, 2 top-right, 3 bottom-right;
// align: 0 left, 1 centre, 2 right). Rectangles not wider than 48 px get none.
LyricsNudgeLayout ComputeNudgeButtons(const RenderRect& rect, int32_t side, int32_t align,
                                      bool adjustText);
// The timing button under a point: 0 (0.5 s later), 1 (0.5 s earlier) or -1. Button 0 is tested
// first, so the pixel column the two share belongs to it.
int32_t HitTestNudgeButton(const LyricsNudgeLayout& nudge, int32_t x, int32_t y);
// The nudge alignment of a visual's text-align (0 unset and 1 left: 0, 2 centre: 1, 3 right: 2).
int32_t NudgeAlignOf(const SkinRoleVisual& visual);
