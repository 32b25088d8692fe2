/*
 * Turns a location into blocks of decoded sound through one replaceable decoder. Open picks the
 * kind and has EnsureBackend create a decoder through the process-wide factory; Read then takes
 * blocks from it directly or from a DecodeAhead made over the same decoder. Calls that move,
 * reconfigure or close the decoder run StopReadAhead first, so the reader's thread and the caller
 * do not work on it at once. decoder_ and ahead_ are replaced under shareLock_, and what they held
 * is let go after the lock is released.
 */
#include "engine/AudioDecoderHost.h"

#include <algorithm>
#include <mutex>
#include <utility>

#include "engine/DecodeAhead.h"
#include "engine/DecoderFactory.h"
#include "foundation/Failure.h"
#include "media/CdLocations.h"

namespace {

constexpr char kNotOpen[] = "error.engine.decoder_not_open";

std::mutex g_factoryMutex;  // guards g_factory
AudioDecoderHost::Factory g_factory;

// The factory is copied under the lock and called after it, so one that is slow or calls
// SetFactory itself does not hold up or deadlock g_factoryMutex.
std::unique_ptr<IAudioDecoder> CreateDecoder(int32_t kind) {
  AudioDecoderHost::Factory f;
  {
    std::lock_guard<std::mutex> g(g_factoryMutex);
    f = g_factory;
  }
  return f ? f(kind) : CreateBuiltInDecoder(kind);
}

}  // namespace

void AudioDecoderHost::SetFactory(Factory factory) {
  std::lock_guard<std::mutex> g(g_factoryMutex);
  g_factory = std::move(factory);
}

const char* AudioDecoderHost::KindName(int32_t kind) {
  switch (kind) {
    case kFFmpeg:
      return "FFmpeg";
    case kCdAudio:
      return "CD Audio";
    default:
      return "Unknown";
  }
}

AudioDecoderHost::AudioDecoderHost() = default;

AudioDecoderHost::~AudioDecoderHost() {
  StopReadAhead();
  if (decoder_) decoder_->Close();
}

// Also clears aheadAtEnd_, which is why Read sets that flag after this call and why a Seek or
// Rewind lets the next Read start a reader again.
void AudioDecoderHost::StopReadAhead() const {
  SetAhead(nullptr);
  aheadAtEnd_ = false;
}

void AudioDecoderHost::SetAhead(std::unique_ptr<DecodeAhead> ahead) const {
  // Declared outside the inner block to outlive the lock: waiting under shareLock_ would stall
  // Shared and WakeAheadWaiters on other threads.
  std::unique_ptr<DecodeAhead> old;
  {
    std::lock_guard<std::mutex> g(shareLock_);
    old = std::move(ahead_);
    ahead_ = std::move(ahead);
  }
  // The old reader ends here, outside the lock (it waits for its read in flight).
}

void AudioDecoderHost::WakeAheadWaiters() const {
  std::lock_guard<std::mutex> g(shareLock_);
  if (ahead_) ahead_->WakeWaiters();
}

IAudioDecoder* AudioDecoderHost::Decoder() const {
  StopReadAhead();
  return decoder_.get();
}

void AudioDecoderHost::Close() {
  StopReadAhead();
  if (decoder_) decoder_->Close();
}

