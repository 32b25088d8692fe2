/*
 * Draws the text visuals of the main window and works out the strings, colours and offsets they
 * need. DrawMainWindowTextRole is the entry point: it picks a painter by the visual's id, or by
 * its action for status labels, and returns false for a visual it does not handle. The facts are
 * read-only input for one frame, while MainWindowTextState carries the marquee positions and the
 * lyrics nudge layout from frame to frame. The track role is the most involved, since a spinner, a
 * karaoke line or one or two scrolling lines can fill the same rectangle. The position,
 * still-facts and formatting helpers do not draw, so a caller can compare what would be shown
 * without building a scene.
 */
#include "windows/MainWindowText.h"

#include <algorithm>
#include <cmath>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "foundation/Localization.h"
#include "lib/text/Utf.h"
#include "platform/text/TextFlags.h"
#include "render/GdiTextTextureCache.h"
#include "render/painters/LcdDigitsPainter.h"
#include "render/painters/LyricsPainter.h"
#include "render/painters/TextPainters.h"
#include "skin/SkinFonts.h"
#include "skin/SkinPackage.h"
#include "skin/SkinRoleVisual.h"
#include "skin/SkinRuntime.h"

namespace {

constexpr int32_t kTitleWeight = 700;
constexpr int32_t kTextWeight = 400;
constexpr int32_t kTitleInset = 8;
constexpr int32_t kTitleButtonGap = 4;
constexpr uint32_t kPaneTitleColor = 0xF8F0E8;
constexpr uint32_t kWindowTitleColor = 0xFFFFFF;
constexpr double kLineDimFactor = 0.45;
constexpr int32_t kSpinnerTickDivisor = 16;  // one degree per 16 ms: a turn every 5760 ms
constexpr int32_t kDegreesPerTurn = 360;
constexpr double kLastLineSeconds = 5.0;
constexpr int32_t kArtistSizeDrop = 2;
constexpr int32_t kArtistMinSize = 10;
constexpr int32_t kArtistDefaultSize = 12;
constexpr uint8_t kVerticalMiddle = 2;
constexpr int32_t kPercent = 100;
constexpr int32_t kSecondsPerHour = 3600;
constexpr int32_t kSecondsPerMinute = 60;
// Modes passed to facts.progressText; the number alone selects which text comes back.
constexpr int32_t kProgressDuration = 0;
constexpr int32_t kProgressPosition = 1;
constexpr int32_t kProgressTotal = 2;

constexpr std::string_view kPaneTitleId = "playlist.title";
constexpr std::string_view kWindowTitleId = "main.title";
constexpr std::string_view kTrackId = "main.track";
constexpr std::string_view kLcdId = "main.lcd";
constexpr std::string_view kStreamId = "main.stream";
constexpr std::string_view kStreamPrefix = "main.stream.";
constexpr std::string_view kDeviceId = "main.device";
constexpr std::string_view kStatusPrefix = "status.";
constexpr std::string_view kStatusVolume = "status.volume";
constexpr std::string_view kStatusPosition = "status.position";
constexpr std::string_view kStatusTotal = "status.total";
constexpr char kLcdImagePrefix[] = "main.lcd.";
// The title-bar buttons a window title must not run under, in order.
constexpr std::string_view kTitleButtons[] = {"main.menu", "main.min", "main.minimize",
                                              "main.close"};

uint8_t AlphaOf(SkinRuntime& runtime, const SkinRoleVisual& visual) {
  return runtime.VisualAlpha(visual.id);
}

// Status labels are found by their action, not their id, and only when the visual is a Label. A
// button with a "status." action is not one of them.
bool IsStatusVisual(const SkinRoleVisual& visual) {
  return visual.kind == SkinVisualKind::Label && visual.action.starts_with(kStatusPrefix);
}

// The text width of a line as the marquee measures it: the mask width less 1.
int32_t TrackLineWidth(const SkinRoleVisual& visual, const RenderRect& rect,
                       const std::u16string& text) {
  // One request for the thread, every field set here: its strings keep their storage from frame
  // to frame.
  thread_local GdiTextRequest request;
  request.text = text;
  if (visual.fontFamily.empty()) {
    request.face = kDefaultSkinFace;
  } else {
    request.face = visual.fontFamily;
  }
  request.size = VisualFontPixels(visual);
  request.weight = kTextWeight;
  request.italic = false;
  request.boxWidth = std::max(1, rect.Width());
  request.boxHeight = std::max(1, rect.Height());
  request.flags = DT_SINGLELINE | DT_NOPREFIX;
  request.autoSize = true;
  request.color = 0xFFFFFF;  // masks have no colour
  request.alpha = 255;
  const SceneImageRef texture = GdiTextTextureCache::Instance().GetText(request);
  // With no texture the width is 0, which MarqueeOffset takes as a line that fits, so the text
  // stays still.
  return texture.id == 0 || texture.width < 1 ? 0 : texture.width - 1;
}

// The karaoke line: draws the current lyric line with its sung part filled; false when there is
// no line with text to draw.
bool PaintKaraokeLine(WindowRenderScene& scene, SkinRuntime& runtime, const SkinRoleVisual& visual,
                      const RenderRect& rect, uint32_t color, uint8_t alpha,
                      const MainWindowTextFacts& facts, const RenderRectF* clip) {
  const LyricsSnapshot* snapshot = facts.lyrics.snapshot.get();
  const int32_t index =
      LyricsLineIndexAt(snapshot, facts.playback.position, facts.lyrics.offsetSeconds);
  // The snapshot is dereferenced only after the index has proved non-negative, so having no
  // snapshot must come back from LyricsLineIndexAt as a negative index.
  if (index < 0 || static_cast<size_t>(index) >= snapshot->lines.size()) return false;
  const LyricsLine& line = snapshot->lines[static_cast<size_t>(index)];
  if (line.text.empty()) return false;
  const double p = facts.playback.trackOpen ? facts.playback.position : 0.0;
  const double o = facts.lyrics.offsetSeconds;
  // Measured in the font the painter draws with, so the fill meets the drawn glyphs.
  const ztext::FontSpec font =
      CreateSkinFont(VisualFontPixels(visual), visual.fontFamily, kTextWeight);
  const int32_t width = MeasureTextWidth(font, line.text);
  std::vector<int32_t> wordWidths;
  wordWidths.reserve(line.words.size());
  for (const LyricsWord& word : line.words) wordWidths.push_back(MeasureTextWidth(font, word.text));
  const size_t next = static_cast<size_t>(index) + 1;
  // A line lasts until the next one starts. The last has no successor and is given five seconds:
  // one starting at 200 s ends at 205 s.
  const double end =
      next < snapshot->lines.size() ? snapshot->lines[next].time : line.time + kLastLineSeconds;
  // Subtracting the offset moves the playback position onto the time scale of the lyrics: position
  // 12.0 with offset 0.5 is 11.5. Lyrics without timing get a fill of 0.
  const int32_t fill = snapshot->synced ? KaraokeFillWidth(line, wordWidths, width, p - o, end) : 0;
  const uint32_t fillColor = visual.hasKaraokeFill ? visual.karaokeFill : AccentColor(runtime);
  PaintKaraokeTextRole(scene, visual, rect, line.text, color, fillColor, alpha, fill, clip);
  return true;
}

// Paints in a fixed order: the spinner alone while busy, otherwise room is set aside for the nudge
// arrows, then a karaoke line is tried, and the scrolling text is drawn where karaoke did not take
// over. Each path that skips a scrolling line clears its marquee text, so the line begins with its
// rest when it returns.
void PaintTrackRole(WindowRenderScene& scene, SkinRuntime& runtime, const SkinRoleVisual& visual,
                    const RenderRect& rect, const RenderRectF* clip,
                    const MainWindowTextFacts& facts, MainWindowTextState& state) {
  const uint32_t color = MainLineColor(runtime, visual);
  const uint8_t alpha = AlphaOf(runtime, visual);
  // Reset on every paint, so arrows of an earlier frame do not remain in the state once the lyric
  // line is gone or the spinner shows.
  state.lastNudge = {};
  if (facts.busy) {
    // The angle comes from the clock alone, so no state is needed: 1600 ms gives 100 degrees, and
    // 5760 ms wraps to 0. It is negated when drawn.
    const uint64_t turn = facts.nowMs / kSpinnerTickDivisor % kDegreesPerTurn;
    DrawSpinnerArc(scene, rect, color, alpha, -static_cast<float>(turn));
    state.title.text.clear();
    state.artist.text.clear();
    return;
  }
  const bool showsLyricLine = visual.lyrics && facts.hasCurrentLyricsLine;
  RenderRect text = rect;
  if (showsLyricLine) {
    const LyricsNudgeLayout nudge =
        ComputeNudgeButtons(rect, visual.lyricsNudgeSide, NudgeAlignOf(visual), true);
    if (nudge.visible) {
      text = nudge.textArea;
      state.lastNudge = nudge;
    }
  }
  RenderRect titleRect = text;
  RenderRect artistRect = text;
  if (visual.trackTwoLines) {
    // The halves meet without a gap, and an odd pixel goes to the artist: top 10 and height 25 put
    // the middle at 22, leaving 12 rows above and 13 below.
    const int32_t middle = text.top + text.Height() / 2;
    titleRect.bottom = middle;
    artistRect.top = middle;
  }
  bool karaokeDrawn = false;
  if (showsLyricLine && visual.karaoke) {
    karaokeDrawn = PaintKaraokeLine(scene, runtime, visual, titleRect, color, alpha, facts, clip);
    if (karaokeDrawn) state.title.text.clear();
  }
  if (visual.trackTwoLines) {
    if (!state.trackLine) state.trackLine = std::make_unique<SkinRoleVisual>();
    SkinRoleVisual& line = *state.trackLine;
    // The copy is refreshed from the visual on every paint because it is altered below. Keeping
    // the object in the state avoids allocating a new one each frame.
    line = visual;
    line.verticalAlign = kVerticalMiddle;
    if (!karaokeDrawn) {
      PaintTrackLineText(scene, line, titleRect, facts.title, color, alpha, state.title,
                         facts.nowMs, clip);
    }
    // The size changes only after the title has been drawn, as both lines share this one copy.
    line.fontSize = ArtistFontSize(visual);
    const uint32_t artistColor = visual.hasArtistColor ? visual.artistColor : color;
    PaintTrackLineText(scene, line, artistRect, facts.artist, artistColor, alpha, state.artist,
                       facts.nowMs, clip);
  } else {
    state.trackLine.reset();
    state.artist.text.clear();
    if (!karaokeDrawn) {
      PaintTrackLineText(scene, visual, titleRect, facts.nowPlayingTitle, color, alpha, state.title,
                         facts.nowMs, clip);
    }
  }
  if (state.lastNudge.visible) {
    DrawLyricsNudgeArrows(scene, state.lastNudge, AccentColor(runtime), state.hoveredNudge,
                          state.pressedNudge);
  }
}

void PaintLcdRole(WindowRenderScene& scene, SkinRuntime& runtime, const SkinRoleVisual& visual,
                  const RenderRect& rect, const RenderRectF* clip,
                  const MainWindowTextFacts& facts) {
  const std::u16string text = FormatLcdTime(LcdSeconds(facts));
  // A Label is always written as text; Led and DigitClock only when the skin sets textDisplay.
  // Other kinds go to the digit painter, which is given the image prefix.
  const bool asText =
      visual.kind == SkinVisualKind::Label ||
      ((visual.kind == SkinVisualKind::Led || visual.kind == SkinVisualKind::DigitClock) &&
       visual.textDisplay);
  if (asText) {
    PaintTextRole(scene, visual, rect, text, MainLineColor(runtime, visual),
                  AlphaOf(runtime, visual), kTextWeight, clip);
  } else {
    PaintLcdDigitsRole(scene, runtime, kLcdImagePrefix, rect, text, clip);
  }
}

void PaintStreamLine(WindowRenderScene& scene, SkinRuntime& runtime, const SkinRoleVisual& visual,
                     const RenderRect& rect, const RenderRectF* clip,
                     const MainWindowTextFacts& facts) {
  constexpr uint8_t kUnset = 0, kFormat = 1, kDual = 2;
  const uint8_t mode = visual.streamContent;
  // The dual mode needs only one of its two sources to be present, while the other modes need
  // their own. A mode above 2 matches neither test and draws nothing.
  const bool titles = (mode == kUnset || mode == kDual) && facts.hasNowPlaying;
  const bool format = (mode == kFormat || mode == kDual) && facts.hasStatusTexts;
  if (!titles && !format) return;
  // Takes the place of whichever source is absent, so the painter receives two valid references in
  // either case.
  static const StreamTexts kNone;
  // Design lengths of the stream line scale with the frame against the design width.
  PaintStreamRole(scene, visual, rect, facts.hasNowPlaying ? facts.nowPlaying : kNone,
                  facts.hasStatusTexts ? facts.statusTexts : kNone, MainLineColor(runtime, visual),
                  AlphaOf(runtime, visual), facts.frameWidth, facts.designWidth, clip);
}

// The volume text needs no callback; the others are empty when progressText is not set. A
// "status." action that is not volume, position or total falls through to the duration.
std::u16string StatusText(const SkinRoleVisual& visual, const MainWindowTextFacts& facts) {
  if (visual.action == kStatusVolume) return FormatVolumeText(facts.volume);
  if (!facts.progressText) return {};
  const int32_t mode = visual.action == kStatusPosition ? kProgressPosition
                       : visual.action == kStatusTotal  ? kProgressTotal
                                                        : kProgressDuration;
  return facts.progressText(mode);
}

}  // namespace

