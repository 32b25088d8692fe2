/*
 * Writes timestamped lines to a log file and, on a crash, a short report to that log and a fuller
 * one to a dump file. Start opens the log, publishes its descriptor and the dump path in globals
 * and installs the crash hooks; Stop withdraws the descriptor before closing the file. Text lines
 * pass through WriteRaw and heartbeats go to the file directly, both under the lock and both
 * charged to the size budget by Fits. WriteCrash itself takes no lock and reads only the globals
 * and its argument.
 */
#include "foundation/RuntimeLog.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include <fmt/format.h>

#include "foundation/AppDataDir.h"
#include "lib/text/PathBytes.h"
#include "lib/text/Utf.h"
#include "platform/fs/FileSystem.h"
#include "platform/sys/CrashCapture.h"
#include "platform/sys/System.h"

namespace {

constexpr double kBytesPerMb = 1048576.0;
// The heartbeat's printf pieces are cut at these sizes less one.
constexpr size_t kHeartbeatNumberBytes = 64;
constexpr size_t kHeartbeatMemoryBytes = 160;
constexpr char kFatalPrefix[] = "FATAL";

// State the crash handler reads without a lock: the open log descriptor and the prepared dump path.
std::atomic<int> g_crashLogFd{-1};
std::atomic<bool> g_dumpPathReady{false};
char g_dumpPath[PATH_MAX];
std::atomic<bool> g_crashWritten{false};

void OnCrashSignal(const zsys::CrashSignalInfo& info) { RuntimeLog::Instance().WriteCrash(&info); }

// The FATAL prefix gets this line written and flushed even when the size budget is used up.
// WriteCrash receives null because a terminate brings no signal details.
void OnCrashTerminate() {
  RuntimeLog::Instance().WriteLine("FATAL: std::terminate() called");
  RuntimeLog::Instance().WriteCrash(nullptr);
}

void OnCrashPureCall() {
  RuntimeLog::Instance().WriteLine("FATAL: pure virtual call");
  RuntimeLog::Instance().WriteCrash(nullptr);
}

// Zero padding keeps the names of one prefix in time order: a start at 9:07:02 ends in 090702.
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
    // A running log is kept: a repeated Start opens no new file and prints no second banner.
    if (started_.load()) return true;
    MigrateLegacyLogsOnce();
    const std::u16string logsDir = GetLogsDir();
    const zsys::LocalTime now = zsys::NowLocal();
    logPath_ = zfs::JoinPath(logsDir, FileName("runtime", now, "log"));
    dumpPath_ = zfs::JoinPath(logsDir, FileName("crash", now, "dmp"));
    PruneLogs({logPath_, dumpPath_}, 2);
    if (!file_.Open(logPath_, zfs::OpenMode::CreateTruncate)) return false;
    // Counting starts at zero because the file has just been truncated.
    size_.Start(0, sizeLimit_);
    fileLock_.TryLock(logPath_);

    // Lowered while g_dumpPath is rewritten, so a crash in between skips the dump instead of
    // opening a half-copied path.
    g_dumpPathReady.store(false);
    const std::string dump = PathToBytes(dumpPath_);
    // The fixed array lets WriteCrash pass the path to open() without allocating; one byte stays
    // free for the terminator.
    const size_t n = std::min(dump.size(), sizeof(g_dumpPath) - 1);
    memcpy(g_dumpPath, dump.data(), n);
    g_dumpPath[n] = '\0';
    g_dumpPathReady.store(true);
    g_crashLogFd.store(file_.Descriptor());
    zsys::PrepareSafeTimestamp();
    // Set last, when file, budget and crash state are ready. WriteRaw and Heartbeat drop
    // everything that comes before it, so the banner lines must follow.
    started_.store(true, std::memory_order_release);
  }
  Printf("=== zlvPlayerSkinUI runtime log started pid=%lu ===",
         static_cast<unsigned long>(zsys::ProcessId()));
  Printf("log=%s", WideToUtf8(LogPath()).c_str());

  bool install = false;
  {
    std::lock_guard<std::recursive_mutex> g(lock_);
    // The flag is tested and set under the lock, so two threads in Start cannot both install the
    // hooks. Stop leaves it set, and a later Start only opens a new log.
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
  // Must come before started_ is cleared, or WriteRaw would drop it.
  WriteLine("=== runtime log stopping ===");
  std::lock_guard<std::recursive_mutex> g(lock_);
  if (file_.IsOpen()) {
    // Withdrawn before Close, because the system may give the same descriptor number to another
    // file, and a later crash would write into that.
    g_crashLogFd.store(-1);
    // Closed without a sync: the lines written outlive the process, and a sync of a log a long
    // run made big held the end of the program up for most of a second on a busy disk.
    file_.Close();
  }
  fileLock_.Unlock();
  started_.store(false, std::memory_order_release);
}

// Takes effect at the next Start, which hands sizeLimit_ to size_; a log already running keeps its
// limit.
void RuntimeLog::SetSizeLimitForTesting(uint64_t bytes) {
  std::lock_guard<std::recursive_mutex> g(lock_);
  sizeLimit_ = bytes;
}