bool AudioDecoderHost::Read(PoolBuf& out, int32_t& frames, int32_t aheadMs,
                            std::atomic<bool>* waiting) {
  frames = 0;
  if (!IsOpen()) {
    StopReadAhead();
    error_ = MakeFailure(kNotOpen);
    return false;
  }
  if (ahead_ && ahead_->Decoder() != decoder_.get()) StopReadAhead();
  if (aheadMs > 0 && !ahead_ && !aheadAtEnd_) SetAhead(std::make_unique<DecodeAhead>(decoder_));
  if (!ahead_) {
    // Once the end was found, ahead_ is null and aheadAtEnd_ true, so further asks land here. 0
    // frames keep the flag; if the source then yields 512, they are returned directly and the next
    // Read with aheadMs above 0 starts a reader.
    const bool ok = decoder_->Read(out, frames);
    // A source that grew past its end is read ahead again.
    if (!ok || frames > 0) aheadAtEnd_ = false;
    if (ok) return true;
    error_ = decoder_->LastError();
    return false;
  }
  // With aheadMs 0 the target drops to 0, but blocks already queued are still handed out, so
  // switching reading ahead off loses no sound.
  ahead_->SetAheadFrames(aheadMs > 0 ? AheadFrames(aheadMs) : 0);
  bool end = false;
  std::string error;
  const bool ok = ahead_->Take(out, frames, end, error, waiting);
  if (!ok) error_ = std::move(error);
  // After the end or a failure the decoder is read again only on request; not reading ahead,
  // the reader goes once it has handed over what it read.
  if (end || (aheadMs <= 0 && !ahead_->HasQueued())) StopReadAhead();
  // The end is asked for again while the output plays out its tail; a reader thread started
  // for each of those asks would only find it again.
  if (end && ok) aheadAtEnd_ = true;
  return ok;
}

int64_t AudioDecoderHost::AheadFrames(int32_t aheadMs) const {
  int32_t rate = decoder_->OutputFormat().sampleRate;
  if (rate <= 0) rate = decoder_->GetTrackInfo().sampleRate;
  // Widened to 64 bits before multiplying: 192000 Hz times 20000 ms is past int32_t. 44100 Hz and
  // 500 ms give 22050 frames; a rate of 0 from both sources gives 1.
  return std::max<int64_t>(1, static_cast<int64_t>(rate) * aheadMs / 1000);
}

void AudioDecoderHost::ReadAhead(int32_t aheadMs) {
  if (aheadMs <= 0 || !IsOpen()) return;
  if (ahead_ && ahead_->Decoder() != decoder_.get()) StopReadAhead();
  if (!ahead_) SetAhead(std::make_unique<DecodeAhead>(decoder_));
  ahead_->SetAheadFrames(AheadFrames(aheadMs));
}

void AudioDecoderHost::FillAhead(int32_t aheadMs, int32_t fillMs, std::atomic<bool>* waiting,
                                 const std::atomic<bool>* stop) {
  ReadAhead(aheadMs);
  // ReadAhead starts nothing on a closed decoder, so ahead_ is tested before it is used.
  if (aheadMs > 0 && ahead_) ahead_->WaitQueued(AheadFrames(fillMs), waiting, stop);
}

std::shared_ptr<IAudioDecoder> AudioDecoderHost::Shared() const {
  std::lock_guard<std::mutex> g(shareLock_);
  return decoder_;
}

void AudioDecoderHost::Abandon() {
  StopReadAhead();
  // Must stay declared before the guard: locals are destroyed in reverse order, so the lock is
  // released before a last reference destroys the decoder.
  std::shared_ptr<IAudioDecoder> old;
  std::lock_guard<std::mutex> g(shareLock_);
  old.swap(decoder_);
}

// The two shareLock_s are taken in turn, never together, so no lock order between hosts is needed.
// The reader moves along with its decoder, so the pointer check in Read still matches and its
// queue is kept. aheadAtEnd_ is copied after StopReadAhead, which would clear it.
AudioDecoderHost& AudioDecoderHost::operator=(AudioDecoderHost&& other) noexcept {
  if (this == &other) return *this;
  StopReadAhead();
  if (decoder_) decoder_->Close();
  std::shared_ptr<IAudioDecoder> taken;
  {
    std::lock_guard<std::mutex> g(other.shareLock_);
    taken.swap(other.decoder_);
  }
  // What the other read ahead of its decoder goes on being read here.
  {
    std::unique_ptr<DecodeAhead> ahead;
    {
      std::lock_guard<std::mutex> g(other.shareLock_);
      ahead = std::move(other.ahead_);
    }
    SetAhead(std::move(ahead));
  }
  aheadAtEnd_ = other.aheadAtEnd_;
  other.aheadAtEnd_ = false;
  std::shared_ptr<IAudioDecoder> old;
  {
    std::lock_guard<std::mutex> g(shareLock_);
    old = std::move(decoder_);
    decoder_ = std::move(taken);
  }
  kind_ = other.kind_;
  error_ = std::move(other.error_);
  other.error_.clear();
  return *this;
}

