/*
 * Builds and merges the rows of the skin list and derives the texts, button states and control
 * positions from them. BuildLocalSkinRows produces rows for the available skins, MergeCatalogRows
 * then folds the catalogue's entries into that same vector, and MarkRowDownloaded refreshes a
 * single row after a download. SkinRowCells and SkinButtonsFor only read the finished rows. No
 * state is kept between calls; the row builders do look at the disk, for manifests, sizes and MD5
 * digests. Ids and titles are compared without regard to case throughout.
 */
#include "dialogs/SkinManagerModel.h"

#include <fmt/format.h>

#include <algorithm>

#include "dialogs/SizeText.h"
#include "foundation/Localization.h"
#include "foundation/Text.h"
#include "lib/text/Utf.h"
#include "platform/fs/FileSystem.h"
#include "skin/SkinFolders.h"
#include "skin/SkinManifest.h"
#include "skin/SkinPackageSource.h"

namespace {

constexpr char16_t kNoValue[] = u"—";
constexpr uint64_t kKiB = 1024;
constexpr uint64_t kMiB = 1024 * 1024;
constexpr int kLayoutMargin = 12;
constexpr int kMinControlSide = 40;
constexpr int kButtonWidth = 108;
constexpr int kWideButtonWidth = 156;
constexpr int kButtonHeight = 40;
constexpr int kButtonsFromBottom = 52;
constexpr int kStatusFromBottom = 78;
constexpr int kStatusHeight = 18;
constexpr int kStatusRoomForProgress = 128;
constexpr int kProgressFromBottom = 76;
constexpr int kProgressWidth = 120;
constexpr int kProgressHeight = 14;
constexpr int kProgressFromListRight = 108;
constexpr int kListRoomBelow = 96;
constexpr int kUseLeft = 130;
constexpr int kInstallLeft = 248;
constexpr int kDeleteLeft = 414;
constexpr int kCloseFromRight = 120;

bool TitleLess(const SkinManagerRow& a, const SkinManagerRow& b) {
  return CompareNoCase(a.title, b.title) < 0;
}

// The sort is stable, so rows whose titles differ only in case keep the order they came in.
void SortRowsByTitle(std::vector<SkinManagerRow>* rows) {
  std::stable_sort(rows->begin(), rows->end(), TitleLess);
}

// The user skins folder's "<id>.zip".
std::u16string UserZipPath(std::u16string_view userFolder, std::u16string_view id) {
  return zfs::JoinPath(userFolder, std::u16string(id) + u".zip");
}

}  // namespace

bool IsUserInstalledSkin(std::u16string_view userFolder, std::u16string_view id) {
  // The id becomes part of a path below, so it has to pass IsSafeSkinId before it is joined to the
  // folder.
  if (id.empty() || userFolder.empty() || !IsSafeSkinId(id)) return false;
  const std::u16string folder = zfs::JoinPath(userFolder, id);
  // A folder of that name that does not validate is not the final answer: the ZIP is still tried.
  if (zfs::IsDirectory(folder) && ValidateSkinFolder(folder)) return true;
  const std::u16string zip = UserZipPath(userFolder, id);
  return zfs::IsRegularFile(zip) && ZipHoldsSkin(zip);
}

bool UserZipDiffersFromCatalogue(std::u16string_view userFolder, std::u16string_view id,
                                 std::string_view catalogueMd5) {
  if (id.empty() || catalogueMd5.empty() || userFolder.empty() || !IsSafeSkinId(id)) return false;
  zfs::CreateDirectories(userFolder);
  const std::string digest = SkinCatalog::FileMd5Hex(UserZipPath(userFolder, id));
  // No digest means there is no package to compare, so a skin present only as an unpacked folder
  // is never reported as differing.
  if (digest.empty()) return false;
  // Hex digests may be written in either case, so "AB12" and "ab12" count as equal.
  return !EqualsNoCase(Utf8ToWide(digest), Utf8ToWide(catalogueMd5));
}

// Each available id gives one row, even when its manifest cannot be read: such a row keeps the
// default design edge, has no version or author and takes its id as title.
std::vector<SkinManagerRow> BuildLocalSkinRows(SkinManagerHost& host) {
  std::vector<SkinManagerRow> rows;
  const std::u16string userFolder = host.UserFolder();
  for (const std::u16string& id : host.AvailableSkins()) {
    SkinManagerRow row;
    row.id = id;
    row.installed = true;
    row.userInstalled = IsUserInstalledSkin(userFolder, id);
    const std::u16string path = host.SkinPath(id);
    SkinManifestInfo info;
    if (!path.empty() && ReadSkinManifest(path, &info)) {
      row.title = info.title;
      row.version = info.version;
      row.author = info.author;
      row.designShortEdge = info.designShortEdge;
    }
    zfs::FileStatus status;
    // Only a ZIP has a size to show. For a skin folder sizeBytes stays 0, which FormatSkinSize
    // turns into the dash.
    if (IsZipPath(path) && zfs::GetStatus(path, &status) && status.isRegular)
      row.sizeBytes = status.size;
    // This has to precede the sort, which goes by title.
    if (row.title.empty()) row.title = id;
    rows.push_back(std::move(row));
  }
  SortRowsByTitle(&rows);
  return rows;
}

