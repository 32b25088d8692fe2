#pragma once
// The main window's text visuals: the pane and window titles, the track line (title and artist,
// the current lyric line with karaoke, the busy spinner, the lyrics timing buttons), the time
// display, the stream line, the status texts and the output device name. The main window fills
// MainWindowTextFacts from the application's state each frame and calls DrawMainWindowTextRole
// from its role painter; the marquee states persist in MainWindowTextState. Times are the
// process clock's milliseconds. UI thread.

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "image/RenderRect.h"
#include "image/RenderRectF.h"
#include "render/painters/StreamPainters.h"
#include "skin/SkinRoleVisual.h"
#include "windows/LyricsScroll.h"

struct SkinRuntime;
class SkinPackage;
class WindowRenderScene;

// Marquee timing: the rest before a too-wide line scrolls, and its speed.
inline constexpr uint64_t kMarqueeRestMs = 10000;
inline constexpr int32_t kMarqueePixelsPerSecond = 48;

// A scrolling line: the text that scrolls (empty: the line fits) and when it started; while it
// rests, when the rest ends (0 while it moves or fits).
struct MarqueeState {
  std::u16string text;
  uint64_t startMs = 0;
  uint64_t restEndsMs = 0;

  bool Moving() const { return !text.empty() && restEndsMs == 0; }
};

// What persists between frames.
struct MainWindowTextState {
  MarqueeState title;         // the track line's title (first) line
  MarqueeState artist;        // its artist (second) line
  int32_t hoveredNudge = -1;  // lyrics timing button under the pointer, -1 none
  int32_t pressedNudge = -1;
  LyricsNudgeLayout lastNudge;  // the timing buttons as last drawn, for hit tests
  // The two-line track visual's lines as drawn: a copy of the visual with the lines' own
  // alignment and size, assigned again each frame into the same storage; none otherwise.
  std::unique_ptr<SkinRoleVisual> trackLine;

  // A marquee line scrolls: the window keeps animating. A resting line does not.
  bool Animating() const { return title.Moving() || artist.Moving(); }
  // The earliest end of a rest of a line that does not fit; 0 when no line rests.
  uint64_t NextRestEndMs() const {
    const uint64_t a = title.text.empty() ? 0 : title.restEndsMs;
    const uint64_t b = artist.text.empty() ? 0 : artist.restEndsMs;
    return a == 0 ? b : b == 0 ? a : std::min(a, b);
  }
};

// What the application tells the text visuals this frame.
struct MainWindowTextFacts {
  uint64_t nowMs = 0;
  // Titles.
  std::u16string skinTitle;  // the loaded skin's title
  // Track line.
  bool busy = false;               // an open pending or awaited, or the player stalled
  std::u16string nowPlayingTitle;  // one-line layout
  std::u16string title;            // two-line layout
  std::u16string artist;
  bool hasCurrentLyricsLine = false;
  LyricsTimeline lyrics;
  LyricsPlayback playback;
  // Time display.
  bool seekPreviewing = false;  // a seek pending or a seek drag under way
  double seekPreview = 0;       // 0..1 of the duration
  // Stream line: the now-playing texts (title, artist, album) when playing or paused and valid,
  // and the status texts of the format line.
  bool hasNowPlaying = false;
  StreamTexts nowPlaying;
  bool hasStatusTexts = false;
  StreamTexts statusTexts;
  int32_t designWidth = 0;  // the window's design width and its frame width in pixels
  int32_t frameWidth = 0;
  // Status texts and device.
  float volume = 1.0f;
  // The progress text of a mode (1 position, 2 total, 0 duration); may be empty.
  std::function<std::u16string(int32_t mode)> progressText;
  bool playingOrPaused = false;
  std::u16string deviceName;  // empty: the default output's localised name
};

// Draws the visual when it is one of the text visuals and returns true; false (nothing drawn)
// for any other visual.
bool DrawMainWindowTextRole(WindowRenderScene& scene, SkinRuntime& runtime,
                            const SkinRoleVisual& visual, const RenderRect& rect,
                            const RenderRectF* clip, const MainWindowTextFacts& facts,
                            MainWindowTextState& state);

// One line of the track visual, scrolling when wider than the rectangle.
void PaintTrackLineText(WindowRenderScene& scene, const SkinRoleVisual& visual,
                        const RenderRect& rect, const std::u16string& text, uint32_t color,
                        uint8_t alpha, MarqueeState& marquee, uint64_t nowMs,
                        const RenderRectF* clip);

// The scroll offset of a line textWidth wide in a rectangle rectWidth wide: 0 and the state
// emptied when it fits; otherwise the state restarts for a new text, rests 10 s, then scrolls at
// 48 px/s by the text width and the gap, and starts again. The state notes when a rest ends.
int32_t MarqueeOffset(MarqueeState& marquee, const std::u16string& text, int32_t textWidth,
                      int32_t rectWidth, uint64_t nowMs);
// Whether the text visual shows the position as it moves (the time display, the status texts).
bool MainTextFollowsPosition(const SkinRoleVisual& visual);
// For such a visual, the text it shows with these facts (true); false for any other visual.
bool PositionTextShown(const SkinRoleVisual& visual, const MainWindowTextFacts& facts,
                       std::u16string* text);
// Whether two frames' facts draw the same texts in the visuals that do not follow the position:
// everything but the clock, the position and the lyrics.
bool SameStillTextFacts(const MainWindowTextFacts& a, const MainWindowTextFacts& b);
// "%02d:%02d" below an hour, else "%d:%02d:%02d", of seconds rounded to the nearest.
std::u16string FormatLcdTime(double seconds);
// The seconds the time display shows.
double LcdSeconds(const MainWindowTextFacts& facts);
// The volume 0..1 as a percent number without the sign.
std::u16string FormatVolumeText(float volume);
// The colour of the main text lines: the visual's colour, else the :root "color-lcd-dim", else the
// accent darkened by 45 %.
uint32_t MainLineColor(const SkinRuntime& runtime, const SkinRoleVisual& visual);
// The right edge of the window title pulled in before the title-bar buttons that overlap it.
int32_t TitleRightEdge(const SkinPackage* package, const SkinRoleVisual& title,
                       const RenderRect& rect);
// The artist line's font size of the two-line track layout.
int32_t ArtistFontSize(const SkinRoleVisual& visual);
