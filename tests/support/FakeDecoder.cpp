/*
 * Plays back scripted tracks as if decoding them and lets a test stop the decoding at chosen
 * points. A decoder copies its track's script at Open, and from then on works out lengths,
 * positions and sample bytes by arithmetic, with no real file behind them. Holds, call records and
 * one condition variable sit in the factory and are shared by its decoders. A test sets a hold,
 * waits until a decoder reports that it is blocked, then releases it or aborts the decoder.
 * Positions count frames at the current delivery rate, so each change of rate rescales them.
 */
#include "support/FakeDecoder.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

#include "foundation/Failure.h"
#include "platform/sys/Clock.h"

namespace ztest {

namespace {

// The default of one byte serves kPcmUnknown, the format in which raw DSD is delivered.
int32_t BytesPerSample(int32_t sf) {
  switch (sf) {
    case kPcmS16:
      return 2;
    case kPcmS24:
      return 3;
    case kPcmS32:
    case kPcmFloat:
      return 4;
    case kPcmDouble:
      return 8;
    default:
      return 1;
  }
}

}  // namespace

// Keeps a reference to its factory and uses the factory's mutex in Open, Seek, Read and
// RequestAbort, so the factory must outlive every decoder it made.
class FakeDecoder final : public IAudioDecoder {
 public:
  explicit FakeDecoder(FakeDecoderFactory& f) : f_(f) {}

