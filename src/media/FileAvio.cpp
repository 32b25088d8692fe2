/*
 * Feeds file bytes to FFmpeg through read and seek callbacks. Local files are read straight into
 * the caller's buffer; remote ones go through two blocks, a window that Read copies from and a
 * read-ahead block that a pool task fills and Read swaps in. Opening a remote file also times a
 * sample read to estimate its speed. One mutex guards all shared state and is released around
 * block reads, so code that takes it again must recheck position, window and file. Anything that
 * moves or replaces the data first cancels the read-ahead and waits for it.
 */
#include "media/FileAvio.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include <fmt/format.h>

#include "lib/ffmpeg/FFmpeg.h"

#include "foundation/DopDiagLog.h"
#include "foundation/ThreadPool.h"
#include "media/FFmpegAudioDecoderImpl.h"
#include "media/LocalPaths.h"
#include "media/Location.h"
#include "platform/fs/File.h"
#include "platform/fs/WinError.h"
#include "platform/sys/Clock.h"

namespace {

constexpr int64_t kProbeMaxSample = 2097152;       // bytes timed at most
constexpr int64_t kProbeMiddleFactor = 4;          // file must exceed 4 samples to time its middle
constexpr double kProbeMinSeconds = 1e-9;          // shorter reads cannot be timed
constexpr double kProbeTooFastSeconds = 0.015;     // a read this short ...
constexpr double kProbeTooFastRate = 104857600.0;  // ... at this speed came from a cache
constexpr double kProbePreferHeadAbove = 62914560.0;  // a middle this fast is checked at the head
constexpr double kProbeFloorRate = 52428800.0;        // rate assumed for reads too fast to time
constexpr int64_t kWaitSliceMs = 50;                  // re-examine a read-ahead wait this often
constexpr int64_t kNsPerSecond = 1'000'000'000;
constexpr double kBitsPerMbit = 1000000.0;

// A file opened through the file-system layer.
class LocalFileSource final : public FileAvioSource {
 public:
  explicit LocalFileSource(zfs::File file) : file_(std::move(file)) {}
  int64_t ReadAt(int64_t offset, void* data, int32_t size) override {
    // The casts below would turn a negative offset or size into a huge unsigned one, so both are
    // refused first.
    if (offset < 0 || size < 0) return -1;
    return file_.ReadAt(static_cast<uint64_t>(offset), data, static_cast<size_t>(size));
  }
  int64_t Size() override { return file_.Size(); }

 private:
  zfs::File file_;
};

}  // namespace

FileAvioEnv FileAvioEnv::Default() {
  FileAvioEnv env;
  env.open = [](const std::u16string& path, bool sequential,
                uint32_t& winError) -> std::shared_ptr<FileAvioSource> {
    zfs::File file = MediaSource::OpenForRead(path, &winError, sequential);
    if (!file.IsOpen()) return nullptr;
    return std::make_shared<LocalFileSource>(std::move(file));
  };
  env.isRemote = [](const std::u16string& path) { return DecoderLocations::IsRemotePath(path); };
  env.submit = [](const char* name, std::function<void()> task, std::function<void()> onDropped) {
    return ThreadPool::Instance().Submit(name, std::move(task), std::move(onDropped));
  };
  // The line goes in as an argument, not as the format, so a percent sign in a path or message is
  // printed as it is.
  env.log = [](const std::string& line) { DopDiagLog::Instance().Printf("%s", line.c_str()); };
  return env;
}

// Everything the lock guards, shared with running read-aheads so a task that outlives a cancel
// never touches freed memory.
struct FileAvio::State {
  std::mutex mutex;
  std::condition_variable signal;  // notified when a read-ahead ends

