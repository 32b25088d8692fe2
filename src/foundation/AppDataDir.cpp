#include "foundation/AppDataDir.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>

#include "lib/text/PathBytes.h"
#include "lib/text/Utf.h"
#include "platform/fs/FileLock.h"
#include "platform/fs/FileSystem.h"
#include "platform/fs/WinError.h"
#include "platform/sys/Clock.h"
#include "platform/sys/System.h"

namespace {

constexpr char16_t kLogsFolderName[] = u"logs";
constexpr char16_t kWipeMarker[] = u".wipe-";
constexpr uint64_t kPruneSingleFileLimit = 16ULL * 1024 * 1024;  // strictly larger is deleted
constexpr uint64_t kPruneTotalLimit = 64ULL * 1024 * 1024;
constexpr int kWipeTries = 8;
constexpr int64_t kWipeRetryStepMs = 80;
constexpr int kLegacyWipeTries = 3;
constexpr int64_t kLegacyWipeRetryStepMs = 100;

// Data files removed first by a wipe, in this order.
constexpr const char16_t* kDataFiles[] = {
    u"media-library.db", u"media-library.db-wal", u"media-library.db-shm", u"media-library.json",
    u"cover_catalog.db", u"cover_catalog.db-wal", u"cover_catalog.db-shm",
};

constexpr const char16_t* kLegacyNames[] = {kLegacyFolderName1, kLegacyFolderName2};

std::atomic<bool> g_fileLoggingDisabled{false};

// One-time steps. A mutex plus flag (rather than std::once_flag) so tests can re-arm them.
std::mutex g_migrateMutex;  // guards g_migrated and g_leftoversLookedIn
bool g_migrated = false;
// The base folder last looked through for wipe leftovers: once per process, not on every call
// (the base may be a crowded ~/.local/share).
std::u16string g_leftoversLookedIn;
// The move of the legacy logs: the first caller moves the files; a later one waits until the move
// is done, as it may prune the logs folder next.
enum class LogsMigration { NotStarted, Moving, Done };
std::mutex g_logsMigrateMutex;  // guards g_logsMigration and g_legacyLogsFolder
std::condition_variable g_logsMigrationDone;
LogsMigration g_logsMigration = LogsMigration::NotStarted;
std::u16string g_legacyLogsFolder;  // tests: the folder moved instead of the executable's "logs"
// A waiting caller rechecks the move this often even without a wake-up.
constexpr int64_t kLogsMigrationWaitSliceMs = 1000;

bool IsAbsolute(const std::string& p) { return !p.empty() && p.front() == '/'; }

// Removes a folder; when it is not empty, removes it with everything in it.
bool RemoveFolder(const std::u16string& path, uint32_t* error) {
  uint32_t err = 0;
  if (zfs::RemoveDirectory(path, &err)) {
    if (error) *error = 0;
    return true;
  }
  if (err == zfs::kErrorDirNotEmpty) return zfs::RemoveAll(path, error);
  if (error) *error = err;
  return false;
}

// Deletes every entry below folder, deepest first; errors ignored.
void DeleteTreeEntries(const std::u16string& folder) {
  std::vector<zfs::DirEntry> entries;
  if (!zfs::ListDirectory(folder, &entries)) return;
  for (const zfs::DirEntry& e : entries) {
    const std::u16string child = zfs::JoinPath(folder, e.name);
    if (e.isDirectory && !e.isSymlink) {
      DeleteTreeEntries(child);
      zfs::RemoveDirectory(child);
    } else {
      zfs::DeleteFile(child);
    }
  }
}

bool StartsWith(std::u16string_view s, std::u16string_view prefix) {
  return s.substr(0, prefix.size()) == prefix;
}

// True when path names a folder that a wipe must never touch: the root, the home folder, the
// executable's folder, or an ancestor of either.
bool IsProtectedFolder(const std::u16string& path) {
  std::u16string canon;
  if (!zfs::Canonical(path, &canon)) canon = path;
  while (canon.size() > 1 && canon.back() == u'/') canon.pop_back();
  if (canon.empty() || canon == u"/") return true;
  std::vector<std::u16string> protectedPaths;
  const std::string home = zsys::GetEnv("HOME");
  if (!home.empty()) protectedPaths.push_back(PathFromBytes(home));
  protectedPaths.push_back(zsys::ExecutableFolder());
  for (std::u16string p : protectedPaths) {
    if (p.empty()) continue;
    std::u16string pc;
    if (zfs::Canonical(p, &pc)) p = pc;
    while (p.size() > 1 && p.back() == u'/') p.pop_back();
    if (p == canon) return true;
    // canon is an ancestor of p
    if (StartsWith(p, canon) && p.size() > canon.size() && p[canon.size()] == u'/') return true;
  }
  return false;
}

// Moves the files of a legacy logs folder into the logs folder (a file already there stays).
void MoveLegacyLogs(const std::u16string& oldDir) {
  if (!zfs::IsDirectory(oldDir)) return;
  const std::u16string logsDir = GetLogsDir();
  std::vector<zfs::DirEntry> entries;
  if (!zfs::ListDirectory(oldDir, &entries)) return;
  for (const zfs::DirEntry& e : entries) {
    if (!e.statOk) return;
    if (!e.isRegular) continue;
    const std::u16string from = zfs::JoinPath(oldDir, e.name);
    const std::u16string to = zfs::JoinPath(logsDir, e.name);
    if (zfs::Exists(to)) continue;
    if (!zfs::Rename(from, to) && !zfs::CopyFile(from, to, /*failIfExists=*/true)) return;
  }
}

}  // namespace