  bool Open(const std::u16string& path) override {
    CloseTrack();
    // An abort requested before Open is dropped here; one that arrives during the open stays set
    // and fails the next Read.
    abort_.store(false);
    f_.opens_++;
    std::unique_lock<std::mutex> g(f_.mutex_);
    if (!f_.holdOpenPath_.empty() && f_.holdOpenPath_ == path) {
      f_.openHeld_ = true;
      f_.cv_.notify_all();
      // An abort does not end this wait; only clearing the held path or changing it to another
      // does.
      f_.cv_.wait(g, [&] { return f_.holdOpenPath_ != path; });
      f_.openHeld_ = false;
    }
    // Looked up after the hold, so a track added while the open was blocked is found.
    auto it = f_.tracks_.find(path);
    if (it == f_.tracks_.end()) {
      error_ = "无法打开文件";
      return false;
    }
    if (!it->second.openError.empty()) {
      error_ = it->second.openError;
      return false;
    }
    // A copy: replacing the track in the factory later does not change a decoder that already has
    // it open.
    track_ = it->second;
    info_ = track_.info;
    info_.path = path;
    open_ = true;
    pos_ = 0;
    error_.clear();
    return true;
  }
  void Close() override {
    f_.closes_++;
    CloseTrack();
  }
  void CloseTrack() {
    open_ = false;
    info_ = TrackInfo{};
    out_ = AudioOutputFormat{};
  }
  bool IsOpen() const override { return open_; }
  bool SetOutputFormat(const AudioOutputFormat& format) override {
    if (!open_) return false;
    if (format.channels < 1 || format.sampleRate < 1) {
      error_ = "bad format";
      return false;
    }
    // The old rate must be taken before out_ and raw_ change, since Rate() is computed from both.
    const int64_t before = Rate();
    out_ = format;
    raw_ = false;
    KeepPositionFrom(before);
    return true;
  }
  bool EnableRawDsdOutput() override {
    if (!track_.rawDsd) return false;
    const int64_t before = Rate();
    raw_ = true;
    KeepPositionFrom(before);
    return true;
  }
  bool Rewind() override {
    f_.rewinds_++;
    pos_ = 0;
    return open_;
  }
  bool Seek(double seconds) override {
    {
      std::unique_lock<std::mutex> g(f_.mutex_);
      // Recorded before the hold, so a seek that is later interrupted still shows up in Seeks().
      f_.seeks_.push_back(seconds);
      if (f_.holdSeeks_) {
        f_.seekHeld_ = true;
        f_.cv_.notify_all();
        f_.cv_.wait(g,
                    [&] { return !f_.holdSeeks_ || (!f_.seekHoldIgnoresAbort_ && abort_.load()); });
        f_.seekHeld_ = false;
        // The abort fails the seek only while the hold is still in place; a seek freed by
        // ReleaseSeeks goes on even when an abort is pending.
        if (abort_.load() && f_.holdSeeks_) {
          error_ = MakeFailure(kDecodeInterrupted);
          return false;
        }
      }
    }
    // Sleeps after the mutex is released, so other decoders and the test can still use the factory
    // meanwhile.
    if (track_.seekDelayMs > 0) zsys::Clock::Instance().SleepForMs(track_.seekDelayMs);
    // Not limited to the track's length: after a seek past the end, the next Read finds nothing
    // left and reports the end.
    pos_ = static_cast<int64_t>(std::llround(seconds * Rate()));
    return open_;
  }
  // Returns true with frames at 0 at the end of the track, and false only for a failure.
  bool Read(PoolBuf& out, int32_t& frames) override {
    frames = 0;
    f_.lastReadThread_.store(std::hash<std::thread::id>{}(std::this_thread::get_id()));
    if (!open_) {
      error_ = "解码器尚未打开";
      return false;
    }
    if (abort_.load()) {
      error_ = MakeFailure(kDecodeInterrupted);
      return false;
    }
    const int64_t total = TotalFrames();
    int64_t n = std::min<int64_t>(track_.blockFrames, total - pos_);
    {
      std::unique_lock<std::mutex> l(f_.mutex_);
      const bool mine = f_.holdPath_.empty() || f_.holdPath_ == info_.path;
      if (mine && f_.holdAt_ >= 0 && pos_ + n > f_.holdAt_) {
        // Shortens the block to stop right at the hold. With blocks of 4096 and a hold at 10000,
        // reads give 4096, 4096 and 1808 frames, and the fourth read blocks.
        n = f_.holdAt_ - pos_;
        if (n <= 0) {
          f_.readHeld_ = true;
          f_.cv_.notify_all();
          {
            // A decoder read ahead on a helper thread is blocked here, as if it waited on the
            // clock: the clock may move meanwhile.
            const zsys::ScopedHelperBlocked blocked;
            f_.cv_.wait(l,
                        [&] { return f_.holdAt_ < 0 || (!f_.holdIgnoresAbort_ && abort_.load()); });
          }
          f_.readHeld_ = false;
          // The mutex is not recursive, and the repeated Read below locks it again.
          l.unlock();
          // Checked even when the hold ignores aborts: such an abort does not wake the read, but
          // fails it once released.
          if (abort_.load()) {
            error_ = MakeFailure(kDecodeInterrupted);
            return false;
          }
          // Starts over because n was cut to nothing by the hold and must be worked out afresh.
          return Read(out, frames);
        }
      }
    }
    // The failing frame is given at the track rate and converted to the delivery rate. Only the
    // start of a read counts: with blocks of 4096 and a failure at 5000, the reads at 0 and 4096
    // succeed and the one at 8192 fails.
    if (track_.failReadAtFrame >= 0 && pos_ >= track_.failReadAtFrame * Rate() / TrackRate()) {
      error_ = track_.readError;
      return false;
    }
    if (n <= 0) return true;
    // Counts only reads that are about to deliver data, and only for tracks that stall.
    if (track_.stallEvery > 0 && ++reads_ % track_.stallEvery == 0)
      zsys::Clock::Instance().SleepForMs(track_.stallMs);
    const std::vector<uint8_t> data = FakeDecoderFactory::Samples(track_, Fmt(), pos_, n);
    if (!out.Reserve(data.size())) return false;
    std::memcpy(out.data, data.data(), data.size());
    pos_ += n;
    frames = static_cast<int32_t>(n);
    return true;
  }
  const TrackInfo& GetTrackInfo() const override { return info_; }
  const AudioOutputFormat& OutputFormat() const override { return out_; }
  const char* BackendName() const override { return "FFmpeg"; }
  const std::string& LastError() const override { return error_; }
  double MeasuredIoRate() const override { return 0; }
  void ApplyIoBuffer() override {}
  void RequestAbort() override {
    abort_.store(true);
    // Taking the mutex keeps the wake-up from falling between a waiter's check of abort_ and its
    // going to sleep.
    std::lock_guard<std::mutex> g(f_.mutex_);
    f_.cv_.notify_all();
  }
  void ClearAbort() override { abort_.store(false); }

