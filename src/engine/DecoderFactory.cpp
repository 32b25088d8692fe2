#include "engine/DecoderFactory.h"

#include "media/FFmpegAudioDecoder.h"

std::unique_ptr<IAudioDecoder> CreateBuiltInDecoder(int32_t kind) {
  switch (kind) {
    case 0:
      return std::make_unique<FFmpegAudioDecoder>();
    default:
      // The CD audio decoder is not part of this build yet.
      return nullptr;
  }
}
