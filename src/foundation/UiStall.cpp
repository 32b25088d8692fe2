/*
 * Measures how long a scope took and logs one line when it reached its threshold. UiStallTimer
 * reads the clock when built and again when destroyed, then hands the milliseconds to
 * ReportUiStall, which formats the text for UiStallLog::Write. Write opens the file anew for each
 * line, under a mutex that also guards the size count.
 */
#include "foundation/UiStall.h"

#include <cstring>
#include <mutex>

#include "foundation/AppDataDir.h"
#include "foundation/LogText.h"
#include "platform/fs/File.h"
#include "platform/fs/FileSystem.h"
#include "platform/sys/Clock.h"
#include "platform/sys/System.h"

namespace {

constexpr char16_t kUiStallFileName[] = u"ui-stall.log";
constexpr char kNotePrefix[] = "NOTE ";
constexpr size_t kSlowLineBytes = 256;

std::mutex g_uiStallMutex;     // guards the two below
bool g_openedThisRun = false;  // the first open of a run truncates
LogSizeBound g_size;           // this run's file against the limit of every log

}  // namespace

namespace UiStallLog {

void Write(const char* text) {
  if (!text || !*text || IsFileLoggingDisabled()) return;
  // Notes are dropped before the debug output too.
  if (strncmp(text, kNotePrefix, sizeof(kNotePrefix) - 1) == 0) return;
  zsys::DebugOutput("[ui-stall] ");
  zsys::DebugOutput(text);
  zsys::DebugOutput("\n");

  const auto lineOf = [](std::string_view words) {
    std::string line = FormatLogTimestamp();
    line += ' ';
    AppendLineSafe(line, words);
    line += '\n';
    return line;
  };
  std::string line = lineOf(text);

  std::lock_guard<std::mutex> g(g_uiStallMutex);
  // Until an open succeeds, the next one will truncate, so the count restarts at zero.
  if (!g_openedThisRun) g_size.Start(0);
  std::string stop;
  if (!g_size.Take(line.size(), &stop)) {
    if (stop.empty()) return;  // the run's lines reached the limit: the file is left as it is
    // The stop text replaces the refused line and is counted in its place.
    line = lineOf(stop);
    g_size.Count(line.size());
  }
  MigrateLegacyLogsOnce();
  const std::u16string path = zfs::JoinPath(GetLogsDir(), kUiStallFileName);
  zfs::CreateDirectories(zfs::ParentPath(path));
  zfs::File f;
  if (!f.Open(path, g_openedThisRun ? zfs::OpenMode::Append : zfs::OpenMode::CreateTruncate))
    return;
  // Set only after a successful open, so a failed one leaves the truncation pending.
  g_openedThisRun = true;
  f.Write(line);
}

void ResetForTesting() {
  std::lock_guard<std::mutex> g(g_uiStallMutex);
  g_openedThisRun = false;
}

}  // namespace UiStallLog

void ReportUiStall(const char* tag, uint32_t elapsedMs, uint32_t thresholdMs) {
  if (elapsedMs < thresholdMs) return;
  const std::string text = FormatTruncated(kSlowLineBytes, "SLOW %ums tag=%s thr=%ums tid=%lu",
                                           elapsedMs, tag ? tag : "?", thresholdMs,
                                           static_cast<unsigned long>(zsys::CurrentThreadId()));
  UiStallLog::Write(text.c_str());
}

// Only the pointer is kept, so tag must outlive the timer.
UiStallTimer::UiStallTimer(const char* tag, uint32_t thresholdMs)
    : tag_(tag), thresholdMs_(thresholdMs), startNs_(zsys::Clock::Instance().NowNs()) {}

UiStallTimer::~UiStallTimer() {
  const int64_t elapsedNs = zsys::Clock::Instance().NowNs() - startNs_;
  // Rounds down: 15,900,000 ns is 15 ms and does not reach a threshold of 16.
  const int64_t elapsedMs = elapsedNs > 0 ? elapsedNs / 1'000'000 : 0;
  ReportUiStall(tag_, static_cast<uint32_t>(std::min<int64_t>(elapsedMs, UINT32_MAX)),
                thresholdMs_);
}