// True means the visual is handled, even if nothing was drawn because its text was empty or its
// rectangle too narrow. The order of the tests matters: a label with the id "main.lcd" shows the
// time even if it has a status action, whereas "main.device" is tested after the status labels and
// gives way to such an action.
bool DrawMainWindowTextRole(WindowRenderScene& scene, SkinRuntime& runtime,
                            const SkinRoleVisual& visual, const RenderRect& rect,
                            const RenderRectF* clip, const MainWindowTextFacts& facts,
                            MainWindowTextState& state) {
  const std::string_view id = visual.id;
  if (id == kPaneTitleId) {
    const std::u16string text =
        !visual.content.empty() ? visual.content : std::u16string(Localize("menu.playlist"));
    if (text.empty()) return true;
    RenderRect r = rect;
    r.left += kTitleInset;
    if (r.Width() > 0) {
      PaintTextRole(scene, visual, r, text, visual.hasColor ? visual.color : kPaneTitleColor,
                    AlphaOf(runtime, visual), kTitleWeight, clip);
    }
    return true;
  }
  if (id == kWindowTitleId) {
    const std::u16string& text = !visual.content.empty() ? visual.content : facts.skinTitle;
    if (text.empty()) return true;
    RenderRect r = rect;
    // The edge is taken from the full rectangle and may fall left of the inset start, hence the
    // test before painting.
    r.right = TitleRightEdge(runtime.package, visual, rect);
    r.left += kTitleInset;
    if (r.left < r.right) {
      PaintTextRole(scene, visual, r, text, visual.hasColor ? visual.color : kWindowTitleColor,
                    AlphaOf(runtime, visual), kTitleWeight, clip);
    }
    return true;
  }
  if (id == kTrackId) {
    PaintTrackRole(scene, runtime, visual, rect, clip, facts, state);
    return true;
  }
  if (id == kLcdId) {
    PaintLcdRole(scene, runtime, visual, rect, clip, facts);
    return true;
  }
  // The prefix ends in a dot, so "main.stream.a" matches but "main.streams" does not.
  if (id == kStreamId || id.starts_with(kStreamPrefix)) {
    PaintStreamLine(scene, runtime, visual, rect, clip, facts);
    return true;
  }
  if (IsStatusVisual(visual)) {
    PaintTextRole(scene, visual, rect, StatusText(visual, facts), MainLineColor(runtime, visual),
                  AlphaOf(runtime, visual), kTextWeight, clip);
    return true;
  }
  if (id == kDeviceId) {
    std::u16string text;
    if (facts.playingOrPaused) {
      text = !facts.deviceName.empty() ? facts.deviceName
                                       : std::u16string(Localize("name.default_output"));
    }
    PaintTextRole(scene, visual, rect, text, MainLineColor(runtime, visual),
                  AlphaOf(runtime, visual), kTextWeight, clip);
    return true;
  }
  return false;
}

