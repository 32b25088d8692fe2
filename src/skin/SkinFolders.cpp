#include "skin/SkinFolders.h"

#include <algorithm>
#include <set>

#include "foundation/AppDataDir.h"
#include "foundation/Localization.h"
#include "foundation/Text.h"
#include "platform/fs/FileSystem.h"
#include "skin/SkinFolderFile.h"
#include "skin/SkinPackageSource.h"

namespace {

constexpr std::u16string_view kSkinsFolderName = u"skins";
constexpr std::u16string_view kManifestFile = u"skin.json";
constexpr std::u16string_view kZipSuffix = u".zip";
constexpr std::string_view kDefaultStylesheet = "theme.css";
constexpr std::string_view kQuotedStylesheetKey = "\"stylesheet\"";

// C0 controls (NUL included), DEL and the C1 controls: never part of a file name we make.
bool IsControlChar(char16_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

// A folder's canonical form, or empty when it cannot be resolved (missing, unreadable).
std::u16string CanonicalFolder(std::u16string_view folder) {
  std::u16string out;
  if (folder.empty() || !zfs::Canonical(folder, &out) || !zfs::IsDirectory(out)) return {};
  return out;
}

// Whether a canonical path lies strictly inside the canonical folder root.
bool Below(const std::u16string& root, const std::u16string& resolved) {
  if (root.empty()) return false;
  const size_t n = root.back() == u'/' ? root.size() - 1 : root.size();
  return resolved.size() > n + 1 && resolved.compare(0, n, root, 0, n) == 0 && resolved[n] == u'/';
}

// Whether path, with its links followed, lies inside the canonical folder root.
bool InsideFolder(const std::u16string& root, std::u16string_view path) {
  std::u16string resolved;
  return zfs::Canonical(path, &resolved) && Below(root, resolved);
}

// The canonical forms of the two skins folders (empty for one that cannot be resolved).
struct SkinRoots {
  std::u16string user;
  std::u16string builtIn;
  explicit SkinRoots(const SkinFolders& f)
      : user(CanonicalFolder(f.user)), builtIn(CanonicalFolder(f.builtIn)) {}
  // Whether path, with its links followed, stays inside one of the two folders.
  bool Hold(std::u16string_view path) const {
    std::u16string resolved;
    return zfs::Canonical(path, &resolved) && (Below(user, resolved) || Below(builtIn, resolved));
  }
};

// The stylesheet a manifest names: the text between the first two double quotes after the quoted
// key, else theme.css.
std::string StylesheetName(std::string_view manifest) {
  const size_t key = manifest.find(kQuotedStylesheetKey);
  if (key == std::string_view::npos) return std::string(kDefaultStylesheet);
  const size_t open = manifest.find('"', key + kQuotedStylesheetKey.size());
  if (open == std::string_view::npos) return std::string(kDefaultStylesheet);
  const size_t close = manifest.find('"', open + 1);
  if (close == std::string_view::npos) return std::string(kDefaultStylesheet);
  return std::string(manifest.substr(open + 1, close - open - 1));
}

// The entries of a folder in name order; empty when it cannot be listed.
std::vector<zfs::DirEntry> SortedEntries(std::u16string_view folder) {
  std::vector<zfs::DirEntry> entries;
  if (!zfs::ListDirectory(folder, &entries)) return {};
  std::sort(entries.begin(), entries.end(),
            [](const zfs::DirEntry& a, const zfs::DirEntry& b) { return a.name < b.name; });
  return entries;
}

// The names to try for name in folder: the exact one, then the first other entry equal to it
// ignoring case (in name order), so a case-sensitive file system finds "Ice" for "ice".
std::vector<std::u16string> CandidateNames(std::u16string_view folder, std::u16string_view name,
                                           bool* listed, std::vector<zfs::DirEntry>* entries) {
  std::vector<std::u16string> names{std::u16string(name)};
  if (!*listed) {
    *entries = SortedEntries(folder);
    *listed = true;
  }
  for (const zfs::DirEntry& e : *entries) {
    if (e.name != name && EqualsNoCase(e.name, name)) {
      names.push_back(e.name);
      break;
    }
  }
  return names;
}

// Reads a skin folder's skin.json. The guarded reader refuses what is missing, not a regular file
// or reached outside the folder; in a canonical folder a manifest whose own canonical path is its
// plain path is no link, so it is read after one status look.
bool ReadManifest(std::u16string_view folder, bool canonical, std::string* text) {
  const std::u16string path = zfs::JoinPath(folder, kManifestFile);
  std::u16string resolved;
  if (!canonical || !zfs::Canonical(path, &resolved) || resolved != path) {
    return ReadSkinFolderFile(folder, path, text, SkinPackageSource::kMaxManifestBytes) ==
           SkinFileRead::Ok;
  }
  zfs::FileStatus status;
  if (!zfs::GetStatus(path, &status) || !status.isRegular ||
      status.size > SkinPackageSource::kMaxManifestBytes || !zfs::ReadWholeFile(path, text))
    return false;
  return text->size() <= SkinPackageSource::kMaxManifestBytes;
}

// ValidateSkinFolder; canonical says the folder's path is its canonical one (the skin list knows),
// which saves resolving it again for the manifest.
bool ValidateSkinFolderAt(std::u16string_view folder, bool canonical) {
  std::string text;
  if (!ReadManifest(folder, canonical, &text) || !HoldsSkinFormatTag(text)) return false;
  const std::u16string stylesheet = Utf8ToWide(StylesheetName(text));
  if (stylesheet.empty()) return false;
  const std::u16string path = zfs::JoinPath(folder, stylesheet);
  if (!zfs::IsRegularFile(path)) return false;
  // A plain name is a file of the folder itself (the loader reads it through the guarded reader);
  // a name with separators or dots is followed and checked.
  const bool plain = stylesheet.find_first_of(u"/\\") == std::u16string::npos &&
                     stylesheet.find(u"..") == std::u16string::npos;
  return plain || InsideFolder(CanonicalFolder(folder), path);
}

bool IsSkinArchive(const SkinRoots& roots, const std::u16string& path) {
  return IsZipPath(path) && zfs::IsRegularFile(path) && roots.Hold(path) && ZipHoldsSkin(path);
}

// A name is listed once: a skin of an earlier folder shadows one whose name equals it ignoring
// case; inside one folder only the same name is the same skin (a case-sensitive file system may
// hold both "A" and "a").
struct NoCaseLess {
  bool operator()(const std::u16string& a, const std::u16string& b) const {
    return CompareNoCase(a, b) < 0;
  }
};
struct ListedNames {
  std::set<std::u16string, NoCaseLess> earlier;  // the names of the folders done
  std::set<std::u16string> here;                 // the names of the folder being listed
  bool Has(const std::u16string& name) const { return here.count(name) || earlier.count(name); }
};

void AddSkinsOf(const SkinRoots& roots, const std::u16string& folder, ListedNames* listed,
                std::vector<std::u16string>* out) {
  const std::u16string root = CanonicalFolder(folder);
  if (root.empty()) return;
  // An entry that is no link, in a folder named by its canonical path, stays inside without a
  // look at where it leads.
  const bool canonical = root == folder;
  const auto holds = [&](const zfs::DirEntry& e, const std::u16string& path) {
    return (canonical && !e.isSymlink) || roots.Hold(path);
  };
  const auto add = [&](const std::u16string& name) {
    listed->here.insert(name);
    out->push_back(name);
  };
  const std::vector<zfs::DirEntry> entries = SortedEntries(folder);
  for (const zfs::DirEntry& e : entries) {
    if (!e.statOk || !e.isDirectory || !IsSafeSkinId(e.name)) continue;
    if (listed->Has(e.name)) continue;
    const std::u16string path = zfs::JoinPath(folder, e.name);
    if (holds(e, path) && ValidateSkinFolderAt(path, canonical && !e.isSymlink)) add(e.name);
  }
  for (const zfs::DirEntry& e : entries) {
    if (!e.statOk || !e.isRegular || !IsZipPath(e.name)) continue;
    const std::u16string stem = e.name.substr(0, e.name.size() - kZipSuffix.size());
    if (!IsSafeSkinId(stem) || listed->Has(stem)) continue;
    const std::u16string path = zfs::JoinPath(folder, e.name);
    if (holds(e, path) && ZipHoldsSkin(path)) add(stem);
  }
}

}  // namespace

std::u16string UserSkinsFolder() {
  const std::u16string data = GetAppDataDir(true);
  if (data.empty()) return {};
  const std::u16string folder = zfs::JoinPath(data, kSkinsFolderName);
  zfs::CreateDirectories(folder);
  return folder;
}

std::u16string BuiltInSkinsFolder() {
  const std::u16string joined = zfs::JoinPath(ExecutableDir(), kSkinsFolderName);
  const std::u16string canonical = CanonicalFolder(joined);
  return canonical.empty() ? joined : canonical;
}

SkinFolders DefaultSkinFolders() { return {UserSkinsFolder(), BuiltInSkinsFolder()}; }

bool ValidateSkinFolder(std::u16string_view folder) { return ValidateSkinFolderAt(folder, false); }

bool IsSafeSkinId(std::u16string_view id) {
  if (id.empty() || id == u".") return false;
  for (const char16_t c : id) {
    if (c == u'/' || c == u'\\' || IsControlChar(c)) return false;
  }
  return id.find(u"..") == std::u16string_view::npos;
}

std::u16string ResolveSkinPath(const SkinFolders& folders, std::u16string_view id) {
  if (!IsSafeSkinId(id)) return {};
  const std::u16string zipName = std::u16string(id) + std::u16string(kZipSuffix);
  const SkinRoots roots(folders);
  for (const std::u16string* folder : {&folders.user, &folders.builtIn}) {
    if (CanonicalFolder(*folder).empty()) continue;
    bool listed = false;
    std::vector<zfs::DirEntry> entries;
    for (const std::u16string& name : CandidateNames(*folder, id, &listed, &entries)) {
      const std::u16string path = zfs::JoinPath(*folder, name);
      if (roots.Hold(path) && ValidateSkinFolder(path)) return path;
    }
    for (const std::u16string& name : CandidateNames(*folder, zipName, &listed, &entries)) {
      const std::u16string path = zfs::JoinPath(*folder, name);
      if (IsSkinArchive(roots, path)) return path;
    }
  }
  // No skin by that name: the shipped folder's path, so the load names it in its message; never
  // a path that leads out of the folder.
  const std::u16string fallback = zfs::JoinPath(folders.builtIn, id);
  if (!zfs::Exists(fallback)) return fallback;
  return roots.Hold(fallback) ? fallback : std::u16string();
}

std::vector<std::u16string> ListAvailableSkins(const SkinFolders& folders) {
  std::vector<std::u16string> out;
  if (!folders.user.empty()) zfs::CreateDirectories(folders.user);
  const SkinRoots roots(folders);
  ListedNames listed;
  AddSkinsOf(roots, folders.user, &listed, &out);
  listed.earlier.insert(listed.here.begin(), listed.here.end());
  listed.here.clear();
  AddSkinsOf(roots, folders.builtIn, &listed, &out);
  std::sort(out.begin(), out.end());
  return out;
}
