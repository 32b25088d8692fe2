#include "engine/AudioDecoderHost.h"

#include <mutex>
#include <utility>

#include "engine/DecoderFactory.h"
#include "media/CdLocations.h"

namespace {

const char kNotOpen[] = "解码器尚未打开";

std::mutex g_factoryMutex;  // guards g_factory
AudioDecoderHost::Factory g_factory;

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

AudioDecoderHost::~AudioDecoderHost() {
  if (decoder_) decoder_->Close();
}

std::shared_ptr<IAudioDecoder> AudioDecoderHost::Shared() const {
  std::lock_guard<std::mutex> g(shareLock_);
  return decoder_;
}

void AudioDecoderHost::Abandon() {
  std::shared_ptr<IAudioDecoder> old;
  std::lock_guard<std::mutex> g(shareLock_);
  old.swap(decoder_);
}

AudioDecoderHost& AudioDecoderHost::operator=(AudioDecoderHost&& other) noexcept {
  if (this == &other) return *this;
  if (decoder_) decoder_->Close();
  std::shared_ptr<IAudioDecoder> taken;
  {
    std::lock_guard<std::mutex> g(other.shareLock_);
    taken.swap(other.decoder_);
  }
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
    std::shared_ptr<IAudioDecoder> made = CreateDecoder(kind_);
    std::lock_guard<std::mutex> g(shareLock_);
    decoder_ = std::move(made);
  }
  if (!decoder_) {
    error_ = std::string("不支持的解码后端: ") + KindName(kind_);
    return false;
  }
  return true;
}

bool AudioDecoderHost::Open(const std::u16string& path) {
  return Open(MediaSource::Location(path));
}

bool AudioDecoderHost::Open(const MediaSource::Location& path) {
  error_.clear();
  const int32_t wanted = path.IsCdAudioUrl() ? kCdAudio : kFFmpeg;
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
  if (!IsOpen()) {
    error_ = kNotOpen;
    return false;
  }
  if (decoder_->SetOutputFormat(format)) return true;
  error_ = decoder_->LastError();
  return false;
}

bool AudioDecoderHost::EnableRawDsdOutput() {
  if (!IsOpen()) {
    error_ = kNotOpen;
    return false;
  }
  if (decoder_->EnableRawDsdOutput()) return true;
  error_ = decoder_->LastError().empty() ? "当前解码器不支持 raw DSD 输出" : decoder_->LastError();
  return false;
}

bool AudioDecoderHost::Rewind() {
  if (!IsOpen()) {
    error_ = kNotOpen;
    return false;
  }
  if (decoder_->Rewind()) return true;
  error_ = decoder_->LastError();
  return false;
}

bool AudioDecoderHost::Seek(double seconds) {
  if (!IsOpen()) {
    error_ = kNotOpen;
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
  if (!error_.empty() || !decoder_) return error_;
  return decoder_->LastError();
}
