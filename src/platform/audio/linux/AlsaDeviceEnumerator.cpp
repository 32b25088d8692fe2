#include "platform/audio/linux/AlsaDeviceEnumerator.h"

#include <alsa/asoundlib.h>

#include <cstring>

#include "lib/alsa/AlsaPtr.h"
#include "lib/text/Utf.h"
#include "platform/audio/linux/AlsaAudioClient.h"
#include "platform/audio/linux/AlsaEndpointVolume.h"
#include "platform/audio/linux/SysfsDeviceTree.h"

namespace zaudio {

namespace {

constexpr char kDefaultPcm[] = "default";
constexpr char kNullPcm[] = "null";
constexpr char kHwPrefix[] = "hw:";
constexpr char kPlugHwPrefix[] = "plughw:";
constexpr char kSysfsPrefix[] = "/sys/";
constexpr char kCardArgument[] = "CARD=";
constexpr char kOutputIoid[] = "Output";

class AlsaEndpoint final : public Endpoint {
 public:
  explicit AlsaEndpoint(AlsaPcmDescription d) : d_(std::move(d)) {}

  std::u16string Id() const override { return Utf8ToWide(d_.id); }
  std::u16string FriendlyName() const override { return Utf8ToWide(d_.name); }
  uint32_t State() const override { return kDeviceActive; }

  Result Activate(std::unique_ptr<AudioClient>* out) override {
    *out = std::make_unique<AlsaAudioClient>(d_);
    return Result::kOk;
  }

  Result ActivateEndpointVolume(std::unique_ptr<EndpointVolume>* out) override {
    Result r = Result::kFail;
    std::unique_ptr<AlsaEndpointVolume> v = AlsaEndpointVolume::Open(d_.card, &r);
    if (!v) return Failed(r) ? r : Result::kFail;
    *out = std::move(v);
    return Result::kOk;
  }

  bool ReadDeviceFormat(WaveFormat*) const override { return false; }

  std::vector<std::u16string> IdentityPaths() const override {
    const std::string path = SysfsCardDevicePath(d_.card);
    if (path.empty()) return {};
    return {Utf8ToWide(path)};
  }

 private:
  AlsaPcmDescription d_;
};

bool StartsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

// The card index named by "hw:CARD=<id>,DEV=<n>" (or "hw:<n>,<m>"); -1 when none.
int CardOf(const std::string& pcm) {
  const size_t colon = pcm.find(':');
  if (colon == std::string::npos) return -1;
  std::string rest = pcm.substr(colon + 1);
  if (StartsWith(rest, "CARD=")) rest.erase(0, 5);
  const size_t comma = rest.find(',');
  if (comma != std::string::npos) rest.resize(comma);
  return rest.empty() ? -1 : snd_card_get_index(rest.c_str());
}

// ALSA's own aliases of a card's hardware device ("front:CARD=PCH,DEV=0", "plughw:..."): the
// hw: device stands for them.
bool IsPerCardAlias(const std::string& name) {
  if (StartsWith(name, kPlugHwPrefix)) return true;
  const size_t colon = name.find(':');
  return colon != std::string::npos && name.find(kCardArgument, colon) != std::string::npos;
}

std::string FirstLine(const std::string& s) {
  const size_t nl = s.find('\n');
  return nl == std::string::npos ? s : s.substr(0, nl);
}

}  // namespace

AlsaDeviceEnumerator& AlsaDeviceEnumerator::Shared() {
  static AlsaDeviceEnumerator instance;
  return instance;
}

std::vector<AlsaPcmDescription> DescribePlaybackHints(const std::vector<AlsaPcmHint>& hints) {
  std::vector<AlsaPcmDescription> out;
  for (const AlsaPcmHint& h : hints) {
    const std::string& name = h.name;
    if (name.empty() || (!h.ioid.empty() && h.ioid != kOutputIoid)) continue;
    AlsaPcmDescription d;
    d.id = name;
    d.name = FirstLine(h.description);
    if (name == kDefaultPcm || name == kNullPcm) {
      d.exclusivePcm = name;
      d.sharedPcm = name;
    } else if (StartsWith(name, kHwPrefix)) {
      d.exclusivePcm = name;
      const std::string args = name.substr(std::strlen(kHwPrefix));
      d.sharedPcm = "plug:'dmix:" + args + "'";
      d.sharedFallbackPcm = std::string(kPlugHwPrefix) + args;
      d.card = CardOf(name);
    } else if (IsPerCardAlias(name)) {
      continue;
    } else {
      // A PCM of its own (a sound server's bridge, a Bluetooth device, the user's dmix): shared
      // only, since nothing but a hw: device plays a format untouched.
      d.sharedPcm = name;
    }
    if (d.name.empty()) d.name = name;
    out.push_back(std::move(d));
  }
  return out;
}

std::vector<AlsaPcmDescription> AlsaDeviceEnumerator::ListPlaybackPcms() {
  std::vector<AlsaPcmHint> list;
  zalsa::NameHints hints(-1, "pcm");
  for (void** h = hints.Begin(); h && *h; ++h) {
    list.push_back({zalsa::NameHints::Get(*h, "NAME"), zalsa::NameHints::Get(*h, "DESC"),
                    zalsa::NameHints::Get(*h, "IOID")});
  }
  return DescribePlaybackHints(list);
}

std::vector<std::shared_ptr<Endpoint>> AlsaDeviceEnumerator::EnumerateActiveRenderEndpoints() {
  std::vector<std::shared_ptr<Endpoint>> out;
  for (const AlsaPcmDescription& d : ListPlaybackPcms()) out.push_back(MakeAlsaEndpoint(d));
  return out;
}

Result AlsaDeviceEnumerator::GetDefaultEndpoint(std::shared_ptr<Endpoint>* out) {
  const std::vector<AlsaPcmDescription> pcms = ListPlaybackPcms();
  if (pcms.empty()) return Result::kNotFound;
  // "default" when ALSA lists it; else the first hardware device; else the first PCM ("null").
  const AlsaPcmDescription* pick = nullptr;
  for (const auto& d : pcms)
    if (d.id == kDefaultPcm) pick = &d;
  for (const auto& d : pcms)
    if (!pick && d.card >= 0) pick = &d;
  if (!pick) pick = &pcms.front();
  *out = MakeAlsaEndpoint(*pick);
  return Result::kOk;
}

Result AlsaDeviceEnumerator::GetDevice(const std::u16string& id, std::shared_ptr<Endpoint>* out) {
  const std::string want = WideToUtf8(id);
  for (const AlsaPcmDescription& d : ListPlaybackPcms()) {
    if (d.id == want) {
      *out = MakeAlsaEndpoint(d);
      return Result::kOk;
    }
  }
  return Result::kNotFound;
}

std::vector<DevNode> AlsaDeviceEnumerator::LocateDevNodeChain(const std::u16string& instanceId) {
  const std::string path = WideToUtf8(instanceId);
  if (!StartsWith(path, kSysfsPrefix)) return {};
  return SysfsDevNodeChain(path);
}

std::shared_ptr<Endpoint> MakeAlsaEndpoint(const AlsaPcmDescription& description) {
  return std::make_shared<AlsaEndpoint>(description);
}

}  // namespace zaudio
