// SkinPackage: reading skin.json into the package's manifest fields and roles.
#include <string>

#include "foundation/Failure.h"
#include "foundation/Localization.h"
#include "lib/text/Utf.h"
#include "skin/SkinPackage.h"

namespace {

// ParseRole looks up just these names, so a part under another name in the manifest is dropped
// without an error.
constexpr std::string_view kPartNames[] = {
    "track", "fill",   "thumb",      "rowSelected", "slot",     "before",
    "after", "switch", "sequential", "loop-all",    "loop-one", "shuffle",
};

constexpr std::string_view kDurationAction = "status.duration";

// One role object, its own braces included; the role's keys are looked up inside it only.
SkinRoleDef ParseRole(std::string_view role) {
  SkinRoleDef def;
  def.id = skinmanifest::FindString(role, 0, "id");
  const std::string kindText = skinmanifest::FindString(role, 0, "kind");
  def.kind = SkinVisualKindFromString(kindText);
  // The duration default depends on ActionIsAbsent, not on an empty result: when the action counts
  // as present, its text is taken as found, even if empty, and "status.duration" does not replace
  // it.
  if (skinmanifest::ActionIsAbsent(role, 0)) {
    if (IsDurationInfoKindString(kindText)) def.action = kDurationAction;
  } else {
    def.action = skinmanifest::FindString(role, 0, "action");
  }
  const size_t partsKey = role.find("\"parts\"");
  if (partsKey != std::string_view::npos) {
    for (std::string_view name : kPartNames) {
      std::string value = skinmanifest::FindString(role, partsKey, name);
      // Empty values are skipped, so def.parts holds no empty string and a missing part is simply
      // a missing key.
      if (value.empty()) continue;
      const std::string quoted = skinmanifest::QuotedKey(name);
      if (role.find(quoted, partsKey) != std::string_view::npos) {
        def.parts.emplace(std::string(name), std::move(value));
      }
    }
  }
  return def;
}

}  // namespace

bool SkinPackage::ParseManifest(std::string_view text) {
  // Cleared first so that a refusal of an earlier manifest does not linger when this one fails for
  // another reason.
  engineTooNew = false;
  // Checked before the other fields are written: a text with a different format tag leaves id,
  // title and roles as they were.
  if (skinmanifest::FindString(text, 0, "format") != kSkinFormatTag) {
    error = Utf8ToWide(MakeFailure("error.skin.format_unknown"));
    return false;
  }
  id = skinmanifest::FindString(text, 0, "id");
  title = Utf8ToWide(skinmanifest::FindString(text, 0, "title"));
  stylesheet = skinmanifest::FindString(text, 0, "stylesheet");
  if (stylesheet.empty()) stylesheet = "theme.css";
  designShortEdge = skinmanifest::FindInt(text, "designShortEdge", kDefaultDesignShortEdge);
  engineMin = skinmanifest::FindInt(text, "engineMin", 1);
  engineMax = skinmanifest::FindInt(text, "engineMax", 0);
  // With an engine version of 3, an engineMin of 3 passes and 4 is refused. At this point id,
  // title, stylesheet and the engine range are already set, but version, author and roles still
  // hold their former values. engineMax is stored and not compared here.
  if (engineMin > kSkinEngineVersion) {
    engineTooNew = true;
    error = LocalizeFormat(
        "msg.skin_engine_too_new",
        {Utf8ToWide(std::to_string(engineMin)), Utf8ToWide(std::to_string(kSkinEngineVersion))});
    return false;
  }
  version = Utf8ToWide(skinmanifest::FindString(text, 0, "version"));
  author = Utf8ToWide(skinmanifest::FindString(text, 0, "author"));
  // A missing layout, or a lyrics word other than the two below, leaves 0.
  lyricsLayout = 0;
  if (const size_t layout = text.find("\"layout\""); layout != std::string_view::npos) {
    const std::string lyrics = skinmanifest::FindString(text, layout, "lyrics");
    if (lyrics == "embedded") lyricsLayout = 1;
    if (lyrics == "window") lyricsLayout = 2;
  }

  roles.clear();
  const size_t rolesKey = text.find("\"roles\"");
  if (rolesKey == std::string_view::npos) {
    error = Utf8ToWide(MakeFailure("error.skin.roles_missing"));
    return false;
  }
  const size_t bracket = text.find('[', rolesKey);
  if (bracket == std::string_view::npos) return false;
  size_t pos = bracket + 1;
  while (pos < text.size()) {
    const size_t open = text.find('{', pos);
    if (open == std::string_view::npos) break;
    const size_t close = skinmanifest::MatchingBrace(text, open);
    // A role whose brace is never closed ends the loop, and the roles read before it are kept.
    if (close == std::string_view::npos) break;
    // The +1 takes in the closing brace: open at 10 and close at 25 give 16 characters.
    SkinRoleDef def = ParseRole(text.substr(open, close - open + 1));
    // A role without an id is dropped. Duplicate ids are kept in the list; BuildVisuals lets the
    // last one win.
    if (!def.id.empty()) roles.push_back(std::move(def));
    pos = close + 1;
    // The array ends when a "]" comes before the next role (searched only up to it, so a long
    // array without its "]" stays linear).
    const size_t nextOpen = text.find('{', pos);
    // Only the gap between two roles is searched, so a "]" inside a role does not end the array.
    // Between two roles the gap is usually just a comma; after the last role it holds the "]".
    // Without a further "{" the gap is the rest of the text.
    const size_t span =
        nextOpen == std::string_view::npos ? std::string_view::npos : nextOpen - pos;
    if (text.substr(pos, span).find(']') != std::string_view::npos) break;
  }
  return !roles.empty();
}
