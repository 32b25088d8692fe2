#pragma once
// The engine's holder of its one audio output. It keeps every output setting itself (backend kind,
// device, exclusive wish, format hint, buffer length, DSD pass-through) so that a backend created
// later receives the same settings, opens the backend with one log line, recovers a native DSD
// stream whose write failed, and forwards the rest with a last-error text of its own.
//
// No lock: the playback thread drives it; other threads only touch the abort and user-pause flags
// (atomic), read the native DSD run state (atomic), take a co-owning copy of the output to abort
// it (SharedOutput), read the device id and take the rate notice (under the share lock), and
// change settings only while the playback thread is stopped. An output
// replaced while another thread holds such a copy lives on until that copy goes.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "foundation/PoolBuf.h"
#include "output/IAudioOutput.h"

class AudioOut {
 public:
  enum Kind : int32_t { kWasapi = 0, kAsio = 1, kDsdNative = 2 };

  // Creates the output of a kind; null when the kind has no implementation in this build.
  using Factory = std::function<std::unique_ptr<IAudioOutput>(int32_t kind)>;
  // Replaces the process-wide factory (tests); an empty function restores the built-in one.
  static void SetFactory(Factory factory);
  static const char* KindName(int32_t kind);
  // What an output kind runs on in this build, for logs: shared and exclusive PCM go through
  // ALSA, native DSD through ALSA's DSD formats, vendor drivers exist only on the simulator.
  static const char* SystemName(int32_t kind);

  explicit AudioOut(int32_t kind);
  ~AudioOut();
  AudioOut(const AudioOut&) = delete;
  AudioOut& operator=(const AudioOut&) = delete;

  // --- Backend management ---
  bool EnsureBackend();
  bool SetBackend(int32_t kind);
  void PushSettings();
  void PushDsdSettings();
  int32_t KindValue() const { return kind_; }
  // The output; only for the thread that drives the holder.
  IAudioOutput* Output() const { return output_.get(); }
  // A co-owning copy of the output for another thread (abort). Any thread.
  std::shared_ptr<IAudioOutput> SharedOutput() const;
  // The native DSD stream runs (native kind, pass-through on, open and running), as of the last
  // call on this holder that could change it. Any thread.
  bool NativeDsdRunning() const { return nativeDsdRunning_.load(); }
  // The output is open, as of the last call on this holder that could change it. Any thread.
  bool OpenSeen() const { return openSeen_.load(); }
  bool IsWasapiOutput() const;
  class WasapiAudioOutput* Wasapi() const;

  // --- Settings ---
  void SetDeviceId(std::u16string id);
  // Any thread.
  std::u16string DeviceId() const;
  void SetFormatHint(int32_t rate, int32_t channels);
  // Holder hint 0/0, WASAPI hint 0 Hz / 2 ch, native hint cleared.
  void ClearFormatHint();
  void EnableDop(int32_t rate, int32_t channels);
  void PinSystemDefaultDevice();
  bool IsExclusive() const;
  void SetExclusiveWish(bool on) { exclusiveWish_ = on; }
  bool ExclusiveWish() const { return exclusiveWish_; }
  // Also written into a WASAPI output that exists.
  void SetExactRateOnly(bool on);
  // Valid bits of the track's samples (0 = unknown), for the exclusive format choice.
  void SetSourceBits(int32_t bits);
  void SetBufferMs(int32_t ms);
  // Exclusive flag of the WASAPI output (when there is one).
  void SetWasapiExclusive(bool on);
  // DoP flag of the WASAPI output (when there is one).
  void SetWasapiDop(bool on);
  bool WasapiDop() const;
  void SetDsdPassthrough(bool on, int32_t bitRate = 0, int32_t channels = 0, bool lsbFirst = true);
  bool DsdPassthrough() const { return dsdPassthrough_; }
  void SetVolume(float volume);
  float Volume() const { return volume_; }
  // Any thread (the UI's timer).
  bool TakeRateFallbackNotice(std::string& out);
  bool DopMarkerPhase() const;
  bool AccessDenied() const { return accessDenied_; }
  // The native output accepted the raw DSD stream (false for any other output).
  bool NativeDsdEstablished() const;

