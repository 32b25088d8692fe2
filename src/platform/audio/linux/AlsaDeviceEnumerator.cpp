#include "platform/audio/linux/AlsaDeviceEnumerator.h"

#include <alsa/asoundlib.h>

#include <fmt/core.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>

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
// ALSA describes its null PCM by what it does to samples, in one long line; the device lists and
// the status line show a short name instead.
constexpr char kNullName[] = "Null device (silent)";
// ALSA's stock plugin PCMs (converters, effects, bridges to other sound APIs): they pass audio on
// to another device rather than play it, so the device list leaves them out. "null" stays
// reachable by name and plays where nothing else can.
constexpr std::array<std::string_view, 9> kPluginPcms = {
    "null", "lavrate", "samplerate", "speexrate", "jack", "oss", "speex", "upmix", "vdownmix"};

// What ALSA says of card `index`: id, driver and long name; index -1 when there is no such card.
SoundCard ReadSoundCard(int index) {
  SoundCard card;
  if (index < 0) return card;
  snd_ctl_t* raw = nullptr;
  if (snd_ctl_open(&raw, fmt::format("hw:{}", index).c_str(), 0) < 0) return card;
  const zalsa::Ctl ctl(raw);
  snd_ctl_card_info_t* rawInfo = nullptr;
  if (snd_ctl_card_info_malloc(&rawInfo) < 0) return card;
  const zalsa::CtlCardInfo info(rawInfo);
  if (snd_ctl_card_info(ctl.get(), info.get()) < 0) return card;
  card.index = index;
  card.id = Utf8ToWide(snd_ctl_card_info_get_id(info.get()));
  card.driver = Utf8ToWide(snd_ctl_card_info_get_driver(info.get()));
  card.longName = Utf8ToWide(snd_ctl_card_info_get_longname(info.get()));
  return card;
}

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

  SoundCard Card() const override { return ReadSoundCard(d_.card); }
  bool HasHardware() const override { return d_.card >= 0; }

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

// ALSA's own aliases of a card's devices ("front:CARD=PCH,DEV=0", "dmix:CARD=PCH,DEV=0", ...):
// the card's hw: and plughw: devices stand for them.
bool IsPerCardAlias(const std::string& name) {
  const size_t colon = name.find(':');
  return colon != std::string::npos && name.find(kCardArgument, colon) != std::string::npos;
}

bool IsPluginPcm(const std::string& name) {
  return std::find(kPluginPcms.begin(), kPluginPcms.end(), name) != kPluginPcms.end();
}

std::string FirstLine(const std::string& s) {
  const size_t nl = s.find('\n');
  return nl == std::string::npos ? s : s.substr(0, nl);
}

// "<first line> (<second line>)" for a description of two lines, else the first line: a card's
// hw: and plughw: devices share their first line.
std::string BothLines(const std::string& s) {
  const size_t nl = s.find('\n');
  if (nl == std::string::npos) return s;
  const std::string second = FirstLine(s.substr(nl + 1));
  return second.empty() ? s.substr(0, nl) : s.substr(0, nl) + " (" + second + ")";
}

AlsaPcmDescription NullPcm() {
  AlsaPcmDescription d;
  d.id = kNullPcm;
  d.name = kNullName;
  d.exclusivePcm = kNullPcm;
  d.sharedPcm = kNullPcm;
  return d;
}

std::vector<AlsaPcmHint> PlaybackHints() {
  std::vector<AlsaPcmHint> list;
  zalsa::NameHints hints(-1, "pcm");
  for (void** h = hints.Begin(); h && *h; ++h) {
    list.push_back({zalsa::NameHints::Get(*h, "NAME"), zalsa::NameHints::Get(*h, "DESC"),
                    zalsa::NameHints::Get(*h, "IOID")});
  }
  return list;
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
    if (IsPluginPcm(name)) continue;
    AlsaPcmDescription d;
    d.id = name;
    d.name = FirstLine(h.description);
    if (name == kDefaultPcm) {
      d.exclusivePcm = name;
      d.sharedPcm = name;
    } else if (StartsWith(name, kHwPrefix)) {
      d.exclusivePcm = name;
      const std::string args = name.substr(std::strlen(kHwPrefix));
      d.sharedPcm = "plug:'dmix:" + args + "'";
      d.sharedFallbackPcm = std::string(kPlugHwPrefix) + args;
      d.card = CardOf(name);
    } else if (StartsWith(name, kPlugHwPrefix)) {
      // The card's device behind ALSA's format, rate and channel conversion: shared only, since
      // what it plays is converted.
      d.name = BothLines(h.description);
      d.sharedPcm = name;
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

AlsaPcmDescription DefaultPlaybackPcm(const std::vector<AlsaPcmHint>& hints) {
  const std::vector<AlsaPcmDescription> pcms = DescribePlaybackHints(hints);
  // "default" when ALSA lists it; else the first hardware device; else the null PCM.
  for (const auto& d : pcms)
    if (d.id == kDefaultPcm) return d;
  for (const auto& d : pcms)
    if (StartsWith(d.id, kHwPrefix)) return d;
  return NullPcm();
}

std::vector<AlsaPcmDescription> AlsaDeviceEnumerator::ListPlaybackPcms() {
  return DescribePlaybackHints(PlaybackHints());
}

std::vector<std::shared_ptr<Endpoint>> AlsaDeviceEnumerator::EnumerateActiveRenderEndpoints() {
  std::vector<std::shared_ptr<Endpoint>> out;
  for (const AlsaPcmDescription& d : ListPlaybackPcms()) out.push_back(MakeAlsaEndpoint(d));
  return out;
}

Result AlsaDeviceEnumerator::GetDefaultEndpoint(std::shared_ptr<Endpoint>* out) {
  *out = MakeAlsaEndpoint(DefaultPlaybackPcm(PlaybackHints()));
  return Result::kOk;
}

Result AlsaDeviceEnumerator::GetDevice(const std::u16string& id, std::shared_ptr<Endpoint>* out) {
  const std::string want = WideToUtf8(id);
  if (want == kNullPcm) {
    *out = MakeAlsaEndpoint(NullPcm());
    return Result::kOk;
  }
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
