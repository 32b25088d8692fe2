/*
 * Prints what a loaded skin's visuals hold, either every field of one visual or a summary of all
 * of them with the fields that differ from a default visual. Both reports walk one table that
 * pairs a field's name with a function turning its value into text, and the Text overloads do that
 * conversion according to the field's type. Differences are found by comparing these texts, so the
 * formatting also decides what counts as changed. The skin is loaded and the font overrides from
 * the settings are applied before anything is read from the visuals.
 */
#include "VisualReport.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "SkinTool.h"
#include "foundation/SettingsStore.h"
#include "lib/text/Utf.h"
#include "skin/DesignShortEdge.h"
#include "skin/SkinSet.h"

namespace {

using V = SkinRoleVisual;

// The overload is picked by a field's declared type, so changing that type can change how the
// field prints. A const char* would land here and not in the std::string overload, because the
// pointer to bool conversion is built in and is preferred.
std::string Text(bool v) { return v ? "true" : "false"; }
std::string Text(int32_t v) { return std::to_string(v); }
std::string Text(uint8_t v) { return std::to_string(v); }
std::string Text(float v) {
  char buf[32];
  // %g keeps six significant digits, so 0.5 prints as 0.5 and 1.0000001 as 1. Values that differ
  // only beyond that count as equal in the comparison with the defaults.
  std::snprintf(buf, sizeof buf, "%g", static_cast<double>(v));
  return buf;
}
std::string Text(uint32_t color) {  // every 32-bit field is a colour 0x00BBGGRR
  char buf[16];
  // Red sits in the lowest byte: 0x00FF8040 prints as #4080FF. The top byte is ignored.
  std::snprintf(buf, sizeof buf, "#%02X%02X%02X", color & 0xFF, (color >> 8) & 0xFF,
                (color >> 16) & 0xFF);
  return buf;
}
// The quotes keep an empty string visible in the report; quotes inside the value are not escaped.
std::string Text(const std::string& v) { return "\"" + v + "\""; }
std::string Text(const std::u16string& v) { return Text(WideToUtf8(v)); }
std::string Text(SkinVisualKind kind) { return SkinVisualKindName(kind); }
std::string Text(const std::shared_ptr<PixelImage>& image) {
  // Only the size is shown, so two different images of equal size give the same text.
  if (!image) return "none";
  return std::to_string(image->width) + "x" + std::to_string(image->height);
}
std::string Text(const std::shared_ptr<const std::string>& source) {
  // Separates a missing source, "none", from an empty one, "0 bytes".
  return source ? std::to_string(source->size()) + " bytes" : "none";
}
std::string Text(const std::map<std::string, std::string>& parts) {
  std::string out;
  for (const auto& [name, value] : parts) out += (out.empty() ? "" : ", ") + name + "=" + value;
  return "{" + out + "}";
}
// Formats each element with the overload for its type. Overloads for plain element types have to
// stand above this template, since a call inside it would not find ones declared later in this
// namespace.
template <typename T>
std::string Text(const std::vector<T>& list) {
  std::string out;
  for (const T& v : list) out += (out.empty() ? "" : ", ") + Text(v);
  return "[" + out + "]";
}
template <typename T, size_t N>
std::string Text(const std::array<T, N>& list) {
  // Copies into a vector to reuse the list format; an array of bool becomes a vector<bool>, which
  // the loop above can read as well.
  return Text(std::vector<T>(list.begin(), list.end()));
}
std::string Text(const RoleImageSet& images) {
  std::string out;
  // Lists the filled state slots in slot order; empty ones are skipped, and the base size is
  // printed even when no slot is filled.
  for (int s = 0; s < kVisualStateSlotCount; ++s) {
    const auto state = static_cast<VisualState>(s);
    if (images[state])
      out += (out.empty() ? "" : ", ") + std::string(VisualStateName(state)) + " " +
             Text(images[state]);
  }
  return "[" + out + "] base " + std::to_string(images.imageWidth) + "x" +
         std::to_string(images.imageHeight);
}

// One row of the table: the printed name and the function that reads and formats that member.
struct Field {
  const char* name;
  std::function<std::string(const V&)> text;
};

// Takes the printed name from the member itself, so the two cannot drift apart. Renaming a member
// therefore changes the report, and a name that OnSummaryLine lists as a string must be changed
// there by hand.
#define F(name)                                    \
  {                                                \
#name, [](const V& v) { return Text(v.name); } \
  }

// Every field of a visual in declared order.
const std::vector<Field>& Fields() {
  // Built on the first call and shared afterwards. A new member of the visual appears in the full
  // listing and among the differences only once it has a row here.
  static const std::vector<Field> fields = {
      F(vectorFillOn),
      F(vectorFillColors),
      F(vectorFillAlphas),
      F(vectorFillPointOn),
      F(vectorFillMode),
      F(vectorFillPattern),
      F(vectorGridSize),
      F(vectorDotSize),
      F(vectorPatternGap),
      F(vectorFlow),
      F(vectorAlphaFlow),
      F(vectorFlowMode),
      F(vectorFlowSpeed),
      F(vectorFlowDirection),
      F(vectorStrokeUseFill),
      F(vectorStrokeColors),
      F(vectorStrokeAlphas),
      F(vectorStrokePointOn),
      F(vectorStrokeFlow),
      F(vectorStrokeAlphaFlow),
      F(vectorStrokeFlowMode),
      F(vectorStrokeFlowSpeed),
      F(vectorStrokeFlowDirection),
      F(vectorStrokeWidth),
      F(vectorCornerRadius),
      F(vectorEllipse),
      F(id),
      F(kind),
      F(action),
      F(parts),
      F(visible),
      F(x),
      F(y),
      F(width),
      F(height),
      F(paintOrder),
      F(images),
      F(shader),
      F(shaderWhen),
      F(shaderSource),
      F(color),
      F(colorAlpha),
      F(hasColor),
      F(opacity),
      F(fontFamily),
      F(fontSource),
      F(fontSize),
      F(textAlign),
      F(verticalAlign),
      F(rowHeight),
      F(hasRowHeight),
      F(bandCount),
      F(bandOffsetX),
      F(bandOffsetY),
      F(hasTitleSelColor),
      F(titleSelColor),
      F(titleSelAlpha),
      F(hasRowSelBg),
      F(rowSelBg),
      F(rowSelBgAlpha),
      F(hasListBg),
      F(listBg),
      F(listBgAlpha),
      F(hasDurationColor),
      F(durationColor),
      F(durationAlpha),
      F(hasDurationSelColor),
      F(durationSelColor),
      F(durationSelAlpha),
      F(avatarSize),
      F(avatarGap),
      F(rowSeparatorImage),
      F(avatarPad),
      F(streamGap),
      F(streamContent),
      F(streamSeparator),
      F(streamFormatSeparator),
      F(avatarMode),
      F(coverShape),
      F(barWidth),
      F(barStyle),
      F(scrollbarWidth),
      F(hasScrollbarTrack),
      F(scrollbarTrack),
      F(scrollbarTrackAlpha),
      F(hasScrollbarThumb),
      F(scrollbarThumb),
      F(scrollbarThumbAlpha),
      F(hasScrollbarThumbHover),
      F(scrollbarThumbHover),
      F(scrollbarThumbHoverAlpha),
      F(nineSlice),
      F(nineSliceTile),
      F(content),
      F(hasActiveColor),
      F(activeColor),
      F(activeAlpha),
      F(hasKaraokeFill),
      F(karaokeFill),
      F(karaokeFillAlpha),
      F(karaoke),
      F(hasKaraoke),
      F(lyrics),
      F(lyricsNudgeSide),
      F(trackTwoLines),
      F(hasArtistColor),
      F(artistColor),
      F(artistAlpha),
      F(artistSize),
      F(cols),
      F(gap),
      F(iconSize),
      F(showLabels),
      F(lineHeight),
      F(lyricsFadeMin),
      F(lyricsFadeRange),
      F(lyricsFocusY),
      F(lyricsActiveSize),
      F(lyricsDrag),
      F(thumbOffsetStart),
      F(thumbOffsetEnd),
      F(playModes),
      F(hasPlayModes),
      F(playModeIconOffsetX),
      F(playModeIconOffsetY),
      F(rotarySlider),
      F(resizable),
      F(minWidth),
      F(minHeight),
      F(cornerRadius),
      F(followMain),
      F(eqEnabled),
      F(pinX),
      F(pinY),
      F(originX),
      F(originY),
      F(region),
      F(parent),
      F(fitBounds),
      F(fitPadding),
      F(flexX),
      F(flexY),
      F(flexGroupX),
      F(flexGroupY),
      F(splitWest),
      F(splitEast),
      F(splitNorth),
      F(splitSouth),
      F(splitMinSize),
      F(splitPeerMin),
      F(splitHMin),
      F(horizontal),
      F(splitShare),
      F(backdropArtist),
      F(backdropFit),
      F(listBackdropCover),
      F(libraryScope),
      F(libraryBottomBar),
      F(luaUiEffect),
      F(luaUiScript),
      F(hasThemeColor),
      F(themeColor),
      F(themeAlpha),
      F(board),
      F(dockSide),
      F(spinWhen),
      F(hasSpinWhen),
      F(spinCounterClockwise),
      F(spinSpeed),
      F(textDisplay),
      F(seekForward),
      F(seekSeconds),
      F(hoverBreathe),
      F(hoverBreathePeriod),
  };
  return fields;
}

#undef F

// Fields shown on a visual's first line, not again among the differences.
bool OnSummaryLine(const std::string& name) {
  static const char* const kNames[] = {"id",     "kind",   "parent",      "paintOrder",
                                       "x",      "y",      "width",       "height",
                                       "images", "shader", "shaderSource"};
  for (const char* n : kNames) {
    if (name == n) return true;
  }
  return false;
}

// The short form for the summary line: state=WxH pairs joined by commas, then the row separator
// image, or "-" when there is nothing, so that the key never stands without a value.
std::string ImageSlots(const V& v) {
  std::string out;
  for (int s = 0; s < kVisualStateSlotCount; ++s) {
    const auto state = static_cast<VisualState>(s);
    if (v.images[state]) {
      if (!out.empty()) out += ',';
      out.append(VisualStateName(state)).append("=").append(Text(v.images[state]));
    }
  }
  if (v.rowSeparatorImage) {
    if (!out.empty()) out += ',';
    out.append("row-separator=").append(Text(v.rowSeparatorImage));
  }
  return out.empty() ? "-" : out;
}

void PrintSummary(SkinPackage& package, const V& v) {
  std::string shader = "-";
  // Marks a visual that names a shader for which no source text is held.
  if (!v.shader.empty()) shader = v.shader + (v.shaderSource ? "" : " (no source)");
  const std::string role = package.RoleOfVisual(v.id);
  std::printf("%s kind=%s parent=%s role=%s order=%d rect=%d,%d %dx%d images=%s shader=%s\n",
              v.id.c_str(), SkinVisualKindName(v.kind), v.parent.empty() ? "-" : v.parent.c_str(),
              role.empty() ? "-" : role.c_str(), v.paintOrder, v.x, v.y, v.width, v.height,
              ImageSlots(v).c_str(), shader.c_str());
}

// The skin id the player would use for this path: the folder's name, or the archive's without
// its extension.
std::u16string SkinIdOf(const std::string& path) {
  std::filesystem::path p(path);
  // A path with a trailing slash has no file name: "skins/Blue/" is first cut to "skins/Blue",
  // which gives "Blue". The extension is dropped only for archives, so a folder "Blue.v2" keeps
  // its full name.
  if (!p.has_filename()) p = p.parent_path();
  return Utf8ToWide(IsZipPath(Utf8ToWide(p.string())) ? p.stem().string() : p.filename().string());
}

void PrintLoad(SkinSet& set, bool fontsChanged) {
  // The stylesheet test comes first, so a loaded package decides the kind whatever the photo part
  // holds; "atlas" is what remains.
  const char* kind = set.package.loaded              ? "stylesheet skin"
                     : set.photo.HasMainBackground() ? "image pack"
                                                     : "atlas";
  std::printf("loaded: %s \"%s\"\n", kind, WideToUtf8(set.displayName).c_str());
  std::printf("design short edge: %d\n", ReferenceShortEdge());
  std::printf("font scheme: %s\n", fontsChanged ? "applied" : "none");
}

}  // namespace

