/*
 * Turns the declarations of a stylesheet rule into field writes on a visual. Each declaration of a
 * normal rule is first offered to the vector shape code; what that does not take, and every
 * declaration of a state rule, is looked up by name in an index built once from the general and
 * component tables. The row's flags may veto it, otherwise its reader parses the value and writes
 * the fields. Readers share no state except the visual itself, so a later declaration sees and may
 * undo what an earlier one wrote. Vector properties are completed after the last declaration.
 */
#include "skin/StyleResolver.h"

#include <cmath>
#include <limits>
#include <unordered_map>

#include "foundation/AsciiText.h"
#include "foundation/CssColor.h"
#include "lib/text/Utf.h"
#include "skin/SkinPackage.h"
#include "skin/SkinReferences.h"
#include "skin/StyleProperty.h"
#include "skin/VectorShapes.h"

namespace {

using V = SkinRoleVisual;

constexpr std::string_view kBlanksTabs = " \t";
constexpr std::string_view kBlanksTabsSemicolons = " \t;";
constexpr std::string_view kQuotes = "\"'";
constexpr double kMinBreathePeriod = 0.05;
constexpr double kDegreesPerRevolution = 360.0;
constexpr double kSecondsPerMinute = 60.0;
constexpr int32_t kMaxFlexGroup = 10;

// A text made up only of the given characters gives an empty view.
std::string_view TrimLeftOf(std::string_view s, std::string_view chars) {
  const size_t first = s.find_first_not_of(chars);
  return first == std::string_view::npos ? std::string_view() : s.substr(first);
}

std::string_view TrimRightOf(std::string_view s, std::string_view chars) {
  const size_t last = s.find_last_not_of(chars);
  return last == std::string_view::npos ? std::string_view() : s.substr(0, last + 1);
}

// Removes a single layer and only when both ends match: 'a' in single quotes becomes a, while a
// lone quote character or a text quoted on one side is returned whole.
std::string_view StripOneQuotePair(std::string_view s) {
  if (s.size() >= 2 && (s.front() == '"' || s.front() == '\'') && s.back() == s.front()) {
    return s.substr(1, s.size() - 2);
  }
  return s;
}

// Keyword tables of the general properties.

constexpr StyleWord kVisibleWords[] = {
    {"0", 0}, {"false", 0}, {"no", 0},  {"off", 0}, {"none", 0}, {"hidden", 0}, {"collapse", 0},
    {"1", 1}, {"true", 1},  {"yes", 1}, {"on", 1},  {"show", 1}, {"shown", 1},  {"visible", 1}};
// No fallback: an unknown word such as "maybe" leaves the visibility set by an earlier
// declaration. Tables below with a number in this place instead overwrite the field for any
// unlisted word.
constexpr StyleWordTable kVisible{kVisibleWords, std::nullopt};

constexpr StyleWord kTextAlignWords[] = {{"left", 1},   {"start", 1}, {"center", 2},
                                         {"middle", 2}, {"right", 3}, {"end", 3}};
constexpr StyleWordTable kTextAlign{kTextAlignWords, std::nullopt};

constexpr StyleWord kVerticalAlignWords[] = {{"top", 1},    {"start", 1},  {"middle", 2},
                                             {"center", 2}, {"bottom", 3}, {"end", 3}};
constexpr StyleWordTable kVerticalAlign{kVerticalAlignWords, std::nullopt};

constexpr StyleWord kDisplayWords[] = {{"font", 1}, {"text", 1}, {"type", 1}};
// With the fallback 0, any word but the three listed switches an earlier "font" back off.
constexpr StyleWordTable kDisplay{kDisplayWords, 0};

constexpr StyleWord kHoverBreatheWords[] = {{"1", 1},     {"true", 1},   {"yes", 1},     {"on", 1},
                                            {"hover", 1}, {"enable", 1}, {"enabled", 1}, {"", 0},
                                            {"0", 0},     {"false", 0},  {"off", 0},     {"no", 0}};
// The empty word is listed, so a declaration without a value turns the effect off instead of being
// ignored.
constexpr StyleWordTable kHoverBreathe{kHoverBreatheWords, std::nullopt};

constexpr StyleWord kSpinWhenWords[] = {{"always", 1}, {"1", 1},        {"true", 1},
                                        {"yes", 1},    {"on", 1},       {"playing", 2},
                                        {"play", 2},   {"playback", 2}, {"while-playing", 2}};
// 1 spins at all times, 2 only during playback; "none", "off" and unknown words all end at the
// fallback 0.
constexpr StyleWordTable kSpinWhen{kSpinWhenWords, 0};

constexpr StyleWord kSpinDirectionWords[] = {
    {"ccw", 1}, {"counterclockwise", 1}, {"anticlockwise", 1}, {"left", 1}, {"-1", 1}};
constexpr StyleWordTable kSpinDirection{kSpinDirectionWords, 0};

constexpr StyleWord kResizableWords[] = {{"0", 1}, {"false", 1}, {"no", 1},  {"off", 1},
                                         {"1", 2}, {"true", 2},  {"yes", 2}, {"on", 2}};
// Off is stored as 1 and on as 2, so the field must not be tested as a plain truth value.
constexpr StyleWordTable kResizable{kResizableWords, std::nullopt};

constexpr StyleWord kFollowMainWords[] = {
    {"0", 0}, {"false", 0}, {"no", 0},  {"off", 0}, {"none", 0},  {"height", 1}, {"h", 1},
    {"1", 2}, {"true", 2},  {"yes", 2}, {"on", 2},  {"scale", 2}, {"both", 2},   {"size", 2}};
constexpr StyleWordTable kFollowMain{kFollowMainWords, std::nullopt};

constexpr StyleWord kDockSideWords[] = {{"top", 0},  {"above", 0}, {"north", 0}, {"up", 0},
                                        {"left", 2}, {"west", 2},  {"start", 2}, {"right", 3},
                                        {"east", 3}, {"end", 3}};
// "bottom" has no row: it reaches side 1 through the fallback, as does any unlisted word.
constexpr StyleWordTable kDockSide{kDockSideWords, 1};

constexpr StyleWord kFlexWords[] = {{"grow", 2}, {"none", 1}};
constexpr StyleWordTable kFlex{kFlexWords, std::nullopt};

constexpr StyleWord kDirectionWords[] = {{"horizontal", 1}, {"h", 1}, {"row", 1}, {"ns", 1}};
constexpr StyleWordTable kDirection{kDirectionWords, 0};

constexpr StyleWord kSplitShareWords[] = {{"equal", 1}, {"even", 1}, {"avg", 1}, {"1", 1},
                                          {"true", 1},  {"yes", 1},  {"on", 1}};
constexpr StyleWordTable kSplitShare{kSplitShareWords, 0};

// Rows with readers of their own.

void ReadVisible(const StyleContext& c) { ReadKeyword<&V::visible, kVisible>(c); }

// A state rule changes the width of the visual too, but leaves the recorded image width alone. An
// unreadable value returns before either field is touched.
void ReadWidth(const StyleContext& c) {
  int32_t v = 0;
  if (!ParseCssInt(c.value, &v)) return;
  c.visual.width = v;
  if (c.state == VisualState::Normal) c.visual.images.imageWidth = v;
}

void ReadHeight(const StyleContext& c) {
  int32_t v = 0;
  if (!ParseCssInt(c.value, &v)) return;
  c.visual.height = v;
  if (c.state == VisualState::Normal) c.visual.images.imageHeight = v;
}

// The family is replaced in either case, but the font source only when the value holds "url(" in
// any letter case. Without it, a source from an earlier declaration stays and nothing is
// registered with the package.
void ReadFontFamily(const StyleContext& c) {
  std::string url;
  c.visual.fontFamily = ParseFontFamily(c.value, &url);
  if (ToLowerAscii(c.value).find("url(") == std::string::npos) return;
  c.visual.fontSource = url;
  c.package.RegisterSkinFont(url);
}

// Quotes come off before the test, so a quoted "none" is ignored like a bare one. Ignored values
// keep the earlier content rather than clearing it. The test is case-sensitive.
void ReadContent(const StyleContext& c) {
  const std::string_view text = StyleTextUnquoted(c.value);
  if (text.empty() || text == "none" || text == "normal") return;
  c.visual.content = Utf8ToWide(text);
}

void ReadBackgroundImage(const StyleContext& c) {
  const std::string path = ParseCssUrl(c.value);
  if (path.empty()) return;
  std::shared_ptr<PixelImage> image = c.package.LoadStyleImage(path);
  // A failed load keeps the image already in this state's slot.
  if (image) c.visual.SetStateImage(c.state, std::move(image));
}

void ReadShader(const StyleContext& c) {
  c.visual.shader = NormalizeShaderRef(c.value);
  // Source held for an earlier reference would not belong to the new one, so it is dropped with
  // it.
  c.visual.shaderSource.reset();
}

// Any word other than the three listed ones resets the condition to "always", even after an
// earlier declaration set another.
void ReadShaderWhen(const StyleContext& c) {
  const std::string k = StyleKeyword(c.value);
  c.visual.shaderWhen = (k == "playing" || k == "pause" || k == "stop") ? k : "always";
}

void ReadHoverBreathe(const StyleContext& c) { ReadKeyword<&V::hoverBreathe, kHoverBreathe>(c); }

// Reads seconds with an optional trailing "s": "1.5s;" loses the semicolon, then the "s", and
// gives 1.5. A period not above kMinBreathePeriod is ignored and the earlier one stays.
void ReadHoverBreathePeriod(const StyleContext& c) {
  std::string_view text = TrimRightOf(TrimLeftOf(c.value, kBlanksTabs), kBlanksTabsSemicolons);
  if (text.ends_with('s')) text.remove_suffix(1);
  double seconds = 0;
  if (ReadStyleNumber(text, &seconds) && seconds > kMinBreathePeriod) {
    c.visual.hoverBreathePeriod = static_cast<float>(seconds);
  }
}

void ReadSpinWhen(const StyleContext& c) {
  // Set before the keyword is matched, so even a word that ends at the fallback 0 counts as an
  // explicit choice.
  c.visual.hasSpinWhen = true;
  ReadKeyword<&V::spinWhen, kSpinWhen>(c);
}

// Stores degrees per second. Without one of the three degree units the number is taken as
// revolutions per minute: "30" or "30rpm" gives 30 * 360 / 60 = 180, while "30 deg/s" stays 30.
// The sign is kept.
void ReadSpinSpeed(const StyleContext& c) {
  const std::string k = StyleKeyword(c.value);
  double number = 0;
  size_t end = 0;
  if (!ReadStyleNumber(k, &number, &end)) return;
  const std::string_view unit = TrimLeftOf(std::string_view(k).substr(end), kBlanksTabs);
  if (unit != "deg/s" && unit != "dps" && unit != "degps") {
    number = number * kDegreesPerRevolution / kSecondsPerMinute;
  }
  c.visual.spinSpeed = static_cast<float>(number);
}

// Reduces a path to a bare effect name: "fx\Glow.LUA" becomes "fx/Glow.LUA", then "Glow.LUA", then
// "Glow". Effect and script exclude each other, so storing a name clears the script and the later
// of the two declarations wins. A none value clears the effect alone.
void ReadLuaUiEffect(const StyleContext& c) {
  std::string text(TrimRightOf(TrimLeftOf(c.value, " \t\"'"), " \t;\"'"));
  std::replace(text.begin(), text.end(), '\\', '/');
  if (const size_t slash = text.rfind('/'); slash != std::string::npos) text.erase(0, slash + 1);
  // At least five characters, so that removing the extension never leaves an empty name.
  if (text.size() >= 5 &&
      EqualsNoCaseAscii(std::string_view(text).substr(text.size() - 4), ".lua")) {
    text.resize(text.size() - 4);
  }
  if (IsCssNoneValue(LowerAsciiMoved(text))) {
    c.visual.luaUiEffect.clear();
    return;
  }
  c.visual.luaUiEffect = std::move(text);
  c.visual.luaUiScript.clear();
}

// Accepts a url() form or a plain path, quoted or not. A path that normalizes to nothing is
// ignored and leaves both fields as they were; a stored one clears the effect, the counterpart of
// ReadLuaUiEffect.
void ReadLuaUiScript(const StyleContext& c) {
  std::string path = ParseCssUrl(c.value);
  if (path.empty()) path = TrimRightOf(TrimLeftOf(c.value, " \t\"'"), " \t;\"'");
  if (IsCssNoneValue(LowerAsciiMoved(path))) {
    c.visual.luaUiScript.clear();
    return;
  }
  std::string ref = NormalizeLuaUiScriptRef(path);
  if (ref.empty()) return;
  c.visual.luaUiScript = std::move(ref);
  c.visual.luaUiEffect.clear();
}

// Unlike the keyword readers this keeps the letter case. Quotes go first, so trailing blanks and
// semicolons inside them are removed as well.
void ReadParent(const StyleContext& c) {
  c.visual.parent = std::string(TrimRightOf(StripOneQuotePair(c.value), "; "));
}

// Writes both fields or neither: an unreadable pair leaves the earlier values together.
template <auto First, auto Second>
void ReadFloatPair(const StyleContext& c) {
  float a = 0;
  float b = 0;
  if (!ParseCssFloatPair(c.value, &a, &b)) return;
  c.visual.*First = a;
  c.visual.*Second = b;
}

void ReadFitBounds(const StyleContext& c) { c.visual.fitBounds = ParseCssTokenList(c.value); }

// Brings the group number into 1 to kMaxFlexGroup instead of rejecting it: 0 becomes 1 and 25
// becomes 10.
template <auto Field>
void ReadFlexGroup(const StyleContext& c) {
  int32_t v = 0;
  if (!ParseCssInt(c.value, &v)) return;
  c.visual.*Field = v < 1 ? 1 : std::min(v, kMaxFlexGroup);
}

// A new row needs a lower-case name found in neither table. Without flags it also runs for state
// rules, which write the same fields as normal ones, so a property meant for normal rules alone
// must carry kStyleNormalOnly.
const StyleProperty kGeneralProperties[] = {
    // Visibility, geometry and text.
    {"--visible", &ReadVisible, kStyleNormalOnly},
    {"visible", &ReadVisible, kStyleNormalOnly},
    {"visibility", &ReadVisible, kStyleNormalOnly},
    {"left", &ReadIntAsRead<&V::x>},
    {"top", &ReadIntAsRead<&V::y>},
    {"width", &ReadWidth},
    {"height", &ReadHeight},
    {"min-width", &ReadIntAsRead<&V::minWidth>},
    {"--min-width", &ReadIntAsRead<&V::minWidth>},
    {"min-height", &ReadIntAsRead<&V::minHeight>},
    {"--min-height", &ReadIntAsRead<&V::minHeight>},
    {"color", &ReadColor<&V::color, &V::colorAlpha, &V::hasColor>},
    {"font-family", &ReadFontFamily},
    {"font-size", &ReadIntAsRead<&V::fontSize>},
    {"text-align", &ReadKeyword<&V::textAlign, kTextAlign>},
    {"vertical-align", &ReadKeyword<&V::verticalAlign, kVerticalAlign>},
    {"content", &ReadContent},
    {"--display", &ReadKeyword<&V::textDisplay, kDisplay>},
    // Images.
    {"background-image", &ReadBackgroundImage},
    {"--nine-slice", &ReadBox<&V::nineSlice, false>},
    {"--nine-slice-tile", &ReadEmptyOrOffFalse<&V::nineSliceTile>},
    // Shaders, effects and animation.
    {"--shader", &ReadShader, kStyleNormalOnly},
    {"shader", &ReadShader, kStyleNormalOnly},
    {"--shader-when", &ReadShaderWhen, kStyleNormalOnly},
    {"--theme-color", &ReadColor<&V::themeColor, &V::themeAlpha, &V::hasThemeColor>},
    {"--hover-breathe", &ReadHoverBreathe},
    {"--hover-breathe-period", &ReadHoverBreathePeriod},
    {"--spin-when", &ReadSpinWhen},
    {"--spin-direction", &ReadKeyword<&V::spinCounterClockwise, kSpinDirection>},
    {"--spin-speed", &ReadSpinSpeed},
    // Scripts.
    {"--lua-ui-effect", &ReadLuaUiEffect},
    {"--lua-ui-script", &ReadLuaUiScript},
    // Windows and layout.
    {"--resizable", &ReadKeyword<&V::resizable, kResizable>},
    {"--corner-radius", &ReadIntAsRead<&V::cornerRadius>},
    {"--follow-main", &ReadKeyword<&V::followMain, kFollowMain>},
    {"--dock-side", &ReadKeyword<&V::dockSide, kDockSide>},
    {"--board", &ReadBox<&V::board, true>},
    {"--parent", &ReadParent},
    {"--pin", &ReadFloatPair<&V::pinX, &V::pinY>},
    {"--origin", &ReadFloatPair<&V::originX, &V::originY>},
    {"--region", &ReadOffWordsFalse<&V::region>},
    {"--fit-bounds", &ReadFitBounds},
    {"--fit-padding", &ReadBox<&V::fitPadding, true>},
    {"--flex-x", &ReadKeyword<&V::flexX, kFlex>},
    {"--flex-y", &ReadKeyword<&V::flexY, kFlex>},
    {"--flex-group-x", &ReadFlexGroup<&V::flexGroupX>},
    {"--flex-group-y", &ReadFlexGroup<&V::flexGroupY>},
    {"--split-west", &ReadOffWordsFalse<&V::splitWest>, kStyleNotOnWindow},
    {"--split-east", &ReadOffWordsFalse<&V::splitEast>, kStyleNotOnWindow},
    {"--split-north", &ReadOffWordsFalse<&V::splitNorth>, kStyleNotOnWindow},
    {"--split-south", &ReadOffWordsFalse<&V::splitSouth>, kStyleNotOnWindow},
    {"--split-min-size", &ReadIntAsRead<&V::splitMinSize>, kStyleNotOnWindow},
    {"--split-peer-min", &ReadIntAsRead<&V::splitPeerMin>, kStyleNotOnWindow},
    {"--split-h-min", &ReadIntAsRead<&V::splitHMin>, kStyleNotOnWindow},
    {"--direction", &ReadKeyword<&V::horizontal, kDirection>},
    {"--split-share", &ReadKeyword<&V::splitShare, kSplitShare>},
};

using PropertyIndex =
    std::unordered_map<std::string_view, const StyleProperty*, Fnv1aKeyHash, std::equal_to<>>;

// Built on the first call and kept for the life of the program. The map holds views and pointers
// into the rows, so both tables must stay in place as long. emplace keeps the first entry, so a
// general row would win over a component row of the same name.
const PropertyIndex& Properties() {
  static const PropertyIndex index = [] {
    PropertyIndex map;
    for (const StyleProperty& p : GeneralStyleProperties()) map.emplace(p.name, &p);
    for (const StyleProperty& p : ComponentStyleProperties()) map.emplace(p.name, &p);
    return map;
  }();
  return index;
}

}  // namespace

