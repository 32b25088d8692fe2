// Seeking: while the track is stopped the decoder moves at once; while the playback thread runs
// the target is handed to the thread, which moves the decoder between blocks.
#include <cmath>

#include "engine/PlayerImpl.h"
#include "engine/TrackSource.h"

namespace {

const char kNotOpen[] = "尚未打开文件";

}  // namespace

double Player::Impl::ClampSeekTarget(double seconds) const {
  if (!std::isfinite(seconds) || seconds < 0) seconds = 0;
  const double dur = duration.load();
  if (dur > 0 && seconds > dur) seconds = dur;
  return seconds;
}

bool Player::Impl::SeekDecoderTo(double seconds) {
  seconds = ClampSeekTarget(seconds);
  if (!decoder.Seek(seconds)) {
    std::string err = decoder.LastError();
    if (err.empty() && decoder.Decoder()) err = decoder.Decoder()->LastError();
    SetLastError(std::move(err));
    return false;
  }
  if (dopActive) ResetDopPackerAfterSeek();
  const int32_t rate = positionRate.load();
  if (rate > 0) framesPlayed.store(std::llround(rate * seconds));
  positionFallback.store(seconds);
  PrintProgress(true);
  return true;
}

bool Player::Impl::SeekHard() {
  seekPending.store(false);
  std::lock_guard<std::recursive_mutex> tl(trackLock);
  ResetRingPositions();
  if (!SeekDecoderTo(seekTarget.load())) return false;
  ResetDspAfterJump();
  return true;
}

bool Player::Seek(double seconds) {
  if (!impl_) return false;
  Impl& e = *impl_;
  if (!e.open.load()) {
    e.SetLastError(kNotOpen);
    return false;
  }
  if (TrackSource::IsNetworkStream(CurrentPath()) && !e.seekable.load()) return true;
  const double target = e.ClampSeekTarget(seconds);
  if (e.running.load()) {
    // The target before the flag that announces it.
    e.seekTarget.store(target);
    e.seekPending.store(true);
    return true;
  }
  std::lock_guard<std::recursive_mutex> tl(e.trackLock);
  if (IAudioDecoder* d = e.decoder.Decoder()) d->ClearAbort();
  if (IAudioDecoder* d = e.nextDecoder.Decoder()) d->ClearAbort();
  return e.SeekDecoderTo(target);
}
