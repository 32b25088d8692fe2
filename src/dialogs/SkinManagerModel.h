#pragma once
// What the skin manager shows and decides, apart from its window: the rows that merge the
// installed skins with the catalogue's, their cell texts, which buttons a selection enables, the
// status and progress texts, and the layout of the dialog's controls. UI thread.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "dialogs/SkinCatalog.h"

inline constexpr int kSkinManagerColumns = 7;

// One line of the skin list.
struct SkinManagerRow {
  std::u16string id;
  std::u16string title;  // never empty once built (falls back to the id)
  std::u16string version;
  std::u16string author;
  int32_t designShortEdge = 2160;
  uint64_t sizeBytes = 0;
  bool inCatalog = false;
  bool installed = false;        // among the available skins: it can be applied
  bool userInstalled = false;    // in the user skins folder: it can be deleted
  bool updateAvailable = false;  // its user package differs from the catalogue's MD5
  std::string md5;               // the catalogue's
  std::u16string downloadUrl;    // the catalogue's

  bool operator==(const SkinManagerRow&) const = default;
};

// What the skin manager needs of the application and the skin folders.
class SkinManagerHost {
 public:
  virtual ~SkinManagerHost() = default;
  // The ids of the skins that can be applied.
  virtual std::vector<std::u16string> AvailableSkins() = 0;
  // The folder or ZIP of a skin id (empty when there is none).
  virtual std::u16string SkinPath(std::u16string_view id) = 0;
  // The loaded skin's id.
  virtual std::u16string LoadedSkinId() = 0;
  // Switches to the skin; false when it could not be applied, with *shown set when the
  // application has already told the user why.
  virtual bool ApplySkin(const std::u16string& id, bool* shown) = 0;
  // The user skins folder (created when missing).
  virtual std::u16string UserFolder() = 0;
};

// The user folder holds a valid skin folder of that name or a ZIP "<id>.zip" holding a skin.
bool IsUserInstalledSkin(std::u16string_view userFolder, std::u16string_view id);
// The user's "<id>.zip" has an MD5 that differs (ignoring ASCII case) from the catalogue's; false
// without an id, an MD5 or such a file.
bool UserZipDiffersFromCatalogue(std::u16string_view userFolder, std::u16string_view id,
                                 std::string_view catalogueMd5);

// The installed skins with what their manifests say, sorted by title ignoring case.
std::vector<SkinManagerRow> BuildLocalSkinRows(SkinManagerHost& host);
// Marks installed rows the catalogue lists and appends the others, then sorts: rows outside the
// catalogue first, each group by title ignoring case. Entries with one id (any case) make one row;
// the later entry's address and MD5 win.
void MergeCatalogRows(std::vector<SkinManagerRow>* rows,
                      const std::vector<SkinCatalogEntry>& entries, std::u16string_view userFolder);
// The row as the catalogue's download just installed it: installed from the user folder, the
// update test and the package's manifest taken again.
void MarkRowDownloaded(SkinManagerRow* row, SkinManagerHost& host);

// Name, version, design edge, size, author, source, installed.
std::array<std::u16string, kSkinManagerColumns> SkinRowCells(const SkinManagerRow& row);

struct SkinManagerButtons {
  bool download = false;
  bool downloadIsUpdate = false;  // the Download button reads "update"
  bool use = false;
  bool remove = false;
  bool operator==(const SkinManagerButtons&) const = default;
};
// What the selected row (-1 or out of range: none) allows.
SkinManagerButtons SkinButtonsFor(const std::vector<SkinManagerRow>& rows, int selected,
                                  std::u16string_view loadedId);
bool CanDownloadRow(const SkinManagerRow& row);
bool CanUpdateRow(const SkinManagerRow& row);

// "—" for 0, "N B", "N.N KB", "N.NN MB".
std::u16string FormatSkinSize(uint64_t bytes);
// "N.NNM".
std::u16string FormatMegabytes(uint64_t bytes);
// The connecting text with its own trailing dots replaced by counter + 1 full stops.
std::u16string CatalogFetchDotsText(int counter);
// The download's status: the base text, two blanks, the megabytes done and " / " the total
// (when known).
std::u16string SkinDownloadProgressText(std::u16string_view base, uint64_t done, uint64_t total);

// The dialog's controls in client pixels.
struct SkinManagerRect {
  int x = 0;
  int y = 0;
  int w = 0;
  int h = 0;
  bool operator==(const SkinManagerRect&) const = default;
};
struct SkinManagerLayout {
  SkinManagerRect list, status, progress, download, use, installLocal, remove, close;
};
inline constexpr int kSkinManagerMinWidth = 700;
inline constexpr int kSkinManagerMinHeight = 400;
SkinManagerLayout ComputeSkinManagerLayout(int width, int height);
// The seven column widths for a list client width; false below 7 pixels (widths stay).
bool SkinManagerColumnWidths(int width, std::array<int, kSkinManagerColumns>* out);
