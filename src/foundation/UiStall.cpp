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

std::mutex g_uiStallMutex;     // guards g_openedThisRun
bool g_openedThisRun = false;  // the first open of a run truncates

}  // namespace

namespace UiStallLog {

void Write(const char* text) {
  if (!text || !*text || IsFileLoggingDisabled()) return;
  if (strncmp(text, kNotePrefix, sizeof(kNotePrefix) - 1) == 0) return;
  zsys::DebugOutput("[ui-stall] ");
  zsys::DebugOutput(text);
  zsys::DebugOutput("\n");

  std::string line = FormatLogTimestamp();
  line += ' ';
  AppendLineSafe(line, text);
  line += '\n';

  std::lock_guard<std::mutex> g(g_uiStallMutex);
  MigrateLegacyLogsOnce();
  const std::u16string path = zfs::JoinPath(GetLogsDir(), kUiStallFileName);
  zfs::CreateDirectories(zfs::ParentPath(path));
  zfs::File f;
  if (!f.Open(path, g_openedThisRun ? zfs::OpenMode::Append : zfs::OpenMode::CreateTruncate))
    return;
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

UiStallTimer::UiStallTimer(const char* tag, uint32_t thresholdMs)
    : tag_(tag), thresholdMs_(thresholdMs), startNs_(zsys::Clock::Instance().NowNs()) {}

UiStallTimer::~UiStallTimer() {
  const int64_t elapsedNs = zsys::Clock::Instance().NowNs() - startNs_;
  const int64_t elapsedMs = elapsedNs > 0 ? elapsedNs / 1'000'000 : 0;
  ReportUiStall(tag_, static_cast<uint32_t>(std::min<int64_t>(elapsedMs, UINT32_MAX)),
                thresholdMs_);
}