std::span<const StyleProperty> GeneralStyleProperties() { return kGeneralProperties; }

std::string StyleKeyword(std::string_view value) {
  return ToLowerAscii(TrimRightOf(TrimLeftOf(value, kBlanksTabs), kBlanksTabsSemicolons));
}

// The result points into the caller's text and must not outlive it, unlike the string that
// StyleKeyword returns.
std::string_view StyleTextUnquoted(std::string_view value) {
  return StripOneQuotePair(TrimRightOf(TrimLeftOf(value, kBlanksTabs), kBlanksTabsSemicolons));
}

// Compares exactly, so the word must already have passed through StyleKeyword. The empty string is
// no off word, which is why ReadOffWordsFalse stores true for an empty value.
bool IsStyleOffWord(std::string_view keyword) {
  return std::find(std::begin(kStyleOffWords), std::end(kStyleOffWords), keyword) !=
         std::end(kStyleOffWords);
}

bool IsStyleOnWord(std::string_view keyword) {
  return std::find(std::begin(kStyleOnWords), std::end(kStyleOnWords), keyword) !=
         std::end(kStyleOnWords);
}

std::optional<int32_t> MatchStyleWord(const StyleWordTable& table, std::string_view keyword) {
  for (const StyleWord& w : table.words) {
    if (w.word == keyword) return w.value;
  }
  return table.otherwise;
}

