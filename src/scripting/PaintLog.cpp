/*
 * Sends each non-empty line to the debugger output, then, under the mutex, stamps it with local
 * time and writes it to the log file. The opened flag chooses between replacing and appending, and
 * the size bound decides whether the text still fits. The rate limit is separate state that
 * AppendPaintLog never consults, so a caller has to ask for a slot itself.
 */
#include "scripting/PaintLog.h"

#include <fmt/format.h>

#include <chrono>
#include <ctime>
#include <mutex>
#include <string>

#include "foundation/AppDataDir.h"
#include "foundation/LogText.h"
#include "platform/fs/FileSystem.h"
#include "platform/sys/System.h"

namespace {

constexpr char16_t kPaintLogName[] = u"paint.log";

std::mutex gPaintLogMutex;
bool gPaintLogOpened = false;  // guarded by gPaintLogMutex, as the one below
LogSizeBound gPaintLogSize;    // this run's file against the limit of every log
uint64_t gLastTimingMs = 0;    // UI thread; 0 before the first timing line

std::string LocalTimeStamp() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()) %
                  std::chrono::seconds(1);
  std::tm local{};
  localtime_r(&seconds, &local);
  return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}.{:03}", local.tm_year + 1900,
                     local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                     static_cast<int>(ms.count()));
}

}  // namespace

void AppendPaintLog(std::string_view line) {
  if (line.empty()) return;
  std::string debug(line);
  debug += '\n';
  zsys::DebugOutput(debug);
  if (IsFileLoggingDisabled()) return;

  std::lock_guard lock(gPaintLogMutex);
  MigrateLegacyLogsOnce();
  const std::u16string folder = GetLogsDir(false);
  if (folder.empty()) return;
  zfs::CreateDirectories(folder);
  const std::u16string path = zfs::JoinPath(folder, kPaintLogName);
  std::string text = LocalTimeStamp() + " " + std::string(line) + "\n";
  // Until a write succeeds the count restarts at 0, since that write replaces the file.
  if (!gPaintLogOpened) gPaintLogSize.Start(0);
  std::string stop;
  // When the text does not fit, a non-empty stop message takes its place; with an empty one the
  // line is dropped.
  if (!gPaintLogSize.Take(text.size(), &stop)) {
    if (stop.empty()) return;
    text = LocalTimeStamp() + " " + stop + "\n";
    gPaintLogSize.Count(text.size());
  }
  // The first line of the process replaces what an earlier run left.
  const bool written =
      gPaintLogOpened ? zfs::AppendToFile(path, text) : zfs::WriteFileAtomic(path, text);
  if (written) gPaintLogOpened = true;
}

bool TakePaintTimingSlot(uint64_t nowMs, uint64_t minGapMs) {
  // With a gap of 1000, calls at 5000, 5400 and 6000 give true, false, true: a refused call leaves
  // the stored time alone.
  if (gLastTimingMs != 0 && nowMs - gLastTimingMs < minGapMs) return false;
  gLastTimingMs = nowMs;
  return true;
}

void ResetPaintLogForTesting() {
  std::lock_guard lock(gPaintLogMutex);
  gPaintLogOpened = false;
  gLastTimingMs = 0;
}
