/*
 * Checks how style declarations end up in the fields of a SkinRoleVisual. Each table row holds the
 * text of one rule, a reader for one field and the expected value as text; RunCases parses the
 * rule, applies it to a new visual and compares. Rows share no state, so they can be moved or
 * added freely. Where a value is refused, the expected text is the field's default or what an
 * earlier declaration of the same rule had set.
 */
#include "skin/StyleResolver.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <sstream>
#include <string>

#include "lib/text/Utf.h"
#include "skin/SkinPackage.h"

namespace {

using V = SkinRoleVisual;

// A field as text, for tables whose fields have different types.
std::string Text(int32_t v) { return std::to_string(v); }
std::string Text(uint32_t v) { return std::to_string(v); }
std::string Text(uint8_t v) { return std::to_string(v); }
// Without its own overload a bool would be promoted to int and print as 1 or 0.
std::string Text(bool v) { return v ? "true" : "false"; }
// A stream prints six significant digits and no trailing zeros, so 1.5 reads "1.5" where
// std::to_string would give "1.500000". It also hides the float error of values such as 0.2.
std::string Text(float v) {
  std::ostringstream out;
  out << v;
  return out.str();
}
std::string Text(const std::string& v) { return v; }
// Converted to UTF-8 so that the tables can write non-ASCII text as byte escapes in narrow
// literals.
std::string Text(const std::u16string& v) { return WideToUtf8(v); }
// An empty list gives an empty string, which is how a row expects a cleared list.
std::string Text(const std::vector<int32_t>& v) {
  std::string out;
  for (int32_t n : v) out += (out.empty() ? "" : ",") + std::to_string(n);
  return out;
}
std::string Text(const std::vector<std::string>& v) {
  std::string out;
  for (const std::string& s : v) out += (out.empty() ? "" : ",") + s;
  return out;
}
// Goes through the vector overload, so four-sided values print like other lists, as in "1,2,1,2".
std::string Text(const std::array<int32_t, 4>& v) {
  return Text(std::vector<int32_t>(v.begin(), v.end()));
}

// The last two members have defaults, so a row that tests a normal rule on a part needs only three
// values.
struct Case {
  const char* css;  // the declarations of one rule, applied to a fresh visual
  // Type-erased, so that readers of fields with different types fit in one table.
  std::function<std::string(const V&)> field;
  const char* expected;
  VisualState state = VisualState::Normal;
  SkinVisualKind kind = SkinVisualKind::Part;
};

// A macro, because the name is pasted behind "v." and may be a nested path such as
// images.imageWidth. The field's type then picks the Text overload.
#define FIELD(name) [](const V& v) { return Text(v.name); }

void RunCases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    // Both objects are new for each row, so a value set by one row cannot satisfy the next.
    SkinPackage package;
    V v;
    // The kind has to be in place before the rule is applied, because some properties are ignored
    // for some kinds: the split rows for a window keep their defaults.
    v.kind = c.kind;
    ApplyStyleRule(package, v, ParseStyleDeclarations(c.css), c.state);
    // The left side is a std::string, so this compares characters, not pointers. The rule and
    // state are printed because a failure would otherwise not tell which row it was.
    EXPECT_EQ(c.field(v), c.expected) << c.css << " (state " << VisualStateName(c.state) << ")";
  }
}

constexpr VisualState kHover = VisualState::Hover;
constexpr VisualState kRowSep = VisualState::RowSeparator;
constexpr SkinVisualKind kWindow = SkinVisualKind::Window;

