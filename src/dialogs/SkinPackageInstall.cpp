/*
 * Installs a skin package by writing it to a partial file in the skins folder, checking that file
 * and only then renaming it over the target. SkinPackageWriter does this for data arriving in
 * pieces, in the order Begin, Write, Commit, with Abort to give up; InstallSkinPackageFile copies
 * an existing file the same way. Both end in CommitPartial, so an installed package stays
 * untouched until its replacement has passed the check. DeleteSkinPackage removes a skin again,
 * whether packed or unpacked.
 */
#include "dialogs/SkinPackageInstall.h"

#include "platform/fs/File.h"
#include "platform/fs/FileSystem.h"
#include "platform/fs/WinError.h"
#include "skin/SkinFolders.h"
#include "skin/SkinPackageSource.h"

namespace {

constexpr size_t kCopyBlock = 1u << 16;

struct PackagePaths {
  std::u16string target;
  std::u16string partial;
};

// The two names of a package in the folder; false for an unsafe id or a folder that cannot be
// made.
bool MakePackagePaths(std::u16string_view folder, std::u16string_view id, PackagePaths* out) {
  if (folder.empty() || !IsSafeSkinId(id) || !zfs::CreateDirectories(folder)) return false;
  out->target = zfs::JoinPath(folder, std::u16string(id) + kSkinPackageSuffix);
  out->partial = zfs::JoinPath(folder, std::u16string(id) + kSkinPartialSuffix);
  return true;
}

// A new partial file: a leftover (or a link someone left under its name) is removed first and
// the file is created exclusively, so the write never goes through a link.
bool CreatePartial(const std::u16string& partial, zfs::File* file) {
  // The result is not needed: if the old file is still there, the exclusive open below fails.
  zfs::DeleteFile(partial);
  return file->Open(partial, zfs::OpenMode::CreateNew);
}

// Checks the flushed partial file and renames it over the target.
SkinInstallResult CommitPartial(const PackagePaths& paths) {
  // The check runs before the rename, so content that is not a skin never replaces a working
  // package. NotSkinStuck tells the caller that the rejected partial file is still in the folder.
  if (!ZipHoldsInstallableSkin(paths.partial)) {
    return zfs::DeleteFile(paths.partial) ? SkinInstallResult::NotSkin
                                          : SkinInstallResult::NotSkinStuck;
  }
  if (!zfs::Rename(paths.partial, paths.target)) {
    zfs::DeleteFile(paths.partial);
    return SkinInstallResult::Failed;
  }
  // The rename is an entry in the directory, so the directory is synced as well to make it last
  // through a crash.
  zfs::SyncParentDirectory(paths.target);
  return SkinInstallResult::Installed;
}

}  // namespace

// Abandons a package still being written, so one writer can be used again. The members are set
// only after the partial file exists; on failure the writer stays closed.
bool SkinPackageWriter::Begin(std::u16string_view folder, std::u16string_view id) {
  Abort();
  PackagePaths paths;
  if (!MakePackagePaths(folder, id, &paths) || !CreatePartial(paths.partial, &file_)) return false;
  target_ = std::move(paths.target);
  partial_ = std::move(paths.partial);
  open_ = true;
  failed_ = false;
  return true;
}

bool SkinPackageWriter::Write(std::string_view bytes) {
  if (!open_ || failed_) return false;
  // One failed write sticks: later writes are refused and Commit then discards the file.
  failed_ = !file_.Write(bytes);
  return !failed_;
}

SkinInstallResult SkinPackageWriter::Commit() {
  if (!open_) return SkinInstallResult::Failed;
  const bool written = !failed_ && file_.Flush();
  file_.Close();
  // Cleared whatever the outcome, so a second Commit returns Failed and a later Abort does
  // nothing.
  open_ = false;
  if (!written) {
    zfs::DeleteFile(partial_);
    return SkinInstallResult::Failed;
  }
  return CommitPartial({target_, partial_});
}

void SkinPackageWriter::Abort() {
  if (!open_) return;
  file_.Close();
  open_ = false;
  zfs::DeleteFile(partial_);
}

SkinInstallResult InstallSkinPackageBytes(std::u16string_view folder, std::u16string_view id,
                                          std::string_view bytes) {
  SkinPackageWriter writer;
  if (!writer.Begin(folder, id)) return SkinInstallResult::Failed;
  // The result can be ignored because Commit reports Failed after an unsuccessful write.
  writer.Write(bytes);
  return writer.Commit();
}

SkinInstallResult InstallSkinPackageFile(std::u16string_view folder, std::u16string_view id,
                                         std::u16string_view source) {
  PackagePaths paths;
  if (!MakePackagePaths(folder, id, &paths)) return SkinInstallResult::Failed;
  std::u16string sourceReal;
  std::u16string targetReal;
  // Canonical paths reveal the same file under different spellings or links. If either cannot be
  // resolved, the copy goes ahead.
  if (zfs::Canonical(source, &sourceReal) && zfs::Canonical(paths.target, &targetReal) &&
      sourceReal == targetReal) {
    return SkinInstallResult::Installed;  // the installed package itself
  }
  zfs::File in;
  zfs::File out;
  if (!in.Open(source, zfs::OpenMode::Read)) return SkinInstallResult::NotSkin;
  if (!CreatePartial(paths.partial, &out)) return SkinInstallResult::Failed;
  in.AdviseAccess(zfs::AccessPattern::Sequential);
  std::string block(kCopyBlock, '\0');
  bool copied = true;
  for (;;) {
    const int64_t n = in.Read(block.data(), block.size());
    // Zero marks the end of the file and a negative count a read error.
    if (n == 0) break;
    if (n < 0 || !out.Write(block.data(), static_cast<size_t>(n))) {
      copied = false;
      break;
    }
  }
  copied = copied && out.Flush();
  out.Close();
  // A copy that breaks off is reported as NotSkin or NotSkinStuck, whereas
  // SkinPackageWriter::Commit reports Failed for a broken write.
  if (!copied) {
    return zfs::DeleteFile(paths.partial) ? SkinInstallResult::NotSkin
                                          : SkinInstallResult::NotSkinStuck;
  }
  return CommitPartial(paths);
}

// Tries both the package file and the folder named after the id. A missing one is no error, but at
// least one must have been removed: with only the ZIP present the result is true, with neither it
// is false. If one is removed and the other cannot be, the result is false although part of the
// skin is gone.
bool DeleteSkinPackage(std::u16string_view folder, std::u16string_view id) {
  if (folder.empty() || !IsSafeSkinId(id)) return false;
  bool removed = false;
  bool failed = false;
  for (const std::u16string& name : {std::u16string(id) + kSkinPackageSuffix, std::u16string(id)}) {
    uint32_t error = 0;
    if (zfs::RemoveAll(zfs::JoinPath(folder, name), &error)) {
      removed = true;
    } else if (error != zfs::kErrorFileNotFound && error != zfs::kErrorPathNotFound) {
      failed = true;
    }
  }
  return removed && !failed;
}
