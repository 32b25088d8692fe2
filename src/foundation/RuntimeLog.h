#pragma once
// The process-wide runtime log: one file per run in the logs folder, one line per event from any
// thread, a heartbeat line, and crash capture (signals, terminate, pure virtual calls) into the log
// and a crash file.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "foundation/LogText.h"
#include "platform/fs/File.h"
#include "platform/fs/FileLock.h"

namespace zsys {
struct CrashSignalInfo;
}

// What the controller gathers for one heartbeat line.
struct HeartbeatSnapshot {
  const char* state = nullptr;  // "Playing", "Paused", "Idle"; null prints "?"
  std::u16string title;
  std::u16string path;
  int32_t index = -1;
  int32_t count = 0;
  double position = 0.0;
  double duration = 0.0;
  float volume = 1.0f;
  bool exclusive = false;
  std::string playerError;
  std::string playlistError;
  std::string extra;
  uint64_t workingSet = 0;
  uint64_t privateBytes = 0;
  uint64_t pagefile = 0;
  std::string windowSystem;  // what the windows run on ("X11"); empty prints "-"
  std::string renderer;      // the GPU renderer that draws them; empty prints "-"
};

class RuntimeLog {
 public:
  static constexpr size_t kPrintfBufferBytes = 2048;
  // A run's log stops taking lines at this size, after one line that says so (LogSizeBound, as
  // every log of the program). FATAL lines and the crash record still go in.
  static constexpr uint64_t kSizeLimitBytes = kLogFileLimitBytes;

  static RuntimeLog& Instance();

  // True when the log runs (also when it already ran); false when file logging is disabled or the
  // file cannot be created.
  bool Start();
  void Stop();
  bool IsStarted() const { return started_.load(std::memory_order_acquire); }

  void WriteLine(const char* text);
  // The whole text, however long, a NUL in it shown as a blank as other control bytes are.
  void WriteLine(const std::string& text);
  void Printf(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void Heartbeat(const HeartbeatSnapshot& snapshot);
  // Crash and context lines plus the crash file. info is null outside a signal handler.
  // Async-signal-safe: no allocation and no lock.
  void WriteCrash(const zsys::CrashSignalInfo* info);

  // Paths of this run's files ("" before the first start).
  std::u16string LogPath() const;
  std::u16string DumpPath() const;

  // Builds the heartbeat text without writing it.
  static std::string FormatHeartbeat(const HeartbeatSnapshot& snapshot);

  // The size limit of the runs that start from now on (tests).
  void SetSizeLimitForTesting(uint64_t bytes);

  ~RuntimeLog();

 private:
  // The last heartbeat with its line's two halves: each is formatted again only when what it
  // shows changed, and the line is put together in kept buffers.
  struct HeartbeatLine {
    bool valid = false;
    HeartbeatSnapshot last;  // its state pointer is not kept: stateText holds what it said
    std::string stateText;
    std::string figures;  // "HB state=… PF=…MB"
    std::string texts;    // " win=… gl=… title=… path=…" and the optional parts
    std::string line;
  };

  RuntimeLog() = default;
  void WriteText(std::string_view text);
  // fatal: written past the size limit too, and flushed.
  void WriteRaw(const std::string& line, bool fatal);
  // Whether a line of bytes fits under the size limit; the first that does not writes the line
  // that says the log stops there. Under lock_.
  bool Fits(size_t bytes);
  static void AppendHeartbeatFigures(std::string& out, const HeartbeatSnapshot& s);
  static void AppendHeartbeatTexts(std::string& out, const HeartbeatSnapshot& s);

  mutable std::recursive_mutex lock_;  // guards file_, logPath_, dumpPath_
  std::atomic<bool> started_{false};
  bool handlersInstalled_ = false;  // guarded by lock_
  zfs::File file_;
  zfs::FileLock fileLock_;  // tells other processes' log pruning this log is being written
  std::u16string logPath_;
  std::u16string dumpPath_;
  HeartbeatLine heartbeat_;               // guarded by lock_
  uint64_t sizeLimit_ = kSizeLimitBytes;  // guarded by lock_, as the one below
  LogSizeBound size_;                     // this run's file against the limit
};
