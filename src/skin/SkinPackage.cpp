/*
 * Loads the manifest and stylesheet of a skin, registers its fonts, releases its content and finds
 * the window role a visual belongs to. Load reads the manifest first because it may name the
 * stylesheet, and the fonts come from the parsed sheet, so they are registered after it. Each font
 * that was registered is recorded in the package, which is what ReleaseContent works from. Role
 * lookups go by the id's own text first and then climb parent ids through the visuals map.
 */
#include "skin/SkinPackage.h"

#include <algorithm>
#include <unordered_set>

#include "foundation/Failure.h"
#include "foundation/RuntimeLog.h"
#include "foundation/SkinFontOverride.h"
#include "lib/text/Utf.h"
#include "platform/fs/FileSystem.h"
#include "platform/text/MemoryFonts.h"
#include "platform/text/PrivateFonts.h"
#include "skin/SkinFolderFile.h"

namespace {

constexpr std::string_view kManifestFile = "skin.json";
constexpr std::string_view kDefaultStylesheet = "theme.css";
constexpr std::string_view kWindowSuffix = ".window";
constexpr std::string_view kCoverPrefix = "cover.";
constexpr int kMaxParentSteps = 32;

// "main.window" -> "main"; empty when the id is no window id.
std::string_view WindowRole(std::string_view id) {
  // The size test is strict, so the bare suffix ".window" yields no role.
  if (id.size() > kWindowSuffix.size() && id.ends_with(kWindowSuffix))
    return id.substr(0, id.size() - kWindowSuffix.size());
  return {};
}

}  // namespace

void SkinPackage::Reset() {
  ReleaseContent();
  source.Clear();
  path.clear();
}

void SkinPackage::ReleaseContent() {
  SkinFontOverride::RemoveAddedFonts(fontFiles);
  // The handles are kept in this list, so they are given back before it is cleared.
  for (const SkinMemoryFont& font : memoryFonts) ztext::RemoveFontMemory(font.handle);
  memoryFonts.clear();
  // Tells holders of visual pointers that theirs are stale. The role cache holds such pointers too
  // and is emptied together with the visuals.
  ++visualBuilds;
  visualsOfRoleCache.clear();
  visuals.clear();
  styleImages.clear();
  libraryIconCache.clear();
  decodedPixelBytes = 0;
  roles.clear();
  sheet.Clear();
  id.clear();
  title.clear();
  stylesheet.clear();
  version.clear();
  author.clear();
  error.clear();
  designShortEdge = kDefaultDesignShortEdge;
  engineMin = 1;
  engineMax = 0;
  engineTooNew = false;
  embeddedPanes = false;
  loaded = false;
}

bool SkinPackage::Load() {
  std::string text;
  if (!source.ReadFile(kManifestFile, &text) || text.empty()) {
    error = Utf8ToWide(MakeFailure("error.skin.manifest_missing"));
    return false;
  }
  if (!ParseManifest(text)) return false;
  // A view of the stylesheet member or of the constant, so the member must stay unchanged until
  // Load returns.
  const std::string_view sheetPath = stylesheet.empty() ? kDefaultStylesheet : stylesheet;
  // Reuses the manifest's buffer; from here on text is the stylesheet, which the no-rule check
  // below scans once more.
  if (!source.ReadFile(sheetPath, &text) || text.empty()) {
    error = Utf8ToWide(MakeFailure("error.skin.stylesheet_missing", {sheetPath}));
    return false;
  }
  sheet.Parse(text);
  if (!sheet.capError.empty()) {
    error = Utf8ToWide(
        MakeFailure("error.skin.stylesheet_cap", {FailureReason(sheet.capError), sheetPath}));
    RuntimeLog::Instance().Printf("[skin] %s: %s", WideToUtf8(path).c_str(),
                                  FailureText(WideToUtf8(error)).c_str());
    return false;
  }
  // A sheet that is not empty but yields no rule would load as a bare window without a single
  // control: it is refused with the first thing its parse skipped.
  if (sheet.rules.empty()) {
    const StylesheetProblem problem = FirstStylesheetProblem(text);
    error = Utf8ToWide(
        MakeFailure("error.skin.stylesheet_no_rule",
                    {sheetPath, std::to_string(problem.line), FailureReason(problem.what)}));
    RuntimeLog::Instance().Printf("[skin] %s: %s", WideToUtf8(path).c_str(),
                                  FailureText(WideToUtf8(error)).c_str());
    sheet.Clear();
    return false;
  }
  // Every role and every id a rule names becomes a visual.
  std::unordered_set<std::string_view> ids;
  // The set holds views of the role ids, so roles must not change while it is in use. An id named
  // by a role and by five rules counts once.
  for (const SkinRoleDef& role : roles) ids.insert(role.id);
  for (const StyleRule& rule : sheet.rules) {
    // A :root rule names no visual and does not count towards the limit.
    if (!rule.isRoot) ids.insert(rule.role);
  }
  // Checked before any visual is built; exactly kMaxVisualIds ids still pass.
  if (ids.size() > SkinStylesheet::kMaxVisualIds) {
    error = Utf8ToWide(MakeFailure("error.skin.too_many_visuals",
                                   {std::to_string(SkinStylesheet::kMaxVisualIds), sheetPath}));
    RuntimeLog::Instance().Printf("[skin] %s: %s", WideToUtf8(path).c_str(),
                                  FailureText(WideToUtf8(error)).c_str());
    sheet.Clear();
    return false;
  }
  return true;
}

