/*
 * Maps a decoder kind number to a new decoder object that the caller owns, or null.
 */
#include "engine/DecoderFactory.h"

#include "media/CdAudioDecoder.h"
#include "media/FFmpegAudioDecoder.h"

std::unique_ptr<IAudioDecoder> CreateBuiltInDecoder(int32_t kind) {
  switch (kind) {
    case 0:
      return std::make_unique<FFmpegAudioDecoder>();
    case 1:
      return std::make_unique<CdAudioDecoder>();
    default:
      return nullptr;
  }
}
