#pragma once
// A loaded skin: manifest fields, roles, parsed stylesheet, the fonts it registered for this
// process, and its visuals keyed by id. Loading runs in two halves: Load (manifest and
// stylesheet) and FinishLoad (fonts, visuals). UI thread only.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "foundation/Fnv1a.h"
#include "image/PixelImage.h"
#include "skin/SkinManifest.h"
#include "skin/SkinPackageSource.h"
#include "skin/SkinRoleVisual.h"
#include "skin/SkinStylesheet.h"

// A font registered from bytes of the package.
struct SkinMemoryFont {
  std::string name;       // package-relative path
  std::u16string handle;  // from ztext::AddFontMemory
};

using SkinVisualMap =
    std::unordered_map<std::string, SkinRoleVisual, Fnv1aKeyHash, std::equal_to<>>;

class SkinPackage {
 public:
  bool loaded = false;
  // Counts every build and release of the visuals (their addresses and fields change then).
  uint64_t visualBuilds = 0;
  bool gpuImages = false;  // images loaded for the package carry the GPU flags
  std::u16string path;     // canonical folder or ZIP file, copied from the source
  SkinPackageSource source;
  std::string id;
  std::u16string title;
  std::string stylesheet;  // "theme.css" when the manifest names none
  int32_t designShortEdge = kDefaultDesignShortEdge;
  int32_t engineMin = 1;
  int32_t engineMax = 0;
  bool engineTooNew = false;
  std::u16string version;
  std::u16string author;
  bool embeddedPanes = false;
  uint8_t lyricsLayout = 0;  // 0 not given, 1 embedded, 2 window
  std::vector<SkinRoleDef> roles;
  SkinVisualMap visuals;
  std::unordered_map<std::string, std::shared_ptr<PixelImage>, Fnv1aKeyHash, std::equal_to<>>
      libraryIconCache;
  std::unordered_map<std::string, std::vector<SkinRoleVisual*>, Fnv1aKeyHash, std::equal_to<>>
      visualsOfRoleCache;
  SkinStylesheet sheet;
  std::vector<std::u16string> fontFiles;  // registered font files, removed with the skin
  std::vector<SkinMemoryFont> memoryFonts;
  std::u16string error;
  // Images decoded for "background-image" while the visuals are built, by path as written, so
  // every rule naming one file shares one image; emptied when the build ends.
  struct StyleImage {
    std::shared_ptr<PixelImage> image;  // null for a failed load
    std::u16string error;               // the failure's text, given again on each later use
  };
  std::unordered_map<std::string, StyleImage, Fnv1aKeyHash, std::equal_to<>> styleImages;
  // Bytes of the pictures decoded for the package since it was loaded (at most
  // kMaxSkinPixelBytes).
  uint64_t decodedPixelBytes = 0;

  SkinPackage() = default;
  ~SkinPackage() { ReleaseContent(); }
  SkinPackage(const SkinPackage&) = delete;
  SkinPackage& operator=(const SkinPackage&) = delete;

  // ReleaseContent, then closes the source and empties the path.
  void Reset();
  // Removes the skin's fonts from the process and empties everything the skin loaded; the source
  // and the path stay.
  void ReleaseContent();
  // Reads and parses skin.json and the stylesheet through the source. On false, error holds the
  // reason (or is empty when the manifest has no usable role).
  bool Load();
  bool ParseManifest(std::string_view text);
  // Registers the font file of every @font-face of the stylesheet; failures are ignored.
  void RegisterStylesheetFonts();
  // Makes a font file of the package available to text drawing for this process.
  bool RegisterSkinFont(std::string_view relPath);
  bool AddFontFile(const std::u16string& filePath);
  bool AddFontMemory(std::string_view name, std::string_view bytes);

  // Registers the @font-face fonts, builds the visuals and marks the package loaded. False with
  // "skin has no roles" when the manifest had no role and no visual was built.
  bool FinishLoad();
  // Rebuilds visuals from roles and sheet: one visual per id, every rule applied in order, the
  // :root defaults, shader sources and paint order.
  void BuildVisuals();
  // embeddedPanes: no visual other than "playlist.window" has the role "playlist".
  void UpdateEmbeddedPanes();
  // Normalises every visual's shader reference and reads its source; one immutable text per
  // reference (ignoring case) is shared by all visuals naming it.
  void LoadShaderSources();
  // A package image for "background-image", decoded once per path within one build of the
  // visuals. Null when it cannot be loaded; error then holds the reason.
  std::shared_ptr<PixelImage> LoadStyleImage(std::string_view relPath);

  // The visual with exactly this id (case-sensitive), or null.
  SkinRoleVisual* FindVisual(std::string_view visualId);
  const SkinRoleVisual* FindVisual(std::string_view visualId) const;
  // The visuals of a window role in ascending paint order. Computed once per role and build;
  // the list stays valid until the visuals are built again or the package is reset.
  const std::vector<SkinRoleVisual*>& VisualsOfRole(std::string_view role);
  // Every visual, in no particular order.
  void ForEachVisual(const std::function<void(SkinRoleVisual&)>& callback);
  void ForEachVisual(const std::function<void(const SkinRoleVisual&)>& callback) const;
  // Whether the user may resize the window of a role: its window visual's "--resizable" decides
  // when given; otherwise any separator, split edge or growing visual of the role.
  bool IsWindowResizable(std::string_view role) const;
  // A :root variable read as a colour (alpha not returned); the name gets "--" prepended when it
  // lacks it. False, and color unchanged, when missing or not a colour.
  bool RootColor(std::string_view name, uint32_t* color) const;
  // A :root variable's text after var() substitution; empty when missing.
  std::string RootString(std::string_view name) const;

  // The first separator (roles "playlist", "main", "eq", "lyrics", each in paint order) whose
  // before side holds beforeId and after side afterId, whatever is visible; empty when none.
  std::string FindSeparatorBetween(std::string_view beforeId, std::string_view afterId);

  // The visual's parent id; empty for a window visual, an unknown id, no parent or itself.
  std::string ParentVisualId(std::string_view visualId) const;
  // The window role a visual belongs to ("main" for "main.window" and its descendants).
  std::string RoleOfVisual(std::string_view visualId) const;
  bool VisualInRole(std::string_view visualId, std::string_view role) const;
};

// The parent id of a visual of the package as ParentVisualId gives it, without a copy: empty for a
// window visual, no parent or itself.
std::string_view ParentIdOfVisual(const SkinRoleVisual& visual);
// ParentVisualId of a package that may be null.
std::string ParentVisualId(const SkinPackage* package, std::string_view visualId);