void SkinPackage::RegisterStylesheetFonts() {
  for (const SkinFontFace& face : sheet.fontFaces) {
    // The result is dropped, so one font that fails does not keep the following ones from being
    // registered.
    if (!face.url.empty()) RegisterSkinFont(face.url);
  }
}

bool SkinPackage::RegisterSkinFont(std::string_view relPath) {
  if (relPath.empty()) return false;
  // A folder skin registers the file by its resolved path; otherwise the bytes are read from the
  // source and registered from memory.
  if (source.mode == SkinPackageSourceMode::Folder) {
    std::u16string file;
    return source.ResolveFolderPath(relPath, &file) && AddFontFile(file);
  }
  std::string bytes;
  if (!source.ReadFile(relPath, &bytes) || bytes.empty()) return false;
  return AddFontMemory(relPath, bytes);
}

bool SkinPackage::AddFontFile(const std::u16string& filePath) {
  // A font file is read like any other file of the skin: regular and within the per-file cap.
  zfs::FileStatus status;
  if (filePath.empty() || !zfs::GetStatus(filePath, &status) || !status.isRegular ||
      status.size > kMaxSkinFileBytes) {
    return false;
  }
  // A path already listed counts as success without a second registration, so the list holds each
  // file once.
  if (std::find(fontFiles.begin(), fontFiles.end(), filePath) != fontFiles.end()) return true;
  if (ztext::PrivateFonts::Instance().AddFontFile(filePath) <= 0) return false;
  // Recorded only after at least one font was added, so a refused file is not in the list.
  fontFiles.push_back(filePath);
  return true;
}

bool SkinPackage::AddFontMemory(std::string_view name, std::string_view bytes) {
  if (name.empty() || bytes.empty()) return false;
  // Names are package paths: two spellings of one archive entry are one font.
  const std::string key = ZipPathKey(name);
  for (const SkinMemoryFont& font : memoryFonts) {
    // Both sides are compared as ZipPathKey results, while the stored name keeps the spelling it
    // was first registered with.
    if (ZipPathKey(font.name) == key) return true;
  }
  std::u16string handle = ztext::AddFontMemory(bytes);
  if (handle.empty()) return false;
  memoryFonts.push_back(SkinMemoryFont{std::string(name), std::move(handle)});
  return true;
}

std::string SkinPackage::ParentVisualId(std::string_view visualId) const {
  if (visualId.empty()) return std::string();
  const auto it = visuals.find(visualId);
  if (it == visuals.end()) return std::string();
  return std::string(ParentIdOfVisual(it->second));
}

std::string_view ParentIdOfVisual(const SkinRoleVisual& visual) {
  // A window visual ends the parent chain even when its parent field is set, so climbing never
  // passes from one window into another.
  if (visual.id.ends_with(kWindowSuffix) || visual.parent == visual.id) return {};
  return visual.parent;
}

std::string ParentVisualId(const SkinPackage* package, std::string_view visualId) {
  return package ? package->ParentVisualId(visualId) : std::string();
}

std::string SkinPackage::RoleOfVisual(std::string_view visualId) const {
  if (visualId.empty()) return std::string();
  // Tested before the window suffix, so "cover.window" belongs to "cover" and not to a role taken
  // from its suffix.
  if (visualId.size() > kCoverPrefix.size() - 1 && visualId.starts_with(kCoverPrefix))
    return "cover";
  if (const std::string_view role = WindowRole(visualId); !role.empty()) return std::string(role);
  std::unordered_set<std::string> met;
  std::string current(visualId);
  // Follows at most 32 parent links; a window visual further up is not found and the role is
  // empty.
  for (int step = 0; step < kMaxParentSteps; ++step) {
    // Stops a loop of parents: with a under b and b under a, the third step meets a again and
    // gives no role.
    if (!met.insert(current).second) return std::string();
    std::string parent = ParentVisualId(current);
    if (parent.empty() || parent == current) return std::string();
    // Goes by the text of the parent id alone, so the window visual itself need not be in the map.
    if (const std::string_view role = WindowRole(parent); !role.empty()) return std::string(role);
    current = std::move(parent);
  }
  return std::string();
}

bool SkinPackage::VisualInRole(std::string_view visualId, std::string_view role) const {
  // The empty role is refused here because RoleOfVisual returns an empty string for a visual
  // without a window, and the two would compare equal.
  if (visualId.empty() || role.empty()) return false;
  return RoleOfVisual(visualId) == role;
}