  // All below guarded by mutex.
  std::shared_ptr<FileAvioSource> file;  // the open file; null when closed
  bool readAheadOn = false;
  uint32_t openError = 0;
  // Offset of the next byte Read serves. Sources take explicit offsets, so this is the only
  // cursor, and probe or read-ahead reads do not disturb it.
  int64_t position = 0;
  // Holds the file bytes from windowOffset up to windowOffset + windowLength. The buffer may be
  // larger than windowLength, after a short read at the file's end for example, and the rest is
  // not file data.
  std::vector<uint8_t> window;
  int64_t windowOffset = 0;
  int64_t windowLength = 0;
  // Filled by Prefetch and valid only while aheadLength is above 0. Read swaps it with the window,
  // so both buffers are reused.
  std::vector<uint8_t> ahead;
  int64_t aheadOffset = -1;
  int64_t aheadLength = 0;
  // Set before the task is submitted and cleared when it ends, is dropped or is refused. It limits
  // read-ahead to one task at a time, and a path that left it set would block every later cancel.
  bool aheadRunning = false;
  // Raised by each cancel. A read-ahead remembers the value it started with and stores its block
  // only if that still matches.
  uint64_t generation = 0;
  // Offset being read ahead, or -1. A cancel resets it at once, even while the task still runs, so
  // Read no longer waits for that block.
  int64_t aheadTarget = -1;
  // Survives Close(false), so that reopening the same path can keep its measured rate.
  std::u16string path;
  // Bytes per second; 0 means not measured.
  double measuredRate = 0.0;
  int32_t blockSize = FileAvio::kDefaultBlockSize;
};

FileAvio::FileAvio() : FileAvio(FileAvioEnv::Default()) {}

FileAvio::FileAvio(FileAvioEnv env) : env_(std::move(env)), state_(std::make_shared<State>()) {}

FileAvio::~FileAvio() {
  // Waits for a running read-ahead, so no pool read is in progress once the destructor goes on.
  Close(true);
  std::lock_guard<std::mutex> lock(state_->mutex);
  // Clearing a vector keeps its capacity; swapping with an empty one releases the memory even if a
  // finished task still holds the shared state for a moment.
  std::vector<uint8_t>().swap(state_->window);
  std::vector<uint8_t>().swap(state_->ahead);
}

// ProbeIoSpeed calls this with the state lock held in places, so the log function must not call
// back into this object.
void FileAvio::Log(const std::string& line) const {
  if (env_.log) env_.log(line);
}

bool FileAvio::IsOpen() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->file != nullptr;
}

int32_t FileAvio::BlockSize() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->blockSize;
}

double FileAvio::MeasuredRate() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->measuredRate;
}

uint32_t FileAvio::OpenError() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->openError;
}

bool FileAvio::Open(const std::u16string& path) { return Open(MediaSource::Location(path)); }

bool FileAvio::Open(const MediaSource::Location& location) {
  const std::u16string& path = location.Text();
  State& s = *state_;
  {
    std::unique_lock<std::mutex> lock(s.mutex);
    // The rate carries over only when the same path is opened again; another file starts
    // unmeasured.
    const double keep = (!s.path.empty() && s.path == path) ? s.measuredRate : 0.0;
    // Must come before the buffers and the file are reset. It may release the lock while waiting,
    // but returns with it held.
    CancelPrefetchLocked(s, lock);
    s.file.reset();
    s.readAheadOn = false;
    s.window.clear();
    s.ahead.clear();
    s.measuredRate = keep;
    s.windowLength = 0;
    s.aheadLength = 0;
    s.position = 0;
    s.aheadTarget = -1;
    s.path = path;
    s.openError = 0;
  }
  const bool remote = env_.isRemote && env_.isRemote(path);
  uint32_t err = 0;
  // Audio is read in one pass; video containers interleave streams that are read far apart.
  const bool sequential = !DecoderLocations::HasVideoExtension(location);
  // Opened without the lock, since a remote open can take long and the getters would block
  // meanwhile.
  std::shared_ptr<FileAvioSource> file = env_.open ? env_.open(path, sequential, err) : nullptr;
  std::unique_lock<std::mutex> lock(s.mutex);
  if (!file) {
    s.readAheadOn = false;
    s.measuredRate = 0.0;
    // A failed open thus never reports error 0, even when the opener gave no reason.
    s.openError = err != 0 ? err : zfs::kErrorGenFailure;
    s.path.clear();
    return false;
  }
  s.file = std::move(file);
  s.readAheadOn = remote;
  if (remote) {
    s.window.assign(static_cast<size_t>(s.blockSize), 0);
    s.ahead.assign(static_cast<size_t>(s.blockSize), 0);
    // ProbeIoSpeed takes the same non-recursive mutex, so holding it here would deadlock. Its
    // result is left in measuredRate; a failed probe does not fail the open.
    lock.unlock();
    double rate = 0.0;
    ProbeIoSpeed(rate);
    lock.lock();
  }
  s.position = 0;
  s.windowOffset = 0;
  s.windowLength = 0;
  s.aheadOffset = -1;
  s.aheadLength = 0;
  s.aheadTarget = -1;
  return true;
}

