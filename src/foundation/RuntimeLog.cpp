#include "foundation/RuntimeLog.h"

#include <fcntl.h>
#include <unistd.h>

#include <climits>
#include <cstdarg>
#include <cstring>

#include <fmt/format.h>

#include "foundation/AppDataDir.h"
#include "lib/text/Utf.h"
#include "platform/fs/FileSystem.h"
#include "platform/sys/CrashCapture.h"
#include "platform/sys/System.h"

namespace {

constexpr double kBytesPerMb = 1048576.0;
constexpr char kFatalPrefix[] = "FATAL";
constexpr size_t kFatalPrefixLen = sizeof(kFatalPrefix) - 1;

// State the crash handler reads without a lock: the open log descriptor and the prepared dump path.
std::atomic<int> g_crashLogFd{-1};
std::atomic<bool> g_dumpPathReady{false};
char g_dumpPath[PATH_MAX];
std::atomic<bool> g_crashWritten{false};

void OnCrashSignal(const zsys::CrashSignalInfo& info) { RuntimeLog::Instance().WriteCrash(&info); }

void OnCrashTerminate() {
  RuntimeLog::Instance().WriteLine("FATAL: std::terminate() called");
  RuntimeLog::Instance().WriteCrash(nullptr);
}

void OnCrashPureCall() {
  RuntimeLog::Instance().WriteLine("FATAL: pure virtual call");
  RuntimeLog::Instance().WriteCrash(nullptr);
}

std::u16string FileName(const char* prefix, const zsys::LocalTime& t, const char* ext) {
  return Utf8ToWide(fmt::format("{}-{:04}{:02}{:02}-{:02}{:02}{:02}.{}", prefix, t.year, t.month,
                                t.day, t.hour, t.minute, t.second, ext));
}

}  // namespace

RuntimeLog& RuntimeLog::Instance() {
  static RuntimeLog log;
  return log;
}

RuntimeLog::~RuntimeLog() { Stop(); }

bool RuntimeLog::Start() {
  {
    std::lock_guard<std::recursive_mutex> g(lock_);
    if (IsFileLoggingDisabled()) return false;
    if (started_.load()) return true;
    MigrateLegacyLogsOnce();
    const std::u16string logsDir = GetLogsDir();
    const zsys::LocalTime now = zsys::NowLocal();
    logPath_ = zfs::JoinPath(logsDir, FileName("runtime", now, "log"));
    dumpPath_ = zfs::JoinPath(logsDir, FileName("crash", now, "dmp"));
    PruneLogs({logPath_, dumpPath_}, 2);
    if (!file_.Open(logPath_, zfs::OpenMode::CreateTruncate)) return false;

    g_dumpPathReady.store(false);
    const std::string dump = WideToUtf8(dumpPath_);
    const size_t n = std::min(dump.size(), sizeof(g_dumpPath) - 1);
    memcpy(g_dumpPath, dump.data(), n);
    g_dumpPath[n] = '\0';
    g_dumpPathReady.store(true);
    g_crashLogFd.store(file_.Descriptor());
    zsys::PrepareSafeTimestamp();
    started_.store(true, std::memory_order_release);
  }
  Printf("=== zlvPlayerSkinUI runtime log started pid=%lu ===",
         static_cast<unsigned long>(zsys::ProcessId()));
  Printf("log=%s", WideToUtf8(LogPath()).c_str());

  bool install = false;
  {
    std::lock_guard<std::recursive_mutex> g(lock_);
    if (!handlersInstalled_) {
      handlersInstalled_ = true;
      install = true;
    }
  }
  if (install) {
    zsys::CrashHooks hooks;
    hooks.onSignal = OnCrashSignal;
    hooks.onTerminate = OnCrashTerminate;
    hooks.onPureCall = OnCrashPureCall;
    zsys::InstallCrashHandlers(hooks);
    // The invalid-parameter handler has no counterpart here; the text names what is installed.
    WriteLine("crash handlers installed (signals / terminate / purecall)");
  }
  return true;
}

void RuntimeLog::Stop() {
  {
    std::lock_guard<std::recursive_mutex> g(lock_);
    if (!started_.load()) return;
  }
  WriteLine("=== runtime log stopping ===");
  std::lock_guard<std::recursive_mutex> g(lock_);
  if (file_.IsOpen()) {
    g_crashLogFd.store(-1);
    file_.Flush();
    file_.Close();
  }
  started_.store(false, std::memory_order_release);
}

void RuntimeLog::WriteRaw(const std::string& line, bool flush) {
  std::lock_guard<std::recursive_mutex> g(lock_);
  if (!started_.load() || !file_.IsOpen()) return;
  file_.Write(line);
  if (flush) file_.Flush();
}