// Covers every status label, including the volume one, whose text does not depend on the position.
bool MainTextFollowsPosition(const SkinRoleVisual& visual) {
  return visual.id == kLcdId || IsStatusVisual(visual);
}

// Builds the string from the same helpers as the painters, so it can be compared with the last one
// shown to decide whether a repaint is needed. The LCD id is tested first, as in
// DrawMainWindowTextRole. The output is written only when the result is true, and text must not be
// null.
bool PositionTextShown(const SkinRoleVisual& visual, const MainWindowTextFacts& facts,
                       std::u16string* text) {
  if (!MainTextFollowsPosition(visual)) return false;
  *text = visual.id == kLcdId ? FormatLcdTime(LcdSeconds(facts)) : StatusText(visual, facts);
  return true;
}

// Playback position, nowMs, the lyrics and progressText are left out: the first two change as time
// passes and would make nearly every frame differ. KeptFrameServes relies on this comparison, so a
// new fact that a still visual draws must be added here, or a kept frame would go on showing the
// old value.
bool SameStillTextFacts(const MainWindowTextFacts& a, const MainWindowTextFacts& b) {
  return a.skinTitle == b.skinTitle && a.busy == b.busy && a.nowPlayingTitle == b.nowPlayingTitle &&
         a.title == b.title && a.artist == b.artist &&
         a.hasCurrentLyricsLine == b.hasCurrentLyricsLine &&
         a.playback.trackOpen == b.playback.trackOpen &&
         a.playback.duration == b.playback.duration && a.seekPreviewing == b.seekPreviewing &&
         a.seekPreview == b.seekPreview && a.hasNowPlaying == b.hasNowPlaying &&
         a.nowPlaying == b.nowPlaying && a.hasStatusTexts == b.hasStatusTexts &&
         a.statusTexts == b.statusTexts && a.designWidth == b.designWidth &&
         a.frameWidth == b.frameWidth && a.volume == b.volume &&
         a.playingOrPaused == b.playingOrPaused && a.deviceName == b.deviceName;
}