// Needs the lock held and returns with it held, though the wait releases it, so callers must not
// rely on state read earlier. A read already under way is not interrupted: this blocks until it
// returns, and the new generation makes its result be ignored.
void FileAvio::CancelPrefetchLocked(State& s, std::unique_lock<std::mutex>& lock) {
  ++s.generation;
  s.aheadTarget = -1;
  s.signal.notify_all();  // a reader waiting for the read-ahead re-examines the abort flag
  s.signal.wait(lock, [&s] { return !s.aheadRunning; });
  s.aheadOffset = -1;
  s.aheadLength = 0;
}

void FileAvio::CancelPrefetch() {
  std::unique_lock<std::mutex> lock(state_->mutex);
  CancelPrefetchLocked(*state_, lock);
}

void FileAvio::SetBlockSize(int32_t size) {
  // Out-of-range sizes are clamped, not refused, so BlockSize may differ from what was asked.
  size = std::clamp(size, kMinBlockSize, kMaxBlockSize);
  State& s = *state_;
  std::unique_lock<std::mutex> lock(s.mutex);
  if (size == s.blockSize) return;
  // The running task was sized for the old block, so it has to end before the buffers change. The
  // position stays, and the next Read fills a new window from there.
  CancelPrefetchLocked(s, lock);
  s.blockSize = size;
  s.windowOffset = 0;
  s.windowLength = 0;
  s.aheadOffset = -1;
  s.aheadLength = 0;
  // Without read-ahead the buffers stay unused; a later remote Open allocates them at the new
  // size.
  if (s.readAheadOn) {
    s.window.assign(static_cast<size_t>(size), 0);
    s.ahead.assign(static_cast<size_t>(size), 0);
  }
}

// With forget false, the path and measured rate remain for a reopen. Safe to repeat: a second call
// finds no file and no running task.
void FileAvio::Close(bool forget) {
  State& s = *state_;
  std::unique_lock<std::mutex> lock(s.mutex);
  CancelPrefetchLocked(s, lock);
  s.file.reset();
  s.readAheadOn = false;
  s.window.clear();
  s.ahead.clear();
  s.aheadTarget = -1;
  s.windowLength = 0;
  s.aheadLength = 0;
  s.position = 0;
  if (forget) {
    s.measuredRate = 0.0;
    s.path.clear();
  }
}

namespace {

struct TimedRead {
  int64_t got = 0;
  double seconds = 0.0;
  bool moved = true;