std::u16string GetLocalAppDataEnv() {
  std::string base = zsys::GetEnv("LOCALAPPDATA");
  if (!base.empty()) return PathFromBytes(base);
  base = zsys::GetEnv("XDG_DATA_HOME");
  if (IsAbsolute(base)) return PathFromBytes(base);
  const std::string home = zsys::GetEnv("HOME");
  if (IsAbsolute(home) && home != "/") return PathFromBytes(home + "/.local/share");
  return {};
}

std::u16string GetAppDataDir(bool create) {
  const std::u16string base = GetLocalAppDataEnv();
  std::u16string dir;
  if (!base.empty()) {
    bool lookForLeftovers = false;
    {
      std::lock_guard<std::mutex> g(g_migrateMutex);
      if (!g_migrated) {
        g_migrated = true;
        for (const char16_t* name : kLegacyNames)
          if (MigrateLegacyDataDir(name)) break;
      }
      if (g_leftoversLookedIn != base) {
        g_leftoversLookedIn = base;
        lookForLeftovers = true;
      }
    }
    if (lookForLeftovers) RemoveWipeLeftovers(base);
    dir = zfs::JoinPath(base, kProductFolderName);
  } else {
    dir = zsys::ExecutableFolder();
    if (dir.empty()) dir = u".";
  }
  if (create) zfs::CreateDirectories(dir);
  return dir;
}

std::u16string GetLogsDir(bool create) {
  const std::u16string dir = zfs::JoinPath(GetAppDataDir(create), kLogsFolderName);
  if (create) zfs::CreateDirectories(dir);
  return dir;
}

bool MigrateLegacyDataDir(std::u16string_view legacyName) {
  const std::u16string base = GetLocalAppDataEnv();
  if (base.empty()) return false;
  const std::u16string legacy = zfs::JoinPath(base, legacyName);
  const std::u16string target = zfs::JoinPath(base, kProductFolderName);
  zfs::FileStatus ls;
  if (!zfs::GetStatus(legacy, &ls) || !ls.exists) return false;
  zfs::FileStatus ts;
  if (!zfs::GetStatus(target, &ts)) return false;
  if (!ts.exists) return zfs::Rename(legacy, target);
  if (!ts.isDirectory) return false;
  std::vector<zfs::DirEntry> entries;
  if (!zfs::ListDirectory(target, &entries) || !entries.empty()) return false;
  if (!zfs::RemoveDirectory(target)) return false;
  return zfs::Rename(legacy, target);
}

