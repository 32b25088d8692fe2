#pragma once
// Runs of one writing direction in a line of text, by the Unicode bidirectional algorithm
// through ICU's ubidi.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

namespace zicu {

// The direction a line is laid out in: from its first strong character, or as the paragraph it is
// a piece of reads.
enum class ParagraphDirection : uint8_t { FirstStrong, LeftToRight, RightToLeft };

struct BidiRun {
  uint32_t start = 0;   // UTF-16 index of the run's first unit (logical order)
  uint32_t length = 0;  // UTF-16 units
  bool rightToLeft = false;
};

// The line's runs in visual order, left to right. The line is a paragraph of its own, whose
// direction its first strong character gives (a line without one reads left to right): a line
// that starts in Hebrew or Arabic reads from the right, its Latin words and numbers in their place
// among the right-to-left phrases ("مرحبا Hello يا عالم 2024" shows 2024 at its left end), a line
// that starts in Latin reads from the left with its Hebrew or Arabic words as right-to-left runs.
// A text without right-to-left characters, or one ICU cannot order, is one left-to-right run; an
// empty text has none.
// A line broken out of a paragraph takes the paragraph's direction instead.
void VisualRuns(std::u16string_view text, std::vector<BidiRun>& out,
                ParagraphDirection direction = ParagraphDirection::FirstStrong);

// Whether the line reads from the right: its first strong character outside isolates (U+2066..
// U+2069) is Hebrew, Arabic or another right-to-left letter (the paragraph direction VisualRuns
// lays it out in).
bool ReadsRightToLeft(std::u16string_view text);

// A stretch of a drawn line, in pixels from the line's left edge.
struct VisualSpan {
  int32_t left = 0;
  int32_t right = 0;
  friend bool operator==(const VisualSpan&, const VisualSpan&) = default;
};

// The advance width of the logical piece [from, to) of a line as it is drawn.
using MeasurePiece = std::function<int32_t(size_t from, size_t to)>;

// Where the caret at a logical offset of a line stands: just past the character before it in
// that character's reading direction (left of a Hebrew letter, right of a Latin one), or at the
// reading start of the first character when the offset is 0. A line without right-to-left text
// measures the piece before the offset, as it always did.
int32_t CaretX(std::u16string_view line, size_t offset, const MeasurePiece& measure);

// The logical offset a click at x on a line stands for: the character drawn under x (the one at
// the nearer end of the line when x is beyond it) and the half of it clicked, in that character's
// reading direction, so that a click left of a Latin word in a right-to-left line lands before the
// word. Never inside a surrogate pair. A line without right-to-left text takes the nearest
// character boundary, as it always did.
size_t OffsetAtX(std::u16string_view line, int32_t x, const MeasurePiece& measure);

// Where the logical range [from, to) of a line is drawn: one span for each run it touches, left
// to right.
std::vector<VisualSpan> RangeSpans(std::u16string_view line, size_t from, size_t to,
                                   const MeasurePiece& measure);

// The first `width` pixels of a line in reading order (a karaoke sweep): the runs are taken in
// logical order, each filled from its reading start (the right edge of a right-to-left run);
// the spans left to right.
std::vector<VisualSpan> LeadingSpans(std::u16string_view line, int32_t width,
                                     const MeasurePiece& measure);

}  // namespace zicu
