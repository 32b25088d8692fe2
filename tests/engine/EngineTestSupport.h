#pragma once
// Helpers of the engine tests: a clock pump that moves the virtual clock whenever a thread waits
// on it (a device draining as fast as it is fed), and a scripted IAudioOutput.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "foundation/AppDataDir.h"
#include "foundation/DopDiagLog.h"
#include "lib/text/Utf.h"
#include "output/IAudioOutput.h"
#include "output/INativeDsdOutput.h"
#include "platform/audio/sim/SimEndpoint.h"
#include "platform/sys/Clock.h"
#include "support/TempDir.h"

namespace ztest {

// Waits in real time (bounded) until cond holds.
template <typename F>
bool Eventually(F cond, int ms = 10000) {
  for (int i = 0; i < ms; ++i) {
    if (cond()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return cond();
}

// The bytes of the non-silent releases of a simulated device (what the engine wrote, without the
// device's own silence when it ran dry).
inline std::vector<uint8_t> Audible(const zaudio::SimEndpoint& ep, int32_t frameBytes) {
  // Releases are read after the capture, so while the device still plays they can run past it.
  const std::vector<uint8_t> all = ep.Captured();
  std::vector<uint8_t> out;
  size_t at = 0;
  for (const auto& r : ep.Releases()) {
    const size_t n = static_cast<size_t>(r.frames) * frameBytes;
    if (at + n > all.size()) break;
    if (!r.silent) out.insert(out.end(), all.begin() + at, all.begin() + at + n);
    at += n;
  }
  return out;
}

inline std::string DopLog() {
  DopDiagLog::Instance().Drain();  // lines the playback thread deferred
  return ReadFile(std::filesystem::path(WideToUtf8(GetLogsDir(false))) / "dop-diag.log");
}

// What the audio-path log gained since it was marked.
class LogMark {
 public:
  LogMark() : at_(DopLog().size()) {}
  std::string Since() const {
    const std::string all = DopLog();
    return all.size() > at_ ? all.substr(at_) : std::string();
  }
  bool Has(const std::string& text) const { return Since().find(text) != std::string::npos; }

 private:
  size_t at_;
};

// Advances the clock by stepMs whenever at least one thread sleeps or waits on it and no work
// handed to a helper thread (a decoder reading ahead) is under way.
class ClockPump {
 public:
  ClockPump(zsys::VirtualClock& clock, int64_t stepMs) : clock_(clock), stepMs_(stepMs) {}
  ~ClockPump() { Stop(); }
  void Start() {
    if (thread_.joinable()) return;
    run_.store(true);
    thread_ = std::thread([this] {
      while (run_.load()) {
        const int64_t limit = limitMs_.load();
        if (clock_.Sleepers() > 0 && clock_.HandedWork() <= 0 &&
            (limit < 0 || clock_.NowMs() + stepMs_ <= limit)) {
          clock_.AdvanceMs(stepMs_);
          // Never run ahead of a thread that is due but not yet scheduled (loaded machines).
          clock_.WaitForDueSleepers(1000);
        }
        std::this_thread::sleep_for(std::chrono::microseconds(50));
      }
    });
  }
  void Stop() {
    run_.store(false);
    if (thread_.joinable()) thread_.join();
  }
  // Moves the clock no further than limitMs (-1: no limit), so a test that looks at the state
  // between steps sees every state however slowly the machine schedules it.
  void LimitTo(int64_t limitMs) { limitMs_.store(limitMs); }

 private:
  zsys::VirtualClock& clock_;
  int64_t stepMs_;
  std::atomic<int64_t> limitMs_{-1};
  std::atomic<bool> run_{false};
  std::thread thread_;
};

// A clock that moves 1 ms forward at every reading, so code that polls the clock in a loop (a
// script's time budget) sees time pass in exact steps without any real waiting.
class TickingClock final : public zsys::Clock {
 public:
  static constexpr int64_t kTickNs = 1'000'000;
  int64_t NowNs() const override { return now_.fetch_add(kTickNs); }
  // Milliseconds read so far (without moving the clock).
  int64_t Reads() const { return (now_.load() - kStartNs) / kTickNs; }
  void SleepForNs(int64_t ns) override { now_.fetch_add(ns); }
  bool WaitUntilNs(std::condition_variable&, std::unique_lock<std::mutex>&, int64_t deadlineNs,
                   const std::function<bool()>& pred) override {
    if (now_.load() < deadlineNs) now_.store(deadlineNs);
    return pred();
  }

 private:
  static constexpr int64_t kStartNs = 1'000'000'000;
  mutable std::atomic<int64_t> now_{kStartNs};
};

// An output whose every answer is scripted; records what it receives.
class ScriptedOutput : public IAudioOutput {
 public:
  struct Script {
    std::mutex mutex;  // guards every field
    AudioOutputFormat format{48000, 2, 4, 1, 0};
    bool openOk = true;
    int openFailures = 0;  // the next opens that fail (with openCode and openError)
    int32_t openCode = 0;
    std::string openError;
    int writeFailures = 0;  // the next writes that fail
    int32_t writeCode = 0;
    std::string writeError;
    std::vector<uint8_t> received;
    std::vector<int64_t> openTimesMs;
    int writes = 0;
    int pauses = 0;
    int resumes = 0;
    int closes = 0;
    // As a native DSD output: whether an open establishes native DSD, and the pass-through set.
    bool nativeEstablished = true;
    int32_t passthroughBitRate = 0;
  };

  explicit ScriptedOutput(Script& s) : s_(s) {}
  bool Open() override {
    std::lock_guard<std::mutex> g(s_.mutex);
    s_.openTimesMs.push_back(zsys::Clock::Instance().NowMs());
    open_ = s_.openOk && s_.openFailures == 0;
    if (s_.openFailures > 0) --s_.openFailures;
    code_ = open_ ? 0 : s_.openCode;
    error_ = open_ ? "" : s_.openError;
    if (open_) format_ = s_.format;
    return open_;
  }
  bool Write(const void* data, int32_t bytes) override {
    std::lock_guard<std::mutex> g(s_.mutex);
    ++s_.writes;
    if (s_.writeFailures > 0) {
      --s_.writeFailures;
      code_ = s_.writeCode;
      error_ = s_.writeError;
      return false;
    }
    const auto* p = static_cast<const uint8_t*>(data);
    s_.received.insert(s_.received.end(), p, p + bytes);
    return true;
  }
  void Drain() override {}
  void Close() override {
    std::lock_guard<std::mutex> g(s_.mutex);
    if (open_) ++s_.closes;
    open_ = false;
  }
  bool Pause() override {
    std::lock_guard<std::mutex> g(s_.mutex);
    ++s_.pauses;
    return true;
  }
  bool Resume() override {
    std::lock_guard<std::mutex> g(s_.mutex);
    ++s_.resumes;
    return true;
  }
  bool Prime() override { return true; }
  bool IsRunning() const override { return open_; }
  void RequestAbort() override {}
  void ClearAbort() override {}
  void SetPrefillWhilePaused(bool) override {}
  void SetVolume(float v) override { volume_ = v; }
  float Volume() const override { return volume_; }
  bool IsOpen() const override { return open_; }
  const AudioOutputFormat& Format() const override { return format_; }
  const char* BackendName() const override { return "Scripted"; }
  std::string DescribeMode() const override { return {}; }
  std::u16string DeviceName() const override { return u"Scripted"; }
  bool IsExclusive() const override { return false; }
  int32_t LastErrorCode() const override { return code_; }
  const std::string& LastError() const override { return error_; }

 protected:
  Script& s_;

 private:
  std::atomic<bool> open_{false};
  AudioOutputFormat format_;
  float volume_ = 1.0f;
  int32_t code_ = 0;
  std::string error_;
};

// A scripted output whose first open waits until the test lets it go, or a stop aborts it: the
// playback thread is held where the Player still says stopped. Later opens go through at once.
class HeldOpenOutput final : public ScriptedOutput {
 public:
  struct Gate {
    std::mutex mutex;  // guards the fields below
    std::condition_variable changed;
    bool entered = false;
    bool letGo = false;
    bool aborted = false;

    // Waits (bounded, real time) until an open is held.
    bool WaitEntered() {
      std::unique_lock<std::mutex> lock(mutex);
      return changed.wait_for(lock, std::chrono::seconds(10), [&] { return entered; });
    }
    void LetGo() {
      std::lock_guard<std::mutex> lock(mutex);
      letGo = true;
      changed.notify_all();
    }
  };

  HeldOpenOutput(Script& s, Gate& gate) : ScriptedOutput(s), gate_(gate) {}
  bool Open() override {
    {
      std::unique_lock<std::mutex> lock(gate_.mutex);
      if (!gate_.entered) {
        gate_.entered = true;
        gate_.changed.notify_all();
        gate_.changed.wait(lock, [&] { return gate_.letGo || gate_.aborted; });
        if (!gate_.letGo) return false;
      }
    }
    return ScriptedOutput::Open();
  }
  void RequestAbort() override {
    std::lock_guard<std::mutex> lock(gate_.mutex);
    gate_.aborted = true;
    gate_.changed.notify_all();
  }

 private:
  Gate& gate_;
};

// The scripted output as a native DSD output: the engine's holder sees it as one.
class ScriptedNativeOutput final : public ScriptedOutput, public INativeDsdOutput {
 public:
  using ScriptedOutput::ScriptedOutput;
  const char* BackendName() const override { return "DSDNative"; }
  void SetDeviceId(const std::u16string&) override {}
  void SetFormatHint(int32_t, int32_t) override {}
  void SetDsdPassthrough(int32_t bitRate, int32_t, bool) override {
    std::lock_guard<std::mutex> g(s_.mutex);
    s_.passthroughBitRate = bitRate;
  }
  void ClearDsdPassthrough() override {
    std::lock_guard<std::mutex> g(s_.mutex);
    s_.passthroughBitRate = 0;
  }
  bool IsDsdPassthrough() const override {
    std::lock_guard<std::mutex> g(s_.mutex);
    return s_.passthroughBitRate > 0;
  }
  bool AccessDenied() const override { return false; }
  bool NativeDsdEstablished() const override {
    std::lock_guard<std::mutex> g(s_.mutex);
    return IsOpen() && s_.nativeEstablished;
  }
};

}  // namespace ztest
