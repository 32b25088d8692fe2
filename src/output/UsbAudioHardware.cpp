/*
 * Collects the USB identity of an endpoint from its identity paths and the device tree. Each path
 * is turned into an instance id, the enumerator returns the node chain for it, and the walk up
 * that chain fills the fields still empty. The first value found therefore wins, which favours
 * earlier paths and nearer nodes. The generic and xmos flags are derived from the service and
 * hardware id, so they are computed again after those fields are filled.
 */
#include "output/UsbAudioHardware.h"

#include <array>
#include <string_view>

#include "foundation/DopDiagLog.h"
#include "lib/text/Utf.h"
#include "output/RenderDevices.h"

namespace {

// "VID_" + 4 hex + "&PID_" + 4 hex.
constexpr size_t kVidPidLength = 17;
// Bounds both the field walk and the logged chain, so the two look at the same stretch of
// ancestors.
constexpr size_t kMaxWalkNodes = 16;
constexpr std::u16string_view kXmosVendor = u"VID_20B1";
// Service names of the generic USB Audio class drivers (whole name, lower case). The last is the
// Linux class driver, which drives every USB Audio device there.
constexpr std::array<std::u16string_view, 4> kGenericServices = {u"usbaudio", u"usbaudio2",
                                                                 u"usbxaudio", u"snd-usb-audio"};
// Looked for as substrings of the upper-cased service name, unlike kGenericServices, which must
// match the whole name.
constexpr std::array<std::u16string_view, 3> kUsbServiceMarks = {u"TUSBAUDIO", u"TUSB",
                                                                 u"USBAUDIO"};

std::u16string AsciiUpper(std::u16string s) {
  for (char16_t& c : s)
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
  return s;
}

std::u16string AsciiLower(std::u16string s) {
  for (char16_t& c : s)
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
  return s;
}

// Accepts upper-case digits only, so the text must have gone through AsciiUpper first.
bool IsHex(char16_t c) { return (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F'); }

bool HexRun(const std::u16string& s, size_t at, size_t n) {
  if (at + n > s.size()) return false;
  for (size_t i = 0; i < n; ++i)
    if (!IsHex(s[at + i])) return false;
  return true;
}

// Must run after any change to service or hardwareId. The whole service name is compared, so
// "usbaudio2" is generic while "tusbaudio" is not.
void UpdateFlags(UsbAudioHardwareInfo& info) {
  const std::u16string svc = AsciiLower(info.service);
  info.generic = false;
  for (auto g : kGenericServices)
    if (svc == g) info.generic = true;
  info.xmos = info.hardwareId.size() >= kXmosVendor.size() &&
              info.hardwareId.find(kXmosVendor) != std::u16string::npos;
}

constexpr std::u16string_view kChainSeparator = u" <- ";

std::u16string JoinInstanceChain(const std::vector<zaudio::DevNode>& chain) {
  std::u16string out;
  // Nodes without an instance id are left out of the text but still count towards the limit.
  for (size_t i = 0; i < chain.size() && i < kMaxWalkNodes; ++i) {
    if (chain[i].instanceId.empty()) continue;
    if (!out.empty()) out += kChainSeparator;
    out += chain[i].instanceId;
  }
  return out;
}

// From the node up through its ancestors (the chain), at most 16 nodes.
void WalkUsbDevNode(const std::vector<zaudio::DevNode>& chain, UsbAudioHardwareInfo& info) {
  for (size_t i = 0; i < chain.size() && i < kMaxWalkNodes; ++i) {
    const zaudio::DevNode& node = chain[i];
    if (info.instanceId.empty() && !node.instanceId.empty()) info.instanceId = node.instanceId;
    // A node's own instance id is tried before its hardware id list, and the list is read only
    // until one entry yields an id.
    if (info.hardwareId.empty()) {
      info.hardwareId = ExtractUsbVidPid(node.instanceId);
      for (size_t h = 0; info.hardwareId.empty() && h < node.hardwareIds.size(); ++h)
        info.hardwareId = ExtractUsbVidPid(node.hardwareIds[h]);
    }
    if (info.service.empty()) info.service = node.service;
    if (info.description.empty()) info.description = node.description;
    // Only the hardware id and service keep the walk going; a description found on a higher node
    // is not fetched once both are known.
    if (!info.hardwareId.empty() && !info.service.empty()) break;
  }
  UpdateFlags(info);
}

}  // namespace

// Any one sign is enough: a USB hardware id, the XMOS flag or a known mark in the service name.
// The flag is read as stored, so UpdateFlags must have run.
bool UsbAudioHardwareInfo::IsUsbDevice() const {
  const std::u16string hw = AsciiUpper(hardwareId);
  if (hw.rfind(u"USB\\VID_", 0) == 0 || hw.find(u"USB#VID_") != std::u16string::npos) return true;
  if (xmos) return true;
  const std::u16string svc = AsciiUpper(service);
  for (auto m : kUsbServiceMarks)
    if (svc.find(m) != std::u16string::npos) return true;
  return false;
}

std::u16string ExtractUsbVidPid(const std::u16string& text) {
  std::u16string s = AsciiUpper(text);
  for (char16_t& c : s)
    if (c == u'#') c = u'\\';
  // The addition on the left keeps texts shorter than 17 characters out of the loop; subtracting
  // from the unsigned size would wrap.
  for (size_t i = 0; i + kVidPidLength <= s.size(); ++i) {
    // Offsets within the match: "VID_" at 0, its digits at 4, "&PID_" at 8, its digits at 13. So
    // "usb#vid_20b1&pid_0008#x" yields "USB\VID_20B1&PID_0008".
    if (s.compare(i, 4, u"VID_") != 0 || !HexRun(s, i + 4, 4)) continue;
    if (s.compare(i + 8, 5, u"&PID_") != 0 || !HexRun(s, i + 13, 4)) continue;
    return u"USB\\" + s.substr(i, kVidPidLength);
  }
  return {};
}

std::u16string InterfacePathToInstanceId(const std::u16string& path) {
  std::u16string s = path;
  // Removes a leading brace prefix with a single character inside, such as "{1}.", which would
  // otherwise hide the "\\?\" prefix from the next test.
  if (s.size() >= 4 && s[0] == u'{' && s[2] == u'}' && s[3] == u'.') s.erase(0, 4);
  if (s.rfind(u"\\\\?\\", 0) == 0) s.erase(0, 4);
  // The class part has to be cut while '#' is still in place, since the loop below replaces the
  // character this search relies on.
  const size_t cls = s.find(u"#{");
  if (cls != std::u16string::npos) s.resize(cls);
  for (char16_t& c : s)
    if (c == u'#') c = u'\\';
  return s;
}

void FillUsbHardwareInfo(zaudio::Endpoint& endpoint, UsbAudioHardwareInfo& info) {
  zaudio::DeviceEnumerator& en = zaudio::DeviceEnumerator::Instance();
  for (const std::u16string& path : endpoint.IdentityPaths()) {
    if (path.empty()) continue;
    if (info.hardwareId.empty()) info.hardwareId = ExtractUsbVidPid(path);
    const std::u16string instance = InterfacePathToInstanceId(path);
    std::vector<zaudio::DevNode> chain;
    if (!instance.empty()) chain = en.LocateDevNodeChain(instance);
    // When the derived instance id finds nothing, the unchanged path is tried as the key.
    if (chain.empty()) chain = en.LocateDevNodeChain(path);
    if (!chain.empty()) {
      if (info.instanceChain.empty()) info.instanceChain = JoinInstanceChain(chain);
      WalkUsbDevNode(chain, info);
    }
    if (!info.hardwareId.empty() && !info.service.empty()) break;
  }
  // Needed even though the walk updates the flags: the hardware id may come from a path alone,
  // with no chain found.
  UpdateFlags(info);
}

UsbAudioHardwareInfo QueryUsbAudioHardware(const std::u16string& endpointId) {
  UsbAudioHardwareInfo info;
  std::shared_ptr<zaudio::Endpoint> ep = OpenRenderEndpointOrDefault(endpointId);
  // Without an endpoint the result keeps its empty defaults and no line is logged.
  if (!ep) return info;
  info.name = ep->FriendlyName();
  FillUsbHardwareInfo(*ep, info);
  DopDiagLog::Instance().Printf("USB hw query name='%s' id=%s svc=%s desc=%s generic=%d xmos=%d",
                                WideToUtf8(info.name).c_str(), WideToUtf8(info.hardwareId).c_str(),
                                WideToUtf8(info.service).c_str(),
                                WideToUtf8(info.description).c_str(), info.generic ? 1 : 0,
                                info.xmos ? 1 : 0);
  return info;
}
