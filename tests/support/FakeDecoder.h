#pragma once
// A scripted IAudioDecoder for engine tests. Every decoder made by one FakeDecoderFactory shares
// its script: tracks by path (format, length, failures), a gate that holds reads, and a record of
// the calls. Samples are a deterministic pattern of the frame index, so a test can compute what an
// output must have received (FakeDecoderFactory::Pattern).

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "media/IAudioDecoder.h"

namespace ztest {

struct FakeTrack {
  // What the samples carry: the saw tooth of Pattern, a sine of sineHz, or a constant; the last
  // two at level (full scale 1) in float and integer PCM.
  enum class Signal { kSaw, kSine, kConstant };

  TrackInfo info;           // path is filled in by Open; sampleRate/channels/duration matter
  int64_t totalFrames = 0;  // at the track rate
  int32_t blockFrames = 4096;
  Signal signal = Signal::kSaw;
  double sineHz = 0;
  double level = 0.5;
  // Every stallEvery-th read sleeps stallMs on the process clock first (a slow source).
  int32_t stallEvery = 0;
  int32_t stallMs = 0;
  int32_t seekDelayMs = 0;       // every seek sleeps this long on the process clock
  std::string openError;         // non-empty: Open fails with it
  int64_t failReadAtFrame = -1;  // a read starting at or after this frame fails
  std::string readError = "read error";
  bool rawDsd = false;  // EnableRawDsdOutput succeeds
};

class FakeDecoderFactory {
 public:
  FakeDecoderFactory();
  ~FakeDecoderFactory();

  void AddTrack(const std::u16string& path, FakeTrack track);
  // A PCM track of seconds at rate/channels.
  void AddPcmTrack(const std::u16string& path, int32_t rate, int32_t channels, double seconds);
  std::unique_ptr<IAudioDecoder> Create();

  // Reads block (after delivering the frames before atFrame) until ReleaseReads; with
  // ignoreAbort a RequestAbort does not free them (a stuck source). A path limits the hold to the
  // decoders of that track.
  void HoldReadsAt(int64_t atFrame, bool ignoreAbort = false, const std::u16string& path = {});
  void ReleaseReads();
  // True once a read is blocked by the hold.
  bool WaitUntilReadHeld(int realTimeoutMs = 5000);
  // Seeks block until ReleaseSeeks (or, unless ignoreAbort, until the decoder is aborted, which
  // fails the seek with the interruption, kDecodeInterrupted).
  void HoldSeeks(bool ignoreAbort = false);
  void ReleaseSeeks();
  bool WaitUntilSeekHeld(int realTimeoutMs = 5000);
  // Opens of path block until ReleaseOpens.
  void HoldOpens(const std::u16string& path);
  void ReleaseOpens();
  bool WaitUntilOpenHeld(int realTimeoutMs = 5000);

  int OpenCount() const { return opens_.load(); }
  // Close calls made by the decoder's owner (not the close inside Open).
  int CloseCount() const { return closes_.load(); }
  int CreatedCount() const { return created_.load(); }
  std::vector<double> Seeks() const;
  int Rewinds() const { return rewinds_.load(); }
  // Whether the last Read of any decoder ran on the calling thread.
  bool LastReadWasOnThisThread() const;

  // The bytes a decoder delivers for frames [first, first + count) in format.
  static std::vector<uint8_t> Pattern(const AudioOutputFormat& format, int64_t first,
                                      int64_t count);
  // The bytes a decoder of track delivers for frames [first, first + count) in format.
  static std::vector<uint8_t> Samples(const FakeTrack& track, const AudioOutputFormat& format,
                                      int64_t first, int64_t count);

 private:
  friend class FakeDecoder;
  mutable std::mutex mutex_;  // guards tracks_, seeks_, hold*
  std::condition_variable cv_;
  std::map<std::u16string, FakeTrack> tracks_;
  std::vector<double> seeks_;
  int64_t holdAt_ = -1;
  std::u16string holdPath_;
  bool holdIgnoresAbort_ = false;
  bool readHeld_ = false;
  bool holdSeeks_ = false;
  bool seekHoldIgnoresAbort_ = false;
  bool seekHeld_ = false;
  std::u16string holdOpenPath_;
  bool openHeld_ = false;
  std::atomic<int> opens_{0};
  std::atomic<int> closes_{0};
  std::atomic<int> created_{0};
  std::atomic<int> rewinds_{0};
  std::atomic<size_t> lastReadThread_{0};  // hash of the thread id
};

}  // namespace ztest