 private:
  // At least 1, since it is used as a divisor.
  int32_t TrackRate() const { return info_.sampleRate > 0 ? info_.sampleRate : 1; }
  // Raw DSD comes as one byte per channel per frame: the DSD bit rate / 8 frames a second.
  int32_t RawRate() const {
    // A dsdBitRate of 2822400 gives 352800 frames a second.
    const int32_t bits = info_.dsdBitRate > 0 ? info_.dsdBitRate : TrackRate();
    return std::max(1, bits / 8);
  }
  int32_t Rate() const {
    if (raw_) return RawRate();
    return out_.sampleRate > 0 ? out_.sampleRate : TrackRate();
  }
  // Keeps the position in time when the delivery rate changed from before.
  void KeepPositionFrom(int64_t before) {
    // At a change from 44100 to 88200, position 1000 becomes 2000; fractions of a frame are cut
    // off.
    if (before > 0 && before != Rate()) pos_ = pos_ * Rate() / before;
  }
  // Multiplies in 64 bits before dividing: 441000 frames at 44100 become 480000 at 48000.
  int64_t TotalFrames() const { return track_.totalFrames * Rate() / TrackRate(); }
  AudioOutputFormat Fmt() const {
    if (raw_ || out_.sampleRate <= 0) {
      AudioOutputFormat f;
      f.sampleRate = Rate();
      f.channels = info_.channels;
      f.frameBytes = info_.channels;
      f.sampleFormat = kPcmUnknown;
      return f;
    }
    return out_;
  }

