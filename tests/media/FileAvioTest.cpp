/*
 * Drives FileAvio against an in-memory file whose reads can be held, and a pool whose tasks run
 * only when the test says so, so that the thread timing of read-ahead becomes a fixed sequence of
 * steps. A Harness joins the two through the environment callbacks it hands to FileAvio; what the
 * tests then check is mostly the recorded list of file reads and the number of queued tasks. The
 * last test uses the default environment and a real file instead.
 */
#include "media/FileAvio.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstring>
#include <deque>
#include <future>
#include <mutex>
#include <thread>

#include "lib/ffmpeg/FFmpeg.h"

#include "platform/sys/Clock.h"
#include "support/TempDir.h"

namespace {

// In-memory file that records every read and can hold reads at a gate (a slow share).
class FakeShareFile final : public FileAvioSource {
 public:
  explicit FakeShareFile(size_t size) : data_(size) {
    // The i / 251 term breaks the 256-byte period that i * 131 alone would have: byte 0 is 0 and
    // byte 256 is 1, so data taken from a wrong offset shows up in the comparisons.
    for (size_t i = 0; i < size; ++i) data_[i] = static_cast<uint8_t>((i * 131 + i / 251) & 0xFF);
  }
  // The call is recorded and counted before it waits at the gate, so a test can see a read that is
  // still held. Waiting releases the mutex, which lets SetGated in. A read across the end is
  // shortened: 4096 bytes asked at 299000 of 300000 give 1000.
  int64_t ReadAt(int64_t offset, void* out, int32_t size) override {
    std::unique_lock<std::mutex> lock(mutex_);
    reads_.push_back({offset, size});
    ++inRead_;
    changed_.notify_all();
    changed_.wait(lock, [&] { return !gated_; });
    --inRead_;
    if (offset < 0) return -1;
    if (static_cast<size_t>(offset) >= data_.size()) return 0;
    const size_t n =
        std::min(static_cast<size_t>(size), data_.size() - static_cast<size_t>(offset));
    std::memcpy(out, data_.data() + offset, n);
    return static_cast<int64_t>(n);
  }
  int64_t Size() override { return static_cast<int64_t>(data_.size()); }

  struct ReadCall {
    int64_t offset;
    int32_t size;
  };
  std::vector<ReadCall> TakeReads() {
    std::lock_guard<std::mutex> lock(mutex_);
    auto r = std::move(reads_);
    // A moved-from vector has no guaranteed content, so it is cleared explicitly before new reads
    // are recorded.
    reads_.clear();
    return r;
  }
  void SetGated(bool on) {
    std::lock_guard<std::mutex> lock(mutex_);
    gated_ = on;
    // The one condition variable serves both reads held at the gate and WaitInRead, hence
    // notify_all everywhere.
    changed_.notify_all();
  }
  // Close the gate first. An ungated read raises and lowers inRead_ under one unbroken lock, so
  // this wait would never see it.
  void WaitInRead() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return inRead_ > 0; });
  }
  uint8_t At(size_t i) const { return data_[i]; }

 private:
  std::vector<uint8_t> data_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<ReadCall> reads_;
  bool gated_ = false;
  int inRead_ = 0;
};

// A pool the test drives by hand: tasks wait in a queue until run or dropped.
class ManualPool {
 public:
  struct Entry {
    std::string name;
    std::function<void()> task;
    std::function<void()> dropped;
  };
  // A refused task is neither queued nor called back: both callbacks are simply discarded and the
  // caller learns it from the false alone.
  bool Submit(const char* name, std::function<void()> task, std::function<void()> dropped) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (refuse_) return false;
    queue_.push_back({name, std::move(task), std::move(dropped)});
    return true;
  }
  size_t Pending() {
    std::lock_guard<std::mutex> lock(mutex_);
    return queue_.size();
  }
  // The queue must not be empty, so tests check Pending() first. The entry is moved out under the
  // lock but its callbacks run after the lock is released, so a task may submit again or block on
  // the gate without stalling the pool.
  Entry Take() {
    std::lock_guard<std::mutex> lock(mutex_);
    Entry e = std::move(queue_.front());
    queue_.pop_front();
    return e;
  }
  void RunOne() { Take().task(); }
  void DropAll() {
    while (Pending() > 0) Take().dropped();
  }
  void SetRefuse(bool on) {
    std::lock_guard<std::mutex> lock(mutex_);
    refuse_ = on;
  }

 private:
  std::mutex mutex_;
  std::deque<Entry> queue_;
  bool refuse_ = false;
};