  double Rate() const {
    return seconds >= kProbeMinSeconds ? static_cast<double>(got) / seconds : 0;
  }
  // Tells whether the timing says something about the real medium. At least half a block must have
  // arrived, and a short, very fast read is taken as cached: 2097152 bytes in 10 ms is about 210
  // million B/s, so it is rejected, while the same bytes in 40 ms, about 52 million B/s, pass.
  bool Accepted(int64_t blockSize) const {
    if (got < blockSize / 2 || seconds < kProbeMinSeconds) return false;
    const double rate = Rate();
    if (seconds < kProbeTooFastSeconds && rate > kProbeTooFastRate) return false;
    return rate > 1.0;
  }
};

TimedRead ReadTimed(FileAvioSource& file, int64_t offset, std::vector<uint8_t>& buf) {
  TimedRead r;
  zsys::Clock& clock = zsys::Clock::Instance();
  const int64_t start = clock.NowNs();
  const int64_t want = static_cast<int64_t>(buf.size());
  // A source may return less than asked, so reading goes on until the buffer is full. End of file
  // or an error stops it, and the bytes so far still count.
  while (r.got < want) {
    const int64_t n =
        file.ReadAt(offset + r.got, buf.data() + r.got, static_cast<int32_t>(want - r.got));
    if (n <= 0) break;
    r.got += n;
  }
  r.seconds = static_cast<double>(clock.NowNs() - start) / kNsPerSecond;
  return r;
}

}  // namespace

// Returns true with a usable rate in bytes per second, which may be an older one or the assumed
// floor. It resets the position to 0, so it belongs before reading starts. It fails at once for
// local or closed files.
bool FileAvio::ProbeIoSpeed(double& rate) {
  rate = 0.0;
  State& s = *state_;
  std::shared_ptr<FileAvioSource> file;
  int64_t blockSize = 0;
  int64_t fileSize = 0;
  {
    std::unique_lock<std::mutex> lock(s.mutex);
    if (!s.readAheadOn || !s.file) return false;
    CancelPrefetchLocked(s, lock);
    blockSize = s.blockSize;
    s.windowLength = 0;
    s.aheadOffset = -1;
    s.aheadLength = 0;
    s.position = 0;
    fileSize = std::max<int64_t>(s.file->Size(), 0);
    file = s.file;  // our own reference: reads below run without the lock
  }
  // Two blocks, capped at 2097152 bytes but never less than one block: 524288 byte blocks give a
  // 1048576 byte sample, while a 3145728 byte block would be sampled whole.
  const int64_t n = std::max(std::min(blockSize * 2, kProbeMaxSample), blockSize);
  std::vector<uint8_t> buf(static_cast<size_t>(n), 0);
  // The middle is less likely to be cached than the head, which opening a file often touches. With
  // a 1048576 byte sample, the file must exceed 4194304 bytes; smaller files are timed from offset
  // 0.
  const int64_t middle = fileSize > kProbeMiddleFactor * n ? fileSize / 2 : 0;

  TimedRead mid = ReadTimed(*file, middle, buf);
  bool accepted = false;
  TimedRead result;
  int64_t resultOffset = middle;
  // Takes the lock itself, so it must be called without it. It drops whatever a concurrent Read
  // buffered during the timing.
  auto restore = [&] {
    std::lock_guard<std::mutex> lock(s.mutex);
    s.position = 0;
    s.windowLength = 0;
    s.aheadOffset = -1;
    s.aheadLength = 0;
  };
  // Too little data to judge by, so only a rate kept from an earlier probe can make this succeed.
  if (mid.got < blockSize / 2) {
    restore();
    Log(fmt::format("FileAvio ProbeIoSpeed FAIL off={} size={}", middle, fileSize));
    std::lock_guard<std::mutex> lock(s.mutex);
    rate = s.measuredRate;
    return rate > 1.0;
  }
  if (mid.Accepted(blockSize)) {
    accepted = true;
    result = mid;
    // A very fast middle may still be partly cached, so the head gives a second opinion and the
    // slower one wins: 80 million B/s in the middle and 30 million at the head yield 30 million.
    // With middle at 0 the head was already read.
    if (mid.Rate() > kProbePreferHeadAbove && middle > 0) {
      TimedRead head = ReadTimed(*file, 0, buf);
      if (head.Accepted(blockSize) && head.Rate() < mid.Rate()) {
        Log(fmt::format("FileAvio ProbeIoSpeed prefer slower head={:.0f}B/s vs mid={:.0f}B/s",
                        head.Rate(), mid.Rate()));
        result = head;
        resultOffset = 0;
      }
    }
  } else if (middle > 0) {
    TimedRead head = ReadTimed(*file, 0, buf);
    if (head.got >= blockSize / 2) {
      Log(fmt::format("FileAvio ProbeIoSpeed mid-reject mid={:.0f}B/s ({:.0f}ms) try-head",
                      mid.Rate(), mid.seconds * 1000.0));
      if (head.Accepted(blockSize)) {
        accepted = true;
        result = head;
        resultOffset = 0;
      } else {
        Log(fmt::format("FileAvio ProbeIoSpeed head also reject ({:.0f}ms)",
                        head.seconds * 1000.0));
      }
    }
  }
  restore();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (accepted) {
    const double sample = result.Rate();
    // The lowest rate seen for this path is kept: with 40 million B/s stored, a sample of 60
    // million changes nothing, while one of 25 million replaces it.
    if (s.measuredRate <= 1.0 || sample < s.measuredRate) s.measuredRate = sample;
    rate = s.measuredRate;
    Log(fmt::format(
        "FileAvio ProbeIoSpeed ok sample={:.0f}B/s ({:.2f}Mbps) keep={:.0f}B/s ({:.2f}Mbps) "
        "got={} off={} size={} took={:.0f}ms",
        sample, sample * 8 / kBitsPerMbit, rate, rate * 8 / kBitsPerMbit, result.got, resultOffset,
        fileSize, result.seconds * 1000.0));
    return true;
  }
  // The sample came back less than half full, so its speed proves nothing and the stored rate
  // stands.
  if (mid.got < n / 2) {
    rate = s.measuredRate;
    Log(fmt::format("FileAvio ProbeIoSpeed discarded took={:.0f}ms keep={:.0f}B/s",
                    mid.seconds * 1000.0, rate));
    return rate > 1.0;
  }
  // Enough data came, but too fast to time. A cautious floor is used instead of the cache's speed;
  // a stored rate of 30 million B/s is lower and stays, one of 90 million drops to 52428800.
  if (s.measuredRate <= 1.0 || s.measuredRate > kProbeFloorRate) s.measuredRate = kProbeFloorRate;
  rate = s.measuredRate;
  Log(fmt::format("FileAvio ProbeIoSpeed too-fast-as-ok floor={:.0f}B/s ({:.2f}Mbps) took={:.0f}ms",
                  rate, rate * 8 / kBitsPerMbit, mid.seconds * 1000.0));
  return true;
}