// For a skin that is already listed, the installed title, version and author win and the catalogue
// only fills gaps. The address and MD5 are always taken from the entry, and its size is taken
// unless it is 0.
void MergeCatalogRows(std::vector<SkinManagerRow>* rows,
                      const std::vector<SkinCatalogEntry>& entries,
                      std::u16string_view userFolder) {
  for (const SkinCatalogEntry& e : entries) {
    if (e.id.empty()) continue;
    // The search also covers rows appended earlier in this loop, which is how repeated ids in the
    // catalogue end up as one row.
    const auto found = std::find_if(rows->begin(), rows->end(), [&](const SkinManagerRow& r) {
      return EqualsNoCase(r.id, e.id);
    });
    if (found != rows->end()) {
      SkinManagerRow& r = *found;
      r.inCatalog = true;
      r.downloadUrl = e.downloadUrl;
      r.md5 = e.md5;
      if (r.title.empty()) r.title = e.title;
      if (r.version.empty()) r.version = e.version;
      if (r.author.empty()) r.author = e.author;
      if (e.sizeBytes != 0) r.sizeBytes = e.sizeBytes;
      r.updateAvailable = UserZipDiffersFromCatalogue(userFolder, r.id, e.md5);
      continue;
    }
    SkinManagerRow r;
    r.id = e.id;
    r.title = e.title.empty() ? e.id : e.title;
    r.version = e.version;
    r.author = e.author;
    r.designShortEdge = e.designShortEdge;
    r.sizeBytes = e.sizeBytes;
    r.md5 = e.md5;
    r.downloadUrl = e.downloadUrl;
    r.inCatalog = true;
    rows->push_back(std::move(r));
  }
  std::stable_sort(rows->begin(), rows->end(),
                   [](const SkinManagerRow& a, const SkinManagerRow& b) {
                     // Rows outside the catalogue come first whatever their title: a local "Zebra"
                     // stands above a catalogue "Apple". An installed skin that the catalogue
                     // lists belongs to the second group.
                     if (a.inCatalog != b.inCatalog) return !a.inCatalog;
                     return TitleLess(a, b);
                   });
}

// Call this once the package is in place, since the digest and the manifest are read from disk.
// The row is not moved, even if its title changes here.
void MarkRowDownloaded(SkinManagerRow* row, SkinManagerHost& host) {
  row->installed = true;
  row->userInstalled = true;
  // Compared with the MD5 stored in the row, so a download that matches the catalogue clears the
  // update mark.
  row->updateAvailable = UserZipDiffersFromCatalogue(host.UserFolder(), row->id, row->md5);
  SkinManifestInfo info;
  const std::u16string path = host.SkinPath(row->id);
  if (!path.empty() && ReadSkinManifest(path, &info)) {
    // An empty field in the manifest leaves the catalogue's value standing, which also keeps the
    // title from becoming empty.
    if (!info.title.empty()) row->title = info.title;
    if (!info.version.empty()) row->version = info.version;
    if (!info.author.empty()) row->author = info.author;
    row->designShortEdge = info.designShortEdge;
  }
}

// The cells stand in the order of the dialog's column headings; changing one order means changing
// the other.
std::array<std::u16string, kSkinManagerColumns> SkinRowCells(const SkinManagerRow& row) {
  const char* local = "dlg.skin_manager.local_no";
  if (row.installed) {
    local =
        row.updateAvailable ? "dlg.skin_manager.local_yes_update" : "dlg.skin_manager.local_yes";
  }
  return {
      row.title.empty() ? row.id : row.title,
      row.version.empty() ? std::u16string(kNoValue) : row.version,
      Utf8ToWide(std::to_string(row.designShortEdge)),
      FormatSkinSize(row.sizeBytes),
      row.author.empty() ? std::u16string(kNoValue) : row.author,
      Localize(row.inCatalog ? "dlg.skin_manager.source_network" : "dlg.skin_manager.source_local"),
      Localize(local)};
}

// This and CanUpdateRow cannot both hold, as one needs the row not installed and the other needs
// it installed. Both need an address to download from.
bool CanDownloadRow(const SkinManagerRow& row) {
  return row.inCatalog && !row.installed && !row.downloadUrl.empty();
}

bool CanUpdateRow(const SkinManagerRow& row) {
  return row.inCatalog && row.installed && row.updateAvailable && !row.downloadUrl.empty();
}

