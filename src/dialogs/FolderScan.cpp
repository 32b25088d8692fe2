/*
 * Walks the folders below the roots depth first, with its own stack instead of recursion,
 * gathering audio file paths and reporting progress. A folder that cannot be listed is skipped and
 * the scan goes on. The results are sorted only at the end, so a cancelled scan leaves them in the
 * order found.
 */
#include "dialogs/FolderScan.h"

#include <algorithm>

#include "metadata/AudioFileTypes.h"
#include "platform/fs/FileSystem.h"

bool CollectAudioFilesUnder(const std::vector<std::u16string>& roots,
                            std::vector<std::u16string>* results, const std::atomic<bool>& cancel,
                            const std::function<void(size_t found)>& count) {
  results->clear();
  std::vector<std::u16string> folders(roots.rbegin(), roots.rend());
  std::vector<zfs::DirEntry> entries;
  size_t seen = 0;
  while (!folders.empty()) {
    if (cancel) return false;
    std::u16string folder = std::move(folders.back());
    folders.pop_back();
    while (folder.size() > 1 && folder.back() == u'/') folder.pop_back();
    if (!zfs::ListDirectory(folder, &entries)) continue;
    std::vector<std::u16string> below;
    for (const zfs::DirEntry& e : entries) {
      std::u16string path = folder + u"/" + e.name;
      if (e.isDirectory && !e.isSymlink) {
        below.push_back(std::move(path));
        continue;
      }
      if (!e.isRegular || !IsAudioFile(path)) continue;
      results->push_back(std::move(path));
      // For 70 files, count gets 32, 64 and finally 70.
      if (++seen % kScanReportEvery == 0) {
        if (count) count(results->size());
        if (cancel) return false;
      }
    }
    // Pushed in descending order, so the smallest path is popped first.
    std::sort(below.rbegin(), below.rend());
    for (std::u16string& b : below) folders.push_back(std::move(b));
  }
  std::sort(results->begin(), results->end());
  if (count) count(results->size());
  return true;
}