struct Harness {
  std::shared_ptr<FakeShareFile> file;
  ManualPool pool;
  std::vector<std::string> log;
  std::mutex logMutex;
  bool remote = true;
  // Counts attempts, including those the pool refuses.
  int submits = 0;

  explicit Harness(size_t size) : file(std::make_shared<FakeShareFile>(size)) {}

  // The callbacks hold a pointer to this Harness, so it must outlive the FileAvio built from them;
  // the tests declare it first for that reason.
  FileAvioEnv Env() {
    FileAvioEnv env;
    env.isRemote = [this](const std::u16string&) { return remote; };
    env.open = [this](const std::u16string&, bool, uint32_t&) { return file; };
    env.submit = [this](const char* name, std::function<void()> t, std::function<void()> d) {
      ++submits;
      return pool.Submit(name, std::move(t), std::move(d));
    };
    env.log = [this](const std::string& line) {
      std::lock_guard<std::mutex> lock(logMutex);
      log.push_back(line);
    };
    return env;
  }
};

bool LogHas(Harness& h, const std::string& needle) {
  std::lock_guard<std::mutex> lock(h.logMutex);
  for (const auto& l : h.log) {
    if (l.find(needle) != std::string::npos) return true;
  }
  return false;
}

constexpr int32_t kBlock = FileAvio::kDefaultBlockSize;

}  // namespace

// The 100000-byte buffer divides the file evenly, so the end must arrive as AVERROR_EOF from a
// further read, not as a short count.
TEST(FileAvio, LocalFileReadsThroughWithoutReadAheadOrTiming) {
  Harness h(300000);
  h.remote = false;
  FileAvio avio(h.Env());
  ASSERT_TRUE(avio.Open(u"/music/a.flac"));
  EXPECT_TRUE(h.file->TakeReads().empty());  // never timed
  std::vector<uint8_t> buf(100000);
  int64_t total = 0;
  for (;;) {
    const int32_t n = avio.Read(buf.data(), static_cast<int32_t>(buf.size()));
    if (n == AVERROR_EOF) break;
    ASSERT_GT(n, 0);
    for (int32_t i = 0; i < n; ++i) ASSERT_EQ(buf[i], h.file->At(total + i));
    total += n;
  }
  EXPECT_EQ(total, 300000);
  EXPECT_EQ(h.submits, 0);
  EXPECT_EQ(avio.MeasuredRate(), 0.0);
}

TEST(FileAvio, SeekAnswersSizeAndMovesByWhence) {
  Harness h(1000);
  h.remote = false;
  FileAvio avio(h.Env());
  uint8_t b = 0;
  EXPECT_EQ(avio.Read(&b, 1), AVERROR(EIO));  // closed
  EXPECT_EQ(avio.Seek(0, SEEK_SET), AVERROR(EIO));
  ASSERT_TRUE(avio.Open(u"/x.wav"));
  EXPECT_EQ(avio.Read(nullptr, 1), AVERROR(EIO));
  EXPECT_EQ(avio.Read(&b, 0), AVERROR(EIO));
  struct Case {
    int64_t offset;
    int whence;
    int64_t result;
  };
  // The cases build on each other's position: 100, then 100 + 50 = 150, then 1000 - 10 = 990. The
  // unknown whence must leave 990 in place, which the read after the loop confirms.
  const Case kCases[] = {
      {0, AVSEEK_SIZE, 1000}, {100, SEEK_SET, 100},    {50, SEEK_CUR, 150},
      {-10, SEEK_END, 990},   {5, 7, AVERROR(EINVAL)},
  };
  for (const auto& c : kCases) EXPECT_EQ(avio.Seek(c.offset, c.whence), c.result) << c.whence;
  ASSERT_EQ(avio.Read(&b, 1), 1);
  EXPECT_EQ(b, h.file->At(990));
  // The flag is already set and data remains at 991, so the error can come only from the flag.
  std::atomic<bool> abort{true};
  avio.SetAbortFlag(&abort);
  EXPECT_EQ(avio.Read(&b, 1), AVERROR(EINTR));
}