// Call with lock_ held, as it changes size_ and may write to file_. False means the line is over
// the budget. If Take also supplies a message, that notice is written here and its bytes are
// counted on top.
bool RuntimeLog::Fits(size_t bytes) {
  std::string stop;
  if (size_.Take(bytes, &stop)) return true;
  if (!stop.empty()) {
    const std::string line = FormatLogLine(stop + " but FATAL ones");
    file_.Write(line);
    size_.Count(line.size());
  }
  return false;
}

void RuntimeLog::WriteRaw(const std::string& line, bool fatal) {
  std::lock_guard<std::recursive_mutex> g(lock_);
  if (!started_.load() || !file_.IsOpen()) return;
  if (!Fits(line.size())) {
    if (!fatal) return;
    // A fatal line is written despite the refusal, so its bytes are counted separately.
    size_.Count(line.size());
  }
  file_.Write(line);
  // The process may not live to write another line, so this one does not wait in a buffer.
  if (fatal) file_.Flush();
}

void RuntimeLog::WriteLine(const char* text) {
  if (text) WriteText(text);
}

void RuntimeLog::WriteLine(const std::string& text) { WriteText(text); }

void RuntimeLog::WriteText(std::string_view text) {
  // The prefix is looked for in the bare text, before the timestamp goes in front: "FATAL: pure
  // virtual call" is fatal, "not FATAL" is not.
  WriteRaw(FormatLogLine(text), text.starts_with(kFatalPrefix));
}

void RuntimeLog::Printf(const char* format, ...) {
  if (!format) return;
  char buf[kPrintfBufferBytes];
  va_list args;
  va_start(args, format);
  const int n = vsnprintf(buf, sizeof(buf), format, args);
  va_end(args);
  // A negative result is a formatting error and writes nothing. Text too long for the buffer is
  // cut but still terminated, so it can be logged as it stands.
  if (n < 0) return;
  WriteLine(buf);
}

namespace {

// printf into out, cut to limit - 1 bytes as FormatTruncated cuts, through a stack buffer.
template <size_t limit>
__attribute__((format(printf, 2, 3))) void AppendTruncated(std::string& out, const char* format,
                                                           ...) {
  char buffer[limit];
  va_list args;
  va_start(args, format);
  const int n = vsnprintf(buffer, limit, format, args);
  va_end(args);
  // vsnprintf returns the length the whole text would have: with a limit of 64 and 80 characters
  // to print, n is 80 and only the 63 bytes really in the buffer are appended.
  if (n > 0) out.append(buffer, std::min(static_cast<size_t>(n), limit - 1));
}

}  // namespace

void RuntimeLog::AppendHeartbeatFigures(std::string& t, const HeartbeatSnapshot& s) {
  t += "HB state=";
  t += s.state ? s.state : "?";
  AppendTruncated<kHeartbeatNumberBytes>(t, " idx=%d/%d", static_cast<int>(s.index),
                                         static_cast<int>(s.count));
  AppendTruncated<kHeartbeatNumberBytes>(t, " pos=%.1f/%.1fs", s.position, s.duration);
  AppendTruncated<kHeartbeatNumberBytes>(t, " vol=%f", static_cast<double>(s.volume));
  t += s.exclusive ? " excl=1" : " excl=0";
  // Divided as doubles to keep the fraction: 1572864 bytes print as 1.5MB.
  AppendTruncated<kHeartbeatMemoryBytes>(t, " WS=%.1fMB Priv=%.1fMB PF=%.1fMB",
                                         static_cast<double>(s.workingSet) / kBytesPerMb,
                                         static_cast<double>(s.privateBytes) / kBytesPerMb,
                                         static_cast<double>(s.pagefile) / kBytesPerMb);
}

void RuntimeLog::AppendHeartbeatTexts(std::string& t, const HeartbeatSnapshot& s) {
  // What draws the windows, where a Windows build counts its GDI and USER objects.
  t += " win=";
  t += s.windowSystem.empty() ? std::string_view("-") : std::string_view(s.windowSystem);
  if (s.renderer.empty()) {
    t += " gl=-";
  } else {
    t += " gl=\"";
    t += s.renderer;
    t += '"';
  }
  t += " title=\"";
  AppendWideAsUtf8(t, s.title);
  t += "\" path=\"";
  AppendWideAsUtf8(t, s.path);
  t += '"';
  // Title and path appear even when empty; the two errors and the extra text are left out.
  if (!s.playerError.empty()) {
    t += " playerErr=\"";
    t += s.playerError;
    t += '"';
  }
  if (!s.playlistError.empty()) {
    t += " playlistErr=\"";
    t += s.playlistError;
    t += '"';
  }
  if (!s.extra.empty()) {
    t += ' ';
    t += s.extra;
  }
}

// Formats both halves afresh, without the timestamp and without touching the cache Heartbeat
// keeps.
std::string RuntimeLog::FormatHeartbeat(const HeartbeatSnapshot& s) {
  std::string t;
  AppendHeartbeatFigures(t, s);
  AppendHeartbeatTexts(t, s);
  return t;
}