void PaintTrackLineText(WindowRenderScene& scene, const SkinRoleVisual& visual,
                        const RenderRect& rect, const std::u16string& text, uint32_t color,
                        uint8_t alpha, MarqueeState& marquee, uint64_t nowMs,
                        const RenderRectF* clip) {
  const int32_t width = TrackLineWidth(visual, rect, text);
  const int32_t offset = MarqueeOffset(marquee, text, width, rect.Width(), nowMs);
  PaintMarqueeTextRole(scene, visual, rect, text, color, alpha, offset, clip);
}

// Each cycle is a rest at offset 0 followed by a scroll over the text width plus the gap. The
// offset is computed from the time since startMs, not added up per frame, so the frame rate does
// not affect the speed. A different text restarts the cycle.
int32_t MarqueeOffset(MarqueeState& marquee, const std::u16string& text, int32_t textWidth,
                      int32_t rectWidth, uint64_t nowMs) {
  if (textWidth <= rectWidth) {
    // Forgetting the text makes the line start with a full rest if the rectangle later becomes too
    // narrow for it.
    marquee.text.clear();
    marquee.restEndsMs = 0;
    return 0;
  }
  if (marquee.text != text) {
    marquee.text = text;
    marquee.startMs = nowMs;
  }
  const double distance = std::max(1, textWidth + MarqueeGap(rectWidth));
  // The period in milliseconds is scroll time plus rest: at a speed of 50 pixels per second, a
  // distance of 340 would add 6800 ms to the rest.
  const double period = std::max(1.0, distance * 1000.0 / kMarqueePixelsPerSecond) + kMarqueeRestMs;
  // Both times are unsigned, so a start later than now would wrap to a huge value; the minimum
  // makes the elapsed time 0 instead.
  const double elapsed = static_cast<double>(nowMs - std::min(nowMs, marquee.startMs));
  const double phase = std::fmod(elapsed, period);
  if (phase < kMarqueeRestMs) {
    // Rounded up, so the stored time never comes before the rest is over. A value of 0 means that
    // no rest is running.
    marquee.restEndsMs = nowMs + static_cast<uint64_t>(std::ceil(kMarqueeRestMs - phase));
    return 0;
  }
  marquee.restEndsMs = 0;
  return static_cast<int32_t>((phase - kMarqueeRestMs) * kMarqueePixelsPerSecond / 1000.0);
}