TEST(FileAvio, SmallRemoteFileIsTimedAtHeadOnlyAndTooFastGivesFloorRate) {
  // On a standing clock the in-memory "share" answers in no measurable time, as it would far
  // above 100 MiB/s; a loaded machine's pause inside the read cannot make it look slow.
  zsys::VirtualClock clock;
  zsys::ScopedClock scoped(clock);
  Harness h(500 * 1024);
  FileAvio avio(h.Env());
  ASSERT_TRUE(avio.Open(u"//server/share/a.flac"));
  int64_t bytes = 0;
  // The running sum doubles as the next expected offset, which proves the timing reads are
  // contiguous.
  for (const auto& r : h.file->TakeReads()) {
    EXPECT_EQ(r.offset, bytes);  // one pass from offset 0
    bytes += r.size;
  }
  EXPECT_EQ(bytes, 2 * kBlock);
  EXPECT_DOUBLE_EQ(avio.MeasuredRate(), 52428800.0);
  EXPECT_TRUE(LogHas(h, "FileAvio ProbeIoSpeed too-fast-as-ok floor=52428800B/s (419.43Mbps)"));
}

TEST(FileAvio, RemoteReadsFirstBlockDirectlyThenFromReadAheadAndKicksThirdAfterMidpoint) {
  Harness h(4 * kBlock);
  FileAvio avio(h.Env());
  ASSERT_TRUE(avio.Open(u"//server/share/a.flac"));
  // Drops the reads made by Open, so the lists below hold only what Read and the read-ahead cause.
  h.file->TakeReads();
  std::vector<uint8_t> buf(4096);
  int64_t pos = 0;
  auto read = [&] {
    const int32_t n = avio.Read(buf.data(), 4096);
    ASSERT_EQ(n, 4096);
    for (int i = 0; i < n; ++i) ASSERT_EQ(buf[i], h.file->At(pos + i)) << pos + i;
    pos += n;
  };
  read();
  auto reads = h.file->TakeReads();
  ASSERT_EQ(reads.size(), 1u);
  EXPECT_EQ(reads[0].offset, 0);
  EXPECT_EQ(reads[0].size, kBlock);
  ASSERT_EQ(h.pool.Pending(), 1u);  // read-ahead of the second block started at once
  // Runs the read-ahead to its end on this thread, so its block is ready before the next Read.
  h.pool.RunOne();
  reads = h.file->TakeReads();
  ASSERT_EQ(reads.size(), 1u);
  EXPECT_EQ(reads[0].offset, kBlock);

  while (pos < kBlock) read();
  read();  // first bytes of block 2: taken over from the read-ahead, no file read
  EXPECT_TRUE(h.file->TakeReads().empty());
  while (pos < kBlock + kBlock / 2) {
    EXPECT_EQ(h.pool.Pending(), 0u) << pos;
    read();
  }
  read();  // starts at the midpoint of the window
  // The read that started at the midpoint kicked off the third block.
  ASSERT_EQ(h.pool.Pending(), 1u);
  h.pool.RunOne();
  reads = h.file->TakeReads();
  ASSERT_EQ(reads.size(), 1u);
  EXPECT_EQ(reads[0].offset, 2 * kBlock);
}

