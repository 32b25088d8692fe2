#include "skin/SkinFolderFile.h"

#include <algorithm>
#include <utility>

#include "platform/fs/FileSystem.h"

SkinFileRead ReadSkinFolderFile(std::u16string_view folder, std::u16string_view path,
                                std::string* out, uint64_t maxBytes) {
  out->clear();
  std::u16string resolved;
  if (folder.empty() || !zfs::Canonical(path, &resolved)) return SkinFileRead::Missing;
  // A resolved path holds no links, dots or doubled slashes, so a folder that it starts with as
  // written resolves to itself: only another folder is resolved (a skin reads hundreds of files).
  const auto holds = [&resolved](std::u16string root) {
    if (root.empty() || root.back() != u'/') root.push_back(u'/');
    return resolved.starts_with(root);
  };
  if (!holds(std::u16string(folder))) {
    std::u16string root;
    if (!zfs::Canonical(folder, &root)) return SkinFileRead::Missing;
    if (!holds(std::move(root))) return SkinFileRead::Outside;
  }
  return ReadResolvedSkinFile(resolved, out, maxBytes);
}

SkinFileRead ReadResolvedSkinFile(const std::u16string& resolved, std::string* out,
                                  uint64_t maxBytes) {
  out->clear();
  maxBytes = std::min(maxBytes, kMaxSkinFileBytes);
  zfs::FileStatus status;
  if (!zfs::GetStatus(resolved, &status) || !status.exists) return SkinFileRead::Missing;
  if (!status.isRegular) return SkinFileRead::NotRegular;
  if (status.size > maxBytes) return SkinFileRead::TooLarge;
  if (!zfs::ReadWholeFile(resolved, out)) {
    out->clear();
    return SkinFileRead::Failed;
  }
  // The file may have grown since it was looked at.
  if (out->size() > maxBytes) {
    out->clear();
    return SkinFileRead::TooLarge;
  }
  return SkinFileRead::Ok;
}

std::string_view SkinFileReadKey(SkinFileRead result) {
  switch (result) {
    case SkinFileRead::Ok:
      return "error.skin.file.ok";
    case SkinFileRead::Missing:
      return "error.skin.file.missing";
    case SkinFileRead::Outside:
      return "error.skin.file.outside";
    case SkinFileRead::NotRegular:
      return "error.skin.file.not_regular";
    case SkinFileRead::TooLarge:
      return "error.skin.file.too_large";
    case SkinFileRead::Failed:
      return "error.skin.file.unreadable";
  }
  return "error.skin.file.unreadable";
}
