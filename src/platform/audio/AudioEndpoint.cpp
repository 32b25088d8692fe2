/*
 * Builds and interprets wave format records and picks the process-wide device enumerator. The
 * float and extensible builders start from Pcm, so the frame size and byte rate come from one
 * calculation.
 */
#include "platform/audio/AudioEndpoint.h"

#include <atomic>

#include "platform/audio/linux/AlsaDeviceEnumerator.h"

namespace zaudio {

namespace {

std::atomic<DeviceEnumerator*> g_enumerator{nullptr};

}  // namespace

bool WaveFormat::IsFloat() const {
  if (tag == kWaveFormatIeeeFloat) return true;
  // A sub-format's first field counts only when the record carries the extension and the
  // identifier's other bytes are standard.
  return IsExtensible() && extraBytes >= kExtensibleExtraBytes &&
         subFormatData1 == kSubFormatFloat && subFormatStandard;
}

uint16_t WaveFormat::EffectiveBits() const {
  // 24 valid bits in a 32-bit container give 24; with validBits 0 the result is 32.
  if (IsExtensible() && validBits != 0) return validBits;
  return bitsPerSample;
}

void WaveFormat::UpdateByteRate() { avgBytesPerSec = sampleRate * blockAlign; }

WaveFormat WaveFormat::Pcm(uint32_t rate, uint16_t channels, uint16_t bits) {
  WaveFormat f;
  f.tag = kWaveFormatPcm;
  f.channels = channels;
  f.sampleRate = rate;
  f.bitsPerSample = bits;
  // Whole bytes per sample come first: 24 bits and 2 channels give 3 * 2 = 6.
  f.blockAlign = static_cast<uint16_t>(bits / 8 * channels);
  f.UpdateByteRate();
  return f;
}

WaveFormat WaveFormat::Float(uint32_t rate, uint16_t channels, uint16_t bits) {
  WaveFormat f = Pcm(rate, channels, bits);
  f.tag = kWaveFormatIeeeFloat;
  return f;
}

WaveFormat WaveFormat::Extensible(uint32_t rate, uint16_t channels, uint16_t containerBits,
                                  uint16_t validBits, bool isFloat, uint32_t channelMask) {
  // The container sets the frame size: 24 valid bits in 32, stereo, take 8 bytes.
  WaveFormat f = Pcm(rate, channels, containerBits);
  f.tag = kWaveFormatExtensible;
  f.extraBytes = kExtensibleExtraBytes;
  f.validBits = validBits;
  f.channelMask = channelMask;
  f.subFormatData1 = isFloat ? kSubFormatFloat : kSubFormatPcm;
  f.subFormatStandard = true;
  return f;
}

DeviceEnumerator& DeviceEnumerator::Instance() {
  DeviceEnumerator* e = g_enumerator.load(std::memory_order_acquire);
  return e ? *e : AlsaDeviceEnumerator::Shared();
}

void DeviceEnumerator::SetInstance(DeviceEnumerator* enumerator) {
  // References that Instance() returned earlier still point to the previous enumerator.
  g_enumerator.store(enumerator, std::memory_order_release);
}

}  // namespace zaudio