// For "12px" this gives 12 with end at 2, which lets ReadSpinSpeed find the unit. On failure
// neither output is written.
bool ReadStyleNumber(std::string_view text, double* out, size_t* end) {
  size_t pos = 0;
  double v = 0;
  if (!ReadCssNumber(text, &pos, &v) || !std::isfinite(v)) return false;
  *out = v;
  if (end) *end = pos;
  return true;
}

// The kind of the visual must be set before the first call, since the window check depends on it.
void ApplyStyleRule(SkinPackage& package, SkinRoleVisual& visual,
                    const StyleDeclarationList& declarations, VisualState state) {
  const bool normal = state == VisualState::Normal;
  // Lives for one rule: it carries vector data from one declaration to the next and into
  // FinishVectorRule, and nothing of it reaches another rule.
  VectorColorScratch scratch;
  const PropertyIndex& properties = Properties();
  for (const StyleDeclaration& d : declarations) {
    // A declaration taken here never reaches the property table, even if a row has the same name.
    if (normal && ApplyVectorProperty(visual, d, scratch)) continue;
    const auto it = properties.find(std::string_view(d.name));
    if (it == properties.end()) continue;
    const StyleProperty& p = *it->second;
    if ((p.flags & kStyleNormalOnly) && !normal) continue;
    if ((p.flags & kStyleNotOnWindow) && visual.kind == SkinVisualKind::Window) continue;
    p.read(StyleContext{package, visual, state, d.value});
  }
  // Must follow the loop, because declarations may come in any order and the scratch is complete
  // only now.
  if (normal) FinishVectorRule(visual, scratch);
}
