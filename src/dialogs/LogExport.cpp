/*
 * Copies the log files into memory one by one, then hands all the copies to the archive writer in
 * a single call. The list of entries holds every copy until that call returns. The writer is
 * reached only when at least one file was read, so a failure before it leaves zipPath untouched.
 */
#include "dialogs/LogExport.h"

#include <vector>

#include "foundation/AppDataDir.h"
#include "lib/text/Utf.h"
#include "platform/fs/File.h"
#include "platform/fs/FileSystem.h"
#include "skin/ZipArchiveWriter.h"

namespace {

// The file's bytes up to its size at opening; false when it cannot be opened, is too large or a
// read fails.
bool ReadLogSnapshot(const std::u16string& path, std::string* out) {
  zfs::File file;
  if (!file.Open(path, zfs::OpenMode::Read)) return false;
  const int64_t size = file.Size();
  if (size < 0 || static_cast<uint64_t>(size) > kMaxPackedLogBytes) return false;
  out->resize(static_cast<size_t>(size));
  // A read may return fewer bytes than asked for, so it is repeated from where the last one
  // stopped.
  size_t done = 0;
  while (done < out->size()) {
    const int64_t n = file.Read(out->data() + done, out->size() - done);
    if (n < 0) return false;
    if (n == 0) break;  // the file got shorter while it was read
    done += static_cast<size_t>(n);
  }
  // Drops the zero bytes that no read filled: 100 bytes expected and 60 read leave 60.
  out->resize(done);
  return true;
}

}  // namespace

bool ExportLogs(const std::u16string& logsDir, const std::u16string& zipPath, std::string* error) {
  const auto fail = [error](const char* why) {
    if (error) *error = why;
    return false;
  };
  if (logsDir.empty() || !zfs::IsDirectory(logsDir)) return fail("log directory missing");
  std::vector<zfs::DirEntry> listing;
  if (!zfs::ListDirectory(logsDir, &listing)) return fail("log directory unreadable");
  std::vector<ZipArchiveEntry> entries;
  for (const zfs::DirEntry& e : listing) {
    if (!e.statOk || e.isSymlink || !e.isRegular) continue;
    ZipArchiveEntry entry;
    entry.path = WideToUtf8(e.name);
    if (!ReadLogSnapshot(zfs::JoinPath(logsDir, e.name), &entry.bytes)) continue;
    entries.push_back(std::move(entry));
  }
  // An empty log file still makes an entry, so this fails only when no file at all was taken.
  if (entries.empty()) return fail("no log files");
  std::u16string why;
  if (!WriteZipArchive(entries, zipPath, &why)) {
    if (error) *error = WideToUtf8(why);
    return false;
  }
  return true;
}

bool ExportLogs(const std::u16string& zipPath, std::string* error) {
  return ExportLogs(GetLogsDir(false), zipPath, error);
}