  FakeDecoderFactory& f_;
  FakeTrack track_;
  TrackInfo info_;
  AudioOutputFormat out_;
  bool open_ = false;
  bool raw_ = false;
  int64_t pos_ = 0;  // frames at the output rate
  int64_t reads_ = 0;
  std::string error_;
  std::atomic<bool> abort_{false};
};

FakeDecoderFactory::FakeDecoderFactory() = default;
FakeDecoderFactory::~FakeDecoderFactory() {
  ReleaseReads();
  ReleaseSeeks();
  ReleaseOpens();
}

void FakeDecoderFactory::AddTrack(const std::u16string& path, FakeTrack track) {
  std::lock_guard<std::mutex> g(mutex_);
  tracks_[path] = std::move(track);
}

void FakeDecoderFactory::AddPcmTrack(const std::u16string& path, int32_t rate, int32_t channels,
                                     double seconds) {
  FakeTrack t;
  t.info.sampleRate = rate;
  t.info.channels = channels;
  t.info.duration = seconds;
  t.info.codecName = "fake";
  t.totalFrames = static_cast<int64_t>(std::llround(seconds * rate));
  AddTrack(path, std::move(t));
}

std::unique_ptr<IAudioDecoder> FakeDecoderFactory::Create() {
  created_++;
  return std::make_unique<FakeDecoder>(*this);
}

// atFrame is compared with positions at the delivery rate, not the track rate. A read already
// blocked is not freed by moving the hold; it takes ReleaseReads or, where allowed, an abort.
void FakeDecoderFactory::HoldReadsAt(int64_t atFrame, bool ignoreAbort,
                                     const std::u16string& path) {
  std::lock_guard<std::mutex> g(mutex_);
  holdAt_ = atFrame;
  holdPath_ = path;
  holdIgnoresAbort_ = ignoreAbort;
}

bool FakeDecoderFactory::LastReadWasOnThisThread() const {
  return lastReadThread_.load() == std::hash<std::thread::id>{}(std::this_thread::get_id());
}

void FakeDecoderFactory::ReleaseReads() {
  std::lock_guard<std::mutex> g(mutex_);
  holdAt_ = -1;
  cv_.notify_all();
}

// Waits in real time, not on the process clock. The flag drops once the read resumes, so call this
// before ReleaseReads.
bool FakeDecoderFactory::WaitUntilReadHeld(int realTimeoutMs) {
  std::unique_lock<std::mutex> l(mutex_);
  return cv_.wait_for(l, std::chrono::milliseconds(realTimeoutMs), [&] { return readHeld_; });
}

void FakeDecoderFactory::HoldSeeks(bool ignoreAbort) {
  std::lock_guard<std::mutex> g(mutex_);
  holdSeeks_ = true;
  seekHoldIgnoresAbort_ = ignoreAbort;
}

void FakeDecoderFactory::ReleaseSeeks() {
  std::lock_guard<std::mutex> g(mutex_);
  holdSeeks_ = false;
  cv_.notify_all();
}

bool FakeDecoderFactory::WaitUntilSeekHeld(int realTimeoutMs) {
  std::unique_lock<std::mutex> l(mutex_);
  return cv_.wait_for(l, std::chrono::milliseconds(realTimeoutMs), [&] { return seekHeld_; });
}

// Holds one path at a time; an empty path holds nothing.
void FakeDecoderFactory::HoldOpens(const std::u16string& path) {
  std::lock_guard<std::mutex> g(mutex_);
  holdOpenPath_ = path;
}

void FakeDecoderFactory::ReleaseOpens() {
  std::lock_guard<std::mutex> g(mutex_);
  holdOpenPath_.clear();
  cv_.notify_all();
}

bool FakeDecoderFactory::WaitUntilOpenHeld(int realTimeoutMs) {
  std::unique_lock<std::mutex> l(mutex_);
  return cv_.wait_for(l, std::chrono::milliseconds(realTimeoutMs), [&] { return openHeld_; });
}

std::vector<double> FakeDecoderFactory::Seeks() const {
  std::lock_guard<std::mutex> g(mutex_);
  return seeks_;
}

std::vector<uint8_t> FakeDecoderFactory::Samples(const FakeTrack& track,
                                                 const AudioOutputFormat& format, int64_t first,
                                                 int64_t count) {
  // A sine or constant track also gets the saw tooth here when the output is 24-bit or raw.
  if (track.signal == FakeTrack::Signal::kSaw || format.sampleFormat == kPcmUnknown ||
      format.sampleFormat == kPcmS24)
    return Pattern(format, first, count);
  const int32_t ch = format.channels < 1 ? 1 : format.channels;
  const int32_t bps = BytesPerSample(format.sampleFormat);
  std::vector<uint8_t> out(static_cast<size_t>(count) * ch * bps);
  uint8_t* p = out.data();
  const double rate = format.sampleRate > 0 ? format.sampleRate : 1;
  for (int64_t i = first; i < first + count; ++i) {
    // The phase comes from the absolute frame index, so consecutive blocks join without a jump. At
    // 1000 Hz and a rate of 48000, frame 12 is the peak, equal to level.
    const double v = track.signal == FakeTrack::Signal::kConstant
                         ? track.level
                         : track.level * std::sin(2 * M_PI * track.sineHz * i / rate);
    for (int32_t c = 0; c < ch; ++c) {
      switch (format.sampleFormat) {
        case kPcmS16: {
          // A level of 0.5 gives 16383.5, rounded to 16384. Nothing clips, so level must stay
          // within 1 for the integer formats.
          const auto s = static_cast<int16_t>(std::lround(v * 32767));
          std::memcpy(p, &s, 2);
          break;
        }
        case kPcmS32: {
          const auto s = static_cast<int32_t>(std::llround(v * 2147483647.0));
          std::memcpy(p, &s, 4);
          break;
        }
        case kPcmFloat: {
          const auto s = static_cast<float>(v);
          std::memcpy(p, &s, 4);
          break;
        }
        default: {
          std::memcpy(p, &v, 8);
          break;
        }
      }
      p += bps;
    }
  }
  return out;
}

// Depends only on frame index, channel and format, so any split into blocks gives the same bytes.
// Frame 100 of channel 1 gives 4701 % 2000 - 1000 = -299, which is -4784 in 16 bits.
std::vector<uint8_t> FakeDecoderFactory::Pattern(const AudioOutputFormat& format, int64_t first,
                                                 int64_t count) {
  const int32_t ch = format.channels < 1 ? 1 : format.channels;
  const int32_t bps = BytesPerSample(format.sampleFormat);
  std::vector<uint8_t> out(static_cast<size_t>(count) * ch * bps);
  uint8_t* p = out.data();
  for (int64_t i = first; i < first + count; ++i) {
    for (int32_t c = 0; c < ch; ++c) {
      // A saw tooth per channel, well inside full scale.
      const int32_t v = static_cast<int32_t>((i * 37 + c * 1001) % 2000) - 1000;
      switch (format.sampleFormat) {
        case kPcmS16: {
          const auto s = static_cast<int16_t>(v * 16);
          std::memcpy(p, &s, 2);
          break;
        }
        case kPcmS24: {
          const int32_t s = v * 4096;
          // Packed low byte first: -299 becomes -1224704, stored as 00 50 ED.
          p[0] = static_cast<uint8_t>(s);
          p[1] = static_cast<uint8_t>(s >> 8);
          p[2] = static_cast<uint8_t>(s >> 16);
          break;
        }
        case kPcmS32: {
          const int32_t s = v * 1048576;
          std::memcpy(p, &s, 4);
          break;
        }
        case kPcmFloat: {
          // Dividing by a power of two is exact, so outputs can be compared bit for bit. The peak
          // is about 0.98 of full scale here, against 0.49 in the integer formats.
          const float s = static_cast<float>(v) / 1024.0f;
          std::memcpy(p, &s, 4);
          break;
        }
        case kPcmDouble: {
          const double s = static_cast<double>(v) / 1024.0;
          std::memcpy(p, &s, 8);
          break;
        }
        default:
          *p = static_cast<uint8_t>(i * 7 + c);
          // The byte wraps at 256: frame 40 of channel 1 gives 281, stored as 25.
          break;
      }
      p += bps;
    }
  }
  return out;
}

}  // namespace ztest
