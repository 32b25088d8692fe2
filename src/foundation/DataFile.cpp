#include "foundation/DataFile.h"

#include <algorithm>
#include <mutex>
#include <set>

#include "foundation/JsonScan.h"
#include "foundation/Localization.h"
#include "foundation/RuntimeLog.h"
#include "lib/text/PathBytes.h"
#include "lib/text/Utf.h"
#include "platform/fs/File.h"
#include "platform/fs/FileSystem.h"
#include "platform/fs/WinError.h"

namespace DataFile {

std::u16string TempPath(std::u16string_view path) {
  std::u16string temp(path);
  temp += kTempSuffix;
  return temp;
}

namespace {

bool Fail(const char* key, std::string& error) {
  if (key) error = LocalizeUtf8(key);
  return false;
}

// The temporaries of saves running in this process, which no clean-up may remove.
std::mutex g_liveMutex;
std::multiset<std::u16string> g_liveTemps;  // guarded by g_liveMutex

// Marks a save's temporary live for its scope.
class LiveTemp {
 public:
  explicit LiveTemp(const std::u16string& path) : path_(path) {
    std::lock_guard lock(g_liveMutex);
    g_liveTemps.insert(path_);
  }
  ~LiveTemp() {
    std::lock_guard lock(g_liveMutex);
    g_liveTemps.erase(g_liveTemps.find(path_));
  }
  LiveTemp(const LiveTemp&) = delete;
  LiveTemp& operator=(const LiveTemp&) = delete;

 private:
  std::u16string path_;
};

}  // namespace

void RemoveLeftoverTemps(std::u16string_view folder) {
  const std::u16string_view suffix = kTempSuffix;
  std::vector<std::u16string> names;
  if (!zfs::ListRegularFileNames(folder, &names)) return;
  for (const std::u16string& name : names) {
    if (name.size() <= suffix.size() || !name.ends_with(suffix)) continue;
    const std::u16string temp = zfs::JoinPath(folder, name);
    const std::u16string file = temp.substr(0, temp.size() - suffix.size());
    zfs::FileStatus status;
    if (!zfs::GetStatus(file, &status) || !status.exists || !status.isRegular) continue;
    std::lock_guard lock(g_liveMutex);
    if (!g_liveTemps.contains(temp)) zfs::DeleteFile(temp);
  }
}

std::vector<std::u16string> TempsWithoutFile(std::u16string_view folder) {
  const std::u16string_view suffix = kTempSuffix;
  std::vector<std::u16string> names;
  std::vector<std::u16string> temps;
  if (!zfs::ListRegularFileNames(folder, &names)) return temps;
  std::sort(names.begin(), names.end());
  for (const std::u16string& name : names) {
    if (name.size() <= suffix.size() || !name.ends_with(suffix)) continue;
    std::u16string temp = zfs::JoinPath(folder, name);
    if (zfs::Exists(std::u16string_view(temp).substr(0, temp.size() - suffix.size()))) continue;
    std::lock_guard lock(g_liveMutex);
    if (!g_liveTemps.contains(temp)) temps.push_back(std::move(temp));
  }
  return temps;
}

namespace {

// Writes the temporary with write, flushes it and renames it over the file.
bool SaveThrough(std::u16string_view path, const std::function<bool(zfs::File&)>& write,
                 const SaveErrorTexts& errorTexts, std::string& error) {
  const std::u16string parent = zfs::ParentPath(path);
  if (!parent.empty()) zfs::CreateDirectories(parent);
  // The old file is never deleted first: until the rename it stays complete, and after a failed
  // rename the temporary holds the new text.
  const std::u16string temp = TempPath(path);
  const LiveTemp live(temp);
  {
    zfs::File file;
    if (!file.Open(temp, zfs::OpenMode::CreateTruncate)) {
      return Fail(errorTexts.tempNotCreated, error);
    }
    if (!write(file) || !file.Flush()) {
      // A part-written temporary is of no use to a reader and may hold the last free space.
      file.Close();
      zfs::DeleteFile(temp);
      return Fail(errorTexts.notWritten, error);
    }
  }
  // The rename gets a second try before the save counts as failed.
  if (!zfs::Rename(temp, path) && !zfs::Rename(temp, path)) {
    return Fail(errorTexts.notReplaced, error);
  }
  return true;
}

}  // namespace

bool Save(std::u16string_view path, std::string_view text, const SaveErrorTexts& errorTexts,
          std::string& error) {
  return SaveThrough(
      path, [text](zfs::File& file) { return file.Write(text); }, errorTexts, error);
}

bool Save(std::u16string_view path, const TextFill& fill, const SaveErrorTexts& errorTexts,
          std::string& error) {
  return SaveThrough(
      path,
      [&fill](zfs::File& file) {
        std::string piece;
        piece.reserve(kSavePieceBytes + kSavePieceBytes / 4);
        bool written = true;
        // After a failed write the rest is still made but dropped: the save fails as a whole.
        const std::function<void()> ready = [&] {
          if (piece.size() < kSavePieceBytes) return;
          written = written && file.Write(piece);
          piece.clear();
        };
        fill(piece, ready);
        return written && file.Write(piece);
      },
      errorTexts, error);
}

bool Read(std::u16string_view path, std::string* text) {
  const bool read = zfs::ReadWholeFile(path, text) ||
                    (!zfs::Exists(path) && zfs::ReadWholeFile(TempPath(path), text));
  if (read && text->starts_with(kUtf8ByteOrderMark)) text->erase(0, kUtf8ByteOrderMark.size());
  return read;
}

bool KeepAside(std::u16string_view path, std::string_view store,
               std::initializer_list<std::u16string_view> companions) {
  uint32_t winError = 0;
  const auto failed = [&](std::u16string_view from) {
    RuntimeLog::Instance().Printf("%.*s: %s could not be kept aside (error %u)",
                                  static_cast<int>(store.size()), store.data(),
                                  WideToUtf8(from).c_str(), winError);
    return false;
  };
  // Every damage gets its own copy: "<file>.bad", then "<file>.bad.1", "<file>.bad.2", ... under
  // the first name that neither the file's copy nor a companion's has taken, so no earlier copy
  // is replaced (one that appears meanwhile under the chosen name is not either).
  const std::u16string first = std::u16string(path) + kDamagedSuffix;
  const bool present = zfs::Exists(path);
  std::u16string aside;
  for (uint32_t n = 0;; ++n) {
    aside = n == 0 ? first : first + u"." + Utf8ToWide(std::to_string(n));
    const bool taken = std::any_of(companions.begin(), companions.end(), [&](auto part) {
      return zfs::Exists(aside + std::u16string(part));
    });
    if (taken || (!present && zfs::Exists(aside))) continue;
    if (!present || zfs::RenameNoReplace(path, aside, &winError)) break;
    if (winError != zfs::kErrorAlreadyExists) return failed(path);
  }
  // The companions belong to the damaged file: they go with it, never into the new one.
  for (const std::u16string_view part : companions) {
    const std::u16string from = std::u16string(path) + std::u16string(part);
    if (zfs::Exists(from) && !zfs::Rename(from, aside + std::u16string(part), &winError))
      return failed(from);
  }
  RuntimeLog::Instance().Printf("%.*s: damaged, kept aside as %s", static_cast<int>(store.size()),
                                store.data(), WideToUtf8(aside).c_str());
  return true;
}

bool FolderTakesFiles(std::u16string_view folder) {
  const std::u16string probe = zfs::JoinPath(folder, u".write-check");
  {
    zfs::File file;
    if (!file.Open(probe, zfs::OpenMode::CreateTruncate)) return false;
  }
  zfs::DeleteFile(probe);
  return true;
}

namespace {

std::mutex g_unreadableMutex;
std::vector<std::u16string> g_unreadable;  // guarded by g_unreadableMutex
std::vector<std::u16string> g_handled;     // paths handed to the handler; guarded the same
// Held around the handler's calls (taken before g_unreadableMutex), so that they come one at a
// time.
std::recursive_mutex g_handlerMutex;
UnreadableHandler g_handler;  // guarded by both mutexes; read under either

bool Contains(const std::vector<std::u16string>& paths, std::u16string_view path) {
  return std::find(paths.begin(), paths.end(), path) != paths.end();
}

// The paths of the folder's list, one line of the path's bytes each; empty when there is none.
std::vector<std::u16string> ReadUnreadableList(const std::u16string& file) {
  std::vector<std::u16string> paths;
  std::string text;
  if (!Read(file, &text)) return paths;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    if (end > start) {
      std::u16string path = PathFromBytes(std::string_view(text).substr(start, end - start));
      if (!Contains(paths, path)) paths.push_back(std::move(path));
    }
    start = end + 1;
  }
  return paths;
}

}  // namespace