TEST(FileAvio, AbortEndsAReadWaitingForTheReadAhead) {
  zsys::VirtualClock clock;
  zsys::ScopedClock scoped(clock);
  Harness h(4 * kBlock);
  std::atomic<bool> abort{false};
  FileAvio avio(h.Env());
  avio.SetAbortFlag(&abort);
  ASSERT_TRUE(avio.Open(u"//server/share/a.flac"));
  std::vector<uint8_t> buf(kBlock);
  ASSERT_EQ(avio.Read(buf.data(), kBlock), kBlock);  // whole first block
  ASSERT_EQ(h.pool.Pending(), 1u);
  // The read-ahead of block 2 runs on a worker and hangs on the slow share.
  h.file->SetGated(true);
  std::thread worker([&] { h.pool.RunOne(); });
  h.file->WaitInRead();
  auto reader = std::async(std::launch::async, [&] { return avio.Read(buf.data(), 4096); });
  // Only once the reader is known to be waiting is the flag raised; otherwise the test might pass
  // on the check at the start of Read.
  ASSERT_TRUE(clock.WaitForSleepers(1));  // reader waits for the running read-ahead
  abort = true;
  // No virtual time passes: the flag alone ends the wait.
  ASSERT_EQ(reader.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_EQ(reader.get(), AVERROR(EINTR));
  // The gate opens before the join, since the worker cannot leave ReadAt while it is closed.
  h.file->SetGated(false);
  worker.join();
}

TEST(FileAvio, SeekDuringReadAheadWaitsAndDiscardsItsBlock) {
  Harness h(4 * kBlock);
  FileAvio avio(h.Env());
  ASSERT_TRUE(avio.Open(u"//server/share/a.flac"));
  std::vector<uint8_t> buf(4096);
  ASSERT_EQ(avio.Read(buf.data(), 4096), 4096);
  h.file->SetGated(true);
  std::thread worker([&] { h.pool.RunOne(); });
  h.file->WaitInRead();
  // Seeks to the very block being read ahead, so a kept block would have matched and the later
  // direct read would be absent.
  auto seek = std::async(std::launch::async, [&] { return avio.Seek(kBlock, SEEK_SET); });
  EXPECT_EQ(seek.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
  h.file->SetGated(false);
  EXPECT_EQ(seek.get(), kBlock);
  worker.join();
  // Forgets the read-ahead's own read at kBlock, which would otherwise be mistaken for the direct
  // one.
  h.file->TakeReads();
  ASSERT_EQ(avio.Read(buf.data(), 4096), 4096);
  // The block read ahead before the seek was thrown away: this one was read directly.
  auto reads = h.file->TakeReads();
  ASSERT_FALSE(reads.empty());
  EXPECT_EQ(reads[0].offset, kBlock);
  EXPECT_EQ(buf[0], h.file->At(kBlock));
  h.pool.DropAll();  // the read-ahead of the next block never runs
}

TEST(FileAvio, DroppedOrRefusedReadAheadNeverBlocksClose) {
  // Accepted, one task is queued and dropped while Close runs, in either order; refused, the queue
  // stays empty and DropAll does nothing.
  for (bool refuse : {false, true}) {
    Harness h(4 * kBlock);
    h.pool.SetRefuse(refuse);
    auto avio = std::make_unique<FileAvio>(h.Env());
    ASSERT_TRUE(avio->Open(u"//server/share/a.flac"));
    std::vector<uint8_t> buf(4096);
    ASSERT_EQ(avio->Read(buf.data(), 4096), 4096);
    EXPECT_EQ(h.pool.Pending(), refuse ? 0u : 1u);
    // The pool shuts down and discards the queued read-ahead from another thread.
    std::thread dropper([&] { h.pool.DropAll(); });
    auto closed = std::async(std::launch::async, [&] { avio->Close(true); });
    ASSERT_EQ(closed.wait_for(std::chrono::seconds(5)), std::future_status::ready) << refuse;
    dropper.join();
    avio.reset();
  }
}

TEST(FileAvio, RealFileThroughTheDefaultEnvironment) {
  ztest::TempDir dir;
  std::string bytes(70000, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7);
  ztest::WriteFile(dir / "a.wav", bytes);
  FileAvio avio;
  ASSERT_TRUE(avio.Open(u"" + std::u16string((dir / "a.wav").u16string())));
  EXPECT_EQ(avio.Seek(0, AVSEEK_SIZE), 70000);
  std::vector<uint8_t> buf(80000);
  // The buffer is larger than the file, so the count is the file's 70000. The last byte is 489993
  // modulo 256, which is 9.
  EXPECT_EQ(avio.Read(buf.data(), 80000), 70000);
  EXPECT_EQ(buf[69999], static_cast<uint8_t>(69999 * 7));
  FileAvio missing;
  EXPECT_FALSE(missing.Open(u"" + std::u16string((dir / "none.wav").u16string())));
  EXPECT_EQ(missing.OpenError(), 2u);
}
