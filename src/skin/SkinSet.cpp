/*
 * Loads a skin from a ZIP archive or a folder into one set of objects and advances that skin's
 * clocks. A load first empties the earlier state, then tries the path as a stylesheet package; a
 * folder that yields none falls back to image packs and a sprite atlas, unless the package
 * reported engineTooNew. The runtime points at the package member, so it is attached after the
 * package has finished loading and detached when a load begins or fails, or when the set is
 * released. Reasons for a failure pass from package.error or atlas.lastError into loadError.
 */
#include "skin/SkinSet.h"

#include <algorithm>

#include "foundation/Localization.h"
#include "platform/fs/FileSystem.h"
#include "platform/sys/Clock.h"
#include "skin/DesignShortEdge.h"
#include "skin/SkinDropped.h"
#include "skin/SkinFolderFile.h"
#include "skin/SkinFontOverrideApply.h"
#include "skin/SkinManifest.h"

namespace {

constexpr std::u16string_view kProductName = u"Zelvo";
constexpr std::u16string_view kManifestFile = u"skin.json";
constexpr std::u16string_view kAtlasPicture = u"atlas.png";

// Adds a slash only where one is missing: "skins/a" and "skins/a/" both give "skins/a/atlas.png";
// an empty folder gives the bare child.
std::u16string Join(std::u16string_view folder, std::u16string_view child) {
  std::u16string path(folder);
  if (!path.empty() && path.back() != u'/') path.push_back(u'/');
  path.append(child);
  return path;
}

// A folder whose skin.json holds the quoted format tag.
bool HoldsStylesheetManifest(std::u16string_view folder) {
  const std::u16string manifest = Join(folder, kManifestFile);
  std::string text;
  return ReadSkinFolderFile(folder, manifest, &text, SkinPackageSource::kMaxManifestBytes) ==
             SkinFileRead::Ok &&
         HoldsSkinFormatTag(text);
}

}  // namespace

bool SkinSet::Load(std::u16string_view path) {
  // The textures of the skin dropped go with it.
  NotifySkinDropped();
  return LoadContent(path);
}

bool SkinSet::LoadAside(std::u16string_view path) {
  // LoadContent overwrites the reference short edge early on, so it is taken here and put back
  // whether or not the load worked.
  const int32_t shortEdge = ReferenceShortEdge();
  const bool loaded = LoadContent(path);
  SetReferenceShortEdge(shortEdge);
  return loaded;
}

bool SkinSet::LoadContent(std::u16string_view path) {
  package.Reset();
  package.gpuImages = true;
  // Back to the default first, so a skin that names no short edge does not inherit the previous
  // skin's.
  SetReferenceShortEdge(kDefaultDesignShortEdge);
  DetachRuntime();
  splitDrag.Clear();
  layout.Reset();
  photo.Reset();
  atlas.Reset();

  // An archive has no fallback to image packs; a path that passes IsZipPath but is no regular file
  // goes on as a folder.
  if (IsZipPath(path) && zfs::IsRegularFile(path)) {
    if (LoadStylesheetSkin(path, true)) {
      loadError.clear();
      return true;
    }
    DropPackage();
    if (loadError.empty()) loadError = LocalizeFormat1("msg.skin_missing", std::u16string(path));
    return false;
  }

  std::u16string stylesheetError;
  if (HoldsStylesheetManifest(path)) {
    if (LoadStylesheetSkin(path, false)) {
      // The atlas is an extra here: its result is ignored, so a picture that fails to load does
      // not fail the skin.
      if (zfs::IsRegularFile(Join(path, kAtlasPicture))) atlas.Load(path);
      loadError.clear();
      return true;
    }
    // Read before DropPackage, which resets the package.
    const bool tooNew = package.engineTooNew;
    DropPackage();
    if (tooNew) return false;
    // Kept aside because LoadFolderPacks may write a reason of its own over loadError.
    stylesheetError = loadError;
  }
  if (!LoadFolderPacks(path)) {
    // A folder with a manifest and no pack was meant as a stylesheet skin: its failure is the
    // reason to name.
    if (!stylesheetError.empty()) loadError = stylesheetError;
    return false;
  }
  if (displayName.empty()) displayName = kProductName;
  loadError.clear();
  return true;
}

// On false the package may be partly filled and holds the reason; the caller must follow with
// DropPackage.
bool SkinSet::LoadStylesheetSkin(std::u16string_view path, bool zip) {
  package.Reset();
  const bool opened = zip ? package.source.OpenZip(path, &package.error)
                          : package.source.OpenFolder(path, &package.error);
  if (!opened) return false;
  package.path = package.source.path;
  if (!package.Load() || !package.FinishLoad()) return false;
  OnStylesheetLoaded();
  return true;
}