// Rounds to the nearest second before splitting, so the carry reaches the minutes: 59.5 gives
// 01:00. The hours appear from 3600 on, as in 1:02:05 for 3725.2. Negative and non-finite times
// show as 00:00.
std::u16string FormatLcdTime(double seconds) {
  if (!std::isfinite(seconds)) seconds = 0;
  // Times beyond a day of hours stay readable; a huge duration never overflows the int.
  const double capped = std::min(std::max(0.0, seconds) + 0.5, 1.0e9);
  const int64_t s = static_cast<int64_t>(capped);
  const int64_t minutes = s % kSecondsPerHour / kSecondsPerMinute;
  const int64_t secs = s % kSecondsPerMinute;
  const std::string text =
      s < kSecondsPerHour ? fmt::format("{:02d}:{:02d}", minutes, secs)
                          : fmt::format("{:d}:{:02d}:{:02d}", s / kSecondsPerHour, minutes, secs);
  return Utf8ToWide(text);
}

double LcdSeconds(const MainWindowTextFacts& facts) {
  if (!facts.playback.trackOpen) return 0;
  // The preview is a fraction of the track: 0.25 of 240 s gives 60 s. Without a positive duration
  // it has no meaning in seconds, and the playback position is used.
  if (facts.seekPreviewing && facts.playback.duration > 0) {
    return facts.seekPreview * facts.playback.duration;
  }
  return facts.playback.position;
}

