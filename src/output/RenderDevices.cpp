/*
 * Looks up render endpoints through the shared DeviceEnumerator and turns them into list entries,
 * shown names and a capability record. The naming functions resolve an id or the default and pass
 * the endpoint to EndpointShownName, so the null device gets its localized name in the list, in
 * the lookups and in the probe alike. Results are returned by value, and lookup failures end in
 * empty or partly filled ones. The probe asks a client activated on the endpoint about a fixed
 * grid of rates and formats.
 */
#include "output/RenderDevices.h"

#include <algorithm>
#include <array>

#include "foundation/Localization.h"

namespace {

using zaudio::DeviceEnumerator;
using zaudio::Endpoint;
using zaudio::Result;
using zaudio::ShareMode;
using zaudio::WaveFormat;

// Rates the capability probe tries, in this order.
constexpr std::array<int32_t, 11> kProbeRates = {44100,  48000,  88200,  96000,  176400, 192000,
                                                 352800, 384000, 705600, 768000, 1536000};
// Test formats of the probe: two channels, 16, 24 and 32 bits with valid bits equal to the
// container.
constexpr uint16_t kProbeChannels = 2;
// Two bits set, one for each probe channel; it has to change together with kProbeChannels.
constexpr uint32_t kProbeMask = 0x3;
constexpr std::array<uint16_t, 3> kProbeBits = {16, 24, 32};

// Texts drivers use to say that no device is connected (matched lower-cased).
constexpr std::array<std::string_view, 4> kNotConnectedTexts = {
    "no device is connected", "no device connected", "device is not connected",
    "no devices are connected"};

// Keeps insertion order, so a mix rate already entered at the head of a list is not repeated when
// the probe reaches it.
void AddOnce(std::vector<int32_t>& list, int32_t rate) {
  if (std::find(list.begin(), list.end(), rate) == list.end()) list.push_back(rate);
}

}  // namespace

std::u16string SystemDefaultDeviceName() { return Localize("menu.audio_system_default"); }

std::u16string EndpointShownName(const zaudio::Endpoint& ep) {
  if (ep.Id() == u"null") return Localize("menu.audio_null_device");
  return ep.FriendlyName();
}

std::shared_ptr<Endpoint> OpenRenderEndpointOrDefault(const std::u16string& id) {
  DeviceEnumerator& en = DeviceEnumerator::Instance();
  std::shared_ptr<Endpoint> ep;
  if (!id.empty() && zaudio::Succeeded(en.GetDevice(id, &ep)) && ep) return ep;
  // Drops whatever the failed lookup may have left in the pointer before it is reused for the
  // default endpoint.
  ep.reset();
  if (zaudio::Failed(en.GetDefaultEndpoint(&ep))) return nullptr;
  return ep;
}

std::vector<RenderDeviceEntry> EnumerateRenderDevices() {
  std::vector<RenderDeviceEntry> out;
  const std::u16string defaultName = GetDefaultRenderDeviceName();
  RenderDeviceEntry head;
  head.name = SystemDefaultDeviceName();
  if (!defaultName.empty()) head.name += u" (" + defaultName + u")";
  out.push_back(std::move(head));
  for (const auto& ep : DeviceEnumerator::Instance().EnumerateActiveRenderEndpoints()) {
    RenderDeviceEntry e;
    e.id = ep->Id();
    // An empty id stands for the system default, so such an entry could not be told apart from the
    // head entry.
    if (e.id.empty()) continue;
    e.name = EndpointShownName(*ep);
    if (e.name.empty()) e.name = e.id;
    out.push_back(std::move(e));
  }
  return out;
}

// An unknown id gives an empty name here, with no fallback to the default endpoint as in
// OpenRenderEndpointOrDefault.
std::u16string GetRenderDeviceFriendlyName(const std::u16string& id) {
  if (id.empty()) return GetDefaultRenderDeviceName();
  std::shared_ptr<Endpoint> ep;
  if (zaudio::Failed(DeviceEnumerator::Instance().GetDevice(id, &ep)) || !ep) return {};
  return EndpointShownName(*ep);
}

