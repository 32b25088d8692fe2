#include "engine/DecodeAhead.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "platform/sys/Clock.h"
#include "platform/sys/System.h"

DecodeAhead::DecodeAhead(std::shared_ptr<IAudioDecoder> decoder) : decoder_(std::move(decoder)) {
  thread_ = std::thread([this] { Run(); });
}

DecodeAhead::~DecodeAhead() {
  {
    std::lock_guard<std::mutex> g(lock_);
    quit_ = true;
    SyncHandedWork();
  }
  changed_.notify_all();
  if (thread_.joinable()) thread_.join();
}

bool DecodeAhead::WantsRead() const {
  return !quit_ && !terminal_ && filling_ && queuedFrames_ < aheadFrames_;
}

void DecodeAhead::UpdateFilling() {
  if (queuedFrames_ >= aheadFrames_) {
    filling_ = false;
  } else if (queuedFrames_ < aheadFrames_ - aheadFrames_ / 2) {
    filling_ = true;
  }
}

void DecodeAhead::SyncHandedWork() {
  const bool wants = WantsRead();
  if (wants == workHanded_) return;
  workHanded_ = wants;
  if (wants) {
    zsys::Clock::Instance().BeginHandedWork();
  } else {
    zsys::Clock::Instance().EndHandedWork();
  }
}

void DecodeAhead::SetAheadFrames(int64_t frames) {
  {
    std::lock_guard<std::mutex> g(lock_);
    if (aheadFrames_ == frames) return;
    aheadFrames_ = std::max<int64_t>(0, frames);
    // A new amount is read up to at once.
    filling_ = queuedFrames_ < aheadFrames_;
    SyncHandedWork();
  }
  changed_.notify_all();
}

bool DecodeAhead::HasQueued() const {
  std::lock_guard<std::mutex> g(lock_);
  return !queue_.empty();
}

void DecodeAhead::WakeWaiters() {
  // Under the lock: a waiter between its look at the stop flag and its wait cannot miss this.
  { std::lock_guard<std::mutex> g(lock_); }
  changed_.notify_all();
}

void DecodeAhead::WaitQueued(int64_t frames, std::atomic<bool>* waiting,
                             const std::atomic<bool>* stop) {
  std::unique_lock<std::mutex> l(lock_);
  auto ready = [&] {
    return queuedFrames_ >= std::min(frames, aheadFrames_) || (!WantsRead() && !reading_) ||
           (stop && stop->load());
  };
  if (ready()) return;
  // Between fills: the amount asked for is read now.
  if (!filling_ && queuedFrames_ < std::min(frames, aheadFrames_)) {
    filling_ = true;
    SyncHandedWork();
    changed_.notify_all();
    if (ready()) return;
  }
  // Unlike a Take's, this flag stays set while blocks come short of the amount.
  if (waiting) waiting->store(true);
  changed_.wait(l, ready);
  if (waiting) waiting->store(false);
}

void DecodeAhead::Run() {
  zsys::Clock::MarkHelperThread();
  // Started by the writer, which runs on its stream's processor alone.
  zsys::RunOnProcessProcessors();
  std::unique_lock<std::mutex> l(lock_);
  for (;;) {
    changed_.wait(l, [&] { return quit_ || WantsRead(); });
    if (quit_) return;
    std::unique_ptr<Block> b;
    if (spare_.empty()) {
      b = std::make_unique<Block>();
    } else {
      b = std::move(spare_.back());
      spare_.pop_back();
    }
    reading_ = true;
    l.unlock();
    int32_t frames = 0;
    b->ok = decoder_->Read(b->buf, frames);
    b->frames = b->ok ? std::max(0, frames) : 0;
    const int32_t frameBytes = decoder_->OutputFormat().frameBytes;
    b->bytes = static_cast<uint64_t>(b->frames) * static_cast<uint64_t>(std::max(0, frameBytes));
    b->bytes = std::min(b->bytes, b->buf.size);
    if (b->ok) {
      b->error.clear();
    } else {
      b->error = decoder_->LastError();
    }
    l.lock();
    reading_ = false;
    if (!b->ok || b->frames == 0) terminal_ = true;
    queuedFrames_ += b->frames;
    UpdateFilling();
    queue_.push_back(std::move(b));
    if (waiter_) waiter_->store(false);
    SyncHandedWork();
    changed_.notify_all();
  }
}

bool DecodeAhead::Take(PoolBuf& out, int32_t& frames, bool& end, std::string& error,
                       std::atomic<bool>* waiting) {
  frames = 0;
  end = false;
  std::unique_ptr<Block> b;
  bool wake = false;
  {
    std::unique_lock<std::mutex> l(lock_);
    auto ready = [&] { return !queue_.empty() || (!WantsRead() && !reading_); };
    if (!ready()) {
      // Set while nothing is queued for the waiting reader; the thread clears it as it queues.
      waiter_ = waiting;
      if (waiter_) waiter_->store(true);
      changed_.wait(l, ready);
      if (waiter_) waiter_->store(false);
      waiter_ = nullptr;
    }
    if (queue_.empty()) {
      // Not reading ahead and nothing queued: this read goes to the decoder at once, with the
      // thread kept out of it.
      reading_ = true;
      l.unlock();
      const bool ok = decoder_->Read(out, frames);
      if (!ok) error = decoder_->LastError();
      end = !ok || frames <= 0;
      l.lock();
      reading_ = false;
      return ok;
    }
    const bool wanted = WantsRead() || reading_;
    b = std::move(queue_.front());
    queue_.pop_front();
    queuedFrames_ -= b->frames;
    if (!b->ok || b->frames == 0) {
      terminal_ = false;
      end = true;
    }
    UpdateFilling();
    SyncHandedWork();
    // Only the reader waits on a take, and only for a fill to start: most takes wake nobody.
    wake = !wanted && WantsRead();
  }
  if (wake) changed_.notify_all();
  bool ok = b->ok;
  if (ok) {
    frames = b->frames;
    if (!out.Reserve(b->bytes)) {
      frames = 0;
      ok = false;
      end = true;
    } else if (b->bytes > 0) {
      std::memcpy(out.data, b->buf.data, b->bytes);
    }
  } else {
    error = std::move(b->error);
  }
  std::lock_guard<std::mutex> g(lock_);
  spare_.push_back(std::move(b));
  return ok;
}
