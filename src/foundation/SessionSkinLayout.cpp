/*
 * Copies a window layout between a skin's record and the session's top level, and turns it into
 * JSON text and back. ForEachWindowField is the single list of shared fields: ApplyTo and
 * CaptureFrom run it over two objects, WriteJson and ReadJson over one layout passed twice. The
 * resolution scale has a different name in the two structs, so those four methods each handle it
 * separately. Separator sizes have their own writer and reader, since their keys are free text
 * that needs escaping.
 */
#include "foundation/SessionSkinLayout.h"

#include <fmt/format.h>

#include "foundation/Fnv1a.h"
#include "foundation/JsonEscapeUtf8.h"
#include "foundation/SessionJson.h"
#include "foundation/SessionState.h"

namespace {

// The quoted key takes 22 characters, 20 letters and two quotes, so a text of 21 or fewer has no
// room even for that.
constexpr size_t kMinSeparatorText = 21;  // shorter texts cannot hold the separator object

// The window fields in the order written. A layout and the session record's top level carry them
// under the same names, so one visitor serves the two copies (a, b of different types) and the
// reader and writer (a and b the same layout).
template <typename A, typename B, typename F>
void ForEachWindowField(A& a, B& b, F&& f) {
  // The order of these calls is the order of the keys in the file. A field added here must exist
  // under the same name and with the same type in both SkinWindowLayout and SessionState, or the
  // copies in ApplyTo and CaptureFrom no longer compile.
  f("hasWindow", a.hasWindow, b.hasWindow);
  f("windowLeft", a.windowLeft, b.windowLeft);
  f("windowTop", a.windowTop, b.windowTop);
  f("windowRight", a.windowRight, b.windowRight);
  f("windowBottom", a.windowBottom, b.windowBottom);
  f("showCmd", a.showCmd, b.showCmd);
  f("playlistVisible", a.playlistVisible, b.playlistVisible);
  f("playlistLayoutEmbedded", a.playlistLayoutEmbedded, b.playlistLayoutEmbedded);
  f("playlistDocked", a.playlistDocked, b.playlistDocked);
  f("playlistLibraryWidth", a.playlistLibraryWidth, b.playlistLibraryWidth);
  f("separatorBeforeSizes", a.separatorBeforeSizes, b.separatorBeforeSizes);
  f("regionLyricsWidth", a.regionLyricsWidth, b.regionLyricsWidth);
  f("regionPlaylistTop", a.regionPlaylistTop, b.regionPlaylistTop);
  f("eqVisible", a.eqVisible, b.eqVisible);
  f("lyricsVisible", a.lyricsVisible, b.lyricsVisible);
  f("lyricsLayoutEmbedded", a.lyricsLayoutEmbedded, b.lyricsLayoutEmbedded);
  f("hasPlaylistWindow", a.hasPlaylistWindow, b.hasPlaylistWindow);
  f("playlistLeft", a.playlistLeft, b.playlistLeft);
  f("playlistTop", a.playlistTop, b.playlistTop);
  f("playlistRight", a.playlistRight, b.playlistRight);
  f("playlistBottom", a.playlistBottom, b.playlistBottom);
  f("hasEqWindow", a.hasEqWindow, b.hasEqWindow);
  f("eqLeft", a.eqLeft, b.eqLeft);
  f("eqTop", a.eqTop, b.eqTop);
  f("eqRight", a.eqRight, b.eqRight);
  f("eqBottom", a.eqBottom, b.eqBottom);
  f("hasLyricsWindow", a.hasLyricsWindow, b.hasLyricsWindow);
  f("lyricsLeft", a.lyricsLeft, b.lyricsLeft);
  f("lyricsTop", a.lyricsTop, b.lyricsTop);
  f("lyricsRight", a.lyricsRight, b.lyricsRight);
  f("lyricsBottom", a.lyricsBottom, b.lyricsBottom);
}

// Equal edges count as empty as well as crossed ones: left 100 with right 100 is empty, while left
// -800 with right -200 is not, so positions on a screen left of the origin pass.
bool RectEmpty(int32_t left, int32_t top, int32_t right, int32_t bottom) {
  return !(left < right) || !(top < bottom);
}

void AppendValue(std::string& out, bool v) { out += v ? "true" : "false"; }
void AppendValue(std::string& out, int32_t v) { fmt::format_to(std::back_inserter(out), "{}", v); }
void AppendValue(std::string& out, const SeparatorSizeMap& v) {
  SessionJson::WriteSeparatorSizes(out, v);
}

}  // namespace

void SkinWindowLayout::ApplyTo(SessionState& session) const {
  ForEachWindowField(*this, session, [](const char*, const auto& from, auto& to) {
    if (&from != &to) to = from;
  });
  session.layoutResolutionScale = resolutionScale;
}

void SkinWindowLayout::CaptureFrom(const SessionState& session) {
  ForEachWindowField(*this, session, [](const char*, auto& to, const auto& from) {
    if (&from != &to) to = from;
  });
  resolutionScale = session.layoutResolutionScale;
}

