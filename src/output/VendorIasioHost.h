#pragma once
// Native DSD through a DAC maker's vendor ASIO driver: finds the driver that belongs to the
// endpoint, switches it to the DSD I/O format at the stream's rate, creates its double buffers and
// feeds them from a ring the playback thread fills, converting the DSD bit order per channel.
// The driver calls back on its own thread without context, so the host reaches itself through a
// process-wide pointer; at most one host is active in the process. Logs go to dop-diag.log with
// the prefix "KS-IASIO".
//
// On Linux no vendor driver is ever listed (zaudio::AsioDriverRegistry is empty), so Open ends at
// "no matching vendor ASIO DLL for this WASAPI device"; tests drive the road on SimAsioDriver.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "output/AudioOutputFormat.h"
#include "output/EndpointVolumeSave.h"
#include "platform/audio/AsioDriver.h"

using AsioDriverEntry = zaudio::AsioDriverEntry;

// Driver choice (pure, on lower-cased texts).
int32_t ScoreAsioDriverName(const AsioDriverEntry& entry, const std::u16string& deviceName);
bool AsioDllMatchesService(const std::u16string& dllPath, const std::u16string& service);
std::vector<AsioDriverEntry> EnumerateAsioDrivers();
// The driver for an endpoint's friendly name and USB driver service; an entry with an empty name
// when none fits.
AsioDriverEntry FindVendorAsioDriver(const std::u16string& deviceName,
                                     const std::u16string& service);
AsioDriverEntry FindVendorAsioDriverIn(const std::vector<AsioDriverEntry>& drivers,
                                       const std::u16string& deviceName,
                                       const std::u16string& service);

// The buffer size the host asks for from the driver's getBufferSize answer.
int32_t ChooseAsioBufferSize(int32_t minSize, int32_t maxSize, int32_t preferred);

class VendorIasioHost {
 public:
  // Reopen reasons.
  enum Reopen : int32_t {
    kReopenNone = 0,
    kReopenReset = 1,
    kReopenResync = 2,
    kReopenRateChange = 3,
    kReopenStartupTimeout = 4,
    kReopenCallbackStall = 5,  // the driver stopped calling back while the ring was full
  };

  VendorIasioHost();
  ~VendorIasioHost();
  VendorIasioHost(const VendorIasioHost&) = delete;
  VendorIasioHost& operator=(const VendorIasioHost&) = delete;

  // Total of the three settle waits of the DSD format switch (the setting dsdNativeSwitchSettleMs;
  // 1000 until set; 0 turns the waits off). Process-wide.
  static void SetSwitchSettleMs(int32_t ms);
  static int32_t SwitchSettleMs();

  bool Open(const std::u16string& endpointId, const std::u16string& deviceName,
            const std::u16string& service, int32_t bitRate, int32_t channels, bool sourceLsbFirst,
            void* window);
  bool Prime();
  bool Write(const uint8_t* data, int32_t bytes);
  bool Stop();
  void Resume();
  void Abort();
  void ClearAbort();
  bool IsStreaming() const;
  size_t QueuedFrames() const;
  void Close();

  bool IsOpen() const { return open_.load(); }
  bool AbortPending() const { return abort_.load(); }
  const std::string& LastError() const { return lastError_; }
  int32_t ErrorCode() const { return errorCode_; }
  const std::string& ModeText() const { return modeText_; }
  const AudioOutputFormat& Format() const { return format_; }
  int32_t BufferSize() const { return bufferSize_; }
  bool FramesAreBytes() const { return framesAreBytes_; }
  size_t RingCapacity() const { return ringCapacity_; }

  // The driver's callbacks (reached through the process-wide active host pointer).
  static void AsioBufferSwitch(int32_t index, int32_t directProcess);
  static zaudio::AsioTime* AsioBufferSwitchTimeInfo(zaudio::AsioTime* params, int32_t index,
                                                    int32_t directProcess);
  static void AsioSampleRateDidChange(double rate);
  static int32_t AsioMessage(int32_t selector, int32_t value, void* message, double* opt);

 private:
  bool FailOpen(const std::string& text);
  bool SelectDsdFormat(int32_t bitRate);
  bool TrySetRate(double rate);
  void BackToPcm();
  void SettleWait(int32_t weight);
  void OnBufferSwitch(int32_t index);
  void FillSilence(int32_t index);
  int32_t BytesPerCallback() const;
  void RequestReopen(int32_t reason);
  bool CheckReopen(const char* operation);
  void WakeAll();
  void Teardown();
  void ResetFlags();

  std::unique_ptr<zaudio::AsioDriver> driver_;
  bool comInitialised_ = false;
  std::atomic<bool> open_{false};
  std::atomic<bool> started_{false};
  bool buffersCreated_ = false;
  bool outputReadySupported_ = false;
  bool sourceLsbFirst_ = true;
  bool framesAreBytes_ = false;
  int32_t bitRate_ = 0;
  int32_t channels_ = 0;
  int32_t bufferSize_ = 0;
  int32_t channelType_ = 0;
  static constexpr int kMaxChannels = 8;
  zaudio::AsioBufferInfo bufferInfos_[kMaxChannels] = {};
  zaudio::AsioChannelInfo channelInfos_[kMaxChannels] = {};
  zaudio::AsioCallbacks callbacks_{};
  AudioOutputFormat format_;
  std::string modeText_;
  std::string lastError_;
  int32_t errorCode_ = 0;
  EndpointVolumeSave volumeSave_;
  std::u16string driverName_;
  std::u16string dllPath_;

  mutable std::mutex ringMutex_;  // guards ring_, ringRead_, ringWrite_, ringCount_, work_
  std::condition_variable ringSignal_;
  std::mutex primeMutex_;
  std::condition_variable callbackSignal_;
  std::vector<uint8_t> ring_;
  size_t ringCapacity_ = 0;  // frames
  size_t ringRead_ = 0;
  size_t ringWrite_ = 0;
  size_t ringCount_ = 0;
  std::vector<uint8_t> work_;  // one callback's frames; touched only by the callback thread

  std::atomic<bool> abort_{false};
  std::atomic<bool> stopping_{false};
  // Shared with the callback thread.
  std::atomic<bool> armed_{false};
  std::atomic<bool> ready_{false};
  std::atomic<int32_t> idleCallbacks_{0};
  std::atomic<int32_t> lastBufferIndex_{-1};
  std::atomic<int32_t> postReadySilence_{0};
  std::atomic<int32_t> reopenReason_{kReopenNone};
  std::atomic<bool> acceptRateNotifications_{false};
  std::atomic<uint64_t> bufferSwitches_{0};  // every serviced buffer switch
};
