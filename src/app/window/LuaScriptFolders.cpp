/*
 * Finds the scripts folder by probing the disk, lists the Lua files in it or in its effects
 * folder, and maps an effect name to a path. The two menu listings start from FindScriptsFolder
 * and share ListLuaScriptsIn, so both filter and sort alike.
 */
#include "app/window/LuaScriptFolders.h"

#include <algorithm>

#include "foundation/Text.h"
#include "platform/fs/FileSystem.h"
#include "platform/sys/System.h"

namespace {

constexpr char16_t kScriptsFolder[] = u"scripts";
constexpr char16_t kEffectsFolder[] = u"effects";
constexpr char16_t kLuaExtension[] = u".lua";
// The candidates' distances above the executable's folder, in the order they are tried.
constexpr int kCandidateLevels[] = {0, 2, 3};

// The strict comparison demands a stem: "a.lua" passes, a file named just ".lua" does not.
bool EndsWithLua(std::u16string_view name) {
  constexpr size_t n = std::char_traits<char16_t>::length(kLuaExtension);
  return name.size() > n && EqualsNoCase(name.substr(name.size() - n), kLuaExtension);
}

}  // namespace

std::u16string FindScriptsFolder(std::u16string_view executableFolder) {
  // The first existing folder wins. For a program in /app/build/bin the candidates are
  // /app/build/bin/scripts, /app/scripts and /scripts.
  for (const int levels : kCandidateLevels) {
    std::u16string candidate(executableFolder);
    for (int i = 0; i < levels; ++i) candidate = zfs::JoinPath(candidate, u"..");
    candidate = zfs::JoinPath(candidate, kScriptsFolder);
    std::u16string canonical;
    if (zfs::Canonical(candidate, &canonical) && zfs::IsDirectory(canonical)) return canonical;
  }
  // This path may not exist; ListLuaScriptsIn then gives an empty list.
  return zfs::JoinPath(executableFolder, kScriptsFolder);
}

std::u16string FindScriptsFolder() { return FindScriptsFolder(zsys::ExecutableFolder()); }

std::vector<std::u16string> ListLuaScriptsIn(std::u16string_view folder) {
  std::vector<std::u16string> names;
  // A failed listing looks the same to the caller as a folder without scripts.
  if (!zfs::IsDirectory(folder) || !zfs::ListRegularFileNames(folder, &names)) return {};
  names.erase(std::remove_if(names.begin(), names.end(),
                             [](const std::u16string& name) { return !EndsWithLua(name); }),
              names.end());
  // Stable, so names equal but for letter case keep the order the listing gave them.
  std::stable_sort(
      names.begin(), names.end(),
      [](const std::u16string& a, const std::u16string& b) { return CompareNoCase(a, b) < 0; });
  std::vector<std::u16string> paths;
  paths.reserve(names.size());
  for (const std::u16string& name : names) {
    std::u16string path = zfs::JoinPath(folder, name);
    // A link named like a script counts only when it leads to a script.
    std::u16string target;
    // A link that cannot be resolved is skipped too. The path returned is the link's own, not its
    // target's.
    if (!zfs::Canonical(path, &target) || !EndsWithLua(zfs::LastComponent(target))) continue;
    paths.push_back(std::move(path));
  }
  return paths;
}

std::vector<std::u16string> ListLuaDspScripts() { return ListLuaScriptsIn(FindScriptsFolder()); }

std::vector<std::u16string> ListLuaUiScripts() {
  return ListLuaScriptsIn(UiEffectsFolder(FindScriptsFolder()));
}

std::u16string UiEffectsFolder(std::u16string_view scriptsFolder) {
  return zfs::JoinPath(scriptsFolder, kEffectsFolder);
}

std::u16string UiEffectScriptPath(std::u16string_view effectsFolder, std::string_view effectName) {
  std::u16string name = Utf8ToWide(effectName);
  if (!EndsWithLua(name)) name += kLuaExtension;
  // Cut after the extension is added: "../glow" becomes "../glow.lua", then "glow.lua", inside the
  // effects folder.
  name = zfs::LastComponent(name);
  if (name.empty() || name == u"." || name == u"..") return {};
  return zfs::JoinPath(effectsFolder, name);
}