std::string& SkinWindowLayout::WriteJson(std::string& out, const SkinWindowLayout& layout) {
  out += "{\n";
  bool first = true;
  // Both arguments are the same layout, so the second field is ignored. The field's type picks the
  // AppendValue overload.
  ForEachWindowField(layout, layout, [&](const char* key, const auto& field, const auto&) {
    if (!first) out += ",\n";
    first = false;
    out += "      \"";
    out += key;
    out += "\": ";
    AppendValue(out, field);
  });
  // At least one field has been written by now, so the comma can come first. A scale of 0 means
  // not recorded and is left out of the file.
  if (layout.resolutionScale > 0) {
    out += ",\n      \"resolutionScale\": ";
    SessionJson::AppendNumber(out, layout.resolutionScale);
  }
  out += "\n    }";
  return out;
}

void SkinWindowLayout::ReadJson(std::string_view text, SkinWindowLayout& layout) {
  // Reading starts from the defaults, so nothing of the caller's earlier layout survives.
  layout = SkinWindowLayout{};
  ForEachWindowField(layout, layout, [&](const char* key, auto& field, auto&) {
    using T = std::remove_reference_t<decltype(field)>;
    // Fields that are neither bool nor int32_t are passed over without a compile error. A new
    // field of another type needs its own read below, as separatorBeforeSizes has.
    if constexpr (std::is_same_v<T, bool>) {
      SessionJson::FindBool(text, key, field);
    } else if constexpr (std::is_same_v<T, int32_t>) {
      SessionJson::FindInt(text, key, field);
    }
  });
  if (layout.playlistLibraryWidth < 0) layout.playlistLibraryWidth = 0;
  if (layout.regionLyricsWidth < 0) layout.regionLyricsWidth = 0;
  if (layout.regionPlaylistTop < 0) layout.regionPlaylistTop = 0;
  SessionJson::ReadSeparatorSizes(text, layout.separatorBeforeSizes);
  double scale = 0;
  if (SessionJson::FindDouble(text, "resolutionScale", scale)) {
    // A negative scale becomes 0, the value for not recorded, so WriteJson will not write it back.
    layout.resolutionScale = scale < 0 ? 0.0f : static_cast<float>(scale);
  }
  // A satellite window whose rectangle has no area loses its flag and counts as having no recorded
  // place; the coordinates themselves stay as read.
  if (layout.hasPlaylistWindow && RectEmpty(layout.playlistLeft, layout.playlistTop,
                                            layout.playlistRight, layout.playlistBottom)) {
    layout.hasPlaylistWindow = false;
  }
  if (layout.hasEqWindow &&
      RectEmpty(layout.eqLeft, layout.eqTop, layout.eqRight, layout.eqBottom)) {
    layout.hasEqWindow = false;
  }
  if (layout.hasLyricsWindow &&
      RectEmpty(layout.lyricsLeft, layout.lyricsTop, layout.lyricsRight, layout.lyricsBottom)) {
    layout.hasLyricsWindow = false;
  }
}

namespace SessionJson {

std::string& WriteSeparatorSizes(std::string& out, const SeparatorSizeMap& sizes) {
  out += '{';
  bool first = true;
  // The map is unordered, so the entries come out in no fixed order. Since entries can be skipped,
  // the separator depends on whether one was written and not on the position; an empty map gives
  // "{}".
  for (const auto& [key, value] : sizes) {
    if (key.empty() || value <= 0) continue;
    if (!first) out += ", ";
    first = false;
    out += '"';
    AppendJsonEscapedUtf8(out, key);
    out += "\": ";
    fmt::format_to(std::back_inserter(out), "{}", value);
  }
  out += '}';
  return out;
}

// Entries read before a malformed spot are kept: each early return leaves sizes as filled so far.
void ReadSeparatorSizes(std::string_view text, SeparatorSizeMap& sizes) {
  sizes.clear();
  if (text.size() <= kMinSeparatorText) return;
  const size_t at = text.find("\"separatorBeforeSizes\"");
  if (at == std::string_view::npos) return;
  size_t open = 0;
  size_t close = 0;
  if (!FindObjectSpan(text, at + 1, open, close)) return;
  size_t i = open + 1;
  while (i < close) {
    const size_t quote = text.find('"', i);
    if (quote == std::string_view::npos || quote >= close) return;
    // Keys are written escaped; quote-aware reading keeps a key holding '"' or '}' whole.
    const size_t afterKey = SkipQuoted(text, quote);
    if (afterKey == std::string_view::npos || afterKey > close) return;
    // afterKey is one past the closing quote, so two characters come off the length. With the
    // opening quote at 10 and the key ab, afterKey is 14 and the length 14 - 10 - 2 = 2.
    const std::string key = DecodeString(text.substr(quote + 1, afterKey - quote - 2));
    const size_t colon = text.find(':', afterKey);
    if (colon == std::string_view::npos || colon >= close) return;
    size_t v = colon + 1;
    while (v < close && (text[v] == ' ' || text[v] == '\t' || text[v] == '\r' || text[v] == '\n')) {
      ++v;
    }
    int64_t value = 0;
    const size_t used = ParseLong(text.substr(v, close - v), value);
    // Parsing into 64 bits lets a number such as 3000000000 be seen as too large and skipped
    // instead of wrapping. When a key appears twice, its last valid value wins.
    if (used > 0 && value > 0 && value <= INT32_MAX && !key.empty()) {
      sizes.insert_or_assign(key, static_cast<int32_t>(value));
    }
    // Without a number the scan goes on right behind the key, which still lies past i, so the loop
    // moves forward on every pass.
    i = used > 0 ? v + used : afterKey;
  }
}

}  // namespace SessionJson
