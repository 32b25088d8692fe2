#pragma once
// The lyrics view of the lyrics window and of the main window's embedded lyrics. Lines are laid
// out once per snapshot and style with their text textures kept; every frame places them around
// a focus line: synced lyrics scroll to the fractional scroll line the window animates, the
// current line is larger, bold and in the active colour, lines fade with their distance from it,
// and a single-line current line can be swept word by word (karaoke). Unsynced lyrics stack from
// the top; while lyrics load or are absent a localised placeholder shows. UI thread.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "image/RenderRect.h"
#include "image/RenderRectF.h"
#include "lib/icu/Bidi.h"
#include "platform/text/FontSpec.h"
#include "render/LyricsSnapshot.h"
#include "render/LyricsViewRecords.h"
#include "render/SceneImageRef.h"

struct SkinRoleVisual;
class WindowRenderScene;

// What a layout depends on.
struct LyricsLayoutParams {
  uint64_t snapshotIdentity = 0;  // address of the laid-out snapshot
  std::u16string face;
  int32_t boxWidth = 0;  // text width available to a line
  int32_t normalSize = 0;
  int32_t activeSize = 0;
  int32_t lineHeight = 0;           // minimum height of a line
  int32_t horizontalAlignment = 1;  // DT_LEFT 0, DT_CENTER 1, DT_RIGHT 2
  int32_t verticalAlignment = 4;    // DT_TOP 0, DT_VCENTER 4, DT_BOTTOM 8 (placeholder)
  bool karaokeOn = true;

  bool operator==(const LyricsLayoutParams&) const = default;
};

// One rendering of one line.
struct LyricsLineStyle {
  bool ready = false;
  int32_t height = 0;
  int32_t textWidth = 0;
  bool singleLine = true;           // the text fits the box width
  std::vector<int32_t> wordWidths;  // active style only
  SceneImageRef texture;
};

struct LyricsLineLayout {
  LyricsLineStyle normal;
  LyricsLineStyle active;  // bold and larger, made when the line first becomes current
};

class LyricsViewState {
 public:
  LyricsLayoutParams params;
  bool laidOut = false;
  std::shared_ptr<const LyricsSnapshot> snapshot;
  std::vector<LyricsLineLayout> lines;
  std::vector<double> lineTops;  // count + 1 cumulative tops of the normal-style lines
  std::u16string placeholderText;
  int32_t placeholderHeight = 0;
  SceneImageRef placeholderTexture;

  // Forgets the layout; the windows call it when the lyrics, skin, scale or size change.
  void Reset();
  // Measures every line in the normal style; nothing when already laid out for these params.
  void Layout(const std::shared_ptr<const LyricsSnapshot>& lyrics, const LyricsLayoutParams& p);
  // Measures line i in the bold active style, once.
  void EnsureActiveStyle(size_t i, const LyricsLayoutParams& p);
  // The line's texture in the style, made once per layout.
  const SceneImageRef& LineTexture(size_t i, bool active, bool centred,
                                   const LyricsLayoutParams& p);
};

// Draws the lyrics view of a visual (null: the defaults) into the rectangle. Non-finite scroll
// lines and positions count as absent (0).
void PaintLyricsRole(LyricsViewState& view, WindowRenderScene& scene, const RenderRect& rect,
                     const SkinRoleVisual* visual, uint32_t defaultActiveColor,
                     const LyricsSnapshotSource* lyrics, const LyricsScrollState& scroll,
                     double position, uint8_t unusedAlpha, const RenderRectF* clip);

// Pixels of a line's text swept at position p (seconds), the line ending at lineEnd: by its
// words when there are as many widths as words, else linearly. Stays within 0 .. textWidth and
// never decreases as p grows, whatever order the word times come in.
int32_t KaraokeFillWidth(const LyricsLine& line, const std::vector<int32_t>& wordWidths,
                         int32_t textWidth, double p, double lineEnd);

// Where the karaoke fill of the first fillWidth pixels of a line (in reading order) is drawn,
// in pixels from the text's left edge: one span on a left-to-right line; on a line with
// right-to-left runs the sung part of each run from its reading start, the runs in logical order.
std::vector<zicu::VisualSpan> KaraokeSweepSpans(const ztext::FontSpec& font,
                                                const std::u16string& text, int32_t fillWidth);

// The height of the text broken into lines of the width (alignment flags added), at least 1; 1
// for empty text or a width below 1.
int32_t MeasureTextHeight(const ztext::FontSpec& font, const std::u16string& text, int32_t width,
                          uint32_t flags);
// The single-line width of the text (0 when empty).
int32_t MeasureTextWidth(const ztext::FontSpec& font, const std::u16string& text);

// The two arrows of the lyrics timing control, shaded from the base colour by hover and press
// (button index 0 or 1; any other value for none).
void DrawLyricsNudgeArrows(WindowRenderScene& scene, const LyricsNudgeLayout& nudge,
                           uint32_t baseColor, int hovered, int pressed);