void NoteUnreadable(std::u16string_view path) {
  std::lock_guard handlerLock(g_handlerMutex);
  {
    std::lock_guard lock(g_unreadableMutex);
    if (!g_handler) {
      if (!Contains(g_unreadable, path)) g_unreadable.emplace_back(path);
      return;
    }
    if (Contains(g_handled, path)) return;
    g_handled.emplace_back(path);
  }
  g_handler(std::u16string(path));
}

std::vector<std::u16string> TakeUnreadable(std::u16string_view folder) {
  std::u16string prefix(folder);
  if (!prefix.empty() && prefix.back() != u'/') prefix += u'/';
  const std::u16string listFile = zfs::JoinPath(folder, kUnreadableListName);
  std::vector<std::u16string> noted = ReadUnreadableList(listFile);
  if (!noted.empty() || zfs::Exists(listFile)) zfs::DeleteFile(listFile);
  {
    std::lock_guard lock(g_unreadableMutex);
    for (std::u16string& path : g_unreadable)
      if (!Contains(noted, path)) noted.push_back(std::move(path));
    g_unreadable.clear();
  }
  std::erase_if(noted, [&](const std::u16string& path) { return !path.starts_with(prefix); });
  return noted;
}

void SetUnreadableHandler(UnreadableHandler handler) {
  std::lock_guard handlerLock(g_handlerMutex);
  std::vector<std::u16string> earlier;
  {
    std::lock_guard lock(g_unreadableMutex);
    g_handler = std::move(handler);
    if (!g_handler) return;
    for (std::u16string& path : g_unreadable) {
      if (Contains(g_handled, path)) continue;
      g_handled.push_back(path);
      earlier.push_back(std::move(path));
    }
    g_unreadable.clear();
  }
  for (const std::u16string& path : earlier) g_handler(path);
}

bool KeepUnreadableForNextStart(std::u16string_view folder, std::u16string_view path) {
  const std::u16string listFile = zfs::JoinPath(folder, kUnreadableListName);
  std::vector<std::u16string> paths = ReadUnreadableList(listFile);
  if (Contains(paths, path)) return true;
  paths.emplace_back(path);
  std::string text;
  for (const std::u16string& kept : paths) text += PathToBytes(kept) + "\n";
  std::string error;
  return Save(listFile, text, {}, error);
}

}  // namespace DataFile
