#pragma once
// Where a skin package is read from: a folder (read from disk on each request) or a ZIP archive
// (every file of the skin read into memory when it is opened). Afterwards the skin engine reads
// files by package-relative UTF-8 paths such as "images/play.png". Also the package layout rules:
// the skin's root inside an archive, path normalisation, refused paths and skipped entries.
// UI thread.

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

#include "foundation/Fnv1a.h"
#include "lib/zip/ZipArchive.h"

enum class SkinPackageSourceMode : int32_t { None = 0, Folder = 1, Zip = 2 };

struct SkinZipEntry {
  std::string path;   // package-relative, with the letter case of the archive
  std::string bytes;  // uncompressed content
};

// Lower-cased normalised package-relative path -> entry.
using SkinZipEntryMap =
    std::unordered_map<std::string, SkinZipEntry, Fnv1aKeyHash, std::equal_to<>>;

class SkinPackageSource {
 public:
  static constexpr uint64_t kMaxLimitedFileBytes = 1u << 20;  // ReadFileLimited (shader sources)
  // What an archive may make the program hold: one entry, all entries of the skin together, and
  // a manifest. A package beyond any of them is refused as invalid.
  static constexpr uint64_t kMaxEntryBytes = 64ull << 20;
  static constexpr uint64_t kMaxPackageBytes = 512ull << 20;
  static constexpr uint64_t kMaxManifestBytes = 1u << 20;
  // Archives from outside are refused beyond this many entries, and when any entry is a symbolic
  // link (a Unix link mode in its attributes).
  static constexpr uint64_t kMaxEntries = 20000;

  SkinPackageSourceMode mode = SkinPackageSourceMode::None;
  std::u16string path;      // canonical folder or ZIP file; empty when nothing is open
  SkinZipEntryMap entries;  // Zip mode only

  // Opens a folder (resolved to its canonical form). False with the text of
  // "msg.skin_zip.skin_dir_invalid" when it is not a directory. Does not look for skin.json.
  bool OpenFolder(std::u16string_view folder, std::u16string* errorText);
  // Reads the skin inside a ZIP archive into memory. On failure the source stays closed and
  // errorText gets the localised reason.
  bool OpenZip(std::u16string_view zipPath, std::u16string* errorText);
  // The whole file at a package-relative path; an existing empty file gives true and no bytes.
  // Folder paths that leave the folder (also through symbolic links) are never read.
  bool ReadFile(std::string_view relPath, std::string* out) const;
  // As ReadFile, but a file above kMaxLimitedFileBytes gives false and no bytes.
  bool ReadFileLimited(std::string_view relPath, std::string* out) const;
  const SkinZipEntry* FindZipEntry(std::string_view relPath) const;
  // The folder joined with the normalised relative path, unchecked. Folder mode only.
  std::u16string FolderPath(std::string_view relPath) const;
  // Folder mode: the canonical path of an existing file or folder at a package-relative path,
  // refusing unsafe paths and anything whose resolved form leaves the folder. When the exact
  // path is missing, each segment is matched ignoring ASCII case (skins are made on file systems
  // that ignore case).
  bool ResolveFolderPath(std::string_view relPath, std::u16string* out) const;
  void Clear();
};

// Backslashes become "/", then leading "/" are removed.
std::string NormalizeZipPath(std::string_view path);
// The normalised path with A to Z lower-cased: the key of an archive entry.
std::string ZipPathKey(std::string_view path);
// False for an empty path, one starting with "/" or "\", one whose second character is ":", and
// one with a ".." segment.
bool IsSafeRelativePath(std::string_view path);
// The extension of the file name, in any case, is ".zip".
bool IsZipPath(std::u16string_view path);
// Whether manifest text holds the format tag in double quotes.
bool HoldsSkinFormatTag(std::string_view text);
// Whether a ZIP file is a skin of this program, without loading it: some file entry (in archive
// order) named "skin.json" in any folder and letter case holds the quoted format tag. False for
// anything that cannot be opened as an archive, for more than kMaxEntries entries and for an
// archive holding a symbolic link; nothing is reported.
bool ZipHoldsSkin(std::u16string_view zipPath);
// ZipHoldsSkin, every entry name is a safe relative path, and the skin's files stay within the
// loader's limits (kMaxEntryBytes, kMaxPackageBytes: their data is read and dropped): the check of
// a package before it is installed into a skins folder, so that what installs loads.
bool ZipHoldsInstallableSkin(std::u16string_view zipPath);
// Opens an archive for reading. Null with the text of "msg.skin_zip.open_fail" when the file
// cannot be opened, or of "msg.skin_zip.invalid" when it is no ZIP archive.
zzip::ArchivePtr OpenSkinZipReader(std::u16string_view zipPath, std::u16string* errorText);