void RemoveWipeLeftovers(const std::u16string& folder) {
  if (folder.empty()) return;
  std::vector<zfs::DirEntry> entries;
  if (!zfs::ListDirectory(folder, &entries)) return;
  for (const zfs::DirEntry& e : entries) {
    if (!e.isDirectory || e.isSymlink) continue;
    if (e.name.find(kWipeMarker) == std::u16string::npos) continue;
    if (!StartsWith(e.name, u"Zelvo") && !StartsWith(e.name, u"zlvPlayer")) continue;
    RemoveFolder(zfs::JoinPath(folder, e.name), nullptr);
  }
}

void MigrateLegacyLogsOnce() {
  std::u16string oldDir;
  {
    std::unique_lock<std::mutex> lock(g_logsMigrateMutex);
    if (g_logsMigration != LogsMigration::NotStarted) {
      auto done = [] { return g_logsMigration == LogsMigration::Done; };
      while (!done()) {
        zsys::Clock::Instance().WaitForMs(g_logsMigrationDone, lock, kLogsMigrationWaitSliceMs,
                                          done);
      }
      return;
    }
    g_logsMigration = LogsMigration::Moving;
    oldDir = g_legacyLogsFolder;
  }
  if (oldDir.empty()) {
    std::u16string exeDir = zsys::ExecutableFolder();
    if (exeDir.empty()) exeDir = u".";
    oldDir = zfs::JoinPath(exeDir, kLogsFolderName);
  }
  MoveLegacyLogs(oldDir);
  {
    std::lock_guard<std::mutex> g(g_logsMigrateMutex);
    g_logsMigration = LogsMigration::Done;
  }
  g_logsMigrationDone.notify_all();
}

void SetLegacyLogsFolderForTesting(std::u16string folder) {
  std::lock_guard<std::mutex> g(g_logsMigrateMutex);
  g_legacyLogsFolder = std::move(folder);
}

void PruneLogs(const std::vector<std::u16string>& keep, size_t count) {
  const std::u16string logsDir = GetLogsDir();
  if (!zfs::IsDirectory(logsDir)) return;

  std::vector<std::u16string> keepCanon;
  for (size_t i = 0; i < count && i < keep.size(); ++i) {
    if (keep[i].empty()) continue;
    std::u16string c;
    keepCanon.push_back(zfs::Canonical(keep[i], &c) ? c : keep[i]);
  }
  struct LogFile {
    std::u16string path;
    std::u16string name;
    bool symlink;
    uint64_t size;
    uint64_t ticks;
  };
  // The folder is resolved once: a file in it that is no link resolves to the folder's own
  // resolved path and its name (the folder can hold hundreds of logs, pruned at every start).
  std::u16string dirCanon;
  if (!keepCanon.empty() && !zfs::Canonical(logsDir, &dirCanon)) dirCanon.clear();
  auto isKept = [&](const LogFile& f) {
    if (keepCanon.empty()) return false;
    std::u16string c;
    if (!f.symlink && !dirCanon.empty()) {
      c = zfs::JoinPath(dirCanon, f.name);
    } else if (!zfs::Canonical(f.path, &c)) {
      c = f.path;
    }
    return std::find(keepCanon.begin(), keepCanon.end(), c) != keepCanon.end();
  };
  auto list = [&] {
    std::vector<LogFile> files;
    std::vector<zfs::DirEntry> entries;
    zfs::ListDirectory(logsDir, &entries);
    for (const zfs::DirEntry& e : entries)
      if (e.statOk && e.isRegular)
        files.push_back(
            {zfs::JoinPath(logsDir, e.name), e.name, e.isSymlink, e.size, e.writeTicks});
    return files;
  };

  // A log another running process still writes is held locked by it and never taken.
  auto inUse = [](const LogFile& f) {
    zfs::FileLock probe;
    return !probe.TryLock(f.path);
  };

  for (const LogFile& f : list())
    if (f.size > kPruneSingleFileLimit && !isKept(f) && !inUse(f)) zfs::DeleteFile(f.path);

  std::vector<LogFile> files = list();
  std::stable_sort(files.begin(), files.end(),
                   [](const LogFile& a, const LogFile& b) { return a.ticks > b.ticks; });
  uint64_t total = 0;
  for (const LogFile& f : files) {
    if (isKept(f) || (total + f.size > kPruneTotalLimit && inUse(f))) {
      total += f.size;
    } else if (total + f.size <= kPruneTotalLimit) {
      total += f.size;
    } else {
      zfs::DeleteFile(f.path);
    }
  }
}

