#pragma once
// Writes named byte buffers as a new ZIP file (the diagnostic log export packs its logs with it).
// The archive is built in memory, then written beside the target and renamed over it. Entry names
// are normalised package paths; a name that could point outside the archive's own tree (empty,
// absolute, with a drive or a ".." segment) is left out. Nothing here extracts to disk.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

struct ZipArchiveEntry {
  std::string path;   // UTF-8 name inside the archive; '\\' separators are accepted
  std::string bytes;  // content
};

// Deflates (level 6) each usable entry in order, with the current time as its modification time;
// a later entry of the same normalised name replaces an earlier one. Without any usable entry the
// file is a valid empty archive. Missing parent folders are created. On false errorText (when
// given) gets the localised reason and the target is as it was.
bool WriteZipArchive(const std::vector<ZipArchiveEntry>& entries, std::u16string_view zipPath,
                     std::u16string* errorText);

// Creates the missing parent folders (failures there are ignored), then replaces the file with the
// bytes atomically. Whether the write succeeded.
bool WriteWholeFile(std::u16string_view path, const void* bytes, size_t size);
