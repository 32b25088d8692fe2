/*
 * Connects the controller to the engine. Part of the calls forward to the Player's facade; the
 * others go through Engine() to the engine's own fields, which are read and written as atomics.
 * The paths passed between threads are plain strings, so they are touched under nextTrackLock,
 * while a flag beside them says whether there is something to take. The class keeps no state but
 * the Player reference, so every answer is the engine's at the moment of the call.
 */
#include "app/playback/PlayerTransport.h"

#include <mutex>

#include "engine/Player.h"
#include "engine/PlayerImpl.h"

bool PlayerTransport::TakeSwitch(std::u16string& path) {
  Player::Impl& e = *player_.Engine();
  // The exchange takes the flag down as it reads it, so one switch is reported once. Without a
  // switch the call returns before it locks and leaves path as it was.
  if (!e.trackSwitched.exchange(false)) return false;
  std::lock_guard<std::mutex> g(e.nextTrackLock);
  path = e.switchedToPath;
  return true;
}

void PlayerTransport::SetNextTrack(const std::u16string& path) {
  Player::Impl& e = *player_.Engine();
  std::lock_guard<std::mutex> g(e.nextTrackLock);
  // Asking again for the path already staged writes nothing; an empty path replaces the staged one
  // and so clears it.
  if (e.stagedNextPath != path) e.stagedNextPath = path;
}

int32_t PlayerTransport::OutputDsdMode() { return player_.OutputDsdMode(); }

bool PlayerTransport::NeedsOutputReopenFor(std::u16string_view path) {
  return player_.Engine()->NeedsOutputReopenFor(std::u16string(path));
}

double PlayerTransport::Duration() { return player_.Engine()->duration.load(); }

bool PlayerTransport::Open(const std::u16string& path) { return player_.Open(path); }

bool PlayerTransport::Open(const MediaSource::Location& location) { return player_.Open(location); }
bool PlayerTransport::Play() { return player_.Play(); }
bool PlayerTransport::PlayPaused() { return player_.Play(true); }
void PlayerTransport::Pause() { player_.Pause(); }
void PlayerTransport::Resume() { player_.Resume(); }
void PlayerTransport::Close() { player_.Close(); }

// Stops playback but leaves the track open, unlike Close. The position is zeroed only after the
// Stop, and a seek still waiting is dropped so that it cannot move a later start.
void PlayerTransport::Halt() {
  Player::Impl& e = *player_.Engine();
  e.Stop(-1);
  if (e.open.load()) {
    e.framesPlayed.store(0);
    e.positionFallback.store(0.0);
    e.seekPending.exchange(false);
  }
}

int32_t PlayerTransport::State() { return player_.GetState(); }
bool PlayerTransport::HasTrack() { return player_.Engine()->open.load(); }
bool PlayerTransport::ThreadRunning() { return player_.Engine()->running.load(); }
bool PlayerTransport::SeekRequested() { return player_.Engine()->seekPending.load(); }
bool PlayerTransport::IoStalled() { return player_.Engine()->starving.load(); }

bool PlayerTransport::SeekCrossfading() {
  // True for the crossfade of a seek alone; any other transition state answers false.
  return player_.Engine()->transitionState.load() == Player::Impl::kSeekCrossfade;
}

double PlayerTransport::Position() { return player_.Position(); }
bool PlayerTransport::Seek(double seconds) { return player_.Seek(seconds); }
std::u16string PlayerTransport::CurrentPath() { return player_.CurrentPath(); }
std::string PlayerTransport::LastError() { return player_.LastError(); }
bool PlayerTransport::TakeNotice(std::string& out) { return player_.TakeNotice(out); }
bool PlayerTransport::IsDsdTrack() { return player_.Engine()->trackDsdBitRate.load() > 0; }
bool PlayerTransport::Unseekable() { return !player_.Engine()->seekable.load(); }
// This is the Player's own SetNextTrack, not the method of the same name above, which only stages
// a path. The result tells whether the Player took it.
bool PlayerTransport::HandOver(const std::u16string& path) { return player_.SetNextTrack(path); }

bool PlayerTransport::PrepareDopForNext(const std::u16string& path) {
  return player_.PrepareDopForNext(path);
}

bool PlayerTransport::TrackCrossfadeOption() {
  return player_.Engine()->trackCrossfadeEnabled.load();
}

bool PlayerTransport::BitPerfectDsdActive() { return player_.Engine()->IsBitPerfectDsdActive(); }

void PlayerTransport::RequestCrossfade(const std::u16string& path) {
  Player::Impl& e = *player_.Engine();
  std::lock_guard<std::mutex> g(e.nextTrackLock);
  // The path is written before the flag goes up, both under the lock, so a reader that sees the
  // flag and then takes the lock finds this path and not the one before.
  e.crossfadePath = path;
  e.crossfadeRequested.exchange(true);
}

int32_t PlayerTransport::RequestedDsdMode() { return player_.Engine()->dsdMode.load(); }

void PlayerTransport::SetRequestedDsdMode(int32_t mode) {
  // A 2 from the caller is stored as kDsdNative, other modes unchanged: 1 stays 1.
  // RequestedDsdMode gives back the stored value, without mapping it back.
  player_.Engine()->dsdMode.exchange(mode == 2 ? Player::Impl::kDsdNative : mode);
}

int32_t PlayerTransport::BackendKind() { return player_.Engine()->output.KindValue(); }
bool PlayerTransport::Exclusive() { return player_.Engine()->exclusiveOutput.load(); }

bool PlayerTransport::SetWasapiExclusive(bool exclusive) {
  return player_.SetWasapiExclusive(exclusive);
}

bool PlayerTransport::ReopenOutputAtPosition() { return player_.ReopenOutputAtPosition(); }

bool PlayerTransport::SetOutputDevice(const std::u16string& id) {
  return player_.SetOutputDevice(id);
}

std::u16string PlayerTransport::DeviceId() { return player_.Engine()->output.DeviceId(); }

std::u16string PlayerTransport::DeviceDisplayName() {
  return player_.Engine()->output.DeviceDisplayName();
}

bool PlayerTransport::TakeDeviceBusy() {
  // Reading clears the flag, so a failed open is told once.
  return player_.Engine()->outputOpenFailed.exchange(false);
}

bool PlayerTransport::TakeRateFallbackNotice(std::string& out) {
  return player_.Engine()->output.TakeRateFallbackNotice(out);
}

double PlayerTransport::Volume() { return player_.Engine()->output.Volume(); }

std::string PlayerTransport::DecoderBackendName() {
  Player::Impl& e = *player_.Engine();
  // The name is not worth a wait: while another thread holds the track, the lock attempt fails at
  // once and the name of kind 0 is returned. The decoder is touched only with the lock held.
  std::unique_lock<std::recursive_mutex> lock(e.trackLock, std::try_to_lock);
  return lock.owns_lock() ? e.decoder.BackendName() : AudioDecoderHost::KindName(0);
}

std::string PlayerTransport::OutputBackendName() { return player_.OutputSoundSystem(); }
