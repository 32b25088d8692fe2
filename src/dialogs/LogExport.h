#pragma once
// Packs the log files into a ZIP archive for a bug report, while the program may still be
// writing them.

#include <cstdint>
#include <string>

// Files larger than this are left out.
inline constexpr uint64_t kMaxPackedLogBytes = 268435456;  // 256 MiB

// Packs every regular file of the logs folder (not its subfolders, not links) into a new archive
// at zipPath, in listing order, each under its own name. A file is read up to the size it had
// when opened, so lines written meanwhile wait for the next export and a file that shrank gives
// what was there; files above kMaxPackedLogBytes and files that cannot be opened or read are
// left out. False with an error text when the folder is missing or cannot be listed, nothing
// could be read ("no log files") or the archive cannot be written; the target is then as it was.
bool ExportLogs(const std::u16string& logsDir, const std::u16string& zipPath, std::string* error);
// The same for the application's logs folder.
bool ExportLogs(const std::u16string& zipPath, std::string* error);