// With a visualId it prints that visual's fields alone, defaults included; with an empty one it
// prints the load result and all visuals. Returns 1 when the skin does not load or the id is
// unknown.
int PrintSkinVisuals(const std::string& skinPath, const std::string& visualId) {
  SkinSet set;
  if (!set.Load(Utf8ToWide(skinPath))) {
    PrintToolError(WideToUtf8(set.loadError));
    return 1;
  }
  AppSettings settings;
  SettingsStore().Load(settings);
  // Comes before both reports, so a change it makes to a visual's fonts shows in them.
  const bool fontsChanged = set.ApplyFontOverrides(settings, SkinIdOf(skinPath));
  SkinPackage& package = set.package;

  if (!visualId.empty()) {
    const V* v = package.FindVisual(visualId);
    if (!v) {
      PrintToolError("no visual " + visualId);
      return 1;
    }
    for (const Field& f : Fields()) std::printf("%s: %s\n", f.name, f.text(*v).c_str());
    return 0;
  }

  PrintLoad(set, fontsChanged);
  // Holds pointers to the visuals handed out by the package, so the package must not change until
  // the loop below is done.
  std::vector<const V*> ordered;
  package.ForEachVisual([&](const V& v) { ordered.push_back(&v); });
  // Stable, so visuals with equal paintOrder keep the package's order: orders 5, 1, 5 come out as
  // 1, then the first 5, then the second.
  std::stable_sort(ordered.begin(), ordered.end(),
                   [](const V* a, const V* b) { return a->paintOrder < b->paintOrder; });
  std::printf("visuals: %zu\n", ordered.size());
  // A visual with nothing set, whose texts are the baseline for the differences.
  static const V kDefaults;
  for (const V* v : ordered) {
    PrintSummary(package, *v);
    for (const Field& f : Fields()) {
      if (OnSummaryLine(f.name)) continue;
      const std::string value = f.text(*v);
      // Comparing texts works for every type in the table without needing an equality operator for
      // it.
      if (value != f.text(kDefaults)) std::printf("  %s: %s\n", f.name, value.c_str());
    }
  }
  return 0;
}
