/*
 * Sends each line down one of two paths: straight to the log file on the calling thread, or
 * through a queue that one writer thread empties. A thread-local flag and the count of unfinished
 * lines choose the path, both looked at under the queue lock. The formatting calls all end in
 * Write, so they follow the same choice. Closing and resetting wait for the queue first.
 */
#include "foundation/DopDiagLog.h"

#include <cstdio>

#include "platform/sys/Clock.h"

DopDiagLog& DopDiagLog::Instance() {
  static DopDiagLog log;
  return log;
}

namespace {

thread_local bool t_deferWrites = false;

}  // namespace

DopDiagLog::~DopDiagLog() {
  {
    // Setting the flag under the lock keeps the writer from missing it between testing its
    // condition and going to sleep.
    std::lock_guard<std::mutex> g(queueMutex_);
    quit_ = true;
  }
  queueChanged_.notify_all();
  if (writer_.joinable()) writer_.join();
}

void DopDiagLog::DeferWritesOfThisThread(bool on) { t_deferWrites = on; }

// Remembering the earlier setting lets these nest: when an inner one ends, the outer one still
// defers.
DopDiagLog::DeferredWrites::DeferredWrites() : outer_(t_deferWrites) { t_deferWrites = true; }

DopDiagLog::DeferredWrites::~DeferredWrites() { t_deferWrites = outer_; }

void DopDiagLog::EnsureOpen() { file_.EnsureOpen(); }

void DopDiagLog::Write(const char* text) {
  if (!text) return;
  {
    std::lock_guard<std::mutex> g(queueMutex_);
    // Deferred, or behind lines still queued (the order stays that of the calls).
    if (t_deferWrites || pending_ > 0) {
      if (!writer_.joinable() && !quit_) writer_ = std::thread([this] { WriterLoop(); });
      queue_.emplace_back(text);
      ++pending_;
      queueChanged_.notify_all();
      return;
    }
  }
  file_.WriteLine(text, true);
}

void DopDiagLog::WriterLoop() {
  std::unique_lock<std::mutex> l(queueMutex_);
  for (;;) {
    queueChanged_.wait(l, [&] { return quit_ || !queue_.empty(); });
    // Quitting alone does not end the loop; lines still queued are written first.
    if (queue_.empty()) return;  // quitting with nothing left
    std::string line = std::move(queue_.front());
    queue_.pop_front();
    // Lines left when the process ends are written without a sync each: the written text outlives
    // the process, and an exit must not wait for one sync a line on a busy disk.
    const bool sync = !quit_;
    l.unlock();
    file_.WriteLine(line, sync);
    l.lock();
    // Counted down only after the write, so while a popped line is on its way to the file, Write
    // still queues new ones behind it.
    --pending_;
    queueChanged_.notify_all();
  }
}

void DopDiagLog::Drain() {
  std::unique_lock<std::mutex> l(queueMutex_);
  queueChanged_.wait(l, [&] { return pending_ == 0 || !writer_.joinable(); });
}

void DopDiagLog::WriteV(const char* format, va_list args) {
  char buf[kPrintfBufferBytes];
  // Text over 1023 bytes is cut to fit the buffer; a formatting error drops the line.
  const int n = vsnprintf(buf, sizeof(buf), format, args);
  if (n >= 0) Write(buf);
}

void DopDiagLog::Printf(const char* format, ...) {
  if (!format) return;
  va_list args;
  va_start(args, format);
  WriteV(format, args);
  va_end(args);
}

void DopDiagLog::PrintfEvery(const char* tag, int32_t intervalMs, const char* format, ...) {
  if (!tag || !format) return;
  const int64_t now = zsys::Clock::Instance().NowMs();
  {
    std::lock_guard<std::mutex> g(everyMutex_);
    auto it = lastWrittenMs_.find(tag);
    if (it != lastWrittenMs_.end()) {
      // A skipped call leaves the stored time alone, so frequent calls still get through: with an
      // interval of 1000 and a line at 5000, a call at 5999 is skipped and one at 6000 is written.
      if (now - it->second < intervalMs) return;
      it->second = now;
    } else {
      lastWrittenMs_.emplace(tag, now);
    }
  }
  va_list args;
  va_start(args, format);
  WriteV(format, args);
  va_end(args);
}

void DopDiagLog::Close() {
  Drain();
  file_.Close();
}

void DopDiagLog::ResetForTesting() {
  Drain();
  file_.ResetForTesting();
  std::lock_guard<std::mutex> g(everyMutex_);
  lastWrittenMs_.clear();
}