bool AudioDecoderHost::EnsureBackend() {
  if (decoder_) return true;
  if (kind_ == kFFmpeg || kind_ == kCdAudio) {
    // Created before the lock is taken, so Shared on another thread waits only for the pointer to
    // be replaced.
    std::shared_ptr<IAudioDecoder> made = CreateDecoder(kind_);
    std::lock_guard<std::mutex> g(shareLock_);
    decoder_ = std::move(made);
  }
  if (!decoder_) {
    error_ = MakeFailure("error.engine.decoder_backend_unsupported", {KindName(kind_)});
    return false;
  }
  return true;
}

bool AudioDecoderHost::Open(const std::u16string& path) {
  return Open(MediaSource::Location(path));
}

bool AudioDecoderHost::Open(const MediaSource::Location& path) {
  StopReadAhead();
  error_.clear();
  const int32_t wanted = path.IsCdAudioUrl() ? kCdAudio : kFFmpeg;
  // A decoder of the right kind is reused. Otherwise the old one is closed, so that a co-owner
  // does not keep the former source open, and dropped, because EnsureBackend creates one only when
  // decoder_ is null. kind_ is set first since EnsureBackend reads it.
  if (!(wanted == kind_ && decoder_)) {
    if (decoder_ && wanted != kind_) decoder_->Close();
    kind_ = wanted;
    Abandon();
    if (!EnsureBackend()) return false;
  }
  if (decoder_->Open(path)) return true;
  error_ = decoder_->LastError();
  return false;
}

bool AudioDecoderHost::IsOpen() const { return decoder_ && decoder_->IsOpen(); }

bool AudioDecoderHost::SetOutputFormat(const AudioOutputFormat& format) {
  // Blocks queued so far are in the old format and must not be handed out after the change.
  StopReadAhead();
  if (!IsOpen()) {
    error_ = MakeFailure(kNotOpen);
    return false;
  }
  if (decoder_->SetOutputFormat(format)) return true;
  error_ = decoder_->LastError();
  return false;
}

bool AudioDecoderHost::EnableRawDsdOutput() {
  StopReadAhead();
  if (!IsOpen()) {
    error_ = MakeFailure(kNotOpen);
    return false;
  }
  if (decoder_->EnableRawDsdOutput()) return true;
  error_ = decoder_->LastError().empty() ? MakeFailure("error.engine.raw_dsd_unsupported")
                                         : decoder_->LastError();
  return false;
}

bool AudioDecoderHost::Rewind() {
  StopReadAhead();
  if (!IsOpen()) {
    error_ = MakeFailure(kNotOpen);
    return false;
  }
  if (decoder_->Rewind()) return true;
  error_ = decoder_->LastError();
  return false;
}

bool AudioDecoderHost::Seek(double seconds) {
  // Ends the reader before the position moves, or Read would go on handing out blocks from the old
  // place.
  StopReadAhead();
  if (!IsOpen()) {
    error_ = MakeFailure(kNotOpen);
    return false;
  }
  if (decoder_->Seek(seconds)) return true;
  error_ = decoder_->LastError();
  return false;
}

const TrackInfo& AudioDecoderHost::GetTrackInfo() const {
  static const TrackInfo kEmpty;
  return IsOpen() ? decoder_->GetTrackInfo() : kEmpty;
}

const char* AudioDecoderHost::BackendName() const {
  return decoder_ ? decoder_->BackendName() : KindName(kind_);
}

const std::string& AudioDecoderHost::LastError() const {
  // error_ is emptied by Open, not by a later successful Seek or Read, so an earlier failure's
  // text stays in front of the decoder's.
  if (!error_.empty() || !decoder_) return error_;
  return decoder_->LastError();
}