// Colours are stored with red in the lowest byte: #ff0000 is 255 and #0000ff is 255 x 65536 =
// 16711680. Whole numbers lose their unit and fraction, so 2.9em is 2, and stop at the 32-bit
// limits instead of wrapping. A bare spin speed is multiplied by six, 10 to 60, while one in deg/s
// or dps is taken as written. Group numbers are held within 1 to 10, even when the text is too
// long for an integer. Negative board edges become 0, and a repeated name in --fit-bounds is kept
// once.
TEST(StyleResolverTest, GeneralProperties) {
  // Within a rule the later declaration wins, but an unreadable one may leave the earlier value
  // alone: "3" survives "many". The Lua effect and script exclude each other, so setting one
  // clears the other, yet a script of none leaves the effect. An effect loses its folder and .lua
  // ending, a script gains the ending if it lacks it, and ../x is refused. Under Hover, width
  // reaches the visual's own width but not the image width, and visibility and shader stay as they
  // were.
  RunCases({
      // A state rule styles the visual as a whole, except for the normal-only rows.
      {"color: #ff0000", FIELD(color), "255", kHover},
      {"color: #00ff0080", FIELD(colorAlpha), "128", kRowSep},
      {"color: bad", FIELD(hasColor), "false"},
      {"color: #112233; color: #0000ff", FIELD(color), "16711680"},
      {"--visible: no", FIELD(visible), "true", kHover},
      {"--visible: collapse", FIELD(visible), "false"},
      {"visibility: maybe", FIELD(visible), "true"},
      {"--shader: glow", FIELD(shader), "", kHover},
      {"shader: glow", FIELD(shader), "shader/glow.hlsl"},
      {"--shader-when: Playing;", FIELD(shaderWhen), "playing"},
      {"--shader-when: stop", FIELD(shaderWhen), "always", kHover},
      {"--shader-when: later", FIELD(shaderWhen), "always"},
      {"width: 30px", FIELD(width), "30", kHover},
      {"width: 30px", FIELD(images.imageWidth), "0", kHover},
      {"width: 30px", FIELD(images.imageWidth), "30"},
      {"height: -4", FIELD(images.imageHeight), "-4"},
      {"left: 99999999999", FIELD(x), "2147483647"},
      {"top: -99999999999px", FIELD(y), "-2147483648"},
      {"font-size: 2.9em", FIELD(fontSize), "2"},
      {"font-family: 'My Face', sans-serif", FIELD(fontFamily), "My Face"},
      {"font-family: ''", FIELD(fontFamily), ""},
      {"font-family: Face, url(fonts/f.ttf)", FIELD(fontSource), "fonts/f.ttf"},
      {"text-align: END", FIELD(textAlign), "3"},
      {"text-align: justify", FIELD(textAlign), "0"},
      {"vertical-align: middle", FIELD(verticalAlign), "2"},
      {"content: '\xE6\xAD\x8C'", FIELD(content), "\xE6\xAD\x8C"},
      {"content: \"none\"", FIELD(content), ""},
      {"content: None", FIELD(content), "None"},
      {"--display: Font", FIELD(textDisplay), "true"},
      {"--nine-slice: 1 2", FIELD(nineSlice), "1,2,1,2"},
      {"--nine-slice-tile: none", FIELD(nineSliceTile), "false"},
      {"--nine-slice-tile: repeat", FIELD(nineSliceTile), "true"},
      {"--theme-color: #abc", FIELD(hasThemeColor), "true"},
      {"--hover-breathe: enabled", FIELD(hoverBreathe), "true"},
      {"--hover-breathe: on; --hover-breathe: none", FIELD(hoverBreathe), "true"},
      {"--hover-breathe: on; --hover-breathe: off", FIELD(hoverBreathe), "false"},
      {"--hover-breathe-period: 1.5s", FIELD(hoverBreathePeriod), "1.5"},
      {"--hover-breathe-period: 0.05", FIELD(hoverBreathePeriod), "2"},
      {"--hover-breathe-period: nan", FIELD(hoverBreathePeriod), "2"},
      {"--hover-breathe-period: infs", FIELD(hoverBreathePeriod), "2"},
      {"--spin-when: whenever", FIELD(hasSpinWhen), "true"},
      {"--spin-when: while-playing", FIELD(spinWhen), "2"},
      {"--spin-when: yes", FIELD(spinWhen), "1"},
      {"--spin-direction: -1", FIELD(spinCounterClockwise), "true"},
      {"--spin-speed: 10", FIELD(spinSpeed), "60"},
      {"--spin-speed: 90deg/s", FIELD(spinSpeed), "90"},
      {"--spin-speed: -30 dps", FIELD(spinSpeed), "-30"},
      {"--spin-speed: fast", FIELD(spinSpeed), "0"},
      {"--spin-speed: nan", FIELD(spinSpeed), "0"},
      {"--spin-speed: -inf", FIELD(spinSpeed), "0"},
      {"--lua-ui-effect: 'effects\\waves.LUA'", FIELD(luaUiEffect), "waves"},
      {"--lua-ui-effect: waves; --lua-ui-script: scripts/fx", FIELD(luaUiEffect), ""},
      {"--lua-ui-effect: waves; --lua-ui-script: scripts/fx", FIELD(luaUiScript), "scripts/fx.lua"},
      {"--lua-ui-script: url(\"a/b.LUA\"); --lua-ui-effect: w", FIELD(luaUiScript), ""},
      {"--lua-ui-script: a.lua; --lua-ui-script: ../x", FIELD(luaUiScript), "a.lua"},
      {"--lua-ui-effect: w; --lua-ui-script: a; --lua-ui-script: none", FIELD(luaUiScript), ""},
      {"--lua-ui-effect: w; --lua-ui-script: none", FIELD(luaUiEffect), "w"},
      {"--lua-ui-effect: .lua", FIELD(luaUiEffect), ".lua"},
      {"--lua-ui-effect: x; --lua-ui-effect: OFF", FIELD(luaUiEffect), ""},
      {"--resizable: no", FIELD(resizable), "1"},
      {"--resizable: none", FIELD(resizable), "0"},
      {"--follow-main: h", FIELD(followMain), "1"},
      {"--follow-main: Size", FIELD(followMain), "2"},
      {"--dock-side: bottom", FIELD(dockSide), "1"},
      {"--dock-side: left; --dock-side: sideways", FIELD(dockSide), "1"},
      {"--dock-side: north", FIELD(dockSide), "0"},
      {"--board: -1 2 3 -4", FIELD(board), "0,2,3,0"},
      {"--fit-padding: 5", FIELD(fitPadding), "5,5,5,5"},
      {"--parent: \"main.window\"", FIELD(parent), "main.window"},
      {"--parent: ''", FIELD(parent), ""},
      {"--pin: 0.5", FIELD(pinY), "0.5"},
      {"--pin: 2", FIELD(pinX), "1"},
      {"--pin: nan", FIELD(pinX), "0"},
      {"--origin: 0.2, inf", FIELD(originY), "0.2"},
      {"--origin: -inf 0.5", FIELD(originY), "0"},
      {"--region: none", FIELD(region), "false"},
      {"--region: maybe", FIELD(region), "true"},
      {"--fit-bounds: a, b a c", FIELD(fitBounds), "a,b,c"},
      {"--flex-x: Grow", FIELD(flexX), "2"},
      {"--flex-y: none; --flex-y: shrink", FIELD(flexY), "1"},
      {"--flex-group-x: 0", FIELD(flexGroupX), "1"},
      {"--flex-group-x: 25", FIELD(flexGroupX), "10"},
      {"--flex-group-y: 99999999999999999999", FIELD(flexGroupY), "10"},
      {"--flex-group-y: -99999999999999999999", FIELD(flexGroupY), "1"},
      {"--flex-group-y: 3; --flex-group-y: many", FIELD(flexGroupY), "3"},
      {"--split-west: yes", FIELD(splitWest), "false", VisualState::Normal, kWindow},
      {"--split-min-size: 40", FIELD(splitMinSize), "0", VisualState::Normal, kWindow},
      {"--split-east: none", FIELD(splitEast), "false"},
      {"--split-north: whatever", FIELD(splitNorth), "true"},
      {"--split-h-min: 40px", FIELD(splitHMin), "40"},
      {"--direction: NS", FIELD(horizontal), "true"},
      {"--split-share: avg", FIELD(splitShare), "true"},
      {"unknown-thing: 5; left: 7", FIELD(x), "7"},
  });
}

