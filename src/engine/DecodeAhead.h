#pragma once
// Reads a decoder ahead of its consumer on a thread of its own: the blocks the decoder gives, in
// their order, until about a given number of frames wait decoded, so a block that is slow to
// decode (a loaded machine) is already there when the playback thread needs it. It fills in
// steps: once full it rests until the consumer took half of what it reads ahead, then reads back
// up to full in one go, so it wakes a few times a second rather than for every block taken. The
// decoder's end and a read failure take their place in the order, and reading stops there until
// they are taken. While it lives this object is the decoder's only reader; its owner destroys it
// before any other call that moves or changes the decoder (open, seek, output format, close).

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "foundation/PoolBuf.h"
#include "media/IAudioDecoder.h"

class DecodeAhead {
 public:
  explicit DecodeAhead(std::shared_ptr<IAudioDecoder> decoder);
  // Waits for the read in flight, then ends the thread; what is queued is dropped.
  ~DecodeAhead();
  DecodeAhead(const DecodeAhead&) = delete;
  DecodeAhead& operator=(const DecodeAhead&) = delete;

  const IAudioDecoder* Decoder() const { return decoder_.get(); }
  // Frames to keep decoded ahead; 0 reads no further (what is queued can still be taken).
  void SetAheadFrames(int64_t frames);
  bool HasQueued() const;
  // Waits until frames wait decoded (at most as many as it reads ahead), or the thread stopped
  // at the decoder's end or a failure (an aborted read ends it too), or *stop (when given) is set
  // (WakeWaiters wakes the wait to look). While it waits, *waiting (when given) is true.
  void WaitQueued(int64_t frames, std::atomic<bool>* waiting = nullptr,
                  const std::atomic<bool>* stop = nullptr);
  // Wakes a WaitQueued to look at its stop flag: a stop need not wait for the reader, which on a
  // busy machine may be slow to come to its aborted read. Any thread.
  void WakeWaiters();
  // The next block into out: the first queued one, else the one the thread is reading, else (not
  // reading ahead) one read at once. Read's result and frames; end is set for the decoder's end
  // or a failure, whose text (the decoder's at that read) goes to error.
  // While it waits for the thread, *waiting (when given) is true.
  bool Take(PoolBuf& out, int32_t& frames, bool& end, std::string& error,
            std::atomic<bool>* waiting = nullptr);

 private:
  struct Block {
    PoolBuf buf{MemCategory::AudioBuf, "Player.decodeAhead"};
    uint64_t bytes = 0;
    int32_t frames = 0;
    bool ok = true;
    std::string error;
  };

  void Run();
  // Whether the thread should read now (lock_ held).
  bool WantsRead() const;
  // Starts a fill once the queue fell to half of what is read ahead, ends it once full (lock_
  // held).
  void UpdateFilling();
  // Tells the process clock whether reading is under way (lock_ held).
  void SyncHandedWork();

  std::shared_ptr<IAudioDecoder> decoder_;
  mutable std::mutex lock_;  // guards everything below
  std::condition_variable changed_;
  std::deque<std::unique_ptr<Block>> queue_;
  std::vector<std::unique_ptr<Block>> spare_;
  int64_t queuedFrames_ = 0;
  int64_t aheadFrames_ = 0;
  bool terminal_ = false;  // the queue ends with the decoder's end or a failure
  bool filling_ = false;   // reading up to aheadFrames_ (see UpdateFilling)
  bool reading_ = false;
  bool quit_ = false;
  bool workHanded_ = false;
  std::atomic<bool>* waiter_ = nullptr;  // the waiting Take's flag
  std::thread thread_;                   // started last, after every member it uses
};
