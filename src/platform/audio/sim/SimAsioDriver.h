#pragma once
// A simulated vendor ASIO driver for tests (the only implementation on Linux). Configurable buffer
// sizes, rates, channel types, DSD format support and failures; callbacks are delivered by hand
// (DeliverCallbacks) or by a thread on zsys::Clock at the buffer period; scripted reset/resync
// messages and rate-change notifications; a silent mode that never calls back. After every
// buffer switch the half the host filled is captured per channel, byte for byte.

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/audio/AsioDriver.h"

namespace zaudio {

struct SimAsioConfig {
  int32_t initResult = 1;
  std::string errorMessage = "sim driver error";
  int32_t inputs = 0;
  int32_t outputs = 2;
  int32_t minSize = 64;
  int32_t maxSize = 8192;
  int32_t preferredSize = 512;
  int32_t granularity = -1;
  bool getBufferSizeFails = false;
  bool getChannelsFails = false;
  // createBuffers fails for these sizes (all sizes when failAllCreateBuffers).
  std::set<int32_t> failCreateSizes;
  bool failAllCreateBuffers = false;
  bool outputReadySupported = true;
  // Rates canSampleRate/setSampleRate accept; getSampleRate reports the last one set.
  std::set<double> rates = {44100, 48000, 352800, 2822400, 5644800, 705600};
  // Reported by getSampleRate instead of the rate set when not 0.
  double reportedRate = 0;
  bool dsdFormatSupported = true;
  // Channel sample type per output channel (the last one repeats).
  std::vector<int32_t> channelTypes = {kAsioStDsdInt8Msb1};
  bool startFails = false;
  // Never calls back (the startup callback timeout).
  bool silent = false;
  // A thread delivers callbacks at the buffer period on zsys::Clock while started.
  bool threaded = false;
  // Delivers one more buffer switch from inside Stop (a driver that calls back late).
  bool callbackDuringStop = false;
};

class SimAsioDriver {
 public:
  explicit SimAsioDriver(SimAsioConfig config = {});
  ~SimAsioDriver();

  // A driver object for the host; it forwards here and records "Release" when destroyed.
  std::unique_ptr<AsioDriver> NewHandle();

  // Delivers n buffer switches (alternating halves) from the calling thread; returns how many
  // were delivered (0 when not started or silent).
  int DeliverCallbacks(int n);
  // Scripted driver messages and notifications, delivered from the calling thread.
  int32_t SendMessage(int32_t selector, int32_t value = 0);
  void NotifyRateChange(double rate);

  bool Started() const;
  // Calls made on the driver by name, in order ("init", "start", "stop", "disposeBuffers",
  // "Release", "setSampleRate 2822400", "future SetIoFormat 1", ...).
  std::vector<std::string> Calls() const;
  // Bytes played per output channel so far.
  std::vector<std::vector<uint8_t>> Played() const;
  int32_t BufferSize() const;
  double SampleRate() const;
  int32_t IoFormat() const;

  class Handle;

 private:
  friend class Handle;
  void Record(std::string call);
  void OneCallback();
  void ThreadMain();
  void StopThread();

  SimAsioConfig config_;
  mutable std::mutex mutex_;  // guards every field below
  std::condition_variable wake_;
  std::vector<std::string> calls_;
  bool buffersCreated_ = false;
  bool started_ = false;
  int32_t bufferSize_ = 0;
  int32_t channels_ = 0;
  double rate_ = 44100;
  int32_t ioFormat_ = kAsioPcmFormat;
  AsioCallbacks callbacks_{};
  std::vector<std::vector<uint8_t>> buffers_;  // per channel: two halves
  std::vector<std::vector<uint8_t>> played_;
  int32_t nextIndex_ = 0;
  std::thread thread_;
  bool threadStop_ = false;
  std::mutex callbackMutex_;  // one callback at a time
};

// A driver list over simulated drivers (tests install it as AsioDriverRegistry::Instance()).
class SimAsioRegistry final : public AsioDriverRegistry {
 public:
  // Lists an entry; creating its class id gives a handle to sim (nullptr: creation fails).
  void Add(AsioDriverEntry entry, SimAsioDriver* sim);
  std::vector<AsioDriverEntry> Enumerate() override;
  std::unique_ptr<AsioDriver> Create(const KsGuid& clsid, uint32_t& hr) override;

 private:
  std::mutex mutex_;  // guards entries_
  std::vector<std::pair<AsioDriverEntry, SimAsioDriver*>> entries_;
};

}  // namespace zaudio
