#pragma once
// The engine facade: open, play, pause, resume, close and shut down a track, read its position and
// state, and pick up one-shot notices. All operations run on the UI thread unless stated; the
// state may be polled from painting code.

#include <cstdint>
#include <memory>
#include <string>

#include "media/TrackInfo.h"

class Player {
 public:
  struct Impl;

  // outputKind: 0 WASAPI, 2 native DSD; decoderKind: 0 FFmpeg.
  explicit Player(int32_t outputKind = 0, int32_t decoderKind = 0);
  ~Player();
  Player(const Player&) = delete;
  Player& operator=(const Player&) = delete;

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
  double Position() const;
  bool TakeNotice(std::string& out);
  TrackInfo CurrentTrackInfo() const;
  std::u16string CurrentPath() const;
  // A copy of the last failure text (UTF-8, shown to the user as is).
  std::string LastError() const;
  void RefreshReplayGain();
  // The newest count mono samples of what plays now, oldest first; when fewer are known the
  // front is zero-filled. Returns the samples written from the ring. Any thread.
  int32_t ReadVisSamples(float* dst, int32_t count) const;

  // The engine state the application controller reads and writes directly.
  Impl* Engine() const { return impl_.get(); }

 private:
  std::unique_ptr<Impl> impl_;
};