std::u16string GetDefaultRenderDeviceId() {
  std::shared_ptr<Endpoint> ep;
  if (zaudio::Failed(DeviceEnumerator::Instance().GetDefaultEndpoint(&ep)) || !ep) return {};
  return ep->Id();
}

std::u16string GetDefaultRenderDeviceName() {
  std::shared_ptr<Endpoint> ep;
  if (zaudio::Failed(DeviceEnumerator::Instance().GetDefaultEndpoint(&ep)) || !ep) return {};
  return EndpointShownName(*ep);
}

// Every early return hands back the id and name with the mix fields at zero and both rate lists
// empty.
AudioDeviceCaps ProbeRenderDeviceCaps(const std::u16string& id) {
  AudioDeviceCaps caps;
  caps.id = id;
  caps.name = GetRenderDeviceFriendlyName(id);
  // The name falls back to the id, and for an empty id to the system default text, so a missing
  // endpoint still has something to show.
  if (caps.name.empty()) caps.name = id;
  if (caps.name.empty()) caps.name = SystemDefaultDeviceName();

  DeviceEnumerator& en = DeviceEnumerator::Instance();
  std::shared_ptr<Endpoint> ep;
  const Result found = id.empty() ? en.GetDefaultEndpoint(&ep) : en.GetDevice(id, &ep);
  if (zaudio::Failed(found) || !ep) return caps;
  std::unique_ptr<zaudio::AudioClient> client;
  if (zaudio::Failed(ep->Activate(&client)) || !client) return caps;
  WaveFormat mix;
  if (zaudio::Failed(client->GetMixFormat(&mix))) return caps;
  caps.mixRate = static_cast<int32_t>(mix.sampleRate);
  caps.mixChannels = mix.channels;
  caps.mixBits = mix.EffectiveBits();
  // The mix rate leads both lists, so they need not be sorted: a mix rate of 96000 with 44100 also
  // accepted gives 96000, 44100.
  if (caps.mixRate > 0) {
    caps.sharedRates.push_back(caps.mixRate);
    caps.exclusiveRates.push_back(caps.mixRate);
  }
  for (int32_t rate : kProbeRates) {
    const auto r = static_cast<uint32_t>(rate);
    const WaveFormat s16 = WaveFormat::Extensible(r, kProbeChannels, 16, 16, false, kProbeMask);
    // Compared with kOk instead of tested with Succeeded, so any other success code does not count
    // as support. Shared mode is asked with the 16-bit format only.
    if (client->IsFormatSupported(ShareMode::kShared, s16) == Result::kOk)
      AddOnce(caps.sharedRates, rate);
    // One accepted width is enough to list the rate: a device that refuses 16 bits but takes 24 is
    // entered on the second try, and 32 is not asked.
    for (uint16_t bits : kProbeBits) {
      const WaveFormat f = WaveFormat::Extensible(r, kProbeChannels, bits, bits, false, kProbeMask);
      if (client->IsFormatSupported(ShareMode::kExclusive, f) == Result::kOk) {
        AddOnce(caps.exclusiveRates, rate);
        break;
      }
    }
  }
  return caps;
}

// Holds the same rates as kProbeRates in reverse order. The two lists are written out separately,
// so a rate added to one must be added to the other to keep them equal.
const std::vector<int32_t>& StandardPcmRates() {
  static const std::vector<int32_t> rates = {1536000, 768000, 705600, 384000, 352800, 192000,
                                             176400,  96000,  88200,  48000,  44100};
  return rates;
}

// Searches for the phrases anywhere in the text, so a driver's prefix or error number around them
// does no harm. New phrases must be lower case, because only the incoming text is folded.
bool IsDeviceNotConnectedText(std::string_view text) {
  std::string lower(text);
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return std::any_of(kNotConnectedTexts.begin(), kNotConnectedTexts.end(),
                     [&](std::string_view t) { return lower.find(t) != std::string::npos; });
}
