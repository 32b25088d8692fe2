// zelvo-skin zip FOLDER OUT.zip: packs every file below a folder (names relative to it, in name
// order) with the program's ZIP writer, the one the log export uses. Prints the entry count and
// the archive's size; a failure prints the writer's text and exits 1.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "SkinTool.h"
#include "lib/text/Utf.h"
#include "platform/fs/FileSystem.h"
#include "skin/ZipArchiveWriter.h"

namespace {

// Adds the files below folder, named prefix + their relative path. False when something cannot be
// listed or read.
bool Collect(const std::u16string& folder, const std::string& prefix,
             std::vector<ZipArchiveEntry>* entries) {
  std::vector<zfs::DirEntry> list;
  if (!zfs::ListDirectory(folder, &list)) {
    PrintToolError("cannot list " + WideToUtf8(folder));
    return false;
  }
  std::sort(list.begin(), list.end(),
            [](const zfs::DirEntry& a, const zfs::DirEntry& b) { return a.name < b.name; });
  for (const zfs::DirEntry& e : list) {
    const std::u16string path = zfs::JoinPath(folder, e.name);
    const std::string name = prefix + WideToUtf8(e.name);
    if (e.isDirectory && !e.isSymlink) {
      if (!Collect(path, name + "/", entries)) return false;
    } else if (e.isRegular) {
      ZipArchiveEntry entry{name, {}};
      if (!zfs::ReadWholeFile(path, &entry.bytes)) {
        PrintToolError("cannot read " + WideToUtf8(path));
        return false;
      }
      entries->push_back(std::move(entry));
    }
  }
  return true;
}

int Run(const std::vector<std::string>& args) {
  if (args.size() != 2) {
    PrintToolError("usage: zip FOLDER OUT.zip");
    return 2;
  }
  const std::u16string folder = Utf8ToWide(args[0]);
  if (!zfs::IsDirectory(folder)) {
    PrintToolError(args[0] + " is not a folder");
    return 1;
  }
  std::vector<ZipArchiveEntry> entries;
  if (!Collect(folder, "", &entries)) return 1;
  const std::u16string out = Utf8ToWide(args[1]);
  std::u16string error;
  if (!WriteZipArchive(entries, out, &error)) {
    PrintToolError(WideToUtf8(error));
    return 1;
  }
  zfs::FileStatus status;
  zfs::GetStatus(out, &status);
  std::printf("%s: %zu entries, %llu bytes\n", args[1].c_str(), entries.size(),
              static_cast<unsigned long long>(status.size));
  return 0;
}

const SkinToolCommandRegistration kRegistration({
    "zip",
    "zip FOLDER OUT.zip",
    "pack a folder's files into a new ZIP archive with the program's ZIP writer",
    &Run,
});

}  // namespace