void SkinSet::OnStylesheetLoaded() {
  if (package.designShortEdge > 0) SetReferenceShortEdge(package.designShortEdge);
  // The address of this set's own member; the set cannot be copied, so no second set ends up
  // pointing here.
  runtime.package = &package;
  runtime.stateOverrides.clear();
  runtime.playModeMemory.clear();
  runtime.visibleCache.clear();
  displayName = package.title.empty() ? std::u16string(kProductName) : package.title;
  CheckSplitRoleMinSizes(package);
}

void SkinSet::DropPackage() {
  loadError = package.error;
  package.Reset();
  DetachRuntime();
}

void SkinSet::DetachRuntime() {
  runtime.package = nullptr;
  runtime.stateOverrides.clear();
  runtime.playModeMemory.clear();
  runtime.visibleCache.clear();
}

bool SkinSet::LoadFolderPacks(std::u16string_view path) {
  struct PackPlace {
    std::u16string_view probe;   // the picture that marks the pack, relative to the skin folder
    std::u16string_view folder;  // the folder handed to the loader
    bool clean;
  };
  // Order is priority: the first place that gives a main background wins and the later ones are
  // skipped.
  static constexpr PackPlace kPlaces[] = {
      {u"windows/main_clean.png", u"", true},
      {u"slices_v3/windows/main_clean.png", u"slices_v3", true},
      {u"photo/main_bg.png", u"photo", false},
  };
  for (const PackPlace& place : kPlaces) {
    if (photo.HasMainBackground() || !zfs::IsRegularFile(Join(path, place.probe))) continue;
    const std::u16string folder =
        place.folder.empty() ? std::u16string(path) : Join(path, place.folder);
    const bool loaded = place.clean ? photo.LoadCleanPack(folder) : photo.LoadPhotoPack(folder);
    // Clears what a failed loader left, so HasMainBackground reflects only a pack that loaded.
    if (!loaded) photo.Reset();
  }
  const bool pack = photo.HasMainBackground();
  if (zfs::IsRegularFile(Join(path, kAtlasPicture))) {
    // A broken atlas is fatal only without an image pack to show.
    if (!atlas.Load(path) && !pack) {
      loadError = atlas.lastError;
      return false;
    }
  } else if (!pack) {
    // Why nothing loaded: the path names nothing, or a folder without any kind of skin.
    const std::u16string named(path);
    loadError = zfs::Exists(path) ? LocalizeFormat1("msg.skin_folder_holds_no_skin", named)
                                  : LocalizeFormat1("msg.skin_not_found", named);
    return false;
  }
  return true;
}

bool SkinSet::ApplyFontOverrides(const AppSettings& settings, std::u16string_view skinId) {
  if (!package.loaded || skinId.empty()) return false;
  return SkinFontOverride::ApplyToPackage(package, settings, skinId);
}

void SkinSet::Release() {
  photo.Reset();
  atlas.Reset();
  package.Reset();
  DetachRuntime();
}

void SkinSet::Tick(bool playing) {
  const int64_t now = zsys::Clock::Instance().NowMs();
  // Ticks at 1000 and 1016 while playing add 16 ms. The first tick, a paused tick and a clock that
  // stepped back add nothing, and lastTickMs_ still moves on, so a pause is not counted on
  // resuming.
  if (playing && lastTickMs_ >= 0 && now > lastTickMs_) {
    runtime.playClockMs += static_cast<uint64_t>(now - lastTickMs_);
  }
  lastTickMs_ = now;
  // Clamped before the cast, as a negative time would become a huge unsigned one.
  runtime.nowMs = static_cast<uint64_t>(std::max<int64_t>(0, now));
}

void SkinSet::RememberQueuePlayMode(PlayMode mode) {
  runtime.RememberPlayMode(VisualPlayMode(mode));
}

PlayModeVisual VisualPlayMode(PlayMode mode) {
  switch (mode) {
    case PlayMode::Sequential:
      return PlayModeVisual::Sequential;
    case PlayMode::RepeatOne:
      return PlayModeVisual::LoopOne;
    case PlayMode::Shuffle:
      return PlayModeVisual::Shuffle;
    case PlayMode::RepeatAll:
      return PlayModeVisual::LoopAll;
  }
  return PlayModeVisual::Sequential;
}