namespace {

// Each figure AppendHeartbeatFigures prints must be compared here, or the cached half would go on
// showing an old value; the state is the exception, compared in Heartbeat. A NaN differs from
// itself and merely causes a rebuild.
bool SameHeartbeatFigures(const HeartbeatSnapshot& a, const HeartbeatSnapshot& b) {
  return a.index == b.index && a.count == b.count && a.position == b.position &&
         a.duration == b.duration && a.volume == b.volume && a.exclusive == b.exclusive &&
         a.workingSet == b.workingSet && a.privateBytes == b.privateBytes &&
         a.pagefile == b.pagefile;
}

// The same rule for AppendHeartbeatTexts: a new text field belongs there, here and in the copies
// Heartbeat makes.
bool SameHeartbeatTexts(const HeartbeatSnapshot& a, const HeartbeatSnapshot& b) {
  return a.title == b.title && a.path == b.path && a.playerError == b.playerError &&
         a.playlistError == b.playlistError && a.extra == b.extra &&
         a.windowSystem == b.windowSystem && a.renderer == b.renderer;
}

}  // namespace

// Keeps the line as two cached halves. When only the position moves, the figures are formatted
// again while the texts, with their UTF-8 conversion of title and path, are reused.
void RuntimeLog::Heartbeat(const HeartbeatSnapshot& snapshot) {
  std::lock_guard<std::recursive_mutex> g(lock_);
  if (!started_.load() || !file_.IsOpen()) return;
  HeartbeatLine& h = heartbeat_;
  const std::string_view state = snapshot.state ? snapshot.state : "?";
  // The state is compared by its characters, not its pointer. On the first beat valid is false, so
  // both halves are built whatever last holds.
  if (!h.valid || state != h.stateText || !SameHeartbeatFigures(h.last, snapshot)) {
    h.figures.clear();
    AppendHeartbeatFigures(h.figures, snapshot);
    h.stateText = state;
  }
  if (!h.valid || !SameHeartbeatTexts(h.last, snapshot)) {
    h.texts.clear();
    AppendHeartbeatTexts(h.texts, snapshot);
    // The strings are copied only when one of them changed; the plain figures below are cheap
    // enough to copy on each beat.
    h.last.title = snapshot.title;
    h.last.path = snapshot.path;
    h.last.playerError = snapshot.playerError;
    h.last.playlistError = snapshot.playlistError;
    h.last.extra = snapshot.extra;
    h.last.windowSystem = snapshot.windowSystem;
    h.last.renderer = snapshot.renderer;
  }
  h.last.index = snapshot.index;
  h.last.count = snapshot.count;
  h.last.position = snapshot.position;
  h.last.duration = snapshot.duration;
  h.last.volume = snapshot.volume;
  h.last.exclusive = snapshot.exclusive;
  h.last.workingSet = snapshot.workingSet;
  h.last.privateBytes = snapshot.privateBytes;
  h.last.pagefile = snapshot.pagefile;
  h.valid = true;
  // The same line WriteLine makes of the two halves, without its copies.
  h.line.clear();
  AppendLogTimestamp(h.line);
  h.line += " | ";
  AppendLineSafe(h.line, h.figures);
  AppendLineSafe(h.line, h.texts);
  h.line += "\r\n";
  // Over the budget the beat is dropped, but the cache already matches this snapshot and stays
  // usable.
  if (!Fits(h.line.size())) return;
  file_.Write(h.line);
}

void RuntimeLog::WriteCrash(const zsys::CrashSignalInfo* info) {
  // One report per process: the abort that follows a terminate must not write a second one.
  if (g_crashWritten.exchange(true)) return;
  const int fd = g_crashLogFd.load();
  zsys::SafeText line;
  zsys::SafeTimestamp(line);
  line.Add(" | ");
  // The terminate and pure-call hooks pass null and have no code or address to report.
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
  // The crash line is synced before the dump is tried, so trouble there cannot lose it.
  if (fd >= 0) fsync(fd);
  if (!g_dumpPathReady.load() || g_dumpPath[0] == '\0') return;
  // The report is created for the owner alone, and O_CLOEXEC keeps the descriptor out of programs
  // started by exec.
  const int dump = open(g_dumpPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (dump < 0) return;
  zsys::WriteCrashReport(dump, info);
  fsync(dump);
  close(dump);
  // Written only after the dump was opened and closed again, so a log without this line points to
  // a dump that was not completed.
  line.Clear();
  zsys::SafeTimestamp(line);
  line.Add(" | dump=").Add(g_dumpPath).Add("\r\n");
  zsys::SafeWriteAll(fd, line.Data(), line.Size());
  if (fd >= 0) fsync(fd);
}

// Returns a copy made under the lock, so the caller's text is unaffected when a later Start sets a
// new path.
std::u16string RuntimeLog::LogPath() const {
  std::lock_guard<std::recursive_mutex> g(lock_);
  return logPath_;
}

std::u16string RuntimeLog::DumpPath() const {
  std::lock_guard<std::recursive_mutex> g(lock_);
  return dumpPath_;
}
