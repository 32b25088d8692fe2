// zelvo-skin check SKIN: loads the manifest and the stylesheet and prints what the skin engine
// read: source, manifest fields, roles, rules per role and state, :root variables, @font-face
// entries and the fonts registered. A failed load prints the package's error and exits 1.
// With --visuals or --visual ID it loads the whole skin and prints its visuals instead. A folder
// without skin.json is read as the player tries such folders: image packs, then the sprite atlas.
// For a .zip it first says whether the archive holds a skin.
#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "PackReport.h"
#include "SkinTool.h"
#include "VisualReport.h"
#include "foundation/Failure.h"
#include "lib/text/Utf.h"
#include "platform/fs/FileSystem.h"
#include "skin/SkinPackage.h"

namespace {

const char* SourceModeName(SkinPackageSourceMode mode) {
  switch (mode) {
    case SkinPackageSourceMode::Folder:
      return "folder";
    case SkinPackageSourceMode::Zip:
      return "zip";
    default:
      return "none";
  }
}

const char* LyricsLayoutName(uint8_t layout) {
  return layout == 1 ? "embedded" : layout == 2 ? "window" : "not given";
}

void PrintManifest(const SkinPackage& p) {
  std::printf("source: %s %s\n", SourceModeName(p.source.mode), WideToUtf8(p.path).c_str());
  std::printf("manifest:\n");
  std::printf("  id: %s\n", p.id.c_str());
  std::printf("  title: %s\n", WideToUtf8(p.title).c_str());
  std::printf("  version: %s\n", WideToUtf8(p.version).c_str());
  std::printf("  author: %s\n", WideToUtf8(p.author).c_str());
  std::printf("  stylesheet: %s\n", p.stylesheet.c_str());
  std::printf("  designShortEdge: %d\n", p.designShortEdge);
  std::printf("  engineMin: %d\n", p.engineMin);
  std::printf("  engineMax: %d\n", p.engineMax);
  std::printf("  lyrics layout: %s\n", LyricsLayoutName(p.lyricsLayout));
}

void PrintRoles(const SkinPackage& p) {
  std::printf("roles: %zu\n", p.roles.size());
  for (const SkinRoleDef& r : p.roles) {
    std::printf("  %s kind=%s action=%s", r.id.c_str(), SkinVisualKindName(r.kind),
                r.action.empty() ? "-" : r.action.c_str());
    const char* lead = " parts:";
    for (const auto& [name, value] : r.parts) {
      std::printf("%s %s=%s", lead, name.c_str(), value.c_str());
      lead = ",";
    }
    std::printf("\n");
  }
}

// Rules and declarations counted per role and state, roles in order of first appearance.
void PrintRules(const SkinStylesheet& sheet) {
  struct Count {
    size_t rules = 0;
    size_t declarations = 0;
  };
  std::vector<std::pair<std::string, std::map<int32_t, Count>>> roles;
  for (const StyleRule& rule : sheet.rules) {
    const std::string key = rule.isRoot ? ":root" : rule.role;
    auto it =
        std::find_if(roles.begin(), roles.end(), [&](const auto& r) { return r.first == key; });
    if (it == roles.end()) it = roles.insert(roles.end(), {key, {}});
    Count& c = it->second[static_cast<int32_t>(rule.state)];
    ++c.rules;
    c.declarations += rule.declarations->size();
  }
  std::printf("rules: %zu\n", sheet.rules.size());
  for (const auto& [role, states] : roles) {
    std::printf("  %s", role.c_str());
    const char* lead = ":";
    for (const auto& [state, count] : states) {
      std::printf("%s %s %zu (%zu declarations)", lead,
                  VisualStateName(static_cast<VisualState>(state)), count.rules,
                  count.declarations);
      lead = ",";
    }
    std::printf("\n");
  }
}

void PrintVariablesAndFonts(const SkinPackage& p) {
  const std::map<std::string, std::string> sorted(p.sheet.variables.begin(),
                                                  p.sheet.variables.end());
  std::printf("variables: %zu\n", sorted.size());
  for (const auto& [name, value] : sorted) std::printf("  %s: %s\n", name.c_str(), value.c_str());
  std::printf("font faces: %zu\n", p.sheet.fontFaces.size());
  for (const SkinFontFace& f : p.sheet.fontFaces) {
    std::printf("  %s url=%s\n", f.family.c_str(), f.url.c_str());
  }
  std::printf("fonts registered: %zu\n", p.fontFiles.size() + p.memoryFonts.size());
  for (const std::u16string& file : p.fontFiles) std::printf("  %s\n", WideToUtf8(file).c_str());
  for (const SkinMemoryFont& f : p.memoryFonts)
    std::printf("  %s (from the archive)\n", f.name.c_str());
}

int RunCheck(const std::vector<std::string>& args) {
  if (args.size() == 2 && args[1] == "--visuals") return PrintSkinVisuals(args[0], "");
  if (args.size() == 3 && args[1] == "--visual" && !args[2].empty()) {
    return PrintSkinVisuals(args[0], args[2]);
  }
  if (args.size() != 1) {
    PrintToolError(
        "usage: zelvo-skin check SKIN [--visuals | --visual ID] (a skin folder or .zip)");
    return 2;
  }
  const std::u16string path = Utf8ToWide(args[0]);
  if (IsZipPath(path)) {
    std::printf("holds a skin: %s\n", ZipHoldsSkin(path) ? "yes" : "no");
  } else if (zfs::IsDirectory(path) && !zfs::Exists(zfs::JoinPath(path, u"skin.json"))) {
    return PrintImagePackReport(args[0]);
  }
  SkinPackage package;
  if (!LoadSkinForTool(args[0], package)) {
    const std::string error = FailureText(WideToUtf8(package.error));
    PrintToolError(error.empty() ? "skin.json has no role with an id" : error);
    return 1;
  }
  package.RegisterStylesheetFonts();
  PrintManifest(package);
  PrintRoles(package);
  PrintRules(package.sheet);
  PrintVariablesAndFonts(package);
  return 0;
}

const SkinToolCommandRegistration kCheck(
    {"check", "check SKIN [--visuals|--visual ID]",
     "load a skin (manifest and stylesheet, or image packs and atlas) and print what was read",
     &RunCheck});

}  // namespace