SkinManagerButtons SkinButtonsFor(const std::vector<SkinManagerRow>& rows, int selected,
                                  std::u16string_view loadedId) {
  SkinManagerButtons b;
  // With no valid selection every button flag stays false. The sign is tested first because a
  // negative index cast to size_t would become a huge number.
  if (selected < 0 || static_cast<size_t>(selected) >= rows.size()) return b;
  const SkinManagerRow& row = rows[static_cast<size_t>(selected)];
  b.downloadIsUpdate = CanUpdateRow(row);
  b.download = CanDownloadRow(row) || b.downloadIsUpdate;
  b.use = row.installed;
  // The loaded skin cannot be removed while in use, and neither can one that lies outside the user
  // folder.
  b.remove = row.userInstalled && !EqualsNoCase(row.id, loadedId);
  return b;
}

// The limits are powers of 1024: 1023 is still shown in bytes, 1536 becomes 1.5 kilobytes and
// 2621440 becomes 2.50 megabytes. Zero stands for an unknown size.
std::u16string FormatSkinSize(uint64_t bytes) {
  if (bytes == 0) return kNoValue;
  const double b = static_cast<double>(bytes);
  if (bytes < kKiB) return LocalizeSize(b, 0, SizeUnit::kBytes);
  if (bytes < kMiB) return LocalizeSize(b / kKiB, 1, SizeUnit::kKilobytes);
  return LocalizeSize(b / kMiB, 2, SizeUnit::kMegabytes);
}

std::u16string FormatMegabytes(uint64_t bytes) {
  return Utf8ToWide(LocalizeDecimal(static_cast<double>(bytes) / kMiB, 2) + "M");
}

// Trailing dots are stripped first because translations may end in full stops, an ellipsis
// character or an ideographic full stop, which would otherwise pile up with the added ones.
std::u16string CatalogFetchDotsText(int counter) {
  std::u16string text = Localize("dlg.skin_manager.catalog_connecting");
  while (!text.empty() &&
         (text.back() == u'.' || text.back() == u'\u2026' || text.back() == u'\u3002')) {
    text.pop_back();
  }
  // A counter of 0 gives one dot and 2 gives three. It must not be below -1, since the sum is cast
  // to an unsigned length.
  text.append(static_cast<size_t>(counter + 1), u'.');
  return text;
}

// With 1572864 bytes done and 3145728 in total, the base text is followed by "1.50M / 3.00M" (in
// the locale's decimal form); a total of 0 leaves out the second part.
std::u16string SkinDownloadProgressText(std::u16string_view base, uint64_t done, uint64_t total) {
  std::u16string text(base);
  text += u"  ";
  text += FormatMegabytes(done);
  if (total != 0) {
    text += u" / ";
    text += FormatMegabytes(total);
  }
  return text;
}

// At 700 by 400 the list is 676 by 304 at (12, 12), the status line starts at y 322 and the
// buttons at y 348. The list takes up extra width and height, the other controls keep their
// distance from the bottom, and only Close and the progress bar move with the right edge.
SkinManagerLayout ComputeSkinManagerLayout(int w, int h) {
  const int a = std::max(w - 2 * kLayoutMargin, kMinControlSide);
  SkinManagerLayout l;
  l.list = {kLayoutMargin, kLayoutMargin, a, std::max(h - kListRoomBelow, kMinControlSide)};
  l.status = {kLayoutMargin, h - kStatusFromBottom,
              std::max(a - kStatusRoomForProgress, kMinControlSide), kStatusHeight};
  // At width 700, a is 676, so the bar spans x 568 to 688 and ends at the same right margin as the
  // list. The status text ends at 560, 8 pixels before it.
  l.progress = {a - kProgressFromListRight, h - kProgressFromBottom, kProgressWidth,
                kProgressHeight};
  const int buttonsTop = h - kButtonsFromBottom;
  l.download = {kLayoutMargin, buttonsTop, kButtonWidth, kButtonHeight};
  l.use = {kUseLeft, buttonsTop, kButtonWidth, kButtonHeight};
  l.installLocal = {kInstallLeft, buttonsTop, kWideButtonWidth, kButtonHeight};
  l.remove = {kDeleteLeft, buttonsTop, kButtonWidth, kButtonHeight};
  l.close = {w - kCloseFromRight, buttonsTop, kButtonWidth, kButtonHeight};
  return l;
}

bool SkinManagerColumnWidths(int width, std::array<int, kSkinManagerColumns>* out) {
  if (width < kSkinManagerColumns) return false;
  const int each = width / kSkinManagerColumns;
  const int extra = width % kSkinManagerColumns;
  // The remainder goes to the leftmost columns, one pixel each, so the widths add up exactly: 703
  // gives three columns of 101 and four of 100.
  for (int i = 0; i < kSkinManagerColumns; ++i) (*out)[i] = each + (i < extra ? 1 : 0);
  return true;
}
