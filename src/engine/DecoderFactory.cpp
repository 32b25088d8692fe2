#include "engine/DecoderFactory.h"

std::unique_ptr<IAudioDecoder> CreateBuiltInDecoder(int32_t kind) {
  (void)kind;
  return nullptr;
}
