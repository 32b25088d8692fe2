#pragma once
// A loaded skin: manifest fields, roles, parsed stylesheet, the fonts it registered for this
// process, and its visuals keyed by id. Loading runs in two halves: Load (manifest and
// stylesheet) and FinishLoad (fonts, visuals). UI thread only.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "foundation/Fnv1a.h"
#include "render/PixelImage.h"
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

  // The visual's parent id; empty for a window visual, an unknown id, no parent or itself.
  std::string ParentVisualId(std::string_view visualId) const;
  // The window role a visual belongs to ("main" for "main.window" and its descendants).
  std::string RoleOfVisual(std::string_view visualId) const;
  bool VisualInRole(std::string_view visualId, std::string_view role) const;
};

// ParentVisualId of a package that may be null.
std::string ParentVisualId(const SkinPackage* package, std::string_view visualId);
