/*
 * Implements the controls of a dialog: each paints its state on a DialogCanvas and turns mouse,
 * key and text events into changes of that state. An event handler changes the state first, then
 * asks the host to repaint and tells the dialog through Notify; setters that take no host change
 * state silently. Widths are measured with the same DialogFont that draws the text, which keeps
 * carets, selections and tab stops on the glyphs. The editable drop-down holds a DialogEdit and
 * forwards events to it, and PaintScrollBar serves the edit, the drop-down's list, the lists and
 * the scroll bar control.
 */
#include "dialogs/DialogControls.h"

#include <algorithm>
#include <cstdlib>

#include "platform/text/TextFlags.h"
#include "platform/text/TextLayout.h"
#include "platform/window/VirtualKeys.h"

namespace {

constexpr uint32_t kOneLine = DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS;
constexpr int32_t kEditPad = 4;
constexpr int32_t kLineHeight = 18;
constexpr int32_t kCaretWidth = 1;
constexpr int32_t kRowHeight = 22;
constexpr int32_t kHeaderHeight = 24;
constexpr int32_t kCellPad = 6;
constexpr int32_t kArrowWidth = 22;
constexpr int32_t kArrowHalf = 4;
constexpr int32_t kCheckRowTextX = 24;
constexpr int32_t kSliderThumbLong = 10;
constexpr int32_t kSliderThumbShort = 20;
constexpr int32_t kSliderTrack = 4;
constexpr int32_t kTickLength = 4;
constexpr int32_t kGroupCaptionInset = 8;
constexpr int32_t kWheelLines = 3;
constexpr int32_t kPushFocusInset = 3;
// Room on each side of a push button's caption (its frame and focus frame inside).
constexpr int32_t kButtonCaptionPad = 8;
// Keeps the thumb large enough to see and grab when the content is very long.
constexpr int32_t kMinThumb = 16;
constexpr int kArrowFaceMix = 160;

// The check-row box of the drop-downs: colours of the owner-drawn rows.
constexpr uint32_t kRowBoxDarkFill = 0x3A3A3A;
constexpr uint32_t kRowBoxLightFill = 0xFFFFFF;
constexpr uint32_t kRowBoxDarkBorder = 0xC8C8C8;
constexpr uint32_t kRowBoxLightBorder = 0x5A5A5A;
constexpr uint32_t kRowTickDark = 0xFFCA7E;   // RGB 126, 202, 255
constexpr uint32_t kRowTickLight = 0xD47800;  // RGB 0, 120, 212
constexpr uint32_t kRowDarkFace = 0x2B2B2B;   // RGB 43, 43, 43
constexpr uint32_t kWhite = 0xFFFFFF;
constexpr int32_t kRowBoxMax = 16;
constexpr int32_t kRowBoxMin = 13;
constexpr int32_t kRowBoxSmall = 12;
constexpr int32_t kRowBoxLeft = 4;

// The two halves of a UTF-16 surrogate pair. Cutting text and moving the caret test for them,
// because half a pair is not a character.
bool IsHigh(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLow(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }
bool Shift(uint32_t m) { return (m & zwin::kModShift) != 0; }
bool Control(uint32_t m) { return (m & zwin::kModControl) != 0; }
bool Alt(uint32_t m) { return (m & zwin::kModAlt) != 0; }

// Measures in the default dialog font. Text drawn in another font would no longer match the carets
// and spans worked out from this.
int32_t TextWidth(std::u16string_view text) {
  return ztext::MeasureTextExtent(ztext::TextEngine::Instance(), DialogFont(), text);
}

// The result may have a zero or negative size when r is small. Fill draws nothing then, but code
// that computes points from it has to check first.
DialogRect Inset(const DialogRect& r, int32_t by) {
  return {r.x + by, r.y + by, r.w - 2 * by, r.h - 2 * by};
}

uint32_t TextColour(const DialogStyle& s, bool enabled) {
  return enabled ? s.palette.text : s.palette.disabledText;
}

// The face of push buttons and the arrow boxes.
uint32_t FaceColour(const DialogStyle& s, bool enabled, bool hot, bool pressed) {
  // The order decides: disabled beats pressed, and pressed beats hot.
  if (!enabled) return s.palette.background;
  if (pressed) return s.palette.buttonPressed;
  if (hot) return s.palette.buttonHot;
  return s.palette.button;
}

void PaintArrow(DialogCanvas& canvas, const DialogStyle& s, const DialogRect& r, bool enabled) {
  // Leaves out the top and bottom rows and the right column, where the drop-down's frame was
  // already drawn.
  canvas.Fill({r.x, r.y + 1, r.w - 1, r.h - 2},
              MixColour(s.palette.editBackground, s.palette.button, kArrowFaceMix));
  const int32_t cx = r.x + r.w / 2;
  const int32_t cy = r.y + r.h / 2 - 1;
  // A triangle pointing down, built from centred rows of 9, 7, 5, 3 and 1 pixels.
  for (int32_t i = 0; i <= kArrowHalf; ++i) {
    canvas.Fill({cx - kArrowHalf + i, cy + i, 2 * (kArrowHalf - i) + 1, 1}, TextColour(s, enabled));
  }
}

}  // namespace

const char* ControlKindName(ControlKind kind) {
  switch (kind) {
    case ControlKind::Label:
      return "label";
    case ControlKind::Button:
      return "button";
    case ControlKind::CheckBox:
      return "check";
    case ControlKind::Radio:
      return "radio";
    case ControlKind::GroupBox:
      return "group";
    case ControlKind::Edit:
      return "edit";
    case ControlKind::DropDown:
      return "dropdown";
    case ControlKind::ListBox:
      return "listbox";
    case ControlKind::ListView:
      return "listview";
    case ControlKind::Slider:
      return "slider";
    case ControlKind::Progress:
      return "progress";
    case ControlKind::ScrollBar:
      return "scrollbar";
    case ControlKind::PageList:
      return "pagelist";
    case ControlKind::ScrollHost:
      return "scrollhost";
  }
  // Reached for a value that is none of the listed kinds.
  return "?";
}

// Finds the first character marked by a single ampersand and raises a to z to upper case; 0 when
// there is none. A doubled ampersand is literal text and is stepped over as a pair: "Save &&
// &quit" gives Q. An ampersand at the very end marks nothing.
char16_t MnemonicOf(std::u16string_view text) {
  for (size_t i = 0; i + 1 < text.size(); ++i) {
    if (text[i] != u'&') continue;
    if (text[i + 1] == u'&') {
      ++i;
      continue;
    }
    char16_t c = text[i + 1];
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
    return c;
  }
  return 0;
}

// The text as shown: a mark is dropped and the character after it is kept, whatever it is, so
// "R&&D &x" becomes "R&D x". An ampersand at the end has nothing to mark and stays.
std::u16string DialogControl::Caption() const {
  std::u16string out;
  const std::u16string& t = text_;
  for (size_t i = 0; i < t.size(); ++i) {
    if (t[i] == u'&' && i + 1 < t.size()) ++i;
    out.push_back(t[i]);
  }
  return out;
}

// ---- label, group box

int32_t DialogLabel::CaptionWidth(const DialogStyle&) const {
  // A wrapping label has no single-line width and answers 0; CaptionHeight tells its need instead.
  // The two never both give a value above 0.
  const std::u16string caption = Caption();
  return wrap_ || caption.empty() ? 0 : TextWidth(caption);
}

// Wraps the caption at the current width and returns the height it takes. DT_CALCRECT measures
// without drawing, hence the null mask. The wrap flags have to stay the same as those in Paint, or
// the measured height would not fit the drawn lines.
int32_t DialogLabel::CaptionHeight() const {
  const std::u16string caption = Caption();
  if (!wrap_ || caption.empty()) return 0;
  return ztext::DrawText(ztext::TextEngine::Instance(), DialogFont(), caption, Rect().w, 1,
                         DT_WORDBREAK | DT_EDITCONTROL | DT_CALCRECT | DT_NOPREFIX, nullptr)
      .height;
}

// The inset before the caption, the text with the 4 spare pixels Paint gives it, and the same
// inset after it.
int32_t DialogGroupBox::CaptionWidth(const DialogStyle&) const {
  const std::u16string caption = Caption();
  return caption.empty() ? 0 : 2 * kGroupCaptionInset + TextWidth(caption) + 4;
}

void DialogLabel::Paint(DialogCanvas& canvas, DialogControlHost& host, bool) const {
  const DialogStyle& s = host.Style();
  uint32_t flags = wrap_ ? (DT_WORDBREAK | DT_EDITCONTROL) : kOneLine;
  if (align_ == Align::Center) flags |= DT_CENTER;
  if (align_ == Align::Right) flags |= DT_RIGHT;
  canvas.Text(Rect(), Caption(), flags, TextColour(s, Enabled()));
}

void DialogGroupBox::Paint(DialogCanvas& canvas, DialogControlHost& host, bool) const {
  const DialogStyle& s = host.Style();
  const DialogRect& r = Rect();
  const std::u16string caption = Caption();
  const int32_t textW = caption.empty() ? 0 : TextWidth(caption) + 4;
  // The top line runs through the middle of the caption's row and is drawn in two pieces around
  // the caption. A caption 40 pixels wide gives textW 44, so the left piece covers 6 pixels and
  // the right one starts at 52. Nothing is filled inside the box, so what was painted there before
  // stays.
  const int32_t lineY = r.y + kLineHeight / 2;
  canvas.Fill({r.x, lineY, kGroupCaptionInset - 2, 1}, s.palette.buttonBorder);
  canvas.Fill({r.x + kGroupCaptionInset + textW, lineY, r.w - kGroupCaptionInset - textW, 1},
              s.palette.buttonBorder);
  canvas.Fill({r.x, lineY, 1, r.h - kLineHeight / 2}, s.palette.buttonBorder);
  canvas.Fill({r.x + r.w - 1, lineY, 1, r.h - kLineHeight / 2}, s.palette.buttonBorder);
  canvas.Fill({r.x, r.y + r.h - 1, r.w, 1}, s.palette.buttonBorder);
  if (!caption.empty()) {
    canvas.Text({r.x + kGroupCaptionInset, r.y, textW, kLineHeight}, caption, kOneLine,
                TextColour(s, Enabled()));
  }
}

// ---- push button

void DialogButton::Paint(DialogCanvas& canvas, DialogControlHost& host, bool hot) const {
  const DialogStyle& s = host.Style();
  const DialogRect& r = Rect();
  const bool focused = host.HasFocus(*this);
  // A mouse press and a held space bar show the same pressed face.
  canvas.Fill(r, FaceColour(s, Enabled(), hot, pressed_ || spaceDown_));
  // The light look marks the default button with the accent; the dark look frames every
  // button alike.
  const bool accent = !s.dark() && Enabled() && (default_ || hot || focused);
  canvas.Frame(r, accent ? kDialogAccent : s.palette.buttonBorder);
  canvas.Text(r, Caption(), kOneLine | DT_CENTER, TextColour(s, Enabled()));
  if (focused && Enabled()) canvas.FocusFrame(Inset(r, kPushFocusInset), s.palette.text);
}

int32_t DialogButton::CaptionWidth(const DialogStyle&) const {
  const std::u16string caption = Caption();
  return caption.empty() ? 0 : TextWidth(caption) + 2 * kButtonCaptionPad;
}

// A click is a press on the button followed by a release inside it; releasing elsewhere cancels
// it. Moves carry no pressed button of interest here and pass the first test only to end in the
// default case.
bool DialogButton::OnMouse(const zwin::MouseEvent& e, DialogControlHost& host) {
  if (e.button != zwin::MouseButton::Left && e.kind != zwin::MouseKind::Move) return false;
  switch (e.kind) {
    case zwin::MouseKind::Down:
    case zwin::MouseKind::DoubleClick:
      pressed_ = true;
      host.Repaint();
      return true;
    case zwin::MouseKind::Up: {
      const bool click = pressed_ && Rect().Contains(e.client);
      // Cleared before the notice goes out, so the dialog's handler finds the button at rest. No
      // member is touched after Notify.
      pressed_ = false;
      host.Repaint();
      if (click) host.Notify(*this, DialogNotify::Clicked);
      return false;
    }
    default:
      return false;
  }
}

// Space clicks on release. Repeated key-down events while it is held just set the flag again, and
// a release whose press went elsewhere does not click, though it is still consumed.
bool DialogButton::OnKey(const zwin::KeyEvent& key, DialogControlHost& host) {
  if (key.virtualKey != zwin::kVkSpace) return false;
  if (key.down) {
    spaceDown_ = true;
    host.Repaint();
  } else if (spaceDown_) {
    spaceDown_ = false;
    host.Repaint();
    host.Notify(*this, DialogNotify::Clicked);
  }
  return true;
}

// ---- check box and radio button

int32_t DialogCheck::CaptionWidth(const DialogStyle& s) const {
  const std::u16string caption = Caption();
  // Box, gap and text in the order Paint lays them out, plus one spare pixel.
  return caption.empty() ? 0 : s.BoxSide(Rect().h) + s.captionGap + TextWidth(caption) + 1;
}

void DialogCheck::Paint(DialogCanvas& canvas, DialogControlHost& host, bool) const {
  const DialogStyle& s = host.Style();
  const DialogRect& r = Rect();
  const int32_t side = s.BoxSide(r.h);
  // The box is centred in the row's height; max keeps it from starting above the row when it is
  // taller than that.
  const DialogRect box{r.x, r.y + std::max(0, (r.h - side) / 2), side, side};
  const DialogRect mark = Inset(box, s.markInset);
  if (radio_ && s.roundRadio) {
    canvas.FillCircle(box, s.palette.editBackground);
    canvas.CircleOutline(box, kDialogRadioOutline);
    // The size test matters for small boxes, where the inset may leave no room for a mark.
    if (state_ == 1 && mark.w > 0 && mark.h > 0) canvas.FillCircle(mark, s.palette.text);
  } else {
    canvas.Fill(box, s.palette.editBackground);
    canvas.Frame(box, s.palette.buttonBorder);
    if (state_ == 1 && mark.w > 0 && mark.h > 0) {
      const int32_t left = mark.x;
      const int32_t top = mark.y;
      const int32_t right = mark.x + mark.w;
      const int32_t bottom = mark.y + mark.h;
      // The tick is a short stroke down to a low point and a long one up. For a mark of 10 by 10
      // at the origin it goes from (0, 5) to (3, 9) and on to (9, 1).
      const int32_t midX = left + mark.w * 38 / 100;
      canvas.Line(left, top + mark.h * 55 / 100, midX, bottom - 1, s.palette.text, s.markPen);
      canvas.Line(midX, bottom - 1, right - 1, top + 1, s.palette.text, s.markPen);
    } else if (state_ == 2 && s.indeterminateFill && mark.w > 0 && mark.h > 0) {
      canvas.Fill(mark, s.dark() ? s.palette.buttonHot : s.palette.disabledText);
    }
  }
  const int32_t textX = box.x + box.w + s.captionGap;
  const DialogRect textRect{textX, r.y, r.x + r.w - textX, r.h};
  const std::u16string caption = Caption();
  canvas.Text(textRect, caption, kOneLine, TextColour(s, Enabled()));
  if (host.HasFocus(*this) && !caption.empty()) {
    // The focus frame hugs the caption and not the whole row: 2 pixels wider on each side, 1 pixel
    // above and below, and never based on more than the room the text has.
    const int32_t w = std::min(TextWidth(caption), textRect.w);
    const int32_t h = std::min(kLineHeight, textRect.h);
    const int32_t top = textRect.y + std::max(0, (textRect.h - h) / 2);
    canvas.FocusFrame({textRect.x - 2, top - 1, w + 4, h + 2}, s.palette.text);
  }
}

// Shared by mouse and keyboard. A radio button can only be switched on here, and the other buttons
// of its group are not touched. Three-state boxes go 0, 1, 2, 0; a plain one goes to 1 from
// anything but 1. Clicked is sent even when a set radio button is chosen again.
void DialogCheck::Activate(DialogControlHost& host) {
  if (radio_) {
    state_ = 1;
  } else if (threeState_) {
    state_ = (state_ + 1) % 3;
  } else {
    state_ = state_ == 1 ? 0 : 1;
  }
  host.Repaint();
  host.Notify(*this, DialogNotify::Clicked);
}

bool DialogCheck::OnMouse(const zwin::MouseEvent& e, DialogControlHost& host) {
  if (e.button != zwin::MouseButton::Left) return false;
  if (e.kind == zwin::MouseKind::Down || e.kind == zwin::MouseKind::DoubleClick) {
    pressed_ = true;
    return true;
  }
  // Like the push button, it acts when the release falls inside a press that began here.
  if (e.kind == zwin::MouseKind::Up) {
    const bool click = pressed_ && Rect().Contains(e.client);
    pressed_ = false;
    if (click) Activate(host);
  }
  return false;
}

bool DialogCheck::OnKey(const zwin::KeyEvent& key, DialogControlHost& host) {
  if (key.virtualKey != zwin::kVkSpace) return false;
  // Acts on the press, where the push button waits for the release; the release is consumed too.
  if (key.down) Activate(host);
  return true;
}

// ---- edit

DialogEdit::DialogEdit(int32_t id, DialogRect rect, std::u16string text, Options options)
    : DialogControl(id, rect, {}), options_(options) {
  // The base was given an empty text, so that the real one passes the filter and length limit of
  // this class's SetText. options_ is already set by then.
  SetText(std::move(text));
}

// Replaces the whole text and puts caret, scrolling and composition back to the start, without a
// notice. Control characters are dropped, except for line breaks and tabs in a multi-line edit.
// The digits-only option is not applied here; it concerns typed input.
void DialogEdit::SetText(std::u16string text) {
  std::u16string clean;
  for (char16_t c : text) {
    if (c >= 0x20 || (options_.multiLine && (c == u'\n' || c == u'\r' || c == u'\t')))
      clean.push_back(c);
  }
  if (clean.size() > options_.maxChars) {
    size_t n = options_.maxChars;
    // Keeps the cut from splitting a surrogate pair: with a limit of 5 and a high half at index 4,
    // 4 units are kept.
    if (n > 0 && IsHigh(clean[n - 1])) --n;
    clean.resize(n);
  }
  DialogControl::SetText(std::move(clean));
  caret_ = anchor_ = 0;
  scrollX_ = 0;
  topLine_ = 0;
  composition_.clear();
}

// Offsets beyond the text are pulled to its end. The null host means the caret is scrolled into
// view but nothing is repainted or reported.
void DialogEdit::SetSelection(size_t anchor, size_t caret) {
  anchor_ = std::min(anchor, Text().size());
  caret_ = std::min(caret, Text().size());
  Changed(nullptr, false);
}

// One caret step back. A surrogate pair and a CR LF break each count as one step, so the caret
// never stops inside them: in "a\r\n" it goes from 3 to 1.
size_t DialogEdit::Prev(size_t i) const {
  const std::u16string& t = Text();
  if (i == 0) return 0;
  --i;
  if (i > 0 && IsLow(t[i]) && IsHigh(t[i - 1])) --i;
  if (i > 0 && t[i] == u'\n' && t[i - 1] == u'\r') --i;
  return i;
}

size_t DialogEdit::Next(size_t i) const {
  const std::u16string& t = Text();
  if (i >= t.size()) return t.size();
  // The break has to be recognised before i moves on. This mirrors Prev, so in "a\r\n" the step
  // from 1 leads to 3.
  const bool crlf = t[i] == u'\r' && i + 1 < t.size() && t[i + 1] == u'\n';
  ++i;
  if (crlf || (i < t.size() && IsLow(t[i]) && IsHigh(t[i - 1]))) ++i;
  return i;
}

// Offsets at which lines begin, worked out anew from the text on each call. There is always at
// least one entry, the 0, and a text ending in LF has an empty last line. "a\r\nb" gives 0 and 3.
// A one-line edit counts as one line whatever it holds.
std::vector<size_t> DialogEdit::LineStarts() const {
  std::vector<size_t> starts{0};
  if (!options_.multiLine) return starts;
  const std::u16string& t = Text();
  for (size_t i = 0; i < t.size(); ++i) {
    if (t[i] == u'\n') starts.push_back(i + 1);
  }
  return starts;
}

size_t DialogEdit::LineOf(size_t offset) const {
  const std::vector<size_t> starts = LineStarts();
  const auto it = std::upper_bound(starts.begin(), starts.end(), offset);
  return static_cast<size_t>(it - starts.begin()) - 1;
}

size_t DialogEdit::LineEnd(size_t line) const {
  const std::vector<size_t> starts = LineStarts();
  const std::u16string& t = Text();
  size_t end = line + 1 < starts.size() ? starts[line + 1] - 1 : t.size();
  if (end > starts[line] && end <= t.size() && end > 0 && end < t.size() + 1 &&
      line + 1 < starts.size() && end > 0 && t[end - 1] == u'\r')
    --end;
  return end;
}

// Sets the tab stop to the widest text found before a line's first tab, plus gap, but at least
// minimum. First columns of 30 and 52 pixels with a gap of 8 and a minimum of 40 give 60. Lines
// without a tab do not count.
void DialogEdit::FitTabStopToFirstColumn(int32_t minimum, int32_t gap) {
  const std::u16string_view t(Text());
  int32_t widest = 0;
  for (const size_t start : LineStarts()) {
    const size_t end = std::min(t.find(u'\n', start), t.size());
    const size_t tab = t.substr(start, end - start).find(u'\t');
    if (tab != std::u16string_view::npos)
      widest = std::max(widest, TextWidth(t.substr(start, tab)));
  }
  options_.tabStop = std::max(minimum, widest > 0 ? widest + gap : 0);
}

// The caret's x within its line, from the line's left edge and without the scrolling, which
// callers subtract themselves. The offset is first made relative to the line, because zicu::CaretX
// sees that line's text alone.
int32_t DialogEdit::OffsetX(size_t offset) const {
  offset = std::min(offset, Text().size());
  const size_t line = LineOf(offset);
  const size_t start = LineStarts()[line];
  return zicu::CaretX(std::u16string_view(Text()).substr(start, LineEnd(line) - start),
                      offset - start, PieceMeasure(start));
}

// Adapts Measure, which takes offsets in the whole text, to callers that count from the line's
// start. The callback holds this pointer, so it must not outlive the edit.
zicu::MeasurePiece DialogEdit::PieceMeasure(size_t lineStart) const {
  return [this, lineStart](size_t from, size_t to) {
    return Measure(lineStart + from, lineStart + to);
  };
}

// Width of the text from one offset up to another, 0 for an empty or reversed range. Without a tab
// stop each tab counts as one space.
int32_t DialogEdit::Measure(size_t from, size_t to) const {
  if (to <= from) return 0;
  std::u16string_view v(Text());
  std::u16string piece(v.substr(from, to - from));
  if (options_.tabStop <= 0) {
    std::replace(piece.begin(), piece.end(), u'\t', u' ');
    return TextWidth(piece);
  }
  // Each tab moves to the next stop after the text before it.
  int32_t x = 0;
  size_t start = 0;
  for (size_t tab = piece.find(u'\t'); tab != std::u16string::npos;
       start = tab + 1, tab = piece.find(u'\t', start)) {
    x += TextWidth(std::u16string_view(piece).substr(start, tab - start));
    // Goes to the next multiple of the stop, and a full stop further when already on one: with 60,
    // an x of 52 becomes 60 and an x of 60 becomes 120. Stops are counted from the start of the
    // range.
    x = (x / options_.tabStop + 1) * options_.tabStop;
  }
  return x + TextWidth(std::u16string_view(piece).substr(start));
}

void DialogEdit::DrawPiece(DialogCanvas& canvas, size_t from, size_t to, int32_t x, int32_t y,
                           int32_t width, int32_t height, uint32_t colour,
                           const DialogRect& clip) const {
  const std::u16string_view t(Text());
  size_t start = from;
  while (start <= to) {
    size_t end = t.find(u'\t', start);
    if (end == std::u16string_view::npos || end > to) end = to;
    std::u16string shown(t.substr(start, end - start));
    std::replace(shown.begin(), shown.end(), u'\t', u' ');
    // Each run between tabs starts where Measure puts it, the tabs before it included. With a stop
    // of 60 and 52 pixels of text before the tab, the next run is drawn at x + 60.
    const int32_t left = x + Measure(from, start);
    if (!shown.empty())
      canvas.Text({left, y, std::max(width - (left - x), 1), height}, shown,
                  DT_SINGLELINE | DT_VCENTER, colour, DialogFont(), clip);
    if (end == to || options_.tabStop <= 0) break;
    start = end + 1;
  }
}

int32_t DialogEdit::LineHeight() const { return kLineHeight; }

// The frame and padding taken off. A multi-line edit keeps the scroll bar's width free even while
// no bar shows, so its text does not shift when one appears.
DialogRect DialogEdit::TextArea() const {
  const DialogRect& r = Rect();
  const int32_t bar = options_.multiLine ? kDialogScrollBarWidth : 0;
  return {r.x + kEditPad, r.y + (options_.multiLine ? kEditPad / 2 : 1), r.w - 2 * kEditPad - bar,
          r.h - (options_.multiLine ? kEditPad : 2)};
}

// At least 1, even in a field lower than a line, so that paging and scrolling still move.
int32_t DialogEdit::VisibleLines() const { return std::max(1, TextArea().h / kLineHeight); }

// The last step after the caret or text changed: scrolls until the caret is in view, then repaints
// and reports. Multi-line edits scroll by whole lines, one-line edits sideways by pixels. A null
// host stops after the scrolling.
void DialogEdit::Changed(DialogControlHost* host, bool textChanged) {
  const DialogRect area = TextArea();
  if (options_.multiLine) {
    const int32_t line = static_cast<int32_t>(LineOf(caret_));
    if (line < topLine_) topLine_ = line;
    if (line >= topLine_ + VisibleLines()) topLine_ = line - VisibleLines() + 1;
    const int32_t lines = static_cast<int32_t>(LineStarts().size());
    // Needed after deletions, when fewer lines are left than the old scroll position assumed.
    topLine_ = std::clamp(topLine_, 0, std::max(0, lines - VisibleLines()));
  } else {
    const int32_t caretX = OffsetX(caret_);
    // Scrolls just far enough to show the caret in the last column: with an area of 100, a caret
    // at 130 gives a scroll of 31 and is drawn at 99.
    if (caretX - scrollX_ > area.w - kCaretWidth) scrollX_ = caretX - area.w + kCaretWidth;
    if (caretX < scrollX_) scrollX_ = caretX;
    scrollX_ = std::max(scrollX_, 0);
  }
  if (!host) return;
  host->Repaint();
  if (textChanged) host->Notify(*this, DialogNotify::Changed);
}

// Removes the selection and leaves the caret where it began; without a selection nothing happens.
// It sets the text through the base class, since this class's SetText would reset the caret and
// scrolling. Callers follow up with Changed.
void DialogEdit::DeleteSelection() {
  const size_t a = SelectionStart();
  const size_t b = SelectionEnd();
  if (a == b) return;
  std::u16string t = Text();
  t.erase(a, b - a);
  DialogControl::SetText(std::move(t));
  caret_ = anchor_ = a;
}

// The one way in for typed text, pastes, Enter and committed compositions: filters, replaces the
// selection, cuts to the room left and inserts at the caret. Read-only edits ignore it.
void DialogEdit::Type(std::u16string_view typed, DialogControlHost& host) {
  if (options_.readOnly) return;
  std::u16string clean;
  for (char16_t c : typed) {
    if (options_.digitsOnly && (c < u'0' || c > u'9')) continue;
    // Breaks arrive as a bare LF and are stored as CR LF. A CR in the input falls to the filter
    // below, so callers turn their breaks into LF first.
    if (c == u'\n' && options_.multiLine) {
      clean += u"\r\n";
      continue;
    }
    if (c >= 0x20 && c != 0x7F) clean.push_back(c);
  }
  // Input that the filter emptied must not delete the selection: a letter typed into a digits-only
  // edit changes nothing.
  if (clean.empty() && typed.size() > 0) return;
  DeleteSelection();
  // Counted after the selection is gone, so replaced text frees its room. With a limit of 10, a
  // full text and 3 units selected, a paste of 5 puts in its first 3. The comparison keeps the
  // unsigned subtraction from wrapping.
  const size_t room = options_.maxChars > Text().size() ? options_.maxChars - Text().size() : 0;
  if (clean.size() > room) {
    size_t n = room;
    if (n > 0 && IsHigh(clean[n - 1])) --n;
    clean.resize(n);
  }
  std::u16string t = Text();
  t.insert(caret_, clean);
  DialogControl::SetText(std::move(t));
  caret_ += clean.size();
  anchor_ = caret_;
  Changed(&host, true);
}

// Turns the pending composition into ordinary text; OnFocus calls it when the focus leaves, so the
// input is not lost. The explicit clear is needed because a moved-from string has no defined
// content.
void DialogEdit::CommitComposition(DialogControlHost& host) {
  if (composition_.empty()) return;
  const std::u16string text = std::move(composition_);
  composition_.clear();
  Type(text, host);
}

bool DialogEdit::OnTextInput(const zwin::TextInputEvent& input, DialogControlHost& host) {
  if (options_.readOnly) return true;
  // Composing text is kept apart from the real text and just painted at the caret. The final input
  // ends it and goes through Type like other text.
  if (input.composing) {
    composition_ = input.text;
    compositionCursor_ = input.cursor;
    host.Repaint();
    return true;
  }
  composition_.clear();
  Type(input.text, host);
  return true;
}

void DialogEdit::OnFocus(bool gained, DialogControlHost& host) {
  if (!gained) CommitComposition(host);
  // A one-line edit selects all when the keyboard brings the focus to it.
  if (gained && !options_.multiLine) SelectAll();
  host.Repaint();
}

bool DialogEdit::OnKey(const zwin::KeyEvent& key, DialogControlHost& host) {
  if (!key.down) return false;
  const bool shift = Shift(key.modifiers);
  const bool control = Control(key.modifiers);
  // Moves the caret; without Shift the anchor follows, which drops the selection, and with Shift
  // it stays, which extends it.
  const auto move = [&](size_t to) {
    caret_ = to;
    if (!shift) anchor_ = to;
    Changed(&host, false);
  };
  const bool hasSelection = SelectionStart() != SelectionEnd();
  switch (key.virtualKey) {
    case zwin::kVkLeft:
      // With a selection and no Shift, Left goes to the selection's start instead of one step on
      // from the caret; Right goes to its end likewise.
      move(!shift && hasSelection ? SelectionStart() : Prev(caret_));
      return true;
    case zwin::kVkRight:
      move(!shift && hasSelection ? SelectionEnd() : Next(caret_));
      return true;
    case zwin::kVkHome:
      move(control || !options_.multiLine ? 0 : LineStarts()[LineOf(caret_)]);
      return true;
    case zwin::kVkEnd:
      move(control || !options_.multiLine ? Text().size() : LineEnd(LineOf(caret_)));
      return true;
    case zwin::kVkUp:
    case zwin::kVkDown:
    case zwin::kVkPrior:
    case zwin::kVkNext: {
      // A one-line edit leaves these keys to its caller.
      if (!options_.multiLine) return false;
      const std::vector<size_t> starts = LineStarts();
      const int32_t line = static_cast<int32_t>(LineOf(caret_));
      const int32_t by = key.virtualKey == zwin::kVkUp      ? -1
                         : key.virtualKey == zwin::kVkDown  ? 1
                         : key.virtualKey == zwin::kVkPrior ? -VisibleLines()
                                                            : VisibleLines();
      const int32_t to = std::clamp(line + by, 0, static_cast<int32_t>(starts.size()) - 1);
      // The caret keeps its horizontal place: the loop takes the offset on the target line whose x
      // is nearest, the earlier one on a tie. For x 12 and offsets at 0, 7, 15 and 21 it takes the
      // one at 15. The x is taken afresh from the caret on each key.
      const int32_t x = Measure(starts[static_cast<size_t>(line)], caret_);
      size_t best = starts[static_cast<size_t>(to)];
      const size_t end = LineEnd(static_cast<size_t>(to));
      for (size_t i = best; i <= end; i = Next(i)) {
        if (std::abs(Measure(starts[static_cast<size_t>(to)], i) - x) <
            std::abs(Measure(starts[static_cast<size_t>(to)], best) - x))
          best = i;
        // Without this the loop would not end on the last line, since Next returns the text's end
        // again once it is there.
        if (i == end) break;
      }
      move(best);
      return true;
    }
    case zwin::kVkBack:
      if (options_.readOnly) return true;
      // Without a selection one step is selected first, so one routine does both cases, and pairs
      // and CR LF go as a whole. At the text's start Prev returns 0 and nothing is removed.
      if (!hasSelection) anchor_ = Prev(caret_);
      DeleteSelection();
      Changed(&host, true);
      return true;
    case zwin::kVkDelete:
      if (options_.readOnly) return true;
      if (!hasSelection) anchor_ = Next(caret_);
      DeleteSelection();
      Changed(&host, true);
      return true;
    case zwin::kVkReturn:
      if (!WantsEnter()) return false;
      Type(u"\n", host);
      return true;
    default:
      break;
  }
  // What follows are Control shortcuts. Other keys are not handled here; characters come in
  // through OnTextInput.
  if (!control) return false;
  const std::u16string selected =
      Text().substr(SelectionStart(), SelectionEnd() - SelectionStart());
  if (key.virtualKey == zwin::VkLetter('A')) {
    SelectAll();
    host.Repaint();
    return true;
  }
  if (key.virtualKey == zwin::VkLetter('C') || key.virtualKey == zwin::kVkInsert) {
    // An empty selection leaves the clipboard as it was.
    if (!selected.empty()) host.SetClipboard(selected);
    return true;
  }
  if (key.virtualKey == zwin::VkLetter('X')) {
    if (!selected.empty() && !options_.readOnly) {
      host.SetClipboard(selected);
      DeleteSelection();
      Changed(&host, true);
    }
    return true;
  }
  if (key.virtualKey == zwin::VkLetter('V')) {
    const std::u16string pasted = host.Clipboard();
    if (!options_.multiLine) {
      // One line takes the clipboard's first line.
      Type(std::u16string_view(pasted).substr(0, pasted.find_first_of(u"\r\n")), host);
    } else {
      std::u16string plain;
      for (size_t i = 0; i < pasted.size(); ++i) {
        // CR LF and a lone CR both become one LF, the form Type expects: "a\r\nb\rc" is handed on
        // as "a\nb\nc" and stored with CR LF at both breaks.
        if (pasted[i] == u'\r' && i + 1 < pasted.size() && pasted[i + 1] == u'\n') continue;
        plain.push_back(pasted[i] == u'\r' ? u'\n' : pasted[i]);
      }
      Type(plain, host);
    }
    return true;
  }
  return false;
}

size_t DialogEdit::OffsetAt(zwin::Point p) const {
  const DialogRect area = TextArea();
  const std::vector<size_t> starts = LineStarts();
  size_t line = 0;
  if (options_.multiLine) {
    // A point above the area counts as the top visible line and one below the text as the last
    // line, so a drag may leave the field.
    const int32_t row = topLine_ + std::max(0, (p.y - area.y) / kLineHeight);
    line = static_cast<size_t>(std::min(row, static_cast<int32_t>(starts.size()) - 1));
  }
  // A one-line edit is scrolled sideways, so the hidden part is added back.
  const int32_t x = p.x - area.x + (options_.multiLine ? 0 : scrollX_);
  const size_t start = starts[line];
  const size_t end = LineEnd(line);
  return start + zicu::OffsetAtX(std::u16string_view(Text()).substr(start, end - start), x,
                                 PieceMeasure(start));
}

// A left press puts the caret down and starts selecting; moves then carry the caret along while
// the anchor stays, until the release. With Shift the press keeps the old anchor and extends from
// it. A double click selects everything.
bool DialogEdit::OnMouse(const zwin::MouseEvent& e, DialogControlHost& host) {
  switch (e.kind) {
    case zwin::MouseKind::Down:
      if (e.button != zwin::MouseButton::Left) return false;
      caret_ = OffsetAt(e.client);
      if (!Shift(e.modifiers)) anchor_ = caret_;
      selecting_ = true;
      Changed(&host, false);
      return true;
    case zwin::MouseKind::DoubleClick:
      SelectAll();
      host.Repaint();
      return false;
    case zwin::MouseKind::Move:
      if (!selecting_) return false;
      caret_ = OffsetAt(e.client);
      Changed(&host, false);
      return true;
    case zwin::MouseKind::Up:
      selecting_ = false;
      return false;
    case zwin::MouseKind::Wheel: {
      if (!options_.multiLine) return false;
      const int32_t lines = static_cast<int32_t>(LineStarts().size());
      // One wheel notch scrolls 3 lines, upward for a positive delta. Changed is not used here,
      // because it would scroll straight back to the caret.
      topLine_ = std::clamp(topLine_ - e.wheelDelta / zwin::kWheelDelta * kWheelLines, 0,
                            std::max(0, lines - VisibleLines()));
      host.Repaint();
      return false;
    }
    case zwin::MouseKind::Leave:
      return false;
  }
  return false;
}

// Paints text, cue, selection, composition and caret, but neither face nor frame; the editable
// drop-down calls it for its inner edit and draws those itself. focused decides whether selection
// and caret show.
void DialogEdit::PaintField(DialogCanvas& canvas, const DialogStyle& s, const DialogRect& area,
                            bool focused) const {
  const std::u16string& t = Text();
  const uint32_t colour = TextColour(s, Enabled());
  const std::vector<size_t> starts = LineStarts();
  const size_t first = options_.multiLine ? static_cast<size_t>(topLine_) : 0;
  const size_t last =
      options_.multiLine ? std::min(starts.size(), first + static_cast<size_t>(VisibleLines())) : 1;
  const size_t selA = SelectionStart();
  const size_t selB = SelectionEnd();
  for (size_t line = first; line < last; ++line) {
    const size_t start = starts[line];
    const size_t end = options_.multiLine ? LineEnd(line) : t.size();
    const int32_t y =
        options_.multiLine ? area.y + static_cast<int32_t>(line - first) * kLineHeight : area.y;
    const int32_t h = options_.multiLine ? kLineHeight : area.h;
    const int32_t shift = options_.multiLine ? 0 : scrollX_;
    // A scrolled one-line text starts left of the area and is cut by clip, so the same x values
    // serve for drawing, selection and caret.
    const DialogRect lineRect{area.x - shift, y, std::max(Measure(start, end) + 2, area.w) + shift,
                              h};
    const DialogRect clip{area.x, y, area.w, h};
    DrawPiece(canvas, start, end, lineRect.x, y, lineRect.w, h, colour, clip);
    if (t.empty() && composition_.empty() && !cue_.empty() && line == first) {
      canvas.Text({area.x, y, area.w, h}, cue_, DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS,
                  s.palette.disabledText, DialogFont(), clip);
    }
    // The selection of this line, drawn over the text in the selection colours while the field
    // has the focus (it stays, unseen, for when the focus comes back).
    const size_t a = std::max(selA, start);
    const size_t b = std::min(selB, end);
    // a < b rules out lines that the selection does not touch.
    if (focused && selA != selB && a < b) {
      // Right-to-left text within the line splits the selection into a span per run.
      for (const zicu::VisualSpan& span :
           zicu::RangeSpans(std::u16string_view(t).substr(start, end - start), a - start, b - start,
                            PieceMeasure(start))) {
        const int32_t left = std::max(area.x - shift + span.left, area.x);
        const int32_t right = std::min(area.x - shift + span.right, area.x + area.w);
        if (right <= left) continue;
        const DialogRect sel{left, y + (options_.multiLine ? 0 : 3), right - left,
                             h - (options_.multiLine ? 0 : 6)};
        // The whole line is drawn again, clipped to the span. The glyphs stay exactly where they
        // were and change just their colour; drawing the selected part alone could shift them.
        canvas.Fill(sel, kDialogAccent);
        DrawPiece(canvas, start, end, lineRect.x, y, lineRect.w, h, kDialogSelectionText, sel);
      }
    }
    if (focused && LineOf(caret_) == line) {
      int32_t x = area.x - shift + OffsetX(caret_);
      if (!composition_.empty()) {
        // The composition shows at the caret, underlined, until it is committed.
        const int32_t w = TextWidth(composition_);
        // Covers the text behind the caret, which is not moved aside while a composition is shown.
        canvas.Fill({x, y + 1, w, h - 2}, s.palette.editBackground);
        canvas.Text({x, y, w + 2, h}, composition_, DT_SINGLELINE | DT_VCENTER, colour,
                    DialogFont(), clip);
        canvas.Fill({x, y + h - 3, w, 1}, colour);
        // The caret stands inside the composition, at the cursor that came with it, clamped to its
        // length.
        x += TextWidth(
            std::u16string_view(composition_)
                .substr(0, static_cast<size_t>(std::clamp(
                               compositionCursor_, 0, static_cast<int32_t>(composition_.size())))));
      }
      // A selection replaces the caret, and a caret scrolled out of the area is not drawn.
      if (selA == selB && x >= area.x && x <= area.x + area.w)
        canvas.Fill(
            {x, y + (options_.multiLine ? 2 : 5), kCaretWidth, h - (options_.multiLine ? 4 : 10)},
            colour);
    }
  }
}

void DialogEdit::Paint(DialogCanvas& canvas, DialogControlHost& host, bool) const {
  const DialogStyle& s = host.Style();
  const DialogRect& r = Rect();
  const bool focused = host.HasFocus(*this);
  // A read-only one-line edit takes the dialog's background and so reads like plain text; a
  // read-only multi-line one keeps the edit colour.
  canvas.Fill(r, options_.readOnly && !options_.multiLine ? s.palette.background
                                                          : s.palette.editBackground);
  if (options_.border)
    canvas.Frame(r, focused && !options_.readOnly ? kDialogAccent : s.palette.buttonBorder);
  PaintField(canvas, s, TextArea(), focused);
  if (options_.multiLine) {
    const int32_t lines = static_cast<int32_t>(LineStarts().size());
    PaintScrollBar(canvas, s,
                   {r.x + r.w - kDialogScrollBarWidth - 1, r.y + 1, kDialogScrollBarWidth, r.h - 2},
                   topLine_, VisibleLines(), lines);
  }
}

// The selection as "start:end", smaller offset first; both are equal when there is just a caret.
std::string DialogEdit::ValueText() const {
  return std::to_string(SelectionStart()) + ":" + std::to_string(SelectionEnd());
}

// ---- scroll bar

void PaintScrollBar(DialogCanvas& canvas, const DialogStyle& s, const DialogRect& r, int32_t first,
                    int32_t page, int32_t total) {
  // Draws nothing when all content fits, so callers need not check that themselves.
  if (total <= page || r.h <= 0) return;
  canvas.Fill(r, MixColour(s.palette.editBackground, s.palette.background, 128));
  // The thumb's share of the track is the page's share of the total. With a height of 200, page 10
  // and total 40 it is 50 high; first 15 of at most 30 then puts it 75 down, half of the 150 left.
  const int32_t thumb = std::max(kMinThumb, r.h * page / std::max(total, 1));
  const int32_t room = r.h - thumb;
  const int32_t span = std::max(1, total - page);
  const int32_t y = r.y + room * std::clamp(first, 0, span) / span;
  canvas.Fill({r.x + 3, y + 1, r.w - 6, thumb - 2}, s.palette.buttonBorder);
}

// The position is set again because a smaller range or larger page may have put it out of bounds.
// A page of at least 1 keeps a page step from being empty.
void DialogScrollBar::SetRange(int32_t range, int32_t page) {
  range_ = std::max(range, 0);
  page_ = std::max(page, 1);
  SetPosition(pos_);
}

// The position is that of the first visible unit, so it ends a page before the range does: range
// 100 and page 10 allow 0 to 90.
void DialogScrollBar::SetPosition(int32_t pos) {
  pos_ = std::clamp(pos, 0, std::max(0, range_ - page_));
}

void DialogScrollBar::Paint(DialogCanvas& canvas, DialogControlHost& host, bool) const {
  // The track is filled here as well, since PaintScrollBar leaves everything unpainted when there
  // is nothing to scroll.
  canvas.Fill(Rect(),
              MixColour(host.Style().palette.editBackground, host.Style().palette.background, 128));
  PaintScrollBar(canvas, host.Style(), Rect(), pos_, page_, range_);
}

bool DialogScrollBar::OnMouse(const zwin::MouseEvent& e, DialogControlHost& host) {
  const DialogRect& r = Rect();
  const int32_t span = std::max(1, range_ - page_);
  // The same thumb size and placement as in PaintScrollBar; if one changes, the other must, or
  // presses would miss the thumb that is seen.
  const int32_t thumb = std::max(kMinThumb, r.h * page_ / std::max(range_, 1));
  const int32_t room = std::max(1, r.h - thumb);
  const int32_t old = pos_;
  if (e.kind == zwin::MouseKind::Down && e.button == zwin::MouseButton::Left) {
    const int32_t thumbY = r.y + room * pos_ / span;
    if (e.client.y >= thumbY && e.client.y < thumbY + thumb) {
      dragging_ = true;
      // A drag is worked out from where it began and not from the last move, so rounding does not
      // add up.
      grabY_ = e.client.y;
      grabPos_ = pos_;
    } else {
      // A press beside the thumb moves one page toward the pointer.
      SetPosition(pos_ + (e.client.y < thumbY ? -page_ : page_));
    }
  } else if (e.kind == zwin::MouseKind::Move && dragging_) {
    // Pixels are scaled to positions: with a height of 200, range 100 and page 10, the thumb is
    // 20, room 180 and span 90, so a drag of 20 pixels moves 10 positions.
    SetPosition(grabPos_ + (e.client.y - grabY_) * span / room);
  } else if (e.kind == zwin::MouseKind::Up) {
    dragging_ = false;
  } else if (e.kind == zwin::MouseKind::Wheel) {
    SetPosition(pos_ - e.wheelDelta / zwin::kWheelDelta * kWheelLines);
  }
  // Reports once at the end, and just when some branch above really moved the position.
  if (pos_ != old) {
    host.Repaint();
    host.Notify(*this, DialogNotify::Scroll);
  }
  return dragging_;
}

// ---- drop-down

namespace {

// The edit of an editable drop-down: inside the frame, left of the arrow.
DialogRect EditFieldRect(const DialogRect& face) {
  return {face.x + 1, face.y + 1, face.w - kArrowWidth - 2, face.h - 2};
}

}  // namespace

DialogDropDown::DialogDropDown(int32_t id, DialogRect rect, Mode mode)
    : DialogControl(id, rect, {}), mode_(mode) {
  if (mode_ == Mode::Editable) {
    // The inner edit has no frame of its own, as the drop-down draws one around both. It gets the
    // same id, so what it reports carries this control's id.
    DialogEdit::Options o;
    o.border = false;
    edit_ = std::make_unique<DialogEdit>(id, EditFieldRect(rect), std::u16string(), o);
  }
}

void DialogDropDown::SetRect(const DialogRect& r) {
  DialogControl::SetRect(r);
  if (edit_) edit_->SetRect(EditFieldRect(r));
}

// Sets the inner edit and the base text, since the typed text lives in the edit while Text() of
// this control reads the base.
void DialogDropDown::SetText(std::u16string text) {
  if (edit_) {
    edit_->SetText(text);
    edit_->SelectAll();
  }
  DialogControl::SetText(std::move(text));
}

void DialogDropDown::Clear() {
  items_.clear();
  selected_ = -1;
  hot_ = 0;
  top_ = 0;
}

size_t DialogDropDown::Add(std::u16string text, int64_t data) {
  items_.push_back({std::move(text), data, false});
  return items_.size() - 1;
}

// Silent selection by the dialog; an index out of range clears it. The highlight follows, and in
// List mode the text does too. In Editable mode the text is left alone; Pick replaces it.
void DialogDropDown::Select(int32_t index) {
  selected_ = index >= 0 && static_cast<size_t>(index) < items_.size() ? index : -1;
  if (selected_ >= 0) hot_ = static_cast<size_t>(selected_);
  if (mode_ == Mode::List) DialogControl::SetText(selected_ >= 0 ? items_[selected_].text : u"");
}

// The first item with this data, or -1.
int32_t DialogDropDown::FindData(int64_t data) const {
  for (size_t i = 0; i < items_.size(); ++i) {
    if (items_[i].data == data) return static_cast<int32_t>(i);
  }
  return -1;
}

int32_t DialogDropDown::RowHeight() const { return kRowHeight; }

size_t DialogDropDown::VisibleRows() const { return std::min(items_.size(), kMaxVisibleRows); }

DialogRect DialogDropDown::ArrowRect() const {
  const DialogRect& r = Rect();
  return {r.x + r.w - kArrowWidth, r.y, kArrowWidth, r.h};
}

// The list hangs below or above the face, as SetOpen decided, and so lies outside Rect(). Two
// pixels go to its frame: 5 rows take 5 * 22 + 2 = 112.
DialogRect DialogDropDown::ListRect() const {
  const DialogRect& r = Rect();
  const int32_t h = static_cast<int32_t>(VisibleRows()) * RowHeight() + 2;
  if (listAbove_) return {r.x, r.y - h, r.w, h};
  return {r.x, r.y + r.h, r.w, h};
}

// row counts from the first visible row, not from the first item.
DialogRect DialogDropDown::RowRect(size_t row) const {
  const DialogRect l = ListRect();
  return {l.x + 1, l.y + 1 + static_cast<int32_t>(row) * RowHeight(), l.w - 2, RowHeight()};
}

// Scrolls as little as needed: with 8 rows from top 0, item 12 moves top to 5, so rows 5 to 12
// show.
void DialogDropDown::EnsureHotVisible() {
  const size_t rows = VisibleRows();
  if (hot_ < top_) top_ = hot_;
  if (rows > 0 && hot_ >= top_ + rows) top_ = hot_ - rows + 1;
}

// An empty drop-down never opens, and a call that changes nothing sends no notice, so DropDown and
// CloseUp alternate.
void DialogDropDown::SetOpen(bool open, DialogControlHost& host) {
  if (items_.empty()) open = false;
  if (open == open_) return;
  open_ = open;
  if (open_) {
    hot_ = selected_ >= 0 ? static_cast<size_t>(selected_) : 0;
    // Below the face when it fits in the dialog, else above.
    const DialogRect& r = Rect();
    const int32_t h = static_cast<int32_t>(VisibleRows()) * RowHeight() + 2;
    clientBottom_ = host.ClientBottom();
    const int32_t top = r.y + host.OriginOf(*this).y;  // in window pixels
    // Compared in window pixels, because the control's own coordinates may be those of a host. A
    // face at 300, 24 high, with a list of 112 and a bottom of 400 would reach 436, so it opens
    // upward from 188. When neither side fits, it opens below.
    listAbove_ = top + r.h + h > clientBottom_ && top - h >= 0;
    EnsureHotVisible();
  }
  host.Repaint();
  host.Notify(*this, open_ ? DialogNotify::DropDown : DialogNotify::CloseUp);
}

void DialogDropDown::Pick(size_t row, DialogControlHost& host) {
  if (row >= items_.size()) return;
  // Set before the notice, so the handler can ask which row it was.
  lastRow_ = static_cast<int32_t>(row);
  if (mode_ == Mode::CheckRows) {
    // The dialog toggles the row's tick; the list stays open.
    hot_ = row;
    host.Notify(*this, DialogNotify::RowToggled);
    host.Repaint();
    return;
  }
  // Has to be taken before Select overwrites the old selection.
  const bool changed = selected_ != static_cast<int32_t>(row);
  Select(static_cast<int32_t>(row));
  if (mode_ == Mode::Editable) {
    // Entries replace the whole text.
    edit_->SetText(items_[row].text);
    edit_->SelectAll();
    DialogControl::SetText(items_[row].text);
  }
  // The list closes first, so the dialog gets CloseUp before SelChange and may show something else
  // in answer to it.
  SetOpen(false, host);
  // An editable one reports even the same row again, since the text may have been changed by
  // typing in between.
  if (changed || mode_ == Mode::Editable) host.Notify(*this, DialogNotify::SelChange);
}

// Takes a row the way a user does, opening the list first; the notices are the same. A row that
// does not exist is ignored by Pick.
void DialogDropDown::ClickRow(size_t row, DialogControlHost& host) {
  if (!open_) SetOpen(true, host);
  Pick(row, host);
}

// The open list counts as part of the control although it lies outside its rectangle.
bool DialogDropDown::HitTest(zwin::Point p) const {
  return Rect().Contains(p) || (open_ && ListRect().Contains(p));
}

bool DialogDropDown::OnMouse(const zwin::MouseEvent& e, DialogControlHost& host) {
  const zwin::Point p = e.client;
  switch (e.kind) {
    case zwin::MouseKind::Move:
      if (open_ && ListRect().Contains(p)) {
        // Takes off the list's frame pixel and adds the scroll position. On the frame row above
        // the first item, -1 / 22 truncates to 0, which is that item.
        const size_t row = top_ + static_cast<size_t>((p.y - ListRect().y - 1) / RowHeight());
        if (row < items_.size() && row != hot_) {
          hot_ = row;
          host.Repaint();
        }
      } else if (edit_ && !open_) {
        edit_->OnMouse(e, host);
      }
      return false;
    case zwin::MouseKind::Wheel:
      if (open_) {
        const int32_t rows = static_cast<int32_t>(VisibleRows());
        const int32_t maxTop = static_cast<int32_t>(items_.size()) - rows;
        // One row for each notch; the highlighted row stays as it is, even when it scrolls out of
        // view.
        top_ = static_cast<size_t>(std::clamp(
            static_cast<int32_t>(top_) - e.wheelDelta / zwin::kWheelDelta, 0, std::max(0, maxTop)));
        host.Repaint();
      }
      return false;
    case zwin::MouseKind::Down:
    case zwin::MouseKind::DoubleClick: {
      if (e.button != zwin::MouseButton::Left) return false;
      if (open_ && ListRect().Contains(p)) {
        const size_t row = top_ + static_cast<size_t>((p.y - ListRect().y - 1) / RowHeight());
        Pick(row, host);
        return false;
      }
      // A press in the text part closes the list and places the caret. The list was tested before
      // this, because it may lie over other things.
      if (edit_ && !ArrowRect().Contains(p) && Rect().Contains(p)) {
        SetOpen(false, host);
        return edit_->OnMouse(e, host);
      }
      // A press on the face toggles the list; one outside the face closes it.
      SetOpen(!open_ && Rect().Contains(p), host);
      return false;
    }
    case zwin::MouseKind::Up:
      // Passed on wherever it happens, so that a selection drag in the inner edit ends.
      if (edit_) edit_->OnMouse(e, host);
      return false;
    case zwin::MouseKind::Leave:
      return false;
  }
  return false;
}

bool DialogDropDown::OnKey(const zwin::KeyEvent& key, DialogControlHost& host) {
  if (!key.down) return false;
  const uint32_t vk = key.virtualKey;
  if ((vk == zwin::kVkDown || vk == zwin::kVkUp) && Alt(key.modifiers)) {
    SetOpen(!open_, host);
    return true;
  }
  if (vk == zwin::kVkF1 + 3) {  // F4
    SetOpen(!open_, host);
    return true;
  }
  // While the list is open it takes the keys before the inner edit or the selection can see them.
  if (open_) {
    switch (vk) {
      case zwin::kVkEscape:
        SetOpen(false, host);
        return true;
      case zwin::kVkReturn:
        // Ticks were already reported one at a time, so Enter just closes the check rows; in the
        // other modes it takes the highlighted row.
        if (mode_ == Mode::CheckRows) {
          SetOpen(false, host);
        } else {
          Pick(hot_, host);
        }
        return true;
      case zwin::kVkSpace:
        if (mode_ != Mode::CheckRows) break;
        Pick(hot_, host);
        return true;
      case zwin::kVkDown:
      case zwin::kVkUp:
      case zwin::kVkHome:
      case zwin::kVkEnd: {
        const size_t last = items_.empty() ? 0 : items_.size() - 1;
        hot_ = vk == zwin::kVkDown   ? std::min(hot_ + 1, last)
               : vk == zwin::kVkUp   ? (hot_ > 0 ? hot_ - 1 : 0)
               : vk == zwin::kVkHome ? 0
                                     : last;
        EnsureHotVisible();
        host.Repaint();
        return true;
      }
      default:
        break;
    }
    // An open list keeps the keyboard.
    return true;
  }
  if (mode_ == Mode::Editable) {
    // Down opens the list here; other keys go to the inner edit, and the base text is brought in
    // line after each one it handles.
    if (vk == zwin::kVkDown) {
      SetOpen(true, host);
      return true;
    }
    if (edit_->OnKey(key, host)) {
      DialogControl::SetText(edit_->Text());
      return true;
    }
    return false;
  }
  if (mode_ == Mode::List && !items_.empty() &&
      (vk == zwin::kVkDown || vk == zwin::kVkUp || vk == zwin::kVkHome || vk == zwin::kVkEnd)) {
    const int32_t last = static_cast<int32_t>(items_.size()) - 1;
    // A closed list changes its selection directly, with a notice for each real change. With
    // nothing selected (-1), Down and Up both lead to 0.
    const int32_t to = vk == zwin::kVkDown   ? std::min(selected_ + 1, last)
                       : vk == zwin::kVkUp   ? std::max(selected_ - 1, 0)
                       : vk == zwin::kVkHome ? 0
                                             : last;
    if (to != selected_) {
      Select(to);
      host.Repaint();
      host.Notify(*this, DialogNotify::SelChange);
    }
    return true;
  }
  return false;
}

bool DialogDropDown::OnTextInput(const zwin::TextInputEvent& input, DialogControlHost& host) {
  if (!edit_) return false;
  edit_->OnTextInput(input, host);
  DialogControl::SetText(edit_->Text());
  return true;
}

void DialogDropDown::OnFocus(bool gained, DialogControlHost& host) {
  // A list left open would go on covering other controls after the focus has moved.
  if (!gained && open_) SetOpen(false, host);
  if (edit_) edit_->OnFocus(gained, host);
  host.Repaint();
}

void DialogDropDown::PaintCheckBox(DialogCanvas& canvas, const DialogStyle& s,
                                   const DialogRect& row, bool checked, bool highlighted) const {
  // The box is 4 pixels lower than the row and at most 16; if that leaves fewer than 13, it is 12.
  // A row of 22 gives 16.
  int32_t side = std::min(row.h - 4, kRowBoxMax);
  if (side < kRowBoxMin) side = kRowBoxSmall;
  const DialogRect box{row.x + kRowBoxLeft, row.y + (row.h - side) / 2, side, side};
  canvas.Fill(box, s.dark() ? kRowBoxDarkFill : kRowBoxLightFill);
  canvas.Frame(box, highlighted ? kWhite : (s.dark() ? kRowBoxDarkBorder : kRowBoxLightBorder));
  if (!checked) return;
  const uint32_t tick = highlighted ? kWhite : (s.dark() ? kRowTickDark : kRowTickLight);
  // For a box of 16 the tick goes from (3, 8) to (6, 12) and up to (13, 4).
  canvas.Line(box.x + side / 5, box.y + side / 2, box.x + 2 * side / 5, box.y + side - side / 4,
              tick, 2);
  canvas.Line(box.x + 2 * side / 5, box.y + side - side / 4, box.x + side - side / 5,
              box.y + side / 4, tick, 2);
}

void DialogDropDown::Paint(DialogCanvas& canvas, DialogControlHost& host, bool hot) const {
  const DialogStyle& s = host.Style();
  const DialogRect& r = Rect();
  const bool focused = host.HasFocus(*this);
  const uint32_t face =
      mode_ == Mode::CheckRows && s.dark() ? kRowDarkFace : s.palette.editBackground;
  canvas.Fill(r, Enabled() ? face : s.palette.background);
  canvas.Frame(r, focused || (hot && Enabled()) ? kDialogAccent : s.palette.buttonBorder);
  if (mode_ == Mode::Editable) {
    // While the list is open the edit is painted as unfocused, without caret or selection, since
    // the list has the keys.
    edit_->PaintField(canvas, s, edit_->TextArea(), focused && !open_);
  } else {
    const std::u16string& text =
        mode_ == Mode::CheckRows ? face_ : (selected_ >= 0 ? items_[selected_].text : Text());
    const DialogRect t{r.x + 6, r.y, r.w - 6 - 4 - kArrowWidth, r.h};
    canvas.Text(t, text, kOneLine, TextColour(s, Enabled()));
  }
  PaintArrow(canvas, s, ArrowRect(), Enabled());
}

// Separate from Paint because the list covers neighbouring controls and so has to be drawn after
// them.
void DialogDropDown::PaintOverlay(DialogCanvas& canvas, DialogControlHost& host) const {
  if (!open_) return;
  const DialogStyle& s = host.Style();
  const DialogRect list = ListRect();
  canvas.Fill(list, mode_ == Mode::CheckRows && s.dark() ? kRowDarkFace : s.palette.editBackground);
  canvas.Frame(list, s.palette.buttonBorder);
  const size_t rows = VisibleRows();
  for (size_t i = 0; i < rows && top_ + i < items_.size(); ++i) {
    const size_t index = top_ + i;
    const DialogRect row = RowRect(i);
    const bool hot = index == hot_;
    if (hot) canvas.Fill(row, kDialogAccent);
    const uint32_t colour = hot ? kDialogSelectionText : s.palette.text;
    int32_t textX = row.x + 6;
    if (mode_ == Mode::CheckRows) {
      PaintCheckBox(canvas, s, row, items_[index].checked, hot);
      textX = row.x + kCheckRowTextX;
    }
    canvas.Text({textX, row.y, row.x + row.w - textX - 4, row.h}, items_[index].text, kOneLine,
                colour);
    if (hot && mode_ == Mode::CheckRows) canvas.FocusFrame(row, kDialogSelectionText);
  }
  // This bar just shows the position. OnMouse has no case for it and treats a press there as one
  // on the row beneath.
  if (items_.size() > rows) {
    PaintScrollBar(canvas, s,
                   {list.x + list.w - kDialogScrollBarWidth - 1, list.y + 1, kDialogScrollBarWidth,
                    list.h - 2},
                   static_cast<int32_t>(top_), static_cast<int32_t>(rows),
                   static_cast<int32_t>(items_.size()));
  }
}

// Lists every item, those scrolled out of view included.
std::vector<DialogControl::RowText> DialogDropDown::RowsForPrint() const {
  std::vector<RowText> rows;
  for (size_t i = 0; i < items_.size(); ++i)
    rows.push_back({items_[i].text, items_[i].checked, static_cast<int32_t>(i) == selected_});
  return rows;
}

// ---- list box and list view

DialogList::DialogList(int32_t id, DialogRect rect, bool listView, bool checkRows)
    : DialogControl(id, rect, {}), listView_(listView), checkRows_(checkRows) {}

// Drops the rows, the selection and the scrolling but keeps the columns.
void DialogList::Clear() {
  rows_.clear();
  selected_ = -1;
  top_ = 0;
}

size_t DialogList::AddRow(std::vector<std::u16string> cells, int64_t data) {
  rows_.push_back({std::move(cells), data, false});
  return rows_.size() - 1;
}

// A row shorter than the column is filled up with empty cells; a row that does not exist is
// ignored.
void DialogList::SetCell(size_t row, size_t column, std::u16string text) {
  if (row >= rows_.size()) return;
  if (rows_[row].cells.size() <= column) rows_[row].cells.resize(column + 1);
  rows_[row].cells[column] = std::move(text);
}

int32_t DialogList::HeaderHeight() const { return listView_ ? kHeaderHeight : 0; }
int32_t DialogList::RowHeight() const { return kRowHeight; }
// Counts whole rows between header and frame, at least 1. A list view 160 high gives (160 - 2 -
// 24) / 22 = 6.
int32_t DialogList::VisibleRows() const {
  return std::max(1, (Rect().h - 2 - HeaderHeight()) / RowHeight());
}

// Silent selection; a row out of range clears it, a valid one is scrolled into view.
void DialogList::Select(int32_t row) {
  selected_ = row >= 0 && static_cast<size_t>(row) < rows_.size() ? row : -1;
  if (selected_ >= 0) EnsureVisible(selected_);
}

void DialogList::EnsureVisible(int32_t row) {
  if (row < top_) top_ = row;
  if (row >= top_ + VisibleRows()) top_ = row - VisibleRows() + 1;
  // Keeps the last page full when there are enough rows, and mends a position left over from a
  // longer list.
  top_ = std::clamp(top_, 0, std::max(0, static_cast<int32_t>(rows_.size()) - VisibleRows()));
}

// The way user input selects. Choosing the selected row again repaints but sends no SelChange.
void DialogList::SelectAndNotify(int32_t row, DialogControlHost& host) {
  const int32_t old = selected_;
  Select(row);
  host.Repaint();
  if (selected_ != old) host.Notify(*this, DialogNotify::SelChange);
}

// The list flips the tick itself, where a drop-down with check rows leaves that to the dialog's
// handler. lastRow_ names the row for the handler.
void DialogList::ToggleRow(size_t row, DialogControlHost& host) {
  if (!checkRows_ || row >= rows_.size()) return;
  rows_[row].checked = !rows_[row].checked;
  lastRow_ = static_cast<int32_t>(row);
  host.Repaint();
  host.Notify(*this, DialogNotify::RowToggled);
}

// Place of a row at the current scrolling; rows above the top get a y above the body. The scroll
// bar's width is left out when not all rows fit.
DialogRect DialogList::RowRect(size_t row) const {
  const DialogRect& r = Rect();
  const int32_t i = static_cast<int32_t>(row) - top_;
  return {
      r.x + 1, r.y + 1 + HeaderHeight() + i * RowHeight(),
      r.w - 2 - (static_cast<int32_t>(rows_.size()) > VisibleRows() ? kDialogScrollBarWidth : 0),
      RowHeight()};
}

void DialogList::Paint(DialogCanvas& canvas, DialogControlHost& host, bool) const {
  const DialogStyle& s = host.Style();
  const DialogRect& r = Rect();
  const bool focused = host.HasFocus(*this);
  canvas.Fill(r, s.palette.editBackground);
  canvas.Frame(r, focused ? kDialogAccent : s.palette.buttonBorder);
  if (listView_) {
    const DialogRect header{r.x + 1, r.y + 1, r.w - 2, kHeaderHeight};
    canvas.Fill(header, s.palette.button);
    int32_t x = header.x;
    for (const Column& c : columns_) {
      canvas.Text({x + kCellPad, header.y, c.width - 2 * kCellPad, header.h}, c.title, kOneLine,
                  s.palette.text, DialogFont(), header);
      x += c.width;
      // The divider takes the column's last pixel, so widths add up without extra room for it.
      canvas.Fill({x - 1, header.y + 3, 1, header.h - 6}, s.palette.buttonBorder);
    }
    canvas.Fill({header.x, header.y + header.h - 1, header.w, 1}, s.palette.buttonBorder);
  }
  const int32_t visible = VisibleRows();
  const DialogRect body{r.x + 1, r.y + 1 + HeaderHeight(), r.w - 2, r.h - 2 - HeaderHeight()};
  for (int32_t i = 0; i < visible && top_ + i < static_cast<int32_t>(rows_.size()); ++i) {
    const size_t index = static_cast<size_t>(top_ + i);
    const DialogRect row = RowRect(index);
    const bool selected = static_cast<int32_t>(index) == selected_;
    // Without the focus the selection stays visible in a quieter colour, and its text keeps the
    // normal one.
    if (selected) canvas.Fill(row, focused ? kDialogAccent : s.palette.buttonHot);
    const uint32_t colour = selected && focused ? kDialogSelectionText : TextColour(s, Enabled());
    int32_t x = row.x;
    if (checkRows_) {
      const int32_t side = s.BoxSide(row.h);
      const DialogRect box{x + 4, row.y + (row.h - side) / 2, side, side};
      canvas.Fill(box, s.palette.editBackground);
      canvas.Frame(box, s.palette.buttonBorder);
      if (rows_[index].checked) {
        const DialogRect m = Inset(box, s.markInset);
        canvas.Line(m.x, m.y + m.h * 55 / 100, m.x + m.w * 38 / 100, m.y + m.h - 1, s.palette.text,
                    s.markPen);
        canvas.Line(m.x + m.w * 38 / 100, m.y + m.h - 1, m.x + m.w - 1, m.y + 1, s.palette.text,
                    s.markPen);
      }
      // The box with 4 pixels on each side; OnMouse's toggle zone rests on the same measures.
      x += side + 8;
    }
    const std::vector<std::u16string>& cells = rows_[index].cells;
    if (!listView_) {
      if (!cells.empty())
        canvas.Text({x + kCellPad, row.y, row.x + row.w - x - 2 * kCellPad, row.h}, cells[0],
                    kOneLine, colour, DialogFont(), body);
      continue;
    }
    int32_t colX = row.x;
    for (size_t c = 0; c < columns_.size(); ++c) {
      // The check box eats into the first column, but that column still ends at its own width, so
      // the cells stay under their headers.
      const int32_t start = c == 0 ? x : colX;
      const int32_t end = colX + columns_[c].width;
      if (c < cells.size())
        canvas.Text({start + kCellPad, row.y, end - start - 2 * kCellPad, row.h}, cells[c],
                    kOneLine, colour, DialogFont(), body);
      colX = end;
    }
  }
  PaintScrollBar(canvas, s,
                 {r.x + r.w - kDialogScrollBarWidth - 1, body.y, kDialogScrollBarWidth, body.h},
                 top_, visible, static_cast<int32_t>(rows_.size()));
}

// For each column the width of its widest text, title included, with padding on both sides. Rows
// with too few cells are passed over.
std::vector<int32_t> DialogList::ColumnNeeds() const {
  std::vector<int32_t> needs;
  for (size_t c = 0; c < columns_.size(); ++c) {
    int32_t widest = TextWidth(columns_[c].title);
    for (const Row& row : rows_) {
      if (c < row.cells.size()) widest = std::max(widest, TextWidth(row.cells[c]));
    }
    // A check row's box (at most the row less 2, and its gap) comes before the first cell.
    needs.push_back(widest + 2 * kCellPad + (c == 0 && checkRows_ ? kRowHeight - 2 + 8 : 0));
  }
  return needs;
}

void DialogList::FitColumns() {
  if (columns_.empty()) return;
  const std::vector<int32_t> needs = ColumnNeeds();
  // The columns fill the row as it is drawn now: the scroll bar's width is left only when it shows.
  const int32_t room = RowRect(static_cast<size_t>(top_)).w;
  int32_t total = 0;
  for (const int32_t n : needs) total += n;
  if (total <= room) {
    for (size_t c = 0; c < columns_.size(); ++c) columns_[c].width = needs[c];
    // Spare room goes to the first column: needs of 60 and 40 in 150 become 110 and 40.
    columns_[0].width += room - total;
    return;
  }
  // Shares of the room by need; the pixels the rounding down leaves go to the first columns.
  int32_t given = 0;
  for (size_t c = 0; c < columns_.size(); ++c) {
    // The product is formed in 64 bits, as need times room could overflow 32. Needs of 200, 100
    // and 100 in a room of 301 give 150, 75 and 75; the missing pixel then makes the first 151.
    columns_[c].width = static_cast<int32_t>(static_cast<int64_t>(needs[c]) * room / total);
    given += columns_[c].width;
  }
  for (size_t c = 0; given < room; c = (c + 1) % columns_.size(), ++given) ++columns_[c].width;
}

bool DialogList::OnMouse(const zwin::MouseEvent& e, DialogControlHost& host) {
  const DialogRect& r = Rect();
  if (e.kind == zwin::MouseKind::Wheel) {
    // Scrolls the view and leaves the selection where it is.
    top_ = std::clamp(top_ - e.wheelDelta / zwin::kWheelDelta * kWheelLines, 0,
                      std::max(0, static_cast<int32_t>(rows_.size()) - VisibleRows()));
    host.Repaint();
    return false;
  }
  if (e.button != zwin::MouseButton::Left ||
      (e.kind != zwin::MouseKind::Down && e.kind != zwin::MouseKind::DoubleClick))
    return false;
  // Measured from the first row's top; a negative value means the header or the frame, where a
  // press does nothing.
  const int32_t y = e.client.y - r.y - 1 - HeaderHeight();
  if (y < 0) return false;
  const int32_t row = top_ + y / RowHeight();
  if (row >= static_cast<int32_t>(rows_.size())) return false;
  SelectAndNotify(row, host);
  // A press on the box selects the row and then toggles it. A double click comes through here as
  // well, so its second press toggles once more.
  if (checkRows_ && e.client.x < r.x + 4 + host.Style().BoxSide(RowHeight()) + 4)
    ToggleRow(static_cast<size_t>(row), host);
  if (e.kind == zwin::MouseKind::DoubleClick) {
    lastRow_ = row;
    host.Notify(*this, DialogNotify::DoubleClick);
  }
  return false;
}

bool DialogList::OnKey(const zwin::KeyEvent& key, DialogControlHost& host) {
  if (!key.down || rows_.empty()) return false;
  const int32_t last = static_cast<int32_t>(rows_.size()) - 1;
  // With nothing selected, selected_ is -1, so Down and Up both go to row 0. The max and min hold
  // the target within the rows.
  int32_t to = selected_;
  switch (key.virtualKey) {
    case zwin::kVkUp:
      to = std::max(selected_ - 1, 0);
      break;
    case zwin::kVkDown:
      to = std::min(selected_ + 1, last);
      break;
    case zwin::kVkPrior:
      to = std::max(selected_ - VisibleRows(), 0);
      break;
    case zwin::kVkNext:
      to = std::min(selected_ + VisibleRows(), last);
      break;
    case zwin::kVkHome:
      to = 0;
      break;
    case zwin::kVkEnd:
      to = last;
      break;
    case zwin::kVkSpace:
      if (selected_ >= 0) ToggleRow(static_cast<size_t>(selected_), host);
      // Space is consumed by a list with check rows, even without a selection; other lists leave
      // it to the caller.
      return checkRows_;
    default:
      return false;
  }
  SelectAndNotify(to, host);
  return true;
}

// One entry for each row, its cells joined by tabs, scrolled out or not.
std::vector<DialogControl::RowText> DialogList::RowsForPrint() const {
  std::vector<RowText> out;
  for (size_t i = 0; i < rows_.size(); ++i) {
    std::u16string joined;
    for (size_t c = 0; c < rows_[i].cells.size(); ++c) {
      if (c) joined += u'\t';
      joined += rows_[i].cells[c];
    }
    out.push_back({joined, rows_[i].checked, static_cast<int32_t>(i) == selected_});
  }
  return out;
}

// ---- slider

DialogSlider::DialogSlider(int32_t id, DialogRect rect, bool vertical)
    : DialogControl(id, rect, {}), vertical_(vertical) {}

// A maximum below the minimum is raised to it, and the position is pulled into the new range
// without a notice.
void DialogSlider::SetRange(int32_t min, int32_t max) {
  min_ = min;
  max_ = std::max(min, max);
  pos_ = std::clamp(pos_, min_, max_);
}

void DialogSlider::SetPosition(int32_t pos) { pos_ = std::clamp(pos, min_, max_); }

// The distance the thumb's centre can travel: the length less the thumb and 2 pixels at each end,
// 186 for a width of 200. At least 1, as PositionAt divides by it.
int32_t DialogSlider::TrackLength() const {
  const DialogRect& r = Rect();
  return std::max(1, (vertical_ ? r.h : r.w) - kSliderThumbLong - 4);
}

// The centre of the thumb for a position. With range 0 to 100 and a track of 186, position 50
// gives (18600 + 100) / 200 = 93, so 100 from the edge; PositionAt turns that back into 50. On a
// track with fewer pixels than positions, several positions share a point.
zwin::Point DialogSlider::PointOf(int32_t pos) const {
  const DialogRect& r = Rect();
  const int32_t span = std::max(1, max_ - min_);
  // Rounded, so that PositionAt of the point gives the position back.
  const int32_t along =
      2 + kSliderThumbLong / 2 + ((pos - min_) * TrackLength() * 2 + span) / (2 * span);
  return vertical_ ? zwin::Point{r.x + r.w / 2, r.y + along}
                   : zwin::Point{r.x + along, r.y + r.h / 2};
}

DialogRect DialogSlider::ThumbRect() const {
  const zwin::Point c = PointOf(pos_);
  if (vertical_)
    return {c.x - kSliderThumbShort / 2, c.y - kSliderThumbLong / 2, kSliderThumbShort,
            kSliderThumbLong};
  return {c.x - kSliderThumbLong / 2, c.y - kSliderThumbShort / 2, kSliderThumbLong,
          kSliderThumbShort};
}

int32_t DialogSlider::PositionAt(zwin::Point p) const {
  const DialogRect& r = Rect();
  const int32_t along = (vertical_ ? p.y - r.y : p.x - r.x) - 2 - kSliderThumbLong / 2;
  const int32_t span = max_ - min_;
  const int32_t len = TrackLength();
  // Nearest position.
  const int32_t pos = min_ + (along * span * 2 + (along >= 0 ? len : -len)) / (2 * len);
  return std::clamp(pos, min_, max_);
}

// All user moves pass here. It clamps, and a move that ends where it began neither repaints nor
// sends Scroll, so callers may pass values out of range.
void DialogSlider::MoveTo(int32_t pos, DialogControlHost& host) {
  pos = std::clamp(pos, min_, max_);
  if (pos == pos_) return;
  pos_ = pos;
  host.Repaint();
  host.Notify(*this, DialogNotify::Scroll);
}

void DialogSlider::Paint(DialogCanvas& canvas, DialogControlHost& host, bool hot) const {
  const DialogStyle& s = host.Style();
  const DialogRect& r = Rect();
  const zwin::Point a = PointOf(min_);
  const zwin::Point b = PointOf(max_);
  if (vertical_) {
    canvas.Fill({a.x - kSliderTrack / 2, a.y, kSliderTrack, b.y - a.y + 1},
                s.palette.editBackground);
    canvas.Frame({a.x - kSliderTrack / 2, a.y, kSliderTrack, b.y - a.y + 1},
                 s.palette.buttonBorder);
  } else {
    canvas.Fill({a.x, a.y - kSliderTrack / 2, b.x - a.x + 1, kSliderTrack},
                s.palette.editBackground);
    canvas.Frame({a.x, a.y - kSliderTrack / 2, b.x - a.x + 1, kSliderTrack},
                 s.palette.buttonBorder);
  }
  // A step of 0 or less means no ticks, and the test also keeps the loop from running forever.
  // PointOf places them, so they line up with the thumb's centre.
  if (ticks_ > 0) {
    for (int32_t t = min_; t <= max_; t += ticks_) {
      const zwin::Point p = PointOf(t);
      if (vertical_) {
        canvas.Fill({r.x + r.w - kTickLength - 1, p.y, kTickLength, 1}, s.palette.buttonBorder);
      } else {
        canvas.Fill({p.x, r.y + r.h - kTickLength - 1, 1, kTickLength}, s.palette.buttonBorder);
      }
    }
  }
  const DialogRect thumb = ThumbRect();
  canvas.Fill(thumb, Enabled() ? (dragging_ ? kDialogAccent
                                            : (hot ? s.palette.buttonHot : s.palette.button))
                               : s.palette.background);
  canvas.Frame(thumb, host.HasFocus(*this) ? kDialogAccent : s.palette.buttonBorder);
}

// Scroll reports each change of position, and ScrollEnd follows when the gesture is over, even if
// the position stayed the same.
bool DialogSlider::OnMouse(const zwin::MouseEvent& e, DialogControlHost& host) {
  switch (e.kind) {
    case zwin::MouseKind::Down:
    case zwin::MouseKind::DoubleClick: {
      if (e.button != zwin::MouseButton::Left) return false;
      const DialogRect thumb = ThumbRect();
      if (thumb.Contains(e.client)) {
        dragging_ = true;
        const zwin::Point c = PointOf(pos_);
        // How far from the thumb's centre it was gripped. The moves subtract this, so the thumb
        // does not jump to the pointer at the start of a drag.
        grabOffset_ = vertical_ ? e.client.y - c.y : e.client.x - c.x;
        host.Repaint();
        return true;
      }
      // A press beside the thumb moves it a page toward the point.
      const int32_t at = PositionAt(e.client);
      // Stops at the point itself when that is nearer than a page: from 50 with a page of 10, a
      // press at 80 moves to 60 and one at 53 to 53.
      MoveTo(at < pos_ ? std::max(at, pos_ - page_) : std::min(at, pos_ + page_), host);
      host.Notify(*this, DialogNotify::ScrollEnd);
      return false;
    }
    case zwin::MouseKind::Move:
      if (!dragging_) return false;
      MoveTo(PositionAt(vertical_ ? zwin::Point{e.client.x, e.client.y - grabOffset_}
                                  : zwin::Point{e.client.x - grabOffset_, e.client.y}),
             host);
      return true;
    case zwin::MouseKind::Up:
      if (!dragging_) return false;
      dragging_ = false;
      host.Repaint();
      host.Notify(*this, DialogNotify::ScrollEnd);
      return false;
    case zwin::MouseKind::Wheel:
      MoveTo(pos_ - e.wheelDelta / zwin::kWheelDelta, host);
      host.Notify(*this, DialogNotify::ScrollEnd);
      return false;
    case zwin::MouseKind::Leave:
      return false;
  }
  return false;
}

// Up and Left lower the position, Down and Right raise it, whichever way the slider lies. MoveTo
// does the clamping, and each handled key ends with ScrollEnd.
bool DialogSlider::OnKey(const zwin::KeyEvent& key, DialogControlHost& host) {
  if (!key.down) return false;
  int32_t to = pos_;
  switch (key.virtualKey) {
    case zwin::kVkUp:
    case zwin::kVkLeft:
      to = pos_ - 1;
      break;
    case zwin::kVkDown:
    case zwin::kVkRight:
      to = pos_ + 1;
      break;
    case zwin::kVkPrior:
      to = pos_ - page_;
      break;
    case zwin::kVkNext:
      to = pos_ + page_;
      break;
    case zwin::kVkHome:
      to = min_;
      break;
    case zwin::kVkEnd:
      to = max_;
      break;
    default:
      return false;
  }
  MoveTo(to, host);
  host.Notify(*this, DialogNotify::ScrollEnd);
  return true;
}

// ---- progress bar

void DialogProgress::Paint(DialogCanvas& canvas, DialogControlHost& host, bool) const {
  const DialogStyle& s = host.Style();
  const DialogRect& r = Rect();
  canvas.Fill(r, s.palette.editBackground);
  canvas.Frame(r, s.palette.buttonBorder);
  // The done share of the width inside the frame: 202 pixels at 50 of 100 give 100. range_ must
  // not be 0, and pos_ has to stay within it for the bar to stay in its frame.
  const int32_t w = (r.w - 2) * pos_ / range_;
  canvas.Fill({r.x + 1, r.y + 1, w, r.h - 2}, kDialogProgressFill);
}