  // --- Opening and writing ---
  bool Open();
  bool ProbeKsNativeOpen(int32_t dsdBitRate, int32_t channels, bool lsbFirst);
  bool Write(const uint8_t* data, uint32_t bytes);

  // --- Forwarders ---
  void Close();
  bool Pause();
  bool Resume();
  bool IsOpen() const { return output_ && output_->IsOpen(); }
  // The PCM the engine hands to Write: the device's format, except that a device running packed
  // 24-bit PCM takes 24-bit samples in 32-bit containers, which Write packs. Zero when closed.
  AudioOutputFormat Format() const;
  // The format the device itself runs at (zero when closed).
  const AudioOutputFormat& DeviceFormat() const;
  const char* BackendName() const;
  std::string DescribeMode() const;
  // The sound system the open stream plays through ("ALSA/PulseAudio"), else SystemName of the
  // kind. The owner's thread.
  std::string SoundSystem() const;
  std::u16string DeviceDisplayName() const;
  int32_t LastErrorCode() const;
  const std::string& LastError() const;
  void SetError(std::string text) { error_ = std::move(text); }

  // Flags other threads set while a write or a recovery runs.
  void SetAbortFlag(bool on) { abort_.store(on); }
  bool AbortFlag() const { return abort_.load(); }
  void SetUserPause(bool on) { userPause_.store(on); }
  bool UserPause() const { return userPause_.load(); }
  void ZeroRecoveryBudget() { recoveryBudget_ = 0; }
  int32_t RecoveryBudget() const { return recoveryBudget_; }

 private:
  bool OpenBackend();
  bool WriteBackend(const uint8_t* data, uint32_t bytes);
  bool OpenDsdNative();
  // Replaces the output (null drops it) under the share lock.
  void SetOutput(std::shared_ptr<IAudioOutput> output);
  // Replaces the device id under the share lock (DeviceId reads it from any thread).
  void NoteDeviceId(std::u16string id);
  void NoteRunState();
  void PushWasapiSettings();
  bool IsNativeOutput() const;
  bool Stopping() const { return abort_.load() || userPause_.load(); }
  // The open device takes packed 24-bit PCM that the engine delivers as 24-in-32 (not DoP).
  bool PacksS24() const;

  std::atomic<int32_t> kind_;  // read by the UI thread (PrepareDopForNext)
  // Written only by the driving thread, under shareLock; SharedOutput copies it under the lock.
  std::shared_ptr<IAudioOutput> output_;
  mutable std::mutex shareLock_;  // leaf
  std::atomic<bool> nativeDsdRunning_{false};
  std::atomic<bool> openSeen_{false};
  float volume_ = 1.0f;
  bool exclusiveWish_ = false;
  std::u16string deviceId_;  // written by the driving thread under shareLock
  int32_t hintRate_ = 0;
  int32_t hintChannels_ = 0;
  bool exactRateOnly_ = false;
  int32_t sourceBits_ = 0;
  int32_t bufferMs_ = 0;
  bool dsdPassthrough_ = false;
  int32_t dsdBitRate_ = 0;
  int32_t dsdChannels_ = 0;
  bool dsdLsbFirst_ = true;
  bool accessDenied_ = false;
  std::atomic<bool> abort_{false};
  std::atomic<bool> userPause_{false};
  int32_t recoveryBudget_ = 0;
  // What the holder last wrote into a WASAPI output (the output keeps no getter for them).
  bool wasapiExclusive_ = false;
  bool wasapiDop_ = false;
  std::string error_;
  PoolBuf packed_{MemCategory::AudioBuf, "AudioOut.packed"};
};