// May return fewer bytes than asked, as the FFmpeg callback allows, since one call never crosses a
// window's end.
int32_t FileAvio::Read(uint8_t* buffer, int32_t size) {
  State& s = *state_;
  std::unique_lock<std::mutex> lock(s.mutex);
  if (!s.file || !buffer || size < 1) return AVERROR(EIO);
  if (Aborted()) return AVERROR(EINTR);
  if (!s.readAheadOn) {
    // The copy keeps the source alive if Close drops the shared one while the lock is released.
    std::shared_ptr<FileAvioSource> file = s.file;
    const int64_t at = s.position;
    lock.unlock();
    const int64_t n = file->ReadAt(at, buffer, size);
    lock.lock();
    if (n < 0) return Aborted() ? AVERROR(EINTR) : AVERROR(EIO);
    // FFmpeg expects AVERROR_EOF at the end of the data, not a count of 0.
    if (n == 0) return AVERROR_EOF;
    s.position = at + n;
    return static_cast<int32_t>(n);
  }
  zsys::Clock& clock = zsys::Clock::Instance();
  for (;;) {
    if (Aborted()) return AVERROR(EINTR);
    if (!s.file) return AVERROR(EIO);
    // Window hit.
    if (s.windowLength > 0 && s.position >= s.windowOffset &&
        s.position < s.windowOffset + s.windowLength) {
      const int64_t into = s.position - s.windowOffset;
      // From the window's middle on, the next block is requested, so it can arrive before the rest
      // is used up. With a window of 1000 bytes at offset 0, reading at 500 requests offset 1000.
      if (into * 2 >= s.windowLength) KickPrefetch(lock, s.windowOffset + s.windowLength);
      if (s.windowLength <= 0 || s.position < s.windowOffset ||
          s.position >= s.windowOffset + s.windowLength) {
        continue;  // the lock was released meanwhile and the window moved
      }
      // Computed again because KickPrefetch may have released the lock, making the earlier offset
      // stale.
      const int64_t from = s.position - s.windowOffset;
      const int64_t n = std::min<int64_t>(size, s.windowLength - from);
      std::memcpy(buffer, s.window.data() + from, static_cast<size_t>(n));
      s.position += n;
      return static_cast<int32_t>(n);
    }
    // Read-ahead hit: the block becomes the window.
    if (s.aheadLength > 0 && s.position >= s.aheadOffset &&
        s.position < s.aheadOffset + s.aheadLength) {
      // Swapping avoids a copy. The next turn of the loop then serves the bytes as a window hit.
      s.window.swap(s.ahead);
      s.windowOffset = s.aheadOffset;
      s.windowLength = s.aheadLength;
      s.aheadOffset = -1;
      s.aheadLength = 0;
      continue;
    }
    // The block we need is being read ahead: wait for it.
    if (s.aheadRunning && s.aheadTarget == s.position) {
      // Waits in slices because raising the abort flag need not signal this condition; at worst it
      // is noticed after 50 ms. Waiting also avoids fetching the same block twice.
      clock.WaitUntilNs(s.signal, lock, clock.NowNs() + kWaitSliceMs * 1'000'000,
                        [&] { return !s.aheadRunning || Aborted(); });
      continue;
    }
    // Miss: read one block directly.
    if (s.window.size() < static_cast<size_t>(s.blockSize)) {
      s.window.resize(static_cast<size_t>(s.blockSize));
    }
    // Read into a private buffer, because the window may be changed by another thread while the
    // lock is released.
    std::vector<uint8_t> block(static_cast<size_t>(s.blockSize), 0);
    std::shared_ptr<FileAvioSource> file = s.file;
    const int64_t at = s.position;
    lock.unlock();
    const int64_t n = file->ReadAt(at, block.data(), static_cast<int32_t>(block.size()));
    lock.lock();
    if (n < 0) return AVERROR(EIO);
    if (n == 0) return AVERROR_EOF;
    if (s.position != at || !s.file) continue;  // sought meanwhile: the block is stale
    if (s.window.size() < block.size()) s.window.resize(block.size());
    std::memcpy(s.window.data(), block.data(), static_cast<size_t>(n));
    s.windowOffset = at;
    s.windowLength = n;
    // Starts on the following block at once; the loop then returns the requested bytes from the
    // new window.
    KickPrefetch(lock, at + n);
  }
}