bool DeleteDataDirectory(const std::u16string& folder, uint32_t& error) {
  error = 0;
  zfs::FileStatus st;
  if (!zfs::GetStatus(folder, &st) || !st.exists) return true;
  for (const char16_t* name : kDataFiles) zfs::DeleteFile(zfs::JoinPath(folder, name));
  RemoveFolder(zfs::JoinPath(folder, kLogsFolderName), nullptr);
  if (!RemoveFolder(folder, &error)) {
    DeleteTreeEntries(folder);
    if (!RemoveFolder(folder, &error)) return false;
  }
  error = 0;
  return !zfs::GetStatus(folder, &st) || !st.exists;
}

bool WipeDataDirectory(std::string* error) {
  auto refuse = [&] {
    if (error) *error = "refusing to wipe unexpected data directory";
    return false;
  };
  // Without a base folder the data directory is the executable's folder: never wipe that.
  const std::u16string base = GetLocalAppDataEnv();
  if (base.empty() || base.front() != u'/') return refuse();
  const std::u16string folder = GetAppDataDir(false);
  const std::u16string last = zfs::LastComponent(folder);
  if (last != kProductFolderName && last != kLegacyFolderName1 && last != kLegacyFolderName2)
    return refuse();
  if (IsProtectedFolder(folder)) return refuse();

  zsys::Clock& clock = zsys::Clock::Instance();
  bool wiped = false;
  uint32_t lastError = 0;
  for (int attempt = 1; attempt <= kWipeTries; ++attempt) {
    if (DeleteDataDirectory(folder, lastError)) {
      wiped = true;
      break;
    }
    clock.SleepForMs(kWipeRetryStepMs * attempt);
  }
  if (!wiped) {
    const std::u16string renamed =
        zfs::JoinPath(zfs::ParentPath(folder),
                      last + kWipeMarker + Utf8ToWide(std::to_string(zsys::ProcessId())));
    if (!zfs::Rename(folder, renamed)) {
      if (error) *error = "failed to wipe data directory: " + zfs::WinErrorMessage(lastError);
      return false;
    }
    RemoveFolder(renamed, nullptr);
  }

  for (const char16_t* name : kLegacyNames) {
    const std::u16string legacy = zfs::JoinPath(base, name);
    if (legacy == folder) continue;
    for (int attempt = 1; attempt <= kLegacyWipeTries; ++attempt) {
      uint32_t err = 0;
      if (DeleteDataDirectory(legacy, err)) break;
      clock.SleepForMs(kLegacyWipeRetryStepMs * attempt);
    }
  }
  RemoveWipeLeftovers(base);
  return true;
}

void DisableFileLogging() { g_fileLoggingDisabled.store(true, std::memory_order_release); }

bool IsFileLoggingDisabled() { return g_fileLoggingDisabled.load(std::memory_order_acquire); }

void ResetAppDataStateForTesting() {
  g_fileLoggingDisabled.store(false);
  {
    std::lock_guard<std::mutex> g(g_migrateMutex);
    g_migrated = false;
    g_leftoversLookedIn.clear();
  }
  std::lock_guard<std::mutex> g(g_logsMigrateMutex);
  if (g_logsMigration == LogsMigration::Done) g_logsMigration = LogsMigration::NotStarted;
  g_legacyLogsFolder.clear();
}
