#pragma once
// The state of DSDNativeOutput, shared with the discovery (KsFilterDiscovery) and streaming
// (KsPinStream) steps. One thread (the playback thread) drives it; other threads touch only the
// abort flag and the abort view of the vendor host.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "output/AudioOutputFormat.h"
#include "output/DSDNativeOutput.h"
#include "output/VendorIasioHost.h"
#include "platform/audio/NativeDsdDevice.h"
#include "platform/sys/System.h"

struct DSDNativeOutput::Impl {
  std::u16string endpointId;  // empty = the default render endpoint, resolved at Open
  std::u16string deviceName;
  std::u16string filterPath;  // chosen by PickFilterPath
  std::string lastError;
  std::string modeText;
  AudioOutputFormat format;  // kept after Close
  int32_t lastErrorCode = 0;
  std::unique_ptr<zaudio::NativeDsdFilter> filter;
  std::unique_ptr<zaudio::NativeDsdPin> pin;

  // Streaming (ring) fields.
  bool hasNotification = false;
  uint8_t* ringAddress = nullptr;
  uint32_t ringSize = 0;
  uint32_t writeCursor = 0;
  bool memoryBarrier = false;
  bool positionRegister = false;
  uint32_t registerWidth = 0;
  zsys::ScopedAudioPriority proAudio;  // the writer thread's "Pro Audio" priority
  bool paused = false;                 // the pin was paused by Pause (the stall watchdog rests)

  bool open = false;
  bool nativeEstablished = false;  // a pin or the vendor road took the raw DSD stream
  bool accessDenied = false;
  bool dsdPassthrough = false;
  int32_t dsdBitRate = 0;
  bool lsbFirst = true;
  int32_t hintRate = 0;
  int32_t hintChannels = 0;
  int32_t dsdChannels = 0;
  float volume = 1.0f;
  std::atomic<bool> abort{false};
  std::mutex streamLock;  // held by Write and Drain for their whole run

  std::unique_ptr<VendorIasioHost> host;
  // The host as RequestAbort and ClearAbort reach it from other threads, without a lock. The
  // playback thread withdraws it and waits for those calls to leave (WithdrawAbortHost) before it
  // replaces or destroys the host, so a host stays alive until every abort on it has returned.
  std::atomic<VendorIasioHost*> abortHost{nullptr};
  std::atomic<int32_t> abortCalls{0};
  bool firstWriteLogged = false;
  bool bitReverse = false;
  std::vector<uint8_t> scratch;

  bool HostOpen() const { return host && host->IsOpen(); }
};
