// Choosing the vendor ASIO driver of an endpoint, and the buffer size asked from it.

#include <algorithm>

#include "output/VendorIasioHost.h"

namespace {

// Device-name tokens too common to tie a driver to a device.
constexpr const char16_t* kIgnoredTokens[] = {u"audio", u"digital", u"output", u"definition",
                                              u"high",  u"speaker", u"spdif"};
// Shorter tokens such as "usb" or "dac" turn up in many names and would score unrelated drivers.
constexpr size_t kMinTokenLength = 4;
// A driver wrapper that must never be picked by name.
constexpr char16_t kExcludedDriver[] = u"foo_dsd";

constexpr int32_t kDefaultBufferSize = 256;
constexpr int32_t kLargestBufferSize = 2048;
constexpr int32_t kCappedBufferSize = 1024;
constexpr int32_t kLargeMinimum = 1025;
constexpr int32_t kBufferGranule = 8;

std::u16string Lower(std::u16string s) {
  for (char16_t& c : s)
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
  return s;
}

bool Contains(const std::u16string& s, std::u16string_view part) {
  return s.find(part) != std::u16string::npos;
}

}  // namespace

// Adds up the lengths of the device-name tokens found in the driver name, so longer shared words
// weigh more. Device "Studio Link 44 Speaker" against driver "Studio Link ASIO" gives 6 + 4 = 10:
// "44" is too short and "speaker" is ignored. Zero means no tie by name.
int32_t ScoreAsioDriverName(const AsioDriverEntry& entry, const std::u16string& deviceName) {
  const std::u16string driver = Lower(entry.name);
  if (deviceName.empty() || Contains(driver, kExcludedDriver)) return 0;
  const std::u16string device = Lower(deviceName);
  int32_t score = 0;
  size_t i = 0;
  while (i < device.size()) {
    auto isTokenChar = [](char16_t c) {
      return (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9');
    };
    if (!isTokenChar(device[i])) {
      ++i;
      continue;
    }
    size_t j = i;
    while (j < device.size() && isTokenChar(device[j])) ++j;
    const std::u16string token = device.substr(i, j - i);
    i = j;
    if (token.size() < kMinTokenLength) continue;
    if (std::find_if(std::begin(kIgnoredTokens), std::end(kIgnoredTokens),
                     [&](const char16_t* t) { return token == t; }) != std::end(kIgnoredTokens))
      continue;
    if (Contains(driver, token)) score += static_cast<int32_t>(token.size());
  }
  return score;
}

// Decides from substrings of the lower-cased path and service, with the more specific service
// names tested first. An empty service matches no driver, which leaves the choice to the names.
bool AsioDllMatchesService(const std::u16string& dllPath, const std::u16string& service) {
  const std::u16string dll = Lower(dllPath);
  const std::u16string svc = Lower(service);
  if (!Contains(dll, u"asio")) return false;
  if (Contains(svc, u"topping")) return Contains(dll, u"topping");
  if (Contains(svc, u"tusbaudio") || svc.rfind(u"tusb", 0) == 0) {
    if (Contains(dll, u"topping")) return false;
    return Contains(dll, u"tusbaudioasio") || Contains(dll, u"usbaudioasio");
  }
  return Contains(dll, u"usbaudioasio") && Contains(svc, u"usbaudio") && !Contains(dll, u"topping");
}

std::vector<AsioDriverEntry> EnumerateAsioDrivers() {
  return zaudio::AsioDriverRegistry::Instance().Enumerate();
}

AsioDriverEntry FindVendorAsioDriverIn(const std::vector<AsioDriverEntry>& drivers,
                                       const std::u16string& deviceName,
                                       const std::u16string& service) {
  // Points into the caller's list, so the winner is copied on return. The first pass considers
  // only drivers whose DLL fits the service.
  const AsioDriverEntry* best = nullptr;
  int32_t bestScore = 0;
  for (const AsioDriverEntry& d : drivers) {
    if (!AsioDllMatchesService(d.dllPath, service)) continue;
    // The floor of 1 keeps a driver that fits the service in the running even when its name shares
    // no token with the device.
    const int32_t score = std::max(1, ScoreAsioDriverName(d, deviceName));
    // Strictly greater, so the earlier driver in the list wins a tie.
    if (!best || score > bestScore) {
      best = &d;
      bestScore = score;
    }
  }
  if (best) return *best;
  // Reached only when no DLL fitted the service, so bestScore is still 0 and a driver needs at
  // least one shared token to be picked.
  for (const AsioDriverEntry& d : drivers) {
    const int32_t score = ScoreAsioDriverName(d, deviceName);
    if (score > bestScore) {
      best = &d;
      bestScore = score;
    }
  }
  return best ? *best : AsioDriverEntry{};
}

AsioDriverEntry FindVendorAsioDriver(const std::u16string& deviceName,
                                     const std::u16string& service) {
  return FindVendorAsioDriverIn(EnumerateAsioDrivers(), deviceName, service);
}

// Zero or negative arguments count as not given. With minimum 64, maximum 8192 and preferred 4096,
// the size passes both limits, exceeds 2048 and comes out as 1024.
int32_t ChooseAsioBufferSize(int32_t minSize, int32_t maxSize, int32_t preferred) {
  int32_t size = preferred > 0 ? preferred : (minSize > 0 ? minSize : kDefaultBufferSize);
  if (maxSize > 0) size = std::min(size, maxSize);
  // Applied after the maximum, so the minimum prevails if the two contradict each other.
  if (minSize > 0) size = std::max(size, minSize);
  if (size > kLargestBufferSize) size = minSize >= kLargeMinimum ? minSize : kCappedBufferSize;
  // Rounds down to a multiple of 8: 441 becomes 440.
  size -= size % kBufferGranule;
  // A size below 8 has just been rounded to 0, so it is lifted to one granule.
  if (size < kBufferGranule) size = kBufferGranule;
  return size;
}