std::u16string FormatVolumeText(float volume) {
  // Clamping would let a NaN through to the rounding, so non-finite values are replaced first and
  // read as 100.
  if (!std::isfinite(volume)) volume = 1.0f;
  const long percent = std::lroundf(std::clamp(volume, 0.0f, 1.0f) * kPercent);
  return Utf8ToWide(fmt::format("{}", percent));
}

// The visual's own colour wins, then the skin's root colour, and last the accent with each channel
// reduced to 55 percent. A channel of 200 becomes 110, and the rounding by 0.5 cannot carry into
// the next channel.
uint32_t MainLineColor(const SkinRuntime& runtime, const SkinRoleVisual& visual) {
  if (visual.hasColor) return visual.color;
  uint32_t color = 0;
  if (runtime.package && runtime.package->RootColor("color-lcd-dim", &color)) return color;
  const uint32_t accent = AccentColor(runtime);
  uint32_t out = 0;
  for (int shift = 0; shift <= 16; shift += 8) {
    const double c = accent >> shift & 0xFF;
    out |= static_cast<uint32_t>(c - kLineDimFactor * c + 0.5) << shift;
  }
  return out;
}

// Button and title positions are in the skin's coordinates while rect is the title as laid out, so
// only the button's distance from the title's right end is carried over. With a title from 0 to
// 400, a button at 340 and rect.right at 600, the edge is 600 - 60 - 4 = 536.
int32_t TitleRightEdge(const SkinPackage* package, const SkinRoleVisual& title,
                       const RenderRect& rect) {
  int32_t right = rect.right;
  if (!package) return right;
  const int32_t titleEnd = title.x + title.width;
  for (std::string_view id : kTitleButtons) {
    const SkinRoleVisual* button = package->FindVisual(id);
    if (!button || button->width <= 0) continue;
    // Only a button that starts strictly inside the title's span can cut it short; one at its left
    // end or beyond its right end is ignored.
    if (button->x <= title.x || button->x >= titleEnd) continue;
    right = std::min(right, rect.right - (titleEnd - button->x) - kTitleButtonGap);
  }
  return right;
}

// An explicit artist size wins. Otherwise it is two below the title size but at least 10, so 14
// gives 12 and 11 gives 10; a title of 8 therefore gets a larger artist line.
int32_t ArtistFontSize(const SkinRoleVisual& visual) {
  if (visual.artistSize >= 1) return visual.artistSize;
  if (visual.fontSize <= 0) return kArtistDefaultSize;
  return std::max(kArtistMinSize, visual.fontSize - kArtistSizeDrop);
}
