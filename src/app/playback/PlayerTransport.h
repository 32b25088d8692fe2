#pragma once
// The controller's TransportPlayer on the engine's Player: each call is the Player's facade or the
// engine state the controller reads and writes (flags by atomic reads and exchanges, paths under
// the track-switch lock). Output changes go through the Player's own commands only.

#include "app/playback/PlaybackPorts.h"

class Player;

class PlayerTransport final : public TransportPlayer {
 public:
  explicit PlayerTransport(Player& player) : player_(player) {}

  // --- PlayerControl
  bool TakeSwitch(std::u16string& path) override;
  // Stages path for the playback thread, which preloads it and switches without a gap (or
  // crossfades) at the track's end; empty clears it.
  void SetNextTrack(const std::u16string& path) override;
  int32_t OutputDsdMode() override;
  bool NeedsOutputReopenFor(std::u16string_view path) override;
  double Duration() override;

  // --- TransportPlayer
  bool Open(const std::u16string& path) override;
  bool Open(const MediaSource::Location& location) override;
  bool Play() override;
  bool PlayPaused() override;
  void Pause() override;
  void Resume() override;
  void Close() override;
  void Halt() override;
  int32_t State() override;
  bool HasTrack() override;
  bool ThreadRunning() override;
  bool SeekRequested() override;
  bool IoStalled() override;
  bool SeekCrossfading() override;
  double Position() override;
  bool Seek(double seconds) override;
  std::u16string CurrentPath() override;
  std::string LastError() override;
  bool TakeNotice(std::string& out) override;
  bool IsDsdTrack() override;
  bool Unseekable() override;
  bool HandOver(const std::u16string& path) override;
  bool PrepareDopForNext(const std::u16string& path) override;
  bool TrackCrossfadeOption() override;
  bool BitPerfectDsdActive() override;
  void RequestCrossfade(const std::u16string& path) override;
  int32_t RequestedDsdMode() override;
  void SetRequestedDsdMode(int32_t mode) override;
  int32_t BackendKind() override;
  bool Exclusive() override;
  bool SetWasapiExclusive(bool exclusive) override;
  bool ReopenOutputAtPosition() override;
  bool SetOutputDevice(const std::u16string& id) override;
  std::u16string DeviceId() override;
  std::u16string DeviceDisplayName() override;
  bool TakeDeviceBusy() override;
  bool TakeRateFallbackNotice(std::string& out) override;
  double Volume() override;
  std::string DecoderBackendName() override;
  std::string OutputBackendName() override;

 private:
  Player& player_;
};