// Called with the lock held, which it releases while submitting, so callers must recheck the
// window afterwards. It does nothing if a read-ahead is running or the offset is already buffered.
void FileAvio::KickPrefetch(std::unique_lock<std::mutex>& lock, int64_t offset) {
  State& s = *state_;
  if (!s.readAheadOn || !s.file || offset < 0 || s.aheadRunning) return;
  if (s.aheadLength > 0 && s.aheadOffset == offset) return;
  if (s.windowLength > 0 && offset >= s.windowOffset && offset < s.windowOffset + s.windowLength) {
    return;
  }
  std::shared_ptr<FileAvioSource> file = s.file;
  // Marked before the lock is released, so that a second caller cannot start another task and a
  // cancel knows it has to wait.
  s.aheadRunning = true;
  s.aheadTarget = offset;
  const uint64_t generation = s.generation;
  std::shared_ptr<State> state = state_;
  // Run when the pool discards the task unrun: nobody may wait forever for it.
  auto dropped = [state] {
    std::lock_guard<std::mutex> g(state->mutex);
    state->aheadRunning = false;
    state->aheadTarget = -1;
    state->signal.notify_all();
  };
  auto task = [state, generation, offset, file]() mutable {
    Prefetch(state, generation, offset, std::move(file));
  };
  // Both callbacks take this mutex, so a pool that ran or dropped the task inside the submit call
  // would deadlock if it were still held.
  lock.unlock();
  const bool submitted = env_.submit && env_.submit("FileAvio::Prefetch", task, dropped);
  lock.lock();
  // Neither callback is counted on after a refusal, so the running mark is cleared here and
  // waiters are woken.
  if (!submitted) {
    s.aheadRunning = false;
    s.aheadTarget = -1;
    s.signal.notify_all();
  }
}

