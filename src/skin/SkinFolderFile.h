#pragma once
// Reading a file of a skin folder (a stylesheet skin, an image pack or a sprite atlas). Skins are
// downloaded from anywhere, so a file is read only when its resolved path stays inside the folder,
// it is a regular file (never a FIFO, a device or a link to one) and it is no larger than the cap
// that archive entries have. Any thread.

#include <cstdint>
#include <string>
#include <string_view>

// The most any one file of a skin may make the program hold, as for a ZIP entry.
inline constexpr uint64_t kMaxSkinFileBytes = 64ull << 20;

enum class SkinFileRead : uint8_t {
  Ok,
  Missing,     // nothing at the path
  Outside,     // the path resolves outside the folder
  NotRegular,  // a folder, FIFO, device or other special file
  TooLarge,    // above the cap
  Failed,      // the file could not be read
};

// Reads path (a file inside folder, or reached through links from there) whole, refusing what
// the header above says. maxBytes below kMaxSkinFileBytes narrows the cap (manifests). On failure
// out is empty.
SkinFileRead ReadSkinFolderFile(std::u16string_view folder, std::u16string_view path,
                                std::string* out, uint64_t maxBytes = kMaxSkinFileBytes);
// The same for a path already resolved and found inside its folder by the caller: the links are
// not followed again (a skin reads hundreds of files at every start).
SkinFileRead ReadResolvedSkinFile(const std::u16string& resolved, std::string* out,
                                  uint64_t maxBytes = kMaxSkinFileBytes);

// The locale key of a refusal's short reason, for the failures that name the file.
std::string_view SkinFileReadKey(SkinFileRead result);
