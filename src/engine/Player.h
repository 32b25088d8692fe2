#pragma once
// The engine facade: open, play, pause, resume, close and shut down a track, read its position and
// state, and pick up one-shot notices. All operations run on the UI thread unless stated; the
// state may be polled from painting code.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/Settings.h"
#include "media/Location.h"
#include "media/TrackInfo.h"

class Player {
 public:
  struct Impl;

  // outputKind: 0 WASAPI, 2 native DSD; decoderKind: 0 FFmpeg.
  explicit Player(int32_t outputKind = 0, int32_t decoderKind = 0);
  ~Player();
  Player(const Player&) = delete;
  Player& operator=(const Player&) = delete;

  bool Open(const MediaSource::Location& location);
  bool Open(const std::u16string& path);
  bool Play(bool startPaused = false);
  void Pause();
  void Resume();
  void Close();
  // As Close, with the thread's stop bounded by waitMs; false when the thread did not end in
  // time or the track lock was busy (nothing is closed then).
  bool Shutdown(int32_t waitMs);

  // 0 stopped, 1 playing, 2 paused. Any thread.
  int32_t GetState() const;
  // True from Play until the playback thread has its output (or gave up): GetState still says
  // stopped meanwhile. Any thread.
  bool Starting() const;
  // GetState, with a thread that is still starting counted in the state it starts in (paused
  // when started paused, else playing): what a record of the playback keeps and a restart
  // restores. Any thread.
  int32_t IntendedState() const;
  double Position() const;
  // Moves the open track to seconds (clamped to 0 and the duration): at once while stopped, by
  // the playback thread while it runs. False with "尚未打开文件" when no track is open.
  bool Seek(double seconds);
  // Switches to path at once without a gap while the track plays (same output path, gapless
  // switching permitted). False when the path cannot follow seamlessly.
  bool SetNextTrack(const std::u16string& path);
  // On DoP output: opens path ahead of time on a pool task and switches to it as soon as it is
  // ready, keeping the device open when the DoP rate stays.
  bool PrepareDopForNext(const std::u16string& path);
  bool TakeNotice(std::string& out);
  TrackInfo CurrentTrackInfo() const;
  std::u16string CurrentPath() const;
  // The kind the open track's bytes hold where its name says another one (".mp3" for MPEG audio
  // named .flac); empty otherwise.
  std::u16string CurrentHeldExtension() const;
  // The display name of the device the output opened; empty while none is open. Any thread.
  std::u16string OpenedDeviceName() const;
  // What the open output plays through ("ALSA/PulseAudio"), else what the chosen output kind
  // runs on in this build ("ALSA"). UI thread.
  std::string OutputSoundSystem() const;
  // A copy of the last failure text (UTF-8, shown to the user as is).
  std::string LastError() const;
  void RefreshReplayGain();
  // The output volume 0..1 (outside values are clamped, NaN counts as 0). The playback thread
  // applies it before its next chunk; no caller thread ever reaches the output. Any thread.
  void SetVolume(float volume);
  float Volume() const;

  // The newest count mono samples of what plays now, oldest first; when fewer are known the
  // front is zero-filled. Returns the samples written from the ring. Any thread.
  int32_t ReadVisSamples(float* dst, int32_t count) const;

  // --- Output switching: each stops playback, reconfigures and probes the output, and restarts
  // at the same position in the same state; a failed switch restores the old configuration. ---
  bool SetWasapiExclusive(bool exclusive);
  // Empty id = the system default device.
  bool SetOutputDevice(const std::u16string& id);
  bool SwitchToDsdNativeBackend();
  bool ReopenOutputAtPosition();

  // --- DSD output ---
  // 0 not DSD, 1 DSD converted to PCM, 2 DoP, 3 native DSD (only while the native output runs).
  int32_t OutputDsdMode() const;
  // "DSD64" ... "DSD1024" for the open DSD track; empty for PCM or an unnamed rate.
  std::string CurrentDsdRateName() const;
  // Target PCM rate of DSD converted to PCM (0 automatic; outside 8000..1536000 becomes 0). Every
  // call forgets the rates learned per device.
  void SetDsdToPcmRate(uint32_t rate);
  // Rates that worked per device; empty ids and rates outside 8000..1536000 are skipped, a later
  // entry wins over an earlier one of the same id.
  void SetDsdToPcmDeviceRates(const std::vector<DsdPcmDeviceRate>& rates);
  std::vector<DsdPcmDeviceRate> DsdToPcmDeviceRates() const;

  // The engine state the application controller reads and writes directly.
  Impl* Engine() const { return impl_.get(); }

 private:
  std::unique_ptr<Impl> impl_;
};