// Static and working on the shared state alone, so it needs no FileAvio object to be alive.
void FileAvio::Prefetch(const std::shared_ptr<State>& state, uint64_t generation, int64_t offset,
                        std::shared_ptr<FileAvioSource> file) {
  int32_t blockSize = 0;
  {
    std::lock_guard<std::mutex> lock(state->mutex);
    blockSize = state->blockSize;
  }
  std::vector<uint8_t> block(static_cast<size_t>(blockSize), 0);
  const int64_t n = file->ReadAt(offset, block.data(), blockSize);
  file.reset();
  std::lock_guard<std::mutex> lock(state->mutex);
  // After a cancel the block belongs to an old position or block size and is discarded.
  if (state->generation == generation) {
    if (n >= 1) {
      if (state->ahead.size() < static_cast<size_t>(n)) state->ahead.resize(static_cast<size_t>(n));
      std::memcpy(state->ahead.data(), block.data(), static_cast<size_t>(n));
      state->aheadOffset = offset;
      state->aheadLength = n;
    } else {
      state->aheadOffset = -1;
      state->aheadLength = 0;
    }
  }
  // Done even for a stale or failed read, since a cancel waits for exactly this.
  state->aheadRunning = false;
  state->aheadTarget = -1;
  state->signal.notify_all();
}

int64_t FileAvio::Seek(int64_t offset, int whence) {
  State& s = *state_;
  // FFmpeg asks only for the size here; position and buffers stay untouched.
  if (whence == AVSEEK_SIZE) {
    std::lock_guard<std::mutex> lock(s.mutex);
    if (!s.file) return AVERROR(EIO);
    const int64_t size = s.file->Size();
    return size < 0 ? AVERROR(EIO) : size;
  }
  std::unique_lock<std::mutex> lock(s.mutex);
  if (!s.file) return AVERROR(EIO);
  // Every real seek drops both blocks, even if the target lies inside the window, and may block
  // until a running read-ahead returns.
  CancelPrefetchLocked(s, lock);
  s.aheadOffset = -1;
  s.windowLength = 0;
  s.aheadLength = 0;
  int64_t target = 0;
  // AVSEEK_FORCE is a flag added to the whence value, so it is masked off before the comparison.
  switch (whence & ~AVSEEK_FORCE) {
    case SEEK_SET:
      target = offset;
      break;
    case SEEK_CUR:
      // With position 1000 and offset -200 the target is 800; with -1200 it is -200, which is
      // refused below and leaves the position at 1000.
      target = s.position + offset;
      break;
    case SEEK_END: {
      const int64_t size = s.file->Size();
      if (size < 0) return AVERROR(EIO);
      target = size + offset;
      break;
    }
    default:
      return AVERROR(EINVAL);
  }
  if (target < 0) return AVERROR(EIO);
  s.position = target;
  return target;
}

// The opaque pointer must have been registered as a FileAvio pointer, because the cast from void
// is unchecked, and the object must outlive the FFmpeg context using it.
int FileAvio::AvioRead(void* opaque, uint8_t* buffer, int size) {
  return static_cast<FileAvio*>(opaque)->Read(buffer, size);
}

int64_t FileAvio::AvioSeek(void* opaque, int64_t offset, int whence) {
  return static_cast<FileAvio*>(opaque)->Seek(offset, whence);
}