// Bad numbers are handled in two ways. Some fall back to the default: 0 columns give 4, an icon
// size of -5 gives 40, a gap of -1 gives 8, though a gap of 0 is valid. Others move to the nearest
// limit: a stream gap of -3 becomes 0, and seek seconds stay within 1 to 3600. The two ends of
// --thumb-offset stop at 49, as 60 does, and a single value sets both. #010203 is 3 x 65536 + 2 x
// 256 + 1 = 197121, and an alpha of 0.5 rounds to 128.
TEST(StyleResolverTest, ComponentProperties) {
  // For --lyrics-focus-y the decimal point matters: 1 is one percent, 1.0 is the whole, 0.4 is 40
  // and 33.5 rounds to 34. Values without a finite number give 50. Play modes form a bit mask: two
  // names give 8 + 4 = 12, and three different ones give 8 + 2 + 1 = 11 although seq is listed
  // twice. An empty value is not the same as no declaration: it still sets hasKaraoke and
  // hasPlayModes, and it empties a band list, whereas a list with one bad number is dropped whole
  // and keeps the earlier one.
  RunCases({
      {"--row-height: 30px", FIELD(hasRowHeight), "true"},
      {"background-color: #010203", FIELD(listBg), "197121"},
      {"--scrollbar-thumb-hover: rgba(1,2,3,0.5)", FIELD(scrollbarThumbHoverAlpha), "128"},
      {"--avatar-mode: note", FIELD(avatarMode), "1"},
      {"--cover-shape: square", FIELD(coverShape), "0"},
      {"--cover-shape: rrect", FIELD(coverShape), "2"},
      {"--backdrop-fit: letterbox", FIELD(backdropFit), "1"},
      {"--library-scope: categories-only", FIELD(libraryScope), "2"},
      {"--library-bottom-bar: hidden", FIELD(libraryBottomBar), "false"},
      {"--cols: 0", FIELD(cols), "4"},
      {"--icon-size: -5", FIELD(iconSize), "40"},
      {"--gap: 0", FIELD(gap), "0"},
      {"--gap: -1", FIELD(gap), "8"},
      {"--show-labels: off", FIELD(showLabels), "false"},
      {"--stream-gap: -3", FIELD(streamGap), "0"},
      {"--bar-width: -1", FIELD(barWidth), "0"},
      {"--artist-size: -2", FIELD(artistSize), "0"},
      {"--stream-content: Double", FIELD(streamContent), "2"},
      {"--stream-separator: ' | '", FIELD(streamSeparator), " | "},
      {"--stream-format-separator: '\xC2\xB7'", FIELD(streamFormatSeparator), "\xC2\xB7"},
      {"--vis-bar-style: line", FIELD(barStyle), "1"},
      {"--lyrics-fade-range: 0", FIELD(lyricsFadeRange), "4"},
      {"--lyrics-fade-min: 150", FIELD(lyricsFadeMin), "100"},
      {"--lyrics-active-size: 0", FIELD(lyricsActiveSize), "0"},
      {"--seek-seconds: 0", FIELD(seekSeconds), "1"},
      {"--seek-seconds: 7200", FIELD(seekSeconds), "3600"},
      {"--lyrics-focus-y: 0.4", FIELD(lyricsFocusY), "40"},
      {"--lyrics-focus-y: 40%", FIELD(lyricsFocusY), "40"},
      {"--lyrics-focus-y: 1", FIELD(lyricsFocusY), "1"},
      {"--lyrics-focus-y: 1.0", FIELD(lyricsFocusY), "100"},
      {"--lyrics-focus-y: -0.5", FIELD(lyricsFocusY), "0"},
      {"--lyrics-focus-y: 250", FIELD(lyricsFocusY), "100"},
      {"--lyrics-focus-y: 33.5", FIELD(lyricsFocusY), "34"},
      {"--lyrics-focus-y: nan", FIELD(lyricsFocusY), "50"},
      {"--lyrics-focus-y: -inf%", FIELD(lyricsFocusY), "50"},
      {"--lyrics-focus-y: 1e300", FIELD(lyricsFocusY), "100"},
      {"--lyrics-drag: ", FIELD(lyricsDrag), "false"},
      {"--karaoke: ", FIELD(hasKaraoke), "true"},
      {"--karaoke: on; --karaoke: ", FIELD(karaoke), "false"},
      {"--lyrics: off; --lyrics: ", FIELD(lyrics), "true"},
      {"--lyrics-nudge-side: bottom-left", FIELD(lyricsNudgeSide), "1"},
      {"--lyrics-nudge-side: 1", FIELD(lyricsNudgeSide), "2"},
      {"--track-lines: two", FIELD(trackTwoLines), "true"},
      {"--band-count: 7", FIELD(bandCount), "7"},
      {"--band-offset-x: 1, 2 3px", FIELD(bandOffsetX), "1,2,3"},
      {"--band-offset-x: 4; --band-offset-x: 1, 2, y", FIELD(bandOffsetX), "4"},
      {"--band-offset-y: 4; --band-offset-y: ", FIELD(bandOffsetY), ""},
      {"--eq-enabled: disabled", FIELD(eqEnabled), "false"},
      {"--eq-enabled: off; --eq-enabled: none", FIELD(eqEnabled), "false"},
      {"--thumb-offset: 10", FIELD(thumbOffsetEnd), "10"},
      {"--thumb-offset: 5, 60", FIELD(thumbOffsetStart), "5"},
      {"--thumb-offset: 5, 60", FIELD(thumbOffsetEnd), "49"},
      {"--thumb-offset: -3 x", FIELD(thumbOffsetEnd), "0"},
      {"--thumb-offset: 7; --thumb-offset: ", FIELD(thumbOffsetStart), "7"},
      {"--slider-mode: knob", FIELD(rotarySlider), "true"},
      {"--play-modes: shuffle|repeat-one", FIELD(playModes), "12"},
      {"--play-modes: repeat_all", FIELD(playModes), "1"},
      {"--play-modes: ", FIELD(playModes), "1"},
      {"--play-modes: ", FIELD(hasPlayModes), "true"},
      {"--play-modes: seq,LOOP-ALL|seq\trandom", FIELD(playModes), "11"},
      {"--play-mode-icon-offset: 3", FIELD(playModeIconOffsetY), "0"},
      {"--play-mode-icon-offset: 3 -4", FIELD(playModeIconOffsetY), "-4"},
      {"--duration-mode: Elapsed", FIELD(action), "status.position"},
      {"--duration-mode: length", FIELD(action), "status.total"},
      {"--duration-mode: whatever", FIELD(action), "status.duration"},
      {"--seek-direction: forward", FIELD(seekForward), "true"},
      {"--seek-direction: step-back", FIELD(seekForward), "false"},
      {"--seek-direction: playback", FIELD(seekForward), "false"},
      {"--seek-direction: REWIND", FIELD(seekForward), "false"},
  });
}

}  // namespace

#undef FIELD
