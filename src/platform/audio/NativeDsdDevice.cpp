/*
 * Turns pin data ranges into a byte reply with fixed little-endian fields, converts GUIDs to and
 * from the same layout, and maps errno values to Windows error numbers. BuildKsDataRanges appends
 * the ranges first and fills in the leading size and count last, when the final length is known.
 * The process-wide system is a separate part: an atomic pointer selects an installed system, and
 * null selects the built-in ALSA one.
 */
#include "platform/audio/NativeDsdDevice.h"

#include <atomic>
#include <cerrno>
#include <cstring>

#include "platform/audio/linux/AlsaNativeDsd.h"

namespace zaudio {

namespace {

// Byte offsets of the KSDATARANGE and KSDATARANGE_AUDIO fields.
constexpr uint32_t kMultipleItemHeader = 8;
constexpr uint32_t kRangeHeaderBytes = 64;
constexpr uint32_t kAudioRangeBytes = 88;
constexpr uint32_t kOffMajor = 16;
constexpr uint32_t kOffSub = 32;
constexpr uint32_t kOffSpecifier = 48;
constexpr uint32_t kOffMaxChannels = 64;
constexpr uint32_t kOffMinBits = 68;
constexpr uint32_t kOffMaxBits = 72;
constexpr uint32_t kOffMinFreq = 76;
constexpr uint32_t kOffMaxFreq = 80;

// Shifting makes the byte order independent of the host: 0x12345678 is stored as 78 56 34 12.
void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

std::atomic<NativeDsdSystem*> g_system{nullptr};

}  // namespace

void WriteKsGuid(uint8_t* dst, const KsGuid& g) {
  Put32(dst, g.data1);
  dst[4] = static_cast<uint8_t>(g.data2);
  dst[5] = static_cast<uint8_t>(g.data2 >> 8);
  dst[6] = static_cast<uint8_t>(g.data3);
  dst[7] = static_cast<uint8_t>(g.data3 >> 8);
  std::memcpy(dst + 8, g.data4, 8);
}

KsGuid ReadKsGuid(const uint8_t* s) {
  KsGuid g;
  g.data1 = static_cast<uint32_t>(s[0]) | static_cast<uint32_t>(s[1]) << 8 |
            static_cast<uint32_t>(s[2]) << 16 | static_cast<uint32_t>(s[3]) << 24;
  g.data2 = static_cast<uint16_t>(s[4] | s[5] << 8);
  g.data3 = static_cast<uint16_t>(s[6] | s[7] << 8);
  std::memcpy(g.data4, s + 8, 8);
  return g;
}

std::vector<uint8_t> BuildKsDataRanges(const std::vector<KsDataRangeSpec>& ranges,
                                       uint32_t truncateTo) {
  std::vector<uint8_t> out(kMultipleItemHeader, 0);
  for (const KsDataRangeSpec& r : ranges) {
    const size_t at = out.size();
    // A short range still occupies its header so the reply stays parseable up to it.
    const uint32_t bytes = r.formatSize < kRangeHeaderBytes ? kRangeHeaderBytes : r.formatSize;
    out.resize(at + bytes, 0);
    // Taken after the resize, which may move the buffer.
    uint8_t* p = out.data() + at;
    Put32(p, r.formatSize);
    if (r.formatSize < kRangeHeaderBytes) continue;
    WriteKsGuid(p + kOffMajor, r.majorFormat);
    WriteKsGuid(p + kOffSub, r.subFormat);
    WriteKsGuid(p + kOffSpecifier, r.specifier);
    // A size from 64 to 87 has no room for all the audio fields, so its tail stays zero.
    if (r.formatSize >= kAudioRangeBytes) {
      Put32(p + kOffMaxChannels, r.maxChannels);
      Put32(p + kOffMinBits, r.minBits);
      Put32(p + kOffMaxBits, r.maxBits);
      Put32(p + kOffMinFreq, r.minFrequency);
      Put32(p + kOffMaxFreq, r.maxFrequency);
    }
  }
  if (truncateTo != 0 && truncateTo < out.size()) out.resize(truncateTo);
  // Size is the length after any cut, but Count still covers every range: two 88-byte ranges cut
  // to 100 bytes give Size 100, Count 2.
  Put32(out.data(), static_cast<uint32_t>(out.size()));
  Put32(out.data() + 4, static_cast<uint32_t>(ranges.size()));
  return out;
}

// Expects a positive errno; a negated code such as -EBUSY falls through to the general failure.
uint32_t KsErrorFromErrno(int err) {
  switch (err) {
    case EACCES:
    case EPERM:
      return kKsErrAccessDenied;
    case EBUSY:
      return kKsErrSharingViolation;
    case ENOENT:
    case ENODEV:
    case ENXIO:
      return kKsErrFileNotFound;
    case EINVAL:
      return kKsErrInvalidParameter;
    default:
      return kKsErrGenFailure;
  }
}

NativeDsdSystem& NativeDsdSystem::Instance() {
  NativeDsdSystem* s = g_system.load(std::memory_order_acquire);
  if (s) return *s;
  // Constructed on the first call that finds no installed system.
  static AlsaNativeDsdSystem alsa;
  return alsa;
}

// References already returned by Instance keep pointing to the previous system, so it must outlive
// their use.
void NativeDsdSystem::SetInstance(NativeDsdSystem* system) {
  g_system.store(system, std::memory_order_release);
}

}  // namespace zaudio
