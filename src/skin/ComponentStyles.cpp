// The stylesheet properties of particular components: list and library panes, icon grids, stream
// texts and the visualiser, lyrics, the equalizer and sliders, transport buttons. None of them is
// limited to normal rules.
#include <cmath>

#include "foundation/AsciiText.h"
#include "lib/text/Utf.h"
#include "skin/StyleProperty.h"

namespace {

using V = SkinRoleVisual;

constexpr int32_t kMaxFadePercent = 100;
constexpr int32_t kMaxThumbOffset = 49;
constexpr int32_t kMinSeekSeconds = 1;
constexpr int32_t kMaxSeekSeconds = 3600;
constexpr double kMaxFocusPercent = 100;

// Four spellings of one choice. No word gives 0, the number that stands as the table's second
// member.
constexpr StyleWord kAvatarModeWords[] = {
    {"placeholder", 1}, {"note", 1}, {"icon", 1}, {"default", 1}};
constexpr StyleWordTable kAvatarMode{kAvatarModeWords, 0};

// "round" and "rounded" look alike but differ: the first means the circle (1), the second the
// rounded rectangle (2).
constexpr StyleWord kCoverShapeWords[] = {{"circle", 1},       {"round", 1},     {"oval", 1},
                                          {"disk", 1},         {"rounded", 2},   {"round-rect", 2},
                                          {"rounded-rect", 2}, {"roundrect", 2}, {"rrect", 2}};
constexpr StyleWordTable kCoverShape{kCoverShapeWords, 0};

constexpr StyleWord kBackdropFitWords[] = {
    {"contain", 1}, {"letterbox", 1}, {"fill", 2}, {"stretch", 2}};
constexpr StyleWordTable kBackdropFit{kBackdropFitWords, 0};

// "library" is a synonym of "categories" here and does not stand for both scopes together.
constexpr StyleWord kLibraryScopeWords[] = {
    {"playlists", 1}, {"playlist", 1}, {"playlists-only", 1}, {"categories", 2},
    {"category", 2},  {"library", 2},  {"categories-only", 2}};
constexpr StyleWordTable kLibraryScope{kLibraryScopeWords, 0};

constexpr StyleWord kStreamContentWords[] = {{"format", 1}, {"fmt", 1}, {"dual", 2},
                                             {"both", 2},   {"2", 2},   {"double", 2}};
constexpr StyleWordTable kStreamContent{kStreamContentWords, 0};

constexpr StyleWord kBarStyleWords[] = {{"continuous", 1}, {"solid", 1}, {"bars", 1},
                                        {"lines", 1},      {"line", 1},  {"bar", 1}};
constexpr StyleWordTable kBarStyle{kBarStyleWords, 0};

// The numbers read as two bits, 1 for bottom and 2 for right: right-bottom is 1 + 2 = 3,
// left-bottom is 1. "right" alone equals right-top, and the word "1" gives 2, not 1.
constexpr StyleWord kNudgeSideWords[] = {
    {"right-bottom", 3}, {"bottom-right", 3}, {"left-bottom", 1},
    {"bottom-left", 1},  {"right-top", 2},    {"top-right", 2},
    {"right", 2},        {"end", 2},          {"1", 2}};
constexpr StyleWordTable kNudgeSide{kNudgeSideWords, 0};

constexpr StyleWord kTrackLinesWords[] = {
    {"dual", 1}, {"two", 1}, {"2", 1}, {"lines", 1}, {"double", 1}};
constexpr StyleWordTable kTrackLines{kTrackLinesWords, 0};

constexpr StyleWord kEqEnabledWords[] = {{"0", 0},        {"false", 0},  {"no", 0},   {"off", 0},
                                         {"disabled", 0}, {"1", 1},      {"true", 1}, {"yes", 1},
                                         {"on", 1},       {"enabled", 1}};
// Unlike the other word tables here, this one lists words for 0 as well as 1 and has no number as
// its second member.
constexpr StyleWordTable kEqEnabled{kEqEnabledWords, std::nullopt};

constexpr StyleWord kSliderModeWords[] = {{"rotary", 1}, {"knob", 1}, {"dial", 1}};
constexpr StyleWordTable kSliderMode{kSliderModeWords, 0};

// Each bit is a power of two, so the modes of several words can be joined with OR in one number.
struct PlayModeWord {
  std::string_view word;
  int32_t bit;
};

// Synonyms share a bit: 1 sequential, 2 loop all, 4 loop one, 8 shuffle. ReadPlayModes splits at
// spaces, so a word with a space in it could not match: "loop all" arrives as two words, neither
// of them listed.
constexpr PlayModeWord kPlayModeWords[] = {
    {"sequential", 1}, {"sequence", 1},   {"order", 1},      {"seq", 1},      {"loop-all", 2},
    {"loop_all", 2},   {"loopall", 2},    {"repeat-all", 2}, {"loop-one", 4}, {"loop_one", 4},
    {"loopone", 4},    {"repeat-one", 4}, {"single", 4},     {"shuffle", 8},  {"random", 8}};
// Must stay equal to the bit of "sequential" above.
constexpr int32_t kSequentialOnly = 1;

struct DurationModeWord {
  std::string_view word;
  const char* action;
};

// The word "duration" gives status.total; status.duration is the action for a word that is not
// listed.
constexpr DurationModeWord kDurationModeWords[] = {
    {"position", "status.position"}, {"progress", "status.position"},
    {"current", "status.position"},  {"elapsed", "status.position"},
    {"total", "status.total"},       {"duration", "status.total"},
    {"length", "status.total"}};
constexpr const char* kDefaultDurationAction = "status.duration";

// hasRowHeight is set after a successful parse, so a value such as "auto" leaves both fields as
// they were. "32px" gives 32, since ParseCssInt ignores what follows the digits.
void ReadRowHeight(const StyleContext& c) {
  int32_t v = 0;
  if (!ParseCssInt(c.value, &v)) return;
  c.visual.rowHeight = v;
  c.visual.hasRowHeight = true;
}

// The bar is on unless told otherwise: a word that is neither an off word nor "hidden" turns it
// on, even an unknown one.
void ReadLibraryBottomBar(const StyleContext& c) {
  const std::string k = StyleKeyword(c.value);
  c.visual.libraryBottomBar = !(IsStyleOffWord(k) || k == "hidden");
}

// Field is a pointer to member fixed at compile time, so each instantiation is an ordinary
// function whose address the property table can hold. The two separator properties differ in
// nothing else.
template <auto Field>
void ReadSeparatorText(const StyleContext& c) {
  c.visual.*Field = Utf8ToWide(StyleTextUnquoted(c.value));
}

void ReadKaraoke(const StyleContext& c) {
  // Set whatever the value says, so that karaoke switched off by the skin can be told from karaoke
  // not mentioned.
  c.visual.hasKaraoke = true;
  ReadEmptyOrOffFalse<&V::karaoke>(c);
}

// Reads the focus height as a percentage from 0 to 100: "40%" and "0.4" both give 40, "1" gives 1,
// "1.0" gives 100, "-5" gives 0 and "250" gives 100. A text without a number leaves the field
// alone.
void ReadLyricsFocusY(const StyleContext& c) {
  std::string_view text = c.value;
  // Strips from the end in whatever order the characters come, so "40 % ;" is cut down to "40"
  // before the number is read.
  while (!text.empty() &&
         (text.back() == ' ' || text.back() == '\t' || text.back() == ';' || text.back() == '%')) {
    text.remove_suffix(1);
  }
  double number = 0;
  if (!ReadStyleNumber(text, &number)) return;
  // A fraction written with a point is a part of the height; a whole number is percent.
  double percent = std::clamp(number, -kMaxFocusPercent - 1, kMaxFocusPercent + 1);
  // Rounds halves away from zero, 42.5 to 43 and -2.5 to -3. The clamp before it reaches one past
  // the range on both sides, which keeps huge numbers small and leaves the final cut to the clamp
  // below.
  percent = percent < 0 ? -std::floor(-percent + 0.5) : std::floor(percent + 0.5);
  // The spelling has to decide here, because 1 and 1.0 are the same number once parsed; hence the
  // search for the point in the text.
  if (number >= 0 && number <= 1 && text.find('.') != std::string_view::npos) {
    percent = std::floor(number * 100 + 0.5);
  }
  c.visual.lyricsFocusY = static_cast<int32_t>(std::clamp(percent, 0.0, kMaxFocusPercent));
}

// "3 5" gives start 3 and end 5, "4" gives 4 for both, and further numbers are ignored. Each end
// is limited to 0 to 49 on its own, so "60" becomes 49.
void ReadThumbOffset(const StyleContext& c) {
  std::vector<int32_t> list;
  int32_t start = 0;
  int32_t end = 0;
  if (ParseCssIntList(c.value, &list) && !list.empty()) {
    start = list[0];
    end = list.size() > 1 ? list[1] : list[0];
  } else if (ParseCssInt(c.value, &start)) {
    // Reached when the list holds something that is no number, as in "4 auto": the list parser
    // rejects the whole text, and the leading 4 then serves both ends.
    end = start;
  } else {
    // An empty value ends here too: its list parses but has no elements, and both offsets keep
    // their values.
    return;
  }
  c.visual.thumbOffsetStart = std::clamp(start, 0, kMaxThumbOffset);
  c.visual.thumbOffsetEnd = std::clamp(end, 0, kMaxThumbOffset);
}

// Collects the known words into one bit set: "Loop-All, shuffle" gives 2 | 8 = 10. Order and
// repeats make no difference, and unknown words are passed over.
void ReadPlayModes(const StyleContext& c) {
  c.visual.hasPlayModes = true;
  std::string text = ToLowerAscii(c.value);
  // Folding the separators into spaces lets the loop below split at a single character.
  for (char& ch : text) {
    if (ch == ',' || ch == ';' || ch == '|' || ch == '\t') ch = ' ';
  }
  int32_t modes = 0;
  size_t pos = 0;
  while (pos < text.size()) {
    const size_t start = text.find_first_not_of(' ', pos);
    // Spaces after the last word end the loop here.
    if (start == std::string::npos) break;
    // For the last word find returns npos, and the minimum turns that into the end of the text.
    const size_t stop = std::min(text.find(' ', start), text.size());
    const std::string_view word = std::string_view(text).substr(start, stop - start);
    for (const PlayModeWord& w : kPlayModeWords) {
      if (w.word == word) modes |= w.bit;
    }
    pos = stop;
  }
  // With no known word the set would be empty and offer no mode at all, so it falls back to
  // sequential play.
  c.visual.playModes = modes == 0 ? kSequentialOnly : modes;
}

// A single number sets x and puts y at 0, unlike ReadThumbOffset, where it serves both ends.
// Negative offsets are kept as they are.
void ReadPlayModeIconOffset(const StyleContext& c) {
  std::vector<int32_t> list;
  if (!ParseCssIntList(c.value, &list) || list.empty()) return;
  c.visual.playModeIconOffsetX = list[0];
  c.visual.playModeIconOffsetY = list.size() > 1 ? list[1] : 0;
}

void ReadDurationMode(const StyleContext& c) {
  const std::string k = StyleKeyword(c.value);
  // Written before the search, so an unknown word also replaces an action set earlier on the same
  // visual.
  c.visual.action = kDefaultDurationAction;
  // The words are distinct, so at most one row matches and the loop needs no break.
  for (const DurationModeWord& w : kDurationModeWords) {
    if (w.word == k) c.visual.action = w.action;
  }
}

// Searches for parts of words: "back", "backward" and "Rewind" all mean backwards, while other
// text, even an empty value, means forwards.
void ReadSeekDirection(const StyleContext& c) {
  const std::string lower = ToLowerAscii(c.value);
  c.visual.seekForward =
      lower.find("back") == std::string::npos && lower.find("rewind") == std::string::npos;
}

// Ties each property name to the function that reads its value. Several names are aliases that
// write the same fields, such as --list-bg and background-color, or --artist-size and
// --track-artist-size, so a change to one row usually has to be made in its twin. The template
// arguments carry the target fields and, for some numbers, the limits.
const StyleProperty kComponentProperties[] = {
    // Lists and library panes.
    {"--row-height", &ReadRowHeight},
    {"--title-sel-color", &ReadColor<&V::titleSelColor, &V::titleSelAlpha, &V::hasTitleSelColor>},
    {"--row-sel-bg", &ReadColor<&V::rowSelBg, &V::rowSelBgAlpha, &V::hasRowSelBg>},
    {"--list-bg", &ReadColor<&V::listBg, &V::listBgAlpha, &V::hasListBg>},
    {"background-color", &ReadColor<&V::listBg, &V::listBgAlpha, &V::hasListBg>},
    {"--duration-color", &ReadColor<&V::durationColor, &V::durationAlpha, &V::hasDurationColor>},
    {"--duration-sel-color",
     &ReadColor<&V::durationSelColor, &V::durationSelAlpha, &V::hasDurationSelColor>},
    {"--scrollbar-width", &ReadIntAsRead<&V::scrollbarWidth>},
    {"--scrollbar-track",
     &ReadColor<&V::scrollbarTrack, &V::scrollbarTrackAlpha, &V::hasScrollbarTrack>},
    {"--scrollbar-thumb",
     &ReadColor<&V::scrollbarThumb, &V::scrollbarThumbAlpha, &V::hasScrollbarThumb>},
    {"--scrollbar-thumb-hover",
     &ReadColor<&V::scrollbarThumbHover, &V::scrollbarThumbHoverAlpha, &V::hasScrollbarThumbHover>},
    {"--avatar-size", &ReadIntAsRead<&V::avatarSize>},
    {"--avatar-gap", &ReadIntAsRead<&V::avatarGap>},
    {"--avatar-pad", &ReadIntAsRead<&V::avatarPad>},
    {"--avatar-mode", &ReadKeyword<&V::avatarMode, kAvatarMode>},
    {"--cover-shape", &ReadKeyword<&V::coverShape, kCoverShape>},
    {"--backdrop-artist", &ReadOffWordsFalse<&V::backdropArtist>},
    {"--list-backdrop-cover", &ReadOffWordsFalse<&V::listBackdropCover>},
    {"--backdrop-fit", &ReadKeyword<&V::backdropFit, kBackdropFit>},
    {"--library-scope", &ReadKeyword<&V::libraryScope, kLibraryScope>},
    {"--library-bottom-bar", &ReadLibraryBottomBar},
    // Icon grids and icon lists.
    {"--cols", &ReadIntAtLeast<&V::cols, 1>},
    {"--gap", &ReadIntAtLeast<&V::gap, 0>},
    {"--icon-size", &ReadIntAtLeast<&V::iconSize, 1>},
    {"--show-labels", &ReadOffWordsFalse<&V::showLabels>},
    // Stream texts and the visualiser.
    {"--stream-gap", &ReadIntRaisedToZero<&V::streamGap>},
    {"--stream-content", &ReadKeyword<&V::streamContent, kStreamContent>},
    {"--stream-separator", &ReadSeparatorText<&V::streamSeparator>},
    {"--stream-format-separator", &ReadSeparatorText<&V::streamFormatSeparator>},
    {"--bar-width", &ReadIntRaisedToZero<&V::barWidth>},
    {"--bar-style", &ReadKeyword<&V::barStyle, kBarStyle>},
    {"--vis-bar-style", &ReadKeyword<&V::barStyle, kBarStyle>},
    // Lyrics and track text.
    {"--active-color", &ReadColor<&V::activeColor, &V::activeAlpha, &V::hasActiveColor>},
    {"--karaoke-fill", &ReadColor<&V::karaokeFill, &V::karaokeFillAlpha, &V::hasKaraokeFill>},
    {"--karaoke", &ReadKaraoke},
    {"--lyrics", &ReadOffWordsFalse<&V::lyrics>},
    {"--lyrics-nudge-side", &ReadKeyword<&V::lyricsNudgeSide, kNudgeSide>},
    {"--track-layout", &ReadKeyword<&V::trackTwoLines, kTrackLines>},
    {"--track-lines", &ReadKeyword<&V::trackTwoLines, kTrackLines>},
    {"--artist-color", &ReadColor<&V::artistColor, &V::artistAlpha, &V::hasArtistColor>},
    {"--track-artist-color", &ReadColor<&V::artistColor, &V::artistAlpha, &V::hasArtistColor>},
    {"--artist-size", &ReadIntRaisedToZero<&V::artistSize>},
    {"--artist-font-size", &ReadIntRaisedToZero<&V::artistSize>},
    {"--track-artist-size", &ReadIntRaisedToZero<&V::artistSize>},
    {"--line-height", &ReadIntAsRead<&V::lineHeight>},
    {"--lyrics-fade-min", &ReadIntLimited<&V::lyricsFadeMin, 0, kMaxFadePercent>},
    {"--lyrics-fade-range", &ReadIntAtLeast<&V::lyricsFadeRange, 1>},
    {"--lyrics-focus-y", &ReadLyricsFocusY},
    {"--lyrics-active-size", &ReadIntAtLeast<&V::lyricsActiveSize, 1>},
    {"--lyrics-drag", &ReadEmptyOrOffFalse<&V::lyricsDrag>},
    // The equalizer and sliders.
    {"--band-count", &ReadIntAsRead<&V::bandCount>},
    {"--band-offset-x", &ReadIntList<&V::bandOffsetX>},
    {"--band-offset-y", &ReadIntList<&V::bandOffsetY>},
    {"--eq-enabled", &ReadKeyword<&V::eqEnabled, kEqEnabled>},
    {"--thumb-offset", &ReadThumbOffset},
    {"--slider-mode", &ReadKeyword<&V::rotarySlider, kSliderMode>},
    // Transport buttons.
    {"--play-modes", &ReadPlayModes},
    {"--play-mode-icon-offset", &ReadPlayModeIconOffset},
    {"--duration-mode", &ReadDurationMode},
    {"--seek-direction", &ReadSeekDirection},
    {"--seek-seconds", &ReadIntLimited<&V::seekSeconds, kMinSeekSeconds, kMaxSeekSeconds>},
};

}  // namespace

// The span refers to a static array, so it stays valid for the whole run of the program.
std::span<const StyleProperty> ComponentStyleProperties() { return kComponentProperties; }
