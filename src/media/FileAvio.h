#pragma once
// Buffered file input behind the decoder's custom AVIO context. A local file is read straight
// through; a remote file (network share) is read in whole blocks into a window, with one further
// block read ahead on a pool task, and its read speed is measured when it is opened. The decoder's
// abort flag makes a blocked read give up.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// A file opened for positional reads. Shared between the reader and a running read-ahead, so
// closing the input never pulls the file out from under a read in progress.
namespace MediaSource {
class Location;
}

class FileAvioSource {
 public:
  virtual ~FileAvioSource() = default;
  // Reads up to size bytes at offset: bytes read, 0 at the end, -1 on failure.
  virtual int64_t ReadAt(int64_t offset, void* data, int32_t size) = 0;
  // File size in bytes; -1 when unknown.
  virtual int64_t Size() = 0;
};

// What the input needs from its surroundings. The defaults open files through the file-system
// layer, ask the location helpers whether a path is remote and run read-aheads on the thread
// pool; tests replace them with a slow fake share or a pool that drops tasks.
struct FileAvioEnv {
  // True for a location on the network (windowed reading with read-ahead and a speed probe).
  std::function<bool(const std::u16string& path)> isRemote;
  // Opens the file; nullptr with a Windows error number on failure. sequential is the access hint.
  std::function<std::shared_ptr<FileAvioSource>(const std::u16string& path, bool sequential,
                                                uint32_t& winError)>
      open;
  // Submits a named task; onDropped runs instead of the task when the pool discards it unrun.
  // False when the submission was refused.
  std::function<bool(const char* name, std::function<void()> task, std::function<void()> onDropped)>
      submit;
  // Diagnostic log line (the audio-path log).
  std::function<void(const std::string& line)> log;

  static FileAvioEnv Default();
};

class FileAvio {
 public:
  static constexpr int32_t kDefaultBlockSize = 131072;
  static constexpr int32_t kMinBlockSize = 131072;
  static constexpr int32_t kMaxBlockSize = 10485760;

  FileAvio();
  explicit FileAvio(FileAvioEnv env);
  ~FileAvio();
  FileAvio(const FileAvio&) = delete;
  FileAvio& operator=(const FileAvio&) = delete;

  // The decoder's abort flag; set before Open.
  void SetAbortFlag(const std::atomic<bool>* flag) { abort_ = flag; }

  bool Open(const MediaSource::Location& path);
  bool Open(const std::u16string& path);
  bool IsOpen() const;
  // FFmpeg's read callback: bytes copied, AVERROR_EOF, AVERROR(EIO) or AVERROR(EINTR).
  int32_t Read(uint8_t* buffer, int32_t size);
  // FFmpeg's seek callback (AVSEEK_SIZE answers the size).
  int64_t Seek(int64_t offset, int whence);
  // Drops the read-ahead, waiting for one that is running to finish.
  void CancelPrefetch();
  void SetBlockSize(int32_t size);
  int32_t BlockSize() const;
  double MeasuredRate() const;
  // Windows error number of the last failed Open; 0 after a good one.
  uint32_t OpenError() const;
  void Close(bool forget);

  // Trampolines for avio_alloc_context (opaque = FileAvio*).
  static int AvioRead(void* opaque, uint8_t* buffer, int size);
  static int64_t AvioSeek(void* opaque, int64_t offset, int whence);

 private:
  struct State;

  bool ProbeIoSpeed(double& rate);
  // Called with the lock held; may release it while submitting.
  void KickPrefetch(std::unique_lock<std::mutex>& lock, int64_t offset);
  static void Prefetch(const std::shared_ptr<State>& state, uint64_t generation, int64_t offset,
                       std::shared_ptr<FileAvioSource> file);
  static void CancelPrefetchLocked(State& s, std::unique_lock<std::mutex>& lock);
  bool Aborted() const { return abort_ && abort_->load(std::memory_order_acquire); }
  void Log(const std::string& line) const;

  FileAvioEnv env_;
  const std::atomic<bool>* abort_ = nullptr;  // read without the lock
  std::shared_ptr<State> state_;              // shared with running read-aheads
};
