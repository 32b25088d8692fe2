#pragma once
// Installing a skin package into a skins folder and removing one. A package is written (or copied)
// to "<id>.zip.partial", flushed to disk, checked as an installable skin archive, then renamed
// over "<id>.zip": the installed package is never removed first, so a failure at any step leaves
// it as it was, and the partial file is removed. Ids are refused unless IsSafeSkinId holds, so no
// name made here leaves the folder.

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/fs/File.h"

enum class SkinInstallResult {
  Installed,
  NotSkin,       // the archive holds no skin (or one that may not be installed)
  Failed,        // unsafe id, folder, write, copy or rename failure
  NotSkinStuck,  // no skin, and the partial file could not be removed
};

inline constexpr char16_t kSkinPackageSuffix[] = u".zip";
inline constexpr char16_t kSkinPartialSuffix[] = u".zip.partial";

// A package written piece by piece as it arrives (a download), then committed. A writer that is
// not committed removes its partial file.
class SkinPackageWriter {
 public:
  SkinPackageWriter() = default;
  ~SkinPackageWriter() { Abort(); }
  SkinPackageWriter(const SkinPackageWriter&) = delete;
  SkinPackageWriter& operator=(const SkinPackageWriter&) = delete;

  // Creates the partial file; false for an unsafe id or a folder or file that cannot be made.
  bool Begin(std::u16string_view folder, std::u16string_view id);
  bool Write(std::string_view bytes);
  // Flushes and checks the partial file and renames it over the package.
  SkinInstallResult Commit();
  // Closes and removes the partial file (nothing when none is open).
  void Abort();

 private:
  std::u16string target_;
  std::u16string partial_;
  zfs::File file_;
  bool open_ = false;
  bool failed_ = false;
};

// Installs the bytes of a downloaded package.
SkinInstallResult InstallSkinPackageBytes(std::u16string_view folder, std::u16string_view id,
                                          std::string_view bytes);
// Installs a copy of a package file from disk. Choosing the installed package itself is
// Installed without touching it.
SkinInstallResult InstallSkinPackageFile(std::u16string_view folder, std::u16string_view id,
                                         std::u16string_view source);

// Removes "<id>.zip" and the folder "<id>" (with its content) from the folder. True when no
// removal failed and at least one of the two was removed.
bool DeleteSkinPackage(std::u16string_view folder, std::u16string_view id);