void RuntimeLog::WriteLine(const char* text) {
  if (!text) return;
  const size_t len = strlen(text);
  WriteRaw(FormatLogLine(std::string_view(text, len)),
           len >= kFatalPrefixLen && memcmp(text, kFatalPrefix, kFatalPrefixLen) == 0);
}

void RuntimeLog::WriteLine(const std::string& text) { WriteLine(text.c_str()); }

void RuntimeLog::Printf(const char* format, ...) {
  if (!format) return;
  char buf[kPrintfBufferBytes];
  va_list args;
  va_start(args, format);
  const int n = vsnprintf(buf, sizeof(buf), format, args);
  va_end(args);
  if (n < 0) return;
  WriteLine(buf);
}

std::string RuntimeLog::FormatHeartbeat(const HeartbeatSnapshot& s) {
  std::string t = "HB state=";
  t += s.state ? s.state : "?";
  t += fmt::format(" idx={}/{}", s.index, s.count);
  t += FormatTruncated(64, " pos=%.1f/%.1fs", s.position, s.duration);
  t += FormatTruncated(64, " vol=%f", static_cast<double>(s.volume));
  t += s.exclusive ? " excl=1" : " excl=0";
  t += FormatTruncated(160, " WS=%.1fMB Priv=%.1fMB PF=%.1fMB",
                       static_cast<double>(s.workingSet) / kBytesPerMb,
                       static_cast<double>(s.privateBytes) / kBytesPerMb,
                       static_cast<double>(s.pagefile) / kBytesPerMb);
  // What draws the windows, where a Windows build counts its GDI and USER objects.
  t += " win=" + (s.windowSystem.empty() ? std::string("-") : s.windowSystem);
  t += s.renderer.empty() ? std::string(" gl=-") : " gl=\"" + s.renderer + "\"";
  t += " title=\"" + WideToUtf8(s.title) + "\" path=\"" + WideToUtf8(s.path) + "\"";
  if (!s.playerError.empty()) t += " playerErr=\"" + s.playerError + "\"";
  if (!s.playlistError.empty()) t += " playlistErr=\"" + s.playlistError + "\"";
  if (!s.extra.empty()) t += " " + s.extra;
  return t;
}

void RuntimeLog::Heartbeat(const HeartbeatSnapshot& snapshot) {
  WriteLine(FormatHeartbeat(snapshot));
}

void RuntimeLog::WriteCrash(const zsys::CrashSignalInfo* info) {
  // One report per process: the abort that follows a terminate must not write a second one.
  if (g_crashWritten.exchange(true)) return;
  const int fd = g_crashLogFd.load();
  zsys::SafeText line;
  zsys::SafeTimestamp(line);
  line.Add(" | ");
  if (info) {
    line.Add("CRASH code=0x").Hex(info->exceptionCode, 8, true);
    line.Add(" addr=").Ptr(reinterpret_cast<const void*>(info->ip));
    line.Add(" tid=").Dec(zsys::SafeThreadId());
  } else {
    line.Add("CRASH (no EXCEPTION_POINTERS) tid=").Dec(zsys::SafeThreadId());
  }
  line.Add("\r\n");
  zsys::SafeWriteAll(fd, line.Data(), line.Size());
  if (info && info->hasContext) {
    line.Clear();
    zsys::SafeTimestamp(line);
    line.Add(" | CONTEXT rip=").Ptr(reinterpret_cast<const void*>(info->ip));
    line.Add(" rsp=").Ptr(reinterpret_cast<const void*>(info->sp));
    line.Add(" rbp=").Ptr(reinterpret_cast<const void*>(info->bp)).Add("\r\n");
    zsys::SafeWriteAll(fd, line.Data(), line.Size());
  }
  if (fd >= 0) fsync(fd);
  if (!g_dumpPathReady.load() || g_dumpPath[0] == '\0') return;
  const int dump = open(g_dumpPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (dump < 0) return;
  zsys::WriteCrashReport(dump, info);
  fsync(dump);
  close(dump);
  line.Clear();
  zsys::SafeTimestamp(line);
  line.Add(" | dump=").Add(g_dumpPath).Add("\r\n");
  zsys::SafeWriteAll(fd, line.Data(), line.Size());
  if (fd >= 0) fsync(fd);
}

std::u16string RuntimeLog::LogPath() const {
  std::lock_guard<std::recursive_mutex> g(lock_);
  return logPath_;
}

std::u16string RuntimeLog::DumpPath() const {
  std::lock_guard<std::recursive_mutex> g(lock_);
  return dumpPath_;
}
